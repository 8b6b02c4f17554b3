// The article selection dialog with its options and the format selection
// dialog of the print-order page.
#include "KvKit.h"
#include "Fixtures.h"
#include "ModalAnswerer.h"
#include "SettingsAccess.h"

#include "ArtikelSelectDialog.h"
#include "FormatSelectDialog.h"
#include "OrderItemModel.h"
#include "OrderItemRoles.h"
#include "PictureHash.h"
#include "PrintTestSupport.h"
#include "Promotion.h"
#include "SettingsFormat.h"
#include "TinyDisk.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// Drives the article and the format selection dialog from outside: the tests find widgets by
// object name, set them, confirm or cancel, and read the signals, the chosen article or the rows
// of the model. The article list and the option files are set up once by initTestCase() and shared
// by the tests. Also shared is the settings group LastArtikelSelected: confirming an article
// writes it and a new dialog reads it, so tests remove it again to let the next dialog start on
// its first row.
QStringList tabTitles(QWidget* dialog)
{
    QStringList titles;
    auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// One entry per tab in tab order, so an index here matches the one in tabTitles(). rowOf() uses
// each entry unchecked, so every tab has to hold a tree.
QList<QTreeWidget*> treesOf(QWidget* dialog)
{
    QList<QTreeWidget*> trees;
    auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i)
        trees << tabs->widget(i)->findChild<QTreeWidget*>();
    return trees;
}

// Searches column 0, which holds the article number, for an exact match, tab by tab. The result is
// nullptr when no tab lists the article; tests use that to show that an article is not offered.
QTreeWidgetItem* rowOf(QWidget* dialog, const QString& artNr)
{
    for (QTreeWidget* tree : treesOf(dialog)) {
        const auto rows = tree->findItems(artNr, Qt::MatchExactly, 0);
        if (!rows.isEmpty())
            return rows.first();
    }
    return nullptr;
}

// The lookup needs both the object name and the type to fit: a renamed widget or one of another
// class gives nullptr.
template <typename T>
T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

// Qt Test runs initTestCase() first and then the other private slots, taking the rows for a test
// from the slot of the same name ending in _data. The mount namespace base is there for the test
// that puts the settings on a tiny disk.
class TestPrintDialogs : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    // Tests also pick articles by position: first() is 1001, at(3) is 4001 and at(8) is 5001.
    // Append new articles at the end, or those tests work with the wrong one. A test that changes
    // prices works on a copy.
    FakePreis preis;

    // The article number is the file name, and an existing file is overwritten. The folder is made
    // first because QFile does not create it. A failing QVERIFY leaves this helper only; the
    // calling test function runs on, though it is marked as failed.
    void writeSettingsFile(const QString& artNr, const QVariantMap& content)
    {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/Products/Settings");
        QDir().mkpath(dir);
        QFile f(dir + "/" + artNr + ".json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument::fromVariant(content).toJson());
    }

    // The caller owns the result. It holds n usable entries and one more that must not become an
    // order line, so pictures(2) carries three entries and the tests expect two lines.
    QMimeData* pictures(int n)
    {
        QList<QVariant> entries;
        for (int i = 0; i < n; ++i)
            entries << makeItemDataEntry(fixtures.jpeg(QStringLiteral("pic%1.jpg").arg(i)));
        // A payload entry with a hash that cannot name a file is dropped.
        entries << QVariantMap{{"FilePath", fixtures.jpeg("evil.jpg")}, {"Hash", QByteArray("../../x")}};
        return createItemMimeData(entries);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        // A choice left by an earlier run could preselect another article, while many tests count
        // on 1001 being chosen at start.
        kvsettings::Settings().remove("LastArtikelSelected");
        // Group order in the list: Fotoabzüge (0200), Poster (0300), Leinwand (0400).
        preis.articles << makeArticle("1001", "Abzug 10x15", 102, 152, "0200", "Fotoabzüge", 0.29);
        preis.articles << makeArticle("3001", "Poster 20x30", 200, 300, "0300", "Poster", 4.90);
        preis.articles << makeArticle("1002", "Abzug 15x10", 152, 102, "0200", "Fotoabzüge", 0.29);
        preis.articles << makeArticle("4001", "Leinwand", 300, 400, "0400", "Leinwand", 19.90);
        preis.articles << makeArticle("1003", "Ohne Format", 0, 0, "0200", "Fotoabzüge", 1.00);
        // This article has both a promotion and quantity steps, so groupsAndRows() can check which
        // of them the price column shows.
        ArtikelStruct promo = makeArticle("1004", "Aktion 13x18", 127, 178, "0200", "Fotoabzüge", 0.49);
        promo.AktionBis = QDateTime(QDate(2030, 1, 1), QTime(0, 0));
        promo.AktionPreis = 0.39;
        promo.Staffelpreise = {Staffelpreis{1, 0.49, 0.41}, Staffelpreis{50, 0.45, 0.38}};
        preis.articles << promo;
        ArtikelStruct steps = makeArticle("1005", "Staffel 9x13", 89, 127, "0200", "Fotoabzüge", 0.25);
        // The first two values of a step are the quantity it starts at and the price: from 100
        // pieces on, one costs 0.19.
        steps.Staffelpreise = {Staffelpreis{1, 0.25, 0.21}, Staffelpreis{100, 0.19, 0.16}};
        preis.articles << steps;
        // Same group name under another number: still one tab.
        preis.articles << makeArticle("1006", "Abzug quadratisch", 100, 100, "0210", "Fotoabzüge", 0.35);
        // The last argument is the product line. Dialogs opened for BILD do not list these three;
        // 9001 and 9002 are still needed, as the options below refer to them by number.
        preis.articles << makeArticle("5001", "Buch", 210, 297, "0600", "Bücher", 20.0, "BUCH");
        preis.articles << makeArticle("9001", "Passepartout weiß", 0, 0, "0500", "Zubehör", 0.50, "ZUB");
        preis.articles << makeArticle("9002", "Rahmen Eiche", 0, 0, "0500", "Zubehör", 2.00, "ZUB");

        QVariantMap settings;
        settings.insert("VERSION", 1);
        // Three option groups for a dialog with two option lists, so the third must not turn up.
        // ADD names the article whose price is the surcharge, and "ohne" has none. EXTRA is a key
        // used to see that further values of an item are carried along.
        settings.insert("OPTIONS", QVariantList{
            QVariantMap{{"BEZEICHNUNG", "Passepartout"},
                        {"ITEMS", QVariantList{QVariantMap{{"BEZEICHNUNG", "ohne"}},
                                               QVariantMap{{"BEZEICHNUNG", "mit"}, {"ADD", "9001"}, {"EXTRA", 7}}}}},
            QVariantMap{{"BEZEICHNUNG", "Rahmen"},
                        {"ITEMS", QVariantList{QVariantMap{{"BEZEICHNUNG", "Eiche"}, {"ADD", "9002"}}}}},
            QVariantMap{{"BEZEICHNUNG", "Dritte"}, {"ITEMS", QVariantList{QVariantMap{{"BEZEICHNUNG", "nie"}}}}}});
        writeSettingsFile("1001", settings);
        // The same options under VERSION 2, so the version alone decides whether 1002 offers them.
        settings.insert("VERSION", 2);
        writeSettingsFile("1002", settings);
    }

    // Builds both dialogs from the same list and compares tabs and columns. The tabs are expected
    // in order of the group name, not of the number: Leinwand (0400) comes before Poster (0300).
    // The blanks around the titles are part of the text.
    void groupsAndRows()
    {
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        QCOMPARE(tabTitles(&dialog), QStringList({" Fotoabzüge ", " Leinwand ", " Poster "}));
        const QList<QTreeWidget*> trees = treesOf(&dialog);
        QVERIFY(!trees.isEmpty());
        // The tab keeps the number of the first article that opened it. 1006 joins it by name and
        // does not change it to 0210.
        QCOMPARE(trees.first()->parentWidget()->property("WGNummer").toString(), QStringLiteral("0200"));

        QCOMPARE(rowOf(&dialog, "1001")->text(2), QStringLiteral("102 x 152 mm"));
        // 1002 is entered as 152 x 102, yet the shorter side is shown first, so it reads like
        // 1001.
        QCOMPARE(rowOf(&dialog, "1002")->text(2), QStringLiteral("102 x 152 mm"));
        // A size of 0 x 0 keeps an article out of the list, and so does another product line, as
        // with 5001.
        QVERIFY(!rowOf(&dialog, "1003"));
        QVERIFY(!rowOf(&dialog, "5001"));
        QVERIFY(rowOf(&dialog, "1006"));

        QTreeWidgetItem* promo = rowOf(&dialog, "1004");
        // The promotion price stands alone: neither step of 1004 (0,49 or 0,45) is shown beside
        // it.
        QCOMPARE(promo->text(4), QStringLiteral("0,39 € (Aktion)"));
        QCOMPARE(promo->foreground(4).color(), QColor(Qt::red));
        QCOMPARE(rowOf(&dialog, "1005")->text(4), QStringLiteral("ab 1 Stk.: 0,25 €\nab 100 Stk.: 0,19 €"));
        QCOMPARE(rowOf(&dialog, "1001")->text(4), QStringLiteral("0,29 €"));
        QCOMPARE(rowOf(&dialog, "1001")->text(3), QStringLiteral("glanz,matt"));

        // The first row of the first tab is chosen at start.
        QCOMPARE(dialog.chosenArticle().ArtNr, QStringLiteral("1001"));

        FormatSelectDialog format(nullptr, preis.articles, QStringLiteral("BILD"));
        QCOMPARE(tabTitles(&format), QStringList({" Fotoabzüge ", " Leinwand ", " Poster "}));
        QCOMPARE(rowOf(&format, "1002")->text(2), QStringLiteral("102 x 152 mm"));
        // The format dialog gets the bare list instead of the price interface, but has to leave
        // out the same articles.
        QVERIFY(!rowOf(&format, "1003"));
        QCOMPARE(rowOf(&format, "1004")->foreground(4).color(), QColor(Qt::red));
    }

    // The sample catalogue's promotions at several moments: the article
    // dialog shows what an order line of the chosen article is charged.
    void sampleCatalogue_shownAsCharged_data()
    {
        QTest::addColumn<QDateTime>("at"); // invalid: the local clock
        QTest::addColumn<QString>("artNr");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        // Default-constructed and therefore invalid, which selects the local clock.
        const QDateTime today;
        const QDateTime before2024(QDate(2023, 6, 1), QTime(12, 0));
        const QDateTime june2020(QDate(2020, 6, 15), QTime(12, 0));
        QTest::newRow("13x18, running") << today << "A1318" << "0,19 € (Aktion)" << true;
        // Before its start the promotion counts for nothing, and the cell lists the quantity steps
        // in black.
        QTest::newRow("13x18, not yet started") << before2024 << "A1318" << "ab 1 Stk.: 0,29 €\nab 50 Stk.: 0,25 €"
                                                << false;
        QTest::newRow("20x30, ended") << today << "A2030" << "ab 1 Stk.: 1,99 €\nab 10 Stk.: 1,79 €" << false;
        QTest::newRow("20x30, running then") << june2020 << "A2030" << "1,49 € (Aktion)" << true;
    }
    // Sets the price clock, builds the dialog at that moment, and compares the cell first with the
    // expected text and then with what the chosen article is charged.
    void sampleCatalogue_shownAsCharged()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, artNr);
        QFETCH(QString, text);
        QFETCH(bool, red);
        PreisInterface* sample = kvtest::samplePreis();
        QVERIFY2(sample, "sample price plugin not built");
        // Set before the dialog is built, since the dialog takes its prices then. It needs a name:
        // an unnamed object would be gone at the end of the statement, before the comparison
        // below.
        const kvtest::PriceClockAt clock(at);
        ArtikelSelectDialog dialog(nullptr, sample, QStringLiteral("BILD"));
        QTreeWidgetItem* row = rowOf(&dialog, artNr);
        QVERIFY(row);
        QCOMPARE(row->text(4), text);
        QCOMPARE(row->foreground(4).color() == QColor(Qt::red), red);
        // The article that the chosen row puts into the order lines.
        row->treeWidget()->setCurrentItem(row);
        QCOMPARE(dialog.chosenArticle().ArtNr, artNr);
        // Returns a description of the difference; an empty text means that shown and charged
        // price agree.
        const QString mismatch = kvtest::chargedMismatch(row->text(4), dialog.chosenArticle(), false);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    void addModeMakesOneLinePerPicture_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<QString>("cfx");
        // QString compares a null and an empty string as equal, so the cfx column alone cannot
        // tell "Farbe" (empty, not null) from no effect chosen (null).
        QTest::addColumn<bool>("cfxNull");
        QTest::newRow("Farbe") << "rbFarbe" << "" << false;
        QTest::newRow("Sephia") << "rbSephia" << "sephia" << false;
        QTest::newRow("S/W") << "rbSW" << "grey" << false;
        QTest::newRow("none") << "" << "" << true;
    }

    // Confirms once with two pictures and one set of choices, and expects one signal whose list
    // holds a line per picture, each line with the same choices.
    void addModeMakesOneLinePerPicture()
    {
        QFETCH(QString, effect);
        QFETCH(QString, cfx);
        QFETCH(bool, cfxNull);
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        std::unique_ptr<QMimeData> mime(pictures(2));
        dialog.SetMimeData(mime.get());
        // False is the mode that adds lines for new pictures; true is the mode that changes the
        // lines of a model.
        dialog.SetCheckable(false);
        dialog.SetSubGroup(QStringLiteral("0200"));
        child<QSpinBox>(&dialog, "comboMenge")->setValue(3);
        child<QComboBox>(&dialog, "comboOberflaeche")->setCurrentText("matt");
        child<QCheckBox>(&dialog, "cbDSC")->setChecked(true);
        child<QRadioButton>(&dialog, "rbUnbeschnitten")->setChecked(true);
        // The row "none" leaves the effect buttons untouched, which is what keeps CFX null.
        if (!effect.isEmpty())
            child<QRadioButton>(&dialog, effect.toLatin1().constData())->setChecked(true);

        // A spy records only what is emitted after it was made, so it has to stand before the
        // click.
        QSignalSpy added(&dialog, &ArtikelSelectDialog::ArtikelSelected);
        child<QPushButton>(&dialog, "pushButton_2")->click();
        QCOMPARE(added.count(), 1);
        const auto lines = added.first().first().value<QList<OrderItem>>();
        QCOMPARE(lines.size(), 2);
        for (const OrderItem& l : lines) {
            QCOMPARE(l.Artikel.ArtNr, QStringLiteral("1001"));
            QCOMPARE(l.Menge, 3);
            QCOMPARE(l.CurrentOberflaeche, QStringLiteral("matt"));
            QVERIFY(l.DSC);
            QVERIFY(!l.WR);
            QVERIFY(l.Vollbild);
            QVERIFY(!l.Ausschnitt);
            QCOMPARE(l.CFX, cfx);
            QCOMPARE(l.CFX.isNull(), cfxNull);
            // The line gets a four-digit id, both ends included.
            QVERIFY(l.id >= 1000 && l.id <= 9999);
            QVERIFY(isValidPictureHash(l.Hash));
            // Each of the two option lists adds its current item, even "ohne", which costs
            // nothing.
            QCOMPARE(l.SelectedVariantList.size(), 2);
        }
        // Number, group and surface are all stored. The group matters as much as the number:
        // rememberedArticle() shows that both must match.
        QCOMPARE(kvsettings::Settings().value("LastArtikelSelected/ARTNR").toString(), QStringLiteral("1001"));
        QCOMPARE(kvsettings::Settings().value("LastArtikelSelected/WGNR").toString(), QStringLiteral("0200"));
        QCOMPARE(kvsettings::Settings().value("LastArtikelSelected/SUR").toString(), QStringLiteral("matt"));
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    // The article chosen while the settings' disk is full: the lines go to
    // the page all the same, the settings file stays as it was, the waiting
    // choice is told (the main window says it to the customer), and once
    // there is room it is written without another step.
    void articleChosenOnAFullSettingsDisk()
    {
        KV_NEED_OWN_MOUNTS();
        kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
        QVERIFY(report);
        // The file starts with 1002 while the dialog confirms 1001. That difference makes it
        // possible to tell an untouched file from one that was written later.
        kvsettings::Settings().setValue("LastArtikelSelected/ARTNR", QStringLiteral("1002"));
        kvsettings::Settings().sync();
        // Delivers calls already queued for the report, so that the spies below do not count
        // anything from the preparation.
        QCoreApplication::sendPostedEvents(report, QEvent::MetaCall);
        const QString file = kvsettings::Settings().fileName();
        kvtest::TinySettingsDisk disk;
        QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
        // Read after the mount, so this is the content as it stands on the tiny disk.
        const QByteArray before = kvtest::fileBytes(file);
        QVERIFY(disk.fill());
        QSignalSpy failed(report, &kvsettings::WriteReport::failed);
        QSignalSpy saved(report, &kvsettings::WriteReport::saved);

        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        std::unique_ptr<QMimeData> mime(pictures(1));
        dialog.SetMimeData(mime.get());
        dialog.SetCheckable(false);
        dialog.SetSubGroup(QStringLiteral("0200"));
        QSignalSpy added(&dialog, &ArtikelSelectDialog::ArtikelSelected);
        child<QPushButton>(&dialog, "pushButton_2")->click();
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().first().value<QList<OrderItem>>().size(), 1);
        // The failure is reported after the click has returned, so the test has to let the event
        // loop run.
        QTRY_COMPARE(failed.size(), 1);
        // The second argument names the settings groups still waiting to be written.
        QCOMPARE(failed.first().at(1).toStringList(), QStringList{QStringLiteral("LastArtikelSelected")});
        QCOMPARE(kvtest::fileBytes(file), before);

        QVERIFY(disk.makeRoom());
        // The write is tried again on a timer, without any step by the test. Three intervals leave
        // room for a try that comes just before there is space.
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 3 * kvsettings::WriteReport::kRetryMs);
        // Parses the bytes of the file itself. Asking Settings could return a value held in memory
        // and would not prove that it reached the disk.
        const QSettings::SettingsMap onDisk = kvsettings::fromIni(kvtest::fileBytes(file));
        QCOMPARE(onDisk.value(QStringLiteral("LastArtikelSelected/ARTNR")).toString(), QStringLiteral("1001"));
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    // Goes from 1001, whose options are offered, to 1002, whose options are not, and then confirms
    // to see what the hidden lists put into the line.
    void optionsOfTheArticle()
    {
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        QCOMPARE(dialog.chosenArticle().ArtNr, QStringLiteral("1001"));
        auto* option1 = child<QComboBox>(&dialog, "cbOption1");
        auto* option2 = child<QComboBox>(&dialog, "cbOption2");
        // isHidden() and not isVisible(): the dialog is never shown here, so isVisible() would be
        // false for every child.
        QVERIFY(!option1->isHidden());
        QCOMPARE(child<QLabel>(&dialog, "lbOption1")->text(), QStringLiteral("Passepartout"));
        QCOMPARE(option1->count(), 2);
        QCOMPARE(option1->itemText(0), QStringLiteral("Passepartout: ohne"));
        // An item with ADD shows the name and price of that article, here 9001 at 0.50. An item
        // without ADD shows the group and its own name, as in "Passepartout: ohne".
        QCOMPARE(option1->itemText(1), QStringLiteral("Passepartout weiß  +0,50 €"));
        const QVariantMap withAdd = option1->itemData(1).toMap();
        // The stored name joins the group with the article's short name, which makeArticle() cuts
        // to eight characters: "Passepartout weiß" becomes "Passepar".
        QCOMPARE(withAdd.value("BEZEICHNUNG").toString(), QStringLiteral("Passepartout: Passepar"));
        QVERIFY(!withAdd.contains("Preis"));
        QCOMPARE(withAdd.value("EXTRA").toInt(), 7);
        QCOMPARE(option2->itemText(0), QStringLiteral("Rahmen Eiche  +2,00 €"));
        QCOMPARE(option2->itemData(0).toMap().value("Preis").toDouble(), 2.0);

        // VERSION above 1: the options are not offered; hidden combos add nothing.
        QTreeWidgetItem* other = rowOf(&dialog, "1002");
        // Making the row current is enough to change the chosen article; no click is needed.
        other->treeWidget()->setCurrentItem(other);
        QCOMPARE(dialog.chosenArticle().ArtNr, QStringLiteral("1002"));
        QVERIFY(option1->isHidden());
        QVERIFY(option2->isHidden());
        std::unique_ptr<QMimeData> mime(pictures(1));
        dialog.SetMimeData(mime.get());
        QSignalSpy added(&dialog, &ArtikelSelectDialog::ArtikelSelected);
        child<QPushButton>(&dialog, "pushButton_2")->click();
        QCOMPARE(added.count(), 1);
        const auto lines = added.first().first().value<QList<OrderItem>>();
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.first().SelectedVariantList.isEmpty());
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    // New prices reach a dialog the page keeps (a promotion of the chosen
    // article began, an option's surcharge changed): the rows, the chosen
    // article and the option lists show them; the choice, the highlighted
    // row and the chosen options stay.
    void newPricesKeepTheChoice()
    {
        // Noon on 1 June 2030 lies inside the promotion given to 1001 below, which runs from 1 to
        // 30 June, so the result does not depend on the day of the test run.
        const kvtest::PriceClockAt clock(QDateTime(QDate(2030, 6, 1), QTime(12, 0)));
        FakePreis prices;
        // A copy, so that the changed prices do not reach the list shared with the other tests.
        prices.articles = preis.articles;
        ArtikelSelectDialog dialog(nullptr, &prices, QStringLiteral("BILD"));
        QCOMPARE(dialog.chosenArticle().ArtNr, QStringLiteral("1001"));
        auto* option1 = child<QComboBox>(&dialog, "cbOption1");
        auto* option2 = child<QComboBox>(&dialog, "cbOption2");
        // Moves away from the first item, as a list that is simply refilled would fall back to
        // index 0 and the loss would go unnoticed.
        option1->setCurrentIndex(1);
        QCOMPARE(option1->itemText(1), QStringLiteral("Passepartout weiß  +0,50 €"));
        QTreeWidgetItem* row = rowOf(&dialog, "1001");
        QCOMPARE(row->text(4), QStringLiteral("0,29 €"));

        for (ArtikelStruct& a : prices.articles) {
            if (a.ArtNr == QLatin1String("1001")) {
                a.AktionVon = QDateTime(QDate(2030, 6, 1), QTime(0, 0));
                a.AktionBis = QDateTime(QDate(2030, 6, 30), QTime(23, 59, 59));
                a.AktionPreis = 0.19;
                a.AktionPreisNetto = 0.16;
                // Comes after the promotion fields are set, since it works from them.
                a = chargedAt(a);
            } else if (a.ArtNr == QLatin1String("9001")) {
                a.Preis = 0.40;
            }
        }
        // Changing the list does not touch an open dialog; it shows the new prices once they are
        // handed over here.
        dialog.updatePrices(prices.GetArtikelListe());

        // Compares pointers: the row has to be updated in place. A rebuilt tree would bring a new
        // item and lose the selection checked below.
        QCOMPARE(rowOf(&dialog, "1001"), row);
        QCOMPARE(row->text(4), QStringLiteral("0,19 € (Aktion)"));
        QCOMPARE(row->foreground(4).color(), QColor(Qt::red));
        QVERIFY(row->isSelected());
        QCOMPARE(row->treeWidget()->currentItem(), row);
        QCOMPARE(dialog.chosenArticle().ArtNr, QStringLiteral("1001"));
        QCOMPARE(dialog.chosenArticle().Preis, 0.19);
        QCOMPARE(option1->currentIndex(), 1);
        // The surcharge follows 9001 from 0.50 to 0.40, while 9002 was not changed and stays at
        // 2.00.
        QCOMPARE(option1->itemText(1), QStringLiteral("Passepartout weiß  +0,40 €"));
        QCOMPARE(option1->itemData(1).toMap().value("ADD").toString(), QStringLiteral("9001"));
        QCOMPARE(option2->itemText(0), QStringLiteral("Rahmen Eiche  +2,00 €"));
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    // Moves through the rows with the arrow key alone and expects the chosen article to follow the
    // current row, first in the article dialog and then in the format dialog.
    void chosenArticleFollowsKeyboard()
    {
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        dialog.show();
        // The keyboard focus needs a window that is really on screen, so the test waits for it
        // before setting the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<QTreeWidget*> trees = treesOf(&dialog);
        QVERIFY(!trees.isEmpty());
        QTreeWidget* tree = trees.first();
        tree->setFocus();
        QCOMPARE(dialog.chosenArticle().ArtNr, QStringLiteral("1001"));
        QTest::keyClick(tree, Qt::Key_Down);
        // One step down from 1001 leads to 1002, although 3001 stands between them in the list:
        // that one is on another tab.
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("1002"));
        QCOMPARE(dialog.chosenArticle().ArtNr, QStringLiteral("1002"));
        // The surfaces follow the chosen row as well.
        QCOMPARE(child<QComboBox>(&dialog, "comboOberflaeche")->count(), 2);
        dialog.close();

        FormatSelectDialog format(nullptr, preis.articles, QStringLiteral("BILD"));
        format.show();
        QVERIFY(QTest::qWaitForWindowExposed(&format));
        const QList<QTreeWidget*> formatTrees = treesOf(&format);
        QVERIFY(!formatTrees.isEmpty());
        QTreeWidget* formatTree = formatTrees.first();
        formatTree->setFocus();
        QTest::keyClick(formatTree, Qt::Key_Down);
        QTest::keyClick(formatTree, Qt::Key_Down);
        // Compared with the current row instead of a fixed number, so the check holds wherever the
        // dialog starts.
        QCOMPARE(format.chosenArticle().ArtNr, formatTree->currentItem()->text(0));
        QList<OrderItem> chosen;
        // This signal carries a single line, while ArtikelSelected carries a list. The lambda
        // collects the lines so that their number can be checked too.
        connect(&format, &FormatSelectDialog::OrderItemSelected, this, [&](OrderItem o) { chosen << o; });
        child<QPushButton>(&format, "pushButton_2")->click();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().Artikel.ArtNr, formatTree->currentItem()->text(0));
    }

    // The keyboard on an opened dialog: Enter takes the chosen article,
    // Escape cancels. The page reuses its dialogs, so the second opening,
    // after the customer left the first with a click on "Abbrechen", must
    // behave like the first.
    void keyboardOnOpenedDialog_data()
    {
        kvtest::addSelectionDialogKeyRows();
    }

    // Builds both dialogs under one host and opens the one the row asks for, a second time after a
    // cancel if reopened is set. The key then goes to whichever widget has the focus, and the
    // signals show whether the choice was taken or dropped.
    void keyboardOnOpenedDialog()
    {
        QFETCH(bool, format);
        QFETCH(int, key);
        QFETCH(bool, reopened);
        kvsettings::Settings().remove("LastArtikelSelected");
        QWidget host;
        host.resize(900, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        std::unique_ptr<QMimeData> mime(pictures(1));
        // The host owns both dialogs and deletes them at the end of the test.
        auto* articles = new ArtikelSelectDialog(&host, &preis, QStringLiteral("BILD"));
        auto* formats = new FormatSelectDialog(&host, preis.articles, QStringLiteral("BILD"));
        // The two dialog classes have no conversion to each other, so one branch is cast to the
        // common base to give the expression a type.
        QDialog* dialog = format ? static_cast<QDialog*>(formats) : articles;
        QSignalSpy added(articles, &ArtikelSelectDialog::ArtikelSelected);
        QList<OrderItem> chosen;
        connect(formats, &FormatSelectDialog::OrderItemSelected, this, [&](OrderItem o) { chosen << o; });
        OrderItem line(preis.articles);
        line.Artikel = preis.articles.at(3); // 4001 Leinwand
        // As the page and the edit dialog open them.
        const auto open = [&] {
            // Runs at each opening, so a reopened dialog gets its input afresh.
            if (format) {
                formats->SetOrderItem(line);
            } else {
                articles->SetMimeData(mime.get());
                articles->SetCheckable(false);
            }
            dialog->open();
        };
        auto* cancel = child<QPushButton>(dialog, "pushButton");
        auto* confirm = child<QPushButton>(dialog, "pushButton_2");
        QVERIFY(cancel && confirm);

        QVERIFY(kvtest::openForKeyboard(dialog, open, cancel, reopened));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // In a Qt dialog Enter presses the focused push button, so with the focus on this one
        // Enter would cancel instead of confirm.
        QVERIFY2(focus != cancel, "the keyboard focus is on Abbrechen");
        // The format dialog starts on the article of the line it was given, 4001; the article
        // dialog starts on its first row, 1001.
        const QString expected = format ? QStringLiteral("4001") : QStringLiteral("1001");
        QCOMPARE(format ? formats->chosenArticle().ArtNr : articles->chosenArticle().ArtNr, expected);

        QTest::keyClick(focus, Qt::Key(key));
        QTRY_VERIFY(!dialog->isVisible());
        if (key == Qt::Key_Escape) {
            // Neither dialog may send anything on Escape, so both collections are checked
            // whichever one was open.
            QCOMPARE(added.count(), 0);
            QCOMPARE(chosen.size(), 0);
        } else if (format) {
            QCOMPARE(chosen.size(), 1);
            QCOMPARE(chosen.first().Artikel.ArtNr, expected);
        } else {
            QCOMPARE(added.count(), 1);
            const auto lines = added.first().first().value<QList<OrderItem>>();
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines.first().Artikel.ArtNr, expected);
        }
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    // No article has the product line NICHTS, so the dialog has no tabs and nothing is chosen.
    void noArticleNoLine()
    {
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("NICHTS"));
        QVERIFY(tabTitles(&dialog).isEmpty());
        auto* confirm = child<QPushButton>(&dialog, "pushButton_2");
        QVERIFY(!confirm->isEnabled());
        std::unique_ptr<QMimeData> mime(pictures(1));
        dialog.SetMimeData(mime.get());
        QSignalSpy added(&dialog, &ArtikelSelectDialog::ArtikelSelected);
        // A click on a disabled button does nothing, so the slot is called by name to check that
        // it also sends no lines by itself.
        QMetaObject::invokeMethod(&dialog, "on_pushButton_2_clicked");
        QCOMPARE(added.count(), 0);
    }

    void rememberedArticle_data()
    {
        QTest::addColumn<QString>("artNr");
        QTest::addColumn<QString>("wgNr");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("both match") << "4001" << "0400" << "4001";
        // 4001 belongs to 0400. With 0200 stored beside it the pair does not match, and the dialog
        // falls back to its first row.
        QTest::newRow("group differs") << "4001" << "0200" << "1001";
    }

    void rememberedArticle()
    {
        QFETCH(QString, artNr);
        QFETCH(QString, wgNr);
        QFETCH(QString, chosen);
        // Stored before the dialog is built, because the remembered article is looked up then.
        kvsettings::Settings().setValue("LastArtikelSelected/ARTNR", artNr);
        kvsettings::Settings().setValue("LastArtikelSelected/WGNR", wgNr);
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        QCOMPARE(dialog.chosenArticle().ArtNr, chosen);
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    void formatQuestion_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("text");
        // Exactly one row gives the singular wording; none uses the plural, like three.
        QTest::newRow("one") << 1
                             << "Möchten sie wirklich das Format für <b>1</b> Bild ändern ?<br>Der gesetzte Ausschnitt "
                                "und die Optionen werden auf Standard zurückgesetzt !";
        QTest::newRow("three") << 3
                               << "Möchten sie wirklich das Format für <b>3</b> Bilder ändern ?<br>Gesetzte "
                                  "Ausschnitte und Optionen werden bei allen Bildern auf Standard zurückgesetzt !";
        QTest::newRow("none") << 0
                              << "Möchten sie wirklich das Format für <b>0</b> Bilder ändern ?<br>Gesetzte "
                                 "Ausschnitte und Optionen werden bei allen Bildern auf Standard zurückgesetzt !";
    }

    // Ticks the format group twice, first answering with cancel and then with OK, and checks the
    // question and the state of the groups after each answer.
    void formatQuestion()
    {
        QFETCH(int, rows);
        QFETCH(QString, text);
        OrderItem templ(preis.articles);
        OrderItemModel model(nullptr, nullptr, nullptr, "1", 1234, templ, &preis);
        // Empty rows are enough, as the question depends on their number only.
        for (int i = 0; i < rows; ++i)
            model.appendRow({new QStandardItem, new QStandardItem, new QStandardItem, new QStandardItem});
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        dialog.SetItemModel(&model);
        dialog.SetCheckable(true);
        auto* groupFormat = child<QGroupBox>(&dialog, "groupFormat");
        // Change mode turns the group into a choice of its own: it gets this title and starts
        // unticked.
        QCOMPARE(groupFormat->title(), QStringLiteral("Format ändern"));
        QVERIFY(!groupFormat->isChecked());

        kvtest::ModalAnswerer answerer;
        // The answer is lined up beforehand, because the message box blocks the test until it is
        // closed.
        answerer.answerNext(QStringLiteral("Abbrechen"));
        groupFormat->setChecked(true);
        // setChecked() does not send the clicked signal, so the slot is called by name as a click
        // would do. The count below shows that the two steps together ask once.
        QMetaObject::invokeMethod(&dialog, "FormatToggled", Q_ARG(bool, true));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Alle Formate ändern ?"));
        QCOMPARE(answerer.last().text, text);
        // Cancelling takes the tick back, so the format stays unchanged.
        QVERIFY(!groupFormat->isChecked());

        answerer.answerNext(QMessageBox::Ok);
        groupFormat->setChecked(true);
        QMetaObject::invokeMethod(&dialog, "FormatToggled", Q_ARG(bool, true));
        QVERIFY(groupFormat->isChecked());
        // A new format brings surface, options and cut with it. The quantity does not depend on
        // the format and stays unticked.
        QVERIFY(child<QGroupBox>(&dialog, "groupOberflaeche")->isChecked());
        QVERIFY(child<QGroupBox>(&dialog, "groupOptionen")->isChecked());
        QVERIFY(child<QGroupBox>(&dialog, "groupZuschnitt")->isChecked());
        QVERIFY(!child<QGroupBox>(&dialog, "groupMenge")->isChecked());
    }

    // Confirms twice on the same two rows: first with quantity and options ticked and the format
    // left alone, then with the format ticked. What is not ticked has to survive.
    void changeModeRewritesTicked()
    {
        OrderItem templ = makeLine(preis.articles, preis.articles.first(), fixtures.jpeg("c0.jpg"));
        OrderItemModel model(nullptr, nullptr, nullptr, "1", 1234, templ, &preis);
        for (int i = 0; i < 2; ++i) {
            OrderItem l = makeLine(preis.articles, preis.articles.first(), fixtures.jpeg(QString("c%1.jpg").arg(i)),
                                   "glanz", 1);
            l.ImageSize = QSize(4000, 3000);
            // QRect takes position and size, so the right edge is 1 + 30 - 1 = 30. The check after
            // the first change looks for this 30 to see that the crop was kept.
            l.AusschnittRect = QRect(1, 2, 30, 40);
            l.CFX = "grey";
            auto* cell = new QStandardItem;
            cell->setData(l.toVariant(), OrderItemRole);
            // The quantity is kept twice in the cell, inside the line and under a role of its own.
            // Both have to change together, which is why both are checked below.
            cell->setData(l.Menge, MengeRole);
            model.appendRow({cell, new QStandardItem, new QStandardItem, new QStandardItem});
        }
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        dialog.SetItemModel(&model);
        dialog.SetCheckable(true);
        child<QGroupBox>(&dialog, "groupMenge")->setChecked(true);
        child<QSpinBox>(&dialog, "comboMenge")->setValue(5);
        child<QGroupBox>(&dialog, "groupOptionen")->setChecked(true);
        child<QRadioButton>(&dialog, "rbFarbe")->setChecked(true);
        // The surface is changed but its group stays unticked, so this value must not reach the
        // lines.
        child<QComboBox>(&dialog, "comboOberflaeche")->setCurrentText("matt");

        QSignalSpy changed(&dialog, &ArtikelSelectDialog::FormatWechselSignal);
        QSignalSpy mengen(&dialog, &ArtikelSelectDialog::MengeChange);
        child<QPushButton>(&dialog, "pushButton_2")->click();
        QCOMPARE(changed.count(), 1);
        // One format signal covers the whole change, with -1 as its first argument, while the
        // quantity signal comes once for each of the two rows.
        QCOMPARE(changed.first().at(0).toInt(), -1);
        QCOMPARE(mengen.count(), 2);
        for (int r = 0; r < 2; ++r) {
            const QVariantMap map = model.data(model.index(r, 0), OrderItemRole).toMap();
            QCOMPARE(map.value("Menge").toInt(), 5);
            QCOMPARE(model.data(model.index(r, 0), MengeRole).toInt(), 5);
            // In change mode the colour choice writes the word "Farbe" over "grey"; in add mode
            // the same button gives an empty text.
            QCOMPARE(map.value("CFX").toString(), QStringLiteral("Farbe"));
            // Unticked groups keep the line's values.
            QCOMPARE(map.value("CurrentOberflaeche").toString(), QStringLiteral("glanz"));
            QCOMPARE(map.value("AusschnittRectRight").toInt(), 30);
        }

        // With the format ticked, the crop is computed anew for the new format.
        dialog.SetItemModel(&model);
        // Model and mode are handed over again, since the dialog forgets them when it closes.
        dialog.SetCheckable(true);
        QTreeWidgetItem* leinwand = rowOf(&dialog, "4001");
        leinwand->treeWidget()->setCurrentItem(leinwand);
        // Ticking by setChecked() alone raises no question, so no answer has to be prepared here.
        child<QGroupBox>(&dialog, "groupFormat")->setChecked(true);
        child<QPushButton>(&dialog, "pushButton_2")->click();
        const QVariantMap map = model.data(model.index(0, 0), OrderItemRole).toMap();
        QCOMPARE(map.value("Artikel").toString(), QStringLiteral("4001"));
        // 4000 x 3000 on 300 x 400 mm: landscape crop 4000 x 3000 (ratio 4:3).
        QCOMPARE(map.value("AusschnittRectRight").toInt(), 3999);
        QCOMPARE(map.value("AusschnittRectBottom").toInt(), 2999);
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    // The page keeps its dialogs, so one may outlive the model it last worked on. Closing has to
    // drop both the model and the change mode.
    void closingForgetsChangeMode()
    {
        OrderItem templ(preis.articles);
        // On the heap, so that the test can destroy the model while the dialog still exists.
        auto model = std::make_unique<OrderItemModel>(nullptr, nullptr, nullptr, "1", 1234, templ, &preis);
        ArtikelSelectDialog dialog(nullptr, &preis, QStringLiteral("BILD"));
        dialog.SetItemModel(model.get());
        dialog.SetCheckable(true);
        dialog.show();
        dialog.close();
        model.reset();
        QSignalSpy changed(&dialog, &ArtikelSelectDialog::FormatWechselSignal);
        // The model is gone by now. A dialog still in change mode would go through its rows and
        // send the signal counted below.
        child<QPushButton>(&dialog, "pushButton_2")->click();
        QCOMPARE(changed.count(), 0);
        kvsettings::Settings().remove("LastArtikelSelected");
    }

    // Gives the dialog a line and expects its tab, row and surface to be selected, then confirms,
    // and at last changes to a row on another tab.
    void formatDialogPreselects()
    {
        FormatSelectDialog format(nullptr, preis.articles, QStringLiteral("BILD"));
        OrderItem l(preis.articles);
        l.Artikel = preis.articles.at(3); // 4001 Leinwand
        l.CurrentOberflaeche = "matt";
        format.SetOrderItem(l);
        auto* tabs = child<QTabWidget>(&format, "tabWidget");
        QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral(" Leinwand "));
        QCOMPARE(format.chosenArticle().ArtNr, QStringLiteral("4001"));
        QCOMPARE(child<QComboBox>(&format, "comboOberflaeche")->currentText(), QStringLiteral("matt"));

        // A group without a tab changes nothing.
        OrderItem unknown(preis.articles);
        unknown.Artikel = preis.articles.at(8); // 5001, another product line
        format.SetOrderItem(unknown);
        QCOMPARE(format.chosenArticle().ArtNr, QStringLiteral("4001"));

        QList<OrderItem> chosen;
        connect(&format, &FormatSelectDialog::OrderItemSelected, this, [&](OrderItem o) { chosen << o; });
        child<QPushButton>(&format, "pushButton_2")->click();
        QCOMPARE(chosen.size(), 1);
        // The confirmed line carries the preselected article and surface, although nothing was
        // touched in between.
        const OrderItem result = chosen.first();
        QCOMPARE(result.Artikel.ArtNr, QStringLiteral("4001"));
        QCOMPARE(result.CurrentOberflaeche, QStringLiteral("matt"));

        // Clicking a row in another tab clears the first tab's selection.
        QTreeWidgetItem* first = rowOf(&format, "1001");
        QTreeWidgetItem* leinwand = rowOf(&format, "4001");
        QVERIFY(leinwand->isSelected());
        // Each tab has a tree with its own selection, so making a row current here does not clear
        // the row on the other tab. The dialog does that in its click slot, called by name below
        // because setCurrentItem() sends no click.
        first->treeWidget()->setCurrentItem(first);
        QMetaObject::invokeMethod(&format, "TreeItemClicked", Q_ARG(QTreeWidgetItem*, first), Q_ARG(int, 0));
        QVERIFY(!leinwand->isSelected());
        QCOMPARE(format.chosenArticle().ArtNr, QStringLiteral("1001"));
    }
};

// The include after this line has to stay: the class with Q_OBJECT is declared in this .cpp, so
// its generated code must be compiled here.
KV_TEST_MAIN(TestPrintDialogs)
#include "tst_printorder_dialogs.moc"
