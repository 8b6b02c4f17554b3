// What the print-order page and the photo-book page do alike, built once
// against each page (tst_orderpage_print, tst_orderpage_book): the article
// tabs of their article and format dialogs, a list of new lines and the
// change of format that places lines again.
#include "KvTest.h"
#include "Fixtures.h"
#include "ModalAnswerer.h"
#include "SettingsAccess.h"

#include "ArtikelSelectDialog.h"
#include "FormatSelectDialog.h"
#include "OrderItemModel.h"
#include "OrderItemRoles.h"
#include "PictureHash.h"
#include "PageTables.h"
#include "PrintTestSupport.h"
#include "RichTextTabWidget.h"

#ifdef KV_PHOTOBOOK
#include "BuchWidget.h"
using Page = BuchWidget;
#else
#include "OrderWidget.h"
using Page = OrderWidget;
#endif

#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

namespace {

#ifdef KV_PHOTOBOOK
// The same value goes to the page, to both dialogs and into every article made below, so that they
// all speak of the same line of articles.
const QString kLine = QStringLiteral("BUCH");
#else
const QString kLine = QStringLiteral("BILD");
#endif

// Returns the trees in tab order, so that index i means the same tab in the result, in the titles
// and in the tab widget. Titles are appended to the caller's list, which must therefore start
// empty.
QList<QTreeWidget*> treesOf(QDialog* dialog, QStringList* titles)
{
    QList<QTreeWidget*> trees;
    auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i) {
        trees << tabs->widget(i)->findChild<QTreeWidget*>();
        *titles << tabs->tabText(i);
    }
    return trees;
}

// The article numbers of the highlighted rows of all tabs.
QStringList highlightedRows(QDialog* dialog)
{
    // Needed only as an argument for treesOf; the titles are not used here.
    QStringList titles;
    QStringList rows;
    for (QTreeWidget* tree : treesOf(dialog, &titles)) {
        // Hidden tabs are read too, so a selection left behind in another tab appears as an extra
        // entry and breaks the comparison with a single row.
        for (QTreeWidgetItem* row : tree->selectedItems())
            rows << row->text(0);
    }
    return rows;
}

// Reads a line as the map kept under OrderItemRole in the first column; the tests look up its
// fields by name.
QVariantMap stored(OrderItemModel* model, int row)
{
    return model->data(model->index(row, 0), OrderItemRole).toMap();
}

} // namespace

// The article list is filled once in initTestCase and then only read, while each data row makes
// its own page or dialog. The settings group LastArtikelSelected outlives a dialog, so the tests
// that write it also remove it.
class TestOrderPageVariants : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    FakePreis preis;
    // Never reset, so each call of line() gets a file name of its own, also across tests.
    int pictures = 0;

    // Hides the different parameter lists of the two pages' initialize(), so the tests can be
    // written once.
    std::unique_ptr<Page> makePage()
    {
        auto page = std::make_unique<Page>();
#ifdef KV_PHOTOBOOK
        page->initialize(nullptr, &preis, kLine, QString(), nullptr, QString(), QVariantMap());
#else
        page->initialize(nullptr, &preis, kLine, QString(), nullptr);
#endif
        return page;
    }

    // Any kind other than "article" gives the format dialog. The result is a plain QDialog, which
    // the callers cast to the type they need. The format dialog is handed the article list itself,
    // so the list must be filled before this is called.
    std::unique_ptr<QDialog> makeDialog(const QString& kind)
    {
#ifdef KV_PHOTOBOOK
        if (kind == QLatin1String("article"))
            return std::make_unique<ArtikelSelectDialog>(nullptr, &preis, kLine, QString());
        return std::make_unique<FormatSelectDialog>(nullptr, preis.articles, kLine, QString());
#else
        if (kind == QLatin1String("article"))
            return std::make_unique<ArtikelSelectDialog>(nullptr, &preis, kLine);
        return std::make_unique<FormatSelectDialog>(nullptr, preis.articles, kLine);
#endif
    }

    // A new picture file with a line for the first article, 1001. Since all such lines share the
    // article, they are expected in one tab. The article list must not be empty.
    OrderItem line()
    {
        const QString path = fixtures.jpeg(QStringLiteral("v%1.jpg").arg(++pictures), QSize(320, 240));
        return makeLine(preis.articles, preis.articles.first(), path);
    }

private slots:
    void initTestCase()
    {
        // A failure here keeps QtTest from running the test functions, none of which could make
        // its pictures.
        QVERIFY(fixtures.isValid());
        // Groups in list order: Fotoabzüge (0200), Poster (0300, listed last), Leinwand (0400).
        preis.articles << makeArticle("1001", "Abzug 10x15", 102, 152, "0200", "Fotoabzüge", 0.29, kLine);
        // Stands between the two articles of group 0200, so the first tab has to collect its rows
        // from separate places in the list. Its group is nevertheless expected as the last tab,
        // behind 0400.
        preis.articles << makeArticle("3001", "Poster 20x30", 200, 300, "0300", "Poster", 4.90, kLine);
        preis.articles << makeArticle("1002", "Abzug 13x18", 127, 178, "0200", "Fotoabzüge", 0.39, kLine);
        preis.articles << makeArticle("4001", "Leinwand", 300, 400, "0400", "Leinwand", 19.90, kLine);
        // The second row of its tab, so finding it as the remembered article takes more than
        // opening the right tab at its first row.
        preis.articles << makeArticle("4002", "Leinwand groß", 400, 600, "0400", "Leinwand", 29.90, kLine);
    }

    // Both dialogs show the same tabs and trees; only the article dialog
    // remembers the last article and numbers its tabs by their group.
    void articleTabs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("remembers");
        QTest::addColumn<bool>("groupNumbers");
        QTest::newRow("article dialog") << "article" << true << true;
        QTest::newRow("format dialog") << "format" << false << false;
    }

    void articleTabs()
    {
        QFETCH(QString, kind);
        QFETCH(bool, remembers);
        QFETCH(bool, groupNumbers);
        // Must be written before the dialog is made: the entries are removed again right after
        // construction, so the constructor is the only place where they can be picked up.
        kvsettings::Settings().setValue("LastArtikelSelected/ARTNR", "4002");
        kvsettings::Settings().setValue("LastArtikelSelected/WGNR", "0400");
        std::unique_ptr<QDialog> dialog = makeDialog(kind);
        kvsettings::Settings().remove("LastArtikelSelected");
        // The base class common to both dialogs, through which chosenArticle() can be asked
        // without knowing the kind.
        auto* choice = qobject_cast<ArticleChoiceDialog*>(dialog.get());
        QVERIFY(choice);

        QStringList titles;
        const QList<QTreeWidget*> trees = treesOf(dialog.get(), &titles);
        QCOMPARE(titles, QStringList({" Fotoabzüge ", " Leinwand ", " Poster "}));
        for (int i = 0; i < trees.size(); ++i) {
            QCOMPARE(trees.at(i)->header()->defaultAlignment(), Qt::AlignCenter);
            // The group number is a property of the tree's direct parent. The format dialog sets
            // none, and reading an unset property gives an invalid QVariant.
            const QVariant number = trees.at(i)->parentWidget()->property("WGNummer");
            QCOMPARE(number.isValid(), groupNumbers);
            if (groupNumbers)
                QCOMPARE(number.toString(), QStringList({"0200", "0400", "0300"}).at(i));
        }
        QCOMPARE(trees.at(0)->topLevelItemCount(), 2);
        // Holds for both dialogs, even when the remembered 4002 is the choice: the current row of
        // a tab is not by itself the chosen article.
        QCOMPARE(trees.at(0)->currentItem(), trees.at(0)->topLevelItem(0));
        QCOMPARE(choice->chosenArticle().ArtNr, remembers ? QStringLiteral("4002") : QStringLiteral("1001"));
        // Leinwand is tab 1; its row is selected only where 4002 was remembered.
        QCOMPARE(trees.at(1)->selectedItems().size(), remembers ? 1 : 0);

        // Choosing a row in another tab clears the first tab's selection.
        trees.at(2)->setCurrentItem(trees.at(2)->topLevelItem(0));
        QCOMPARE(choice->chosenArticle().ArtNr, QStringLiteral("3001"));
        QVERIFY(trees.at(0)->selectedItems().isEmpty());
        QVERIFY(trees.at(1)->selectedItems().isEmpty());
    }

    // What the article dialog shows chosen when it opens is what
    // "Hinzufügen" adds, wherever the remembered article sits; an article it
    // cannot show is not added.
    void rememberedArticleShown_data()
    {
        QTest::addColumn<QString>("artNr");
        QTest::addColumn<QString>("wgNr");
        // The page's group handed over before opening (none: pictures from
        // the thumbnail view).
        QTest::addColumn<QString>("subGroup");
        QTest::addColumn<int>("tab");
        // The one highlighted row, also the article added ("": none, and
        // nothing is added).
        QTest::addColumn<QString>("shown");
        QTest::newRow("first tab, second row") << "1002" << "0200" << "" << 0 << "1002";
        QTest::newRow("another tab") << "4002" << "0400" << "" << 1 << "4002";
        QTest::newRow("last tab") << "3001" << "0300" << "" << 2 << "3001";
        // The group still has a tab but the article is in no list, so the dialog falls back to the
        // first row of the first tab.
        QTest::newRow("gone from the list") << "4009" << "0400" << "" << 0 << "1001";
        // Article and group must both match: 4002 exists, but not in group 0200, so the fallback
        // 1001 is shown here as well.
        QTest::newRow("group number differs") << "4002" << "0200" << "" << 0 << "1001";
        QTest::newRow("page's group holds it") << "4002" << "0400" << "0400" << 1 << "4002";
#ifdef KV_PHOTOBOOK
        // The book page's group only brings its tab to the front.
        QTest::newRow("page's group elsewhere") << "4002" << "0400" << "0300" << 2 << "";
#else
        // On the print-order page the group handed over wins over the remembered article: 0300
        // opens tab 2 and chooses its only row, 3001, instead of 4002.
        QTest::newRow("page's group elsewhere") << "4002" << "0400" << "0300" << 2 << "3001";
#endif
    }

    void rememberedArticleShown()
    {
        QFETCH(QString, artNr);
        QFETCH(QString, wgNr);
        QFETCH(QString, subGroup);
        QFETCH(int, tab);
        QFETCH(QString, shown);
        kvsettings::Settings().setValue("LastArtikelSelected/ARTNR", artNr);
        kvsettings::Settings().setValue("LastArtikelSelected/WGNR", wgNr);
        std::unique_ptr<QDialog> made = makeDialog(QStringLiteral("article"));
        // The dialog has to work from what it read while it was made; nothing is left for the next
        // data row.
        kvsettings::Settings().remove("LastArtikelSelected");
        auto* dialog = qobject_cast<ArtikelSelectDialog*>(made.get());
        QVERIFY(dialog);
        auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_2"));
        QSignalSpy added(dialog, &ArtikelSelectDialog::ArtikelSelected);
        QStringList titles;
        const QList<QTreeWidget*> trees = treesOf(dialog, &titles);

        // Owned by the test and handed to the dialog as a plain pointer for both openings, so it
        // has to live until the end of the function.
        std::unique_ptr<QMimeData> mime(
            createItemMimeData({makeItemDataEntry(fixtures.jpeg(QStringLiteral("shown.jpg"), QSize(320, 240)))}));
        dialog->SetMimeData(mime.get());
        // Without a group the setter is not called at all, which is the case of pictures from the
        // thumbnail view.
        if (!subGroup.isEmpty())
            dialog->SetSubGroup(subGroup);
        dialog->SetCheckable(false);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        QCOMPARE(tabs->currentIndex(), tab);
        // Exactly one row over all tabs, or none. That the row lies in the tab in front is what
        // the next check adds.
        QCOMPARE(highlightedRows(dialog), shown.isEmpty() ? QStringList() : QStringList{shown});
        if (!shown.isEmpty())
            QVERIFY(!trees.at(tab)->selectedItems().isEmpty());
        QCOMPARE(dialog->chosenArticle().ArtNr, shown);
        QCOMPARE(confirm->isEnabled(), !shown.isEmpty());
        // click() does nothing on a disabled button, so where no row is shown the count below has
        // to stay 0.
        confirm->click();
        if (shown.isEmpty()) {
            QCOMPARE(added.count(), 0);
            return;
        }
        QCOMPARE(added.count(), 1);
        // The first argument of the first emission: the signal carries the whole list of lines,
        // here one line for the one picture.
        const auto lines = added.first().first().value<QList<OrderItem>>();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().Artikel.ArtNr, shown);
        // Removed once more before the second opening, which must find the article from the
        // dialog's own state and not from the settings.
        kvsettings::Settings().remove("LastArtikelSelected");

        // The customer looked at another tab and closed the dialog: the next
        // opening shows the chosen article again.
        QTRY_VERIFY(!dialog->isVisible());
        // The modulo keeps the index valid: from the last tab, 2, it goes to (2 + 1) % 3 = 0.
        tabs->setCurrentIndex((tab + 1) % tabs->count());
        // The pictures are handed over again for the second opening, but the page's group is not.
        dialog->SetMimeData(mime.get());
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(tabs->currentIndex(), tab);
        QCOMPARE(highlightedRows(dialog), QStringList{shown});
        confirm->click();
        // The spy keeps counting from the first opening, so 2 means one emission for this click.
        QCOMPARE(added.count(), 2);
        QCOMPARE(added.last().first().value<QList<OrderItem>>().first().Artikel.ArtNr, shown);
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    // The format dialog, reused for one line after another, shows the
    // line's article as the one highlighted row, and "Fertig" takes it; a
    // line whose article its group no longer lists gets nothing unseen.
    void formatDialogShowsTheLine_data()
    {
        // Given to the same dialog one after another; the tab and the article expected are those
        // after the last one.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("shown");
        QTest::newRow("another tab") << QStringList{"4002"} << 1 << "4002";
        QTest::newRow("back to the first tab") << QStringList{"4002", "1002"} << 0 << "1002";
        // Group 0700 has no tab, so the second line changes nothing and the dialog stays on 4002
        // from the first.
        QTest::newRow("group without a tab") << QStringList{"4002", "7001"} << 1 << "4002";
        // Here the group does have a tab, which comes to the front, but none of its rows fits. No
        // article may be chosen then, not even the first row.
        QTest::newRow("article gone from its group") << QStringList{"4009"} << 1 << "";
    }

    void formatDialogShowsTheLine()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, tab);
        QFETCH(QString, shown);
        std::unique_ptr<QDialog> made = makeDialog(QStringLiteral("format"));
        auto* dialog = qobject_cast<FormatSelectDialog*>(made.get());
        QVERIFY(dialog);
        // A copy: the two articles added to it stay unknown to the dialog, which was made from
        // preis.articles alone.
        QList<ArtikelStruct> known = preis.articles;
        known << makeArticle("4009", "Leinwand alt", 300, 300, "0400", "Leinwand", 9.90, kLine);
        known << makeArticle("7001", "Kalender", 210, 297, "0700", "Kalender", 9.90, kLine);
        for (const QString& artNr : lines) {
            OrderItem l(preis.articles);
            // Copies the whole article into the line, as the dialog needs its group as well as its
            // number.
            for (const ArtikelStruct& article : known) {
                if (article.ArtNr == artNr)
                    l.Artikel = article;
            }
            dialog->SetOrderItem(l);
        }
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        QCOMPARE(dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->currentIndex(), tab);
        QCOMPARE(highlightedRows(dialog), shown.isEmpty() ? QStringList() : QStringList{shown});
        QCOMPARE(dialog->chosenArticle().ArtNr, shown);
        QList<OrderItem> chosen;
        connect(dialog, &FormatSelectDialog::OrderItemSelected, this, [&](OrderItem o) { chosen << o; });
        dialog->findChild<QPushButton*>(QStringLiteral("pushButton_2"))->click();
        // With no row highlighted the button must hand on nothing, rather than a line with an
        // article the customer cannot see.
        QCOMPARE(chosen.size(), shown.isEmpty() ? 0 : 1);
        if (!shown.isEmpty())
            QCOMPARE(chosen.first().Artikel.ArtNr, shown);
    }

    // A click with Ctrl on the highlighted row leaves it highlighted: its
    // article is still the one the dialog hands on.
    void chosenRowKeepsItsHighlight_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("article dialog") << "article";
        QTest::newRow("format dialog") << "format";
    }

    void chosenRowKeepsItsHighlight()
    {
        QFETCH(QString, kind);
        std::unique_ptr<QDialog> dialog = makeDialog(kind);
        auto* choice = qobject_cast<ArticleChoiceDialog*>(dialog.get());
        QVERIFY(choice);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QStringList titles;
        // The tree of the first tab, which is in front after opening, so its rows can be clicked.
        // Row 1 is article 1002, not the row a fresh dialog starts with.
        QTreeWidget* tree = treesOf(dialog.get(), &titles).first();
        QTreeWidgetItem* row = tree->topLevelItem(1);
        // visualItemRect() gives viewport coordinates, which is why the clicks go to the viewport
        // and not to the tree.
        const QPoint at = tree->visualItemRect(row).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(choice->chosenArticle().ArtNr, QStringLiteral("1002"));
        // Qt normally toggles a row clicked with Ctrl, which would leave the dialog with a choice
        // but no highlighted row.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        QCOMPARE(choice->chosenArticle().ArtNr, QStringLiteral("1002"));
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{row});
    }

    // New lines reach the order whole: a hash that names no file is made
    // anew from the picture, and no two lines of the order share an id.
    void newLines_data()
    {
        // Each number is the size of one call of SlotGetOrderItem: {2, 1} means two calls and
        // three lines in all.
        QTest::addColumn<QList<int>>("batches");
        QTest::addColumn<bool>("badHash");
        QTest::addColumn<bool>("sameIds");
        QTest::newRow("a hash that names no file") << QList<int>{1} << true << false;
        // All three lines carry the same id, so it collides both within the first call and with
        // lines already in the order.
        QTest::newRow("ids that earlier lines hold") << QList<int>{2, 1} << false << true;
    }

    void newLines()
    {
        QFETCH(QList<int>, batches);
        QFETCH(bool, badHash);
        QFETCH(bool, sameIds);
        kvtest::ModalAnswerer answerer;
        auto page = makePage();
        QSignalSpy debug(page.get(), &Page::SendDebugLog);
        QStringList paths;
        for (int size : batches) {
            QList<OrderItem> lines;
            for (int i = 0; i < size; ++i) {
                OrderItem l = line();
                if (badHash)
                    l.Hash = QStringLiteral("../../evil");
                if (sameIds)
                    l.id = 4711;
                // Kept in the order of adding, as the rows of the model are compared with it one
                // by one.
                paths << l.FilePath;
                lines << l;
            }
            page->SlotGetOrderItem(lines);
            // The page reports the size of each call and not the running total: for {2, 1} first
            // "2", then "1".
            QCOMPARE(debug.last(), QList<QVariant>({"SlotGetOrderItem", QString::number(size)}));
        }

        QCOMPARE(answerer.count(), 0); // nothing was left out
        // Lines of later calls must join the existing tab, since they have the same article.
        QCOMPARE(models(page.get()).size(), 1);
        OrderItemModel* model = models(page.get()).first();
        QCOMPARE(model->rowCount(), int(paths.size()));
        QSet<unsigned int> ids;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QVariantMap line = stored(model, r);
            QCOMPARE(line.value("FilePath").toString(), paths.at(r));
            // The hash is worked out again from the file on disk, so a bad hash that was merely
            // kept would be found.
            QCOMPARE(line.value("Hash").toString(), QString::fromLatin1(pictureHash(paths.at(r))));
            ids.insert(line.value("id").toUInt());
        }
        // A set drops duplicates: three lines with two equal ids would leave only 2 entries.
        QCOMPARE(int(ids.size()), int(paths.size()));
        page->CancelThumbThread();
    }

    // A change of format takes the rewritten lines out and places them
    // again: unchanged, every line comes back in its former order.
    void formatChangePlacesAgain_data()
    {
        // The row handed to FormatWechselSlot; -1 stands for the whole table, and the table has
        // the rows 0 to 2.
        QTest::addColumn<int>("row");
        QTest::newRow("every line") << -1;
        QTest::newRow("the middle line") << 1;
        QTest::newRow("a row the table does not have") << 7;
    }

    void formatChangePlacesAgain()
    {
        QFETCH(int, row);
        auto page = makePage();
        const QList<OrderItem> lines{line(), line(), line()};
        page->SlotGetOrderItem(lines);
        // value(0) gives a null pointer for an empty list, where first() must not be called; the
        // next check then ends the test.
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        page->FormatWechselSlot(row, model);
        QCOMPARE(models(page.get()).size(), 1);
        OrderItemModel* again = models(page.get()).first();
        // With -1 every line leaves the table, so a new model is expected in its place; rows 1 and
        // 7 keep the old one. Only the addresses are compared, as the old model may no longer
        // exist.
        QCOMPARE(again == model, row >= 0);
        QStringList paths;
        for (int r = 0; r < again->rowCount(); ++r)
            paths << stored(again, r).value("FilePath").toString();
        // The middle line has to return to row 1. Simply appended after its removal, it would give
        // the order first, third, second.
        QCOMPARE(paths, QStringList({lines.at(0).FilePath, lines.at(1).FilePath, lines.at(2).FilePath}));
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestOrderPageVariants)
#include "tst_orderpage_variants.moc"
