// What the print-order page and the photo-book page do alike, built once
// against each page (tst_orderpage_print, tst_orderpage_book): the article
// tabs of their article and format dialogs, a list of new lines and the
// change of format that places lines again.
#include "KvTest.h"
#include "Fixtures.h"
#include "ModalAnswerer.h"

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
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

namespace {

#ifdef KV_PHOTOBOOK
const QString kLine = QStringLiteral("BUCH");
#else
const QString kLine = QStringLiteral("BILD");
#endif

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

QVariantMap stored(OrderItemModel* model, int row)
{
    return model->data(model->index(row, 0), OrderItemRole).toMap();
}

} // namespace

class TestOrderPageVariants : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    FakePreis preis;
    int pictures = 0;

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

    OrderItem line()
    {
        const QString path = fixtures.jpeg(QStringLiteral("v%1.jpg").arg(++pictures), QSize(320, 240));
        return makeLine(preis.articles, preis.articles.first(), path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        // Groups in list order: Fotoabzüge (0200), Poster (0300, listed last), Leinwand (0400).
        preis.articles << makeArticle("1001", "Abzug 10x15", 102, 152, "0200", "Fotoabzüge", 0.29, kLine);
        preis.articles << makeArticle("3001", "Poster 20x30", 200, 300, "0300", "Poster", 4.90, kLine);
        preis.articles << makeArticle("1002", "Abzug 13x18", 127, 178, "0200", "Fotoabzüge", 0.39, kLine);
        preis.articles << makeArticle("4001", "Leinwand", 300, 400, "0400", "Leinwand", 19.90, kLine);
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
        QSettings().setValue("LastArtikelSelected/ARTNR", "4002");
        QSettings().setValue("LastArtikelSelected/WGNR", "0400");
        std::unique_ptr<QDialog> dialog = makeDialog(kind);
        QSettings().remove("LastArtikelSelected");
        auto* choice = qobject_cast<ArticleChoiceDialog*>(dialog.get());
        QVERIFY(choice);

        QStringList titles;
        const QList<QTreeWidget*> trees = treesOf(dialog.get(), &titles);
        QCOMPARE(titles, QStringList({" Fotoabzüge ", " Leinwand ", " Poster "}));
        for (int i = 0; i < trees.size(); ++i) {
            QCOMPARE(trees.at(i)->header()->defaultAlignment(), Qt::AlignCenter);
            const QVariant number = trees.at(i)->parentWidget()->property("WGNummer");
            QCOMPARE(number.isValid(), groupNumbers);
            if (groupNumbers)
                QCOMPARE(number.toString(), QStringList({"0200", "0400", "0300"}).at(i));
        }
        QCOMPARE(trees.at(0)->topLevelItemCount(), 2);
        QCOMPARE(trees.at(0)->currentItem(), trees.at(0)->topLevelItem(0));
        QCOMPARE(choice->chosenArticle().ArtNr, remembers ? QStringLiteral("4002") : QStringLiteral("1001"));
        QCOMPARE(trees.at(1)->selectedItems().size(), remembers ? 1 : 0);

        // Choosing a row in another tab clears the first tab's selection.
        trees.at(2)->setCurrentItem(trees.at(2)->topLevelItem(0));
        QCOMPARE(choice->chosenArticle().ArtNr, QStringLiteral("3001"));
        QVERIFY(trees.at(0)->selectedItems().isEmpty());
        QVERIFY(trees.at(1)->selectedItems().isEmpty());
    }

    // New lines reach the order whole: a hash that names no file is made
    // anew from the picture, and no two lines of the order share an id.
    void newLines_data()
    {
        QTest::addColumn<QList<int>>("batches");
        QTest::addColumn<bool>("badHash");
        QTest::addColumn<bool>("sameIds");
        QTest::newRow("a hash that names no file") << QList<int>{1} << true << false;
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
                paths << l.FilePath;
                lines << l;
            }
            page->SlotGetOrderItem(lines);
            QCOMPARE(debug.last(), QList<QVariant>({"SlotGetOrderItem", QString::number(size)}));
        }

        QCOMPARE(answerer.count(), 0); // nothing was left out
        QCOMPARE(models(page.get()).size(), 1);
        OrderItemModel* model = models(page.get()).first();
        QCOMPARE(model->rowCount(), int(paths.size()));
        QSet<unsigned int> ids;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QVariantMap line = stored(model, r);
            QCOMPARE(line.value("FilePath").toString(), paths.at(r));
            QCOMPARE(line.value("Hash").toString(), QString::fromLatin1(pictureHash(paths.at(r))));
            ids.insert(line.value("id").toUInt());
        }
        QCOMPARE(int(ids.size()), int(paths.size()));
        page->CancelThumbThread();
    }

    // A change of format takes the rewritten lines out and places them
    // again: unchanged, every line comes back in its former order.
    void formatChangePlacesAgain_data()
    {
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
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        page->FormatWechselSlot(row, model);
        QCOMPARE(models(page.get()).size(), 1);
        OrderItemModel* again = models(page.get()).first();
        QCOMPARE(again == model, row >= 0);
        QStringList paths;
        for (int r = 0; r < again->rowCount(); ++r)
            paths << stored(again, r).value("FilePath").toString();
        QCOMPARE(paths, QStringList({lines.at(0).FilePath, lines.at(1).FilePath, lines.at(2).FilePath}));
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestOrderPageVariants)
#include "tst_orderpage_variants.moc"
