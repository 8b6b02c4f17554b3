// The shell widgets: header bar, side menu, picture pane and splash screen.

#include "KvTest.h"

#include "AccordionMenu.h"
#include "Fixtures.h"
#include "HeaderBar.h"
#include "ImagePane.h"
#include "customSplashScreen.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

// Drives the widgets through their public calls and simulated button clicks, then checks texts,
// sizes, painted pixels and emitted signals. Qt Test runs the private slots in turn, and a slot
// ending in _data fills the table from which its namesake takes one row per run. The tests share
// no widgets, since each builds its own on the stack. The menu tests that call setGroups twice
// also depend on the event loop: replaced buttons are deleted later, so those checks wait with the
// QTRY macros.
class TestShellWidgets : public QObject
{
    Q_OBJECT

private slots:
    void header_linksInOrder();
    void header_cartCount_data();
    void header_cartCount();
    void header_svgLogoSize();
    void header_rasterLogoAndMissingFile();
    void accordion_emptyMenu();
    void accordion_groupsAndClicks();
    void accordion_rebuildFromClickHandler();
    void accordion_newGroupsKeepThePlace_data();
    void accordion_newGroupsKeepThePlace();
    void imagePane_fitsAndCentres();
    void imagePane_samePathNotReread();
    void splash_transparentShowsWhite();
};

void TestShellWidgets::header_linksInOrder()
{
    HeaderBar bar;
    QSignalSpy spy(&bar, &HeaderBar::linkActivated);
    // The order checked is that of the child objects, not of positions on screen.
    const QList<QToolButton*> links = bar.findChildren<QToolButton*>(QStringLiteral("headerLink"));
    QStringList captions;
    for (QToolButton* link : links) {
        captions << link->text();
        link->click();
    }
    QCOMPARE(captions, QStringList({"Startseite", "Meine Daten", "Preisliste", "Warenkorb", "Aufträge", "Hilfe"}));
    QStringList keywords;
    // The signal's first argument is the keyword, which differs from the caption: "Meine Daten"
    // reports "benutzer", "Aufträge" reports "history".
    for (const QList<QVariant>& call : spy)
        keywords << call.at(0).toString();
    QCOMPARE(keywords, QStringList({"startseite", "benutzer", "preise", "warenkorb", "history", "hilfe"}));
    QCOMPARE(bar.height(), 46);
}

void TestShellWidgets::header_cartCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("caption");
    QTest::newRow("zero") << 0 << "Warenkorb";
    // A count below one is treated like an empty cart, so no "(-3)" appears.
    QTest::newRow("negative") << -3 << "Warenkorb";
    QTest::newRow("one") << 1 << "Warenkorb (1)";
    QTest::newRow("twelve") << 12 << "Warenkorb (12)";
}

void TestShellWidgets::header_cartCount()
{
    QFETCH(int, count);
    HeaderBar bar;
    bar.setCartCount(count);
    // QTEST compares with the "caption" column of the current row, so that column needs no QFETCH.
    QTEST(bar.cartLink()->text(), "caption");
}

void TestShellWidgets::header_svgLogoSize()
{
    QTemporaryDir dir;
    // The upper-case suffix checks that the file is still taken as SVG.
    const QString path = dir.filePath("LOGO.SVG");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Both the viewBox and the nominal size have the ratio 4:1. The nominal 40 x 10 is smaller
    // than the logo shown, so the expected size can't come from it unscaled.
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 100\" width=\"40\" height=\"10\">"
               "<rect width=\"400\" height=\"100\" fill=\"#00a0e3\"/></svg>");
    // Closing flushes the text to disk; before that, setLogo could read an incomplete file.
    file.close();

    HeaderBar bar;
    bar.setLogo(path);
    const QPixmap logo = bar.logo()->pixmap();
    const qreal r = bar.devicePixelRatioF();
    // The logo is 30 high, so its width is 30 * 400 / 100 = 120. The pixmap is in device pixels,
    // 240 x 60 at a ratio of 2, while the label stays at 120 logical pixels.
    QCOMPARE(logo.width(), qRound(120 * r));
    QCOMPARE(logo.height(), qRound(30 * r));
    QCOMPARE(bar.logo()->width(), 120);
    QCOMPARE(logo.toImage().pixelColor(logo.width() / 2, logo.height() / 2), QColor(0, 160, 227));
}

void TestShellWidgets::header_rasterLogoAndMissingFile()
{
    kvtest::FixtureDir fixtures;
    // 200 x 50 has the same 4:1 ratio, so scaling to a height of 30 again gives a width of 120.
    const QString png = fixtures.png("logo.png", QSize(200, 50));
    HeaderBar bar;
    bar.setLogo(png);
    QCOMPARE(bar.logo()->pixmap().height(), qRound(30 * bar.devicePixelRatioF()));
    QCOMPARE(bar.logo()->width(), 120);

    // An unreadable file clears the logo and keeps the width.
    const QString broken = fixtures.textFile("broken.svg", "not an svg");
    bar.setLogo(broken);
    QVERIFY(bar.logo()->pixmap().isNull());
    QCOMPARE(bar.logo()->width(), 120);
    // The path is remembered even though loading it failed.
    QCOMPARE(bar.currentLogoPath(), broken);
}

void TestShellWidgets::accordion_emptyMenu()
{
    AccordionMenu menu;
    menu.setGroups({});
    QVERIFY(menu.headers().isEmpty());
    // -1 stands for no open group.
    QCOMPARE(menu.expanded(), -1);
    QCOMPARE(menu.objectName(), QStringLiteral("accordionMenu"));
}

void TestShellWidgets::accordion_groupsAndClicks()
{
    AccordionMenu menu;
    // The ampersand is doubled in the button texts checked below, because Qt would otherwise take
    // a single one as a mnemonic marker and not show it.
    AccordionMenu::Group first{"Fotos & Abzüge", "/img/a.png", "zelvio:fotobestellung", "Los", {}};
    first.entries = {{"Klein & fein", "/img/e.png", "fotobestellung;0200", ""}, {"Ohne", "", "", ""}};
    AccordionMenu::Group second{"Leer", "", "fotobuch", "", {}};
    menu.setGroups({first, second});
    // Without show() isVisible() would be false for the panels even in an open group.
    menu.show();

    QCOMPARE(menu.headers().size(), 2);
    QCOMPARE(menu.headers().at(0)->text(), QStringLiteral(" Fotos && Abzüge"));
    const QList<QPushButton*> items = menu.entryPanels().at(0)->findChildren<QPushButton*>();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->text(), QStringLiteral("Klein && fein"));
    QCOMPARE(menu.entryPanels().at(1)->findChildren<QPushButton*>().size(), 0);
    QVERIFY(!menu.entryPanels().at(0)->isVisible());

    QSignalSpy spy(&menu, &AccordionMenu::entryActivated);
    menu.headers().at(0)->click();
    QCOMPARE(menu.expanded(), 0);
    QVERIFY(menu.headers().at(0)->isChecked());
    QCOMPARE(menu.headers().at(0)->arrowType(), Qt::DownArrow);
    QVERIFY(menu.entryPanels().at(0)->isVisible());
    // A header click reports the group's own picture, action and fourth field, in that order; an
    // entry click reports the same three of the entry.
    QCOMPARE(spy.last(), QList<QVariant>({"/img/a.png", "zelvio:fotobestellung", "Los"}));

    items.at(0)->click();
    QCOMPARE(menu.expanded(), 0); // an entry leaves the group open
    QCOMPARE(spy.last(), QList<QVariant>({"/img/e.png", "fotobestellung;0200", ""}));

    menu.headers().at(1)->click();
    QCOMPARE(menu.expanded(), 1);
    QVERIFY(!menu.headers().at(0)->isChecked());
    QCOMPARE(menu.headers().at(0)->arrowType(), Qt::RightArrow);
    QVERIFY(!menu.entryPanels().at(0)->isVisible());

    menu.headers().at(1)->click(); // closing the open group still reports it
    QCOMPARE(menu.expanded(), -1);
    // Four clicks, four signals: first header, its entry, second header, and the second header
    // again.
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.last(), QList<QVariant>({"", "fotobuch", ""}));
}

void TestShellWidgets::accordion_rebuildFromClickHandler()
{
    AccordionMenu menu;
    menu.setGroups({{"A", "", "a", "", {}}});
    // The handler replaces the groups while the clicked header is still emitting. That header must
    // outlive its own click, so deleting it at once inside setGroups would crash on return.
    connect(&menu, &AccordionMenu::entryActivated, &menu, [&menu]() {
        menu.setGroups({{"B", "", "b", "", {}}, {"C", "", "c", "", {}}});
    });
    menu.headers().at(0)->click();
    QCOMPARE(menu.headers().size(), 2);
    QCOMPARE(menu.expanded(), -1);
    QTRY_COMPARE(menu.findChildren<QToolButton*>().size(), 2); // old header deleted later
}

namespace {

using Groups = QList<AccordionMenu::Group>;

} // namespace

namespace {

// The last number of a group or entry is its id, by which the rows below tell a renamed item from
// a different one. Each call builds a fresh list, so a row can change its copy without touching
// the others.
Groups placeGroups()
{
    AccordionMenu::Group a{"A", "/a.png", "a", "", {{"A1", "/a1.png", "a1", "Los", 11}, {"A2", "/a2.png", "a2", "", 12}}, 1};
    AccordionMenu::Group b{"B", "/b.png", "b", "", {{"B1", "/b1.png", "b1", "", 21}}, 2};
    AccordionMenu::Group c{"C", "", "c", "", {}, 3};
    return {a, b, c};
}

} // namespace

void TestShellWidgets::accordion_newGroupsKeepThePlace_data()
{
    // The customer opened B and chose its entry B1; then the menu comes anew.
    QTest::addColumn<Groups>("groups");
    QTest::addColumn<int>("open");        // the open group afterwards
    QTest::addColumn<QString>("chosen");  // the chosen entry's action ("" none)
    QTest::addColumn<bool>("sameB");      // B kept its header and panel

    const Groups same = placeGroups();
    Groups otherChanged = placeGroups();
    otherChanged[0].entries[1].title = QStringLiteral("A2 neu");
    Groups inserted = placeGroups();
    // This moves B from index 1 to 2, so the open group has to be followed by identity and not by
    // index.
    inserted.prepend({"Neu", "", "neu", "", {}});
    Groups ownPicture = placeGroups();
    ownPicture[1].entries[0].image = QStringLiteral("/b1-neu.png");
    Groups entryGone = placeGroups();
    entryGone[1].entries.clear();
    Groups groupGone = placeGroups();
    // C moves up to B's old index 1 and must not be opened in its place.
    groupGone.removeAt(1);
    Groups entryRenamed = placeGroups();
    entryRenamed[1].entries[0].title = QStringLiteral("B1 neu");
    Groups groupRenamed = placeGroups();
    groupRenamed[1].title = QStringLiteral("B neu");
    Groups otherEntrySameTitle = placeGroups();
    // The title stays "B1" but the id goes from 21 to 22, so this counts as another entry and the
    // choice is dropped.
    otherEntrySameTitle[1].entries[0].id = 22;

    QTest::newRow("the same groups") << same << 1 << "b1" << true;
    QTest::newRow("another group changed") << otherChanged << 1 << "b1" << true;
    QTest::newRow("a group put in front") << inserted << 2 << "b1" << true;
    // B is still open and B1 still chosen, but B's widgets are not both kept, since their content
    // changed.
    QTest::newRow("the chosen entry's picture changed") << ownPicture << 1 << "b1" << false;
    QTest::newRow("the chosen entry gone") << entryGone << 1 << "" << false;
    QTest::newRow("the open group gone") << groupGone << -1 << "" << false;
    QTest::newRow("the chosen entry renamed") << entryRenamed << 1 << "b1" << false;
    QTest::newRow("the open group renamed") << groupRenamed << 1 << "b1" << false;
    QTest::newRow("another entry of the chosen one's title") << otherEntrySameTitle << 1 << "" << false;
}

void TestShellWidgets::accordion_newGroupsKeepThePlace()
{
    QFETCH(Groups, groups);
    QFETCH(int, open);
    QFETCH(QString, chosen);
    QFETCH(bool, sameB);
    AccordionMenu menu;
    menu.setGroups(placeGroups());
    menu.show();
    menu.headers().at(1)->click();
    menu.entryPanels().at(1)->findChildren<QPushButton*>().at(0)->click();
    // These pointers serve only for comparing addresses. After the next setGroups the widgets may
    // be deleted, so don't call through them.
    QToolButton* headerB = menu.headers().at(1);
    QWidget* panelB = menu.entryPanels().at(1);

    menu.setGroups(groups);
    QCOMPARE(menu.headers().size(), groups.size());
    QCOMPARE(menu.expanded(), open);
    for (int i = 0; i < menu.headers().size(); ++i) {
        QCOMPARE(menu.headers().at(i)->isChecked(), i == open);
        QCOMPARE(menu.entryPanels().at(i)->isVisible(), i == open);
        QTRY_VERIFY(menu.headers().at(i)->isVisible()); // new ones show at the next turn
    }
    // With no group open, B's old index is used. In that row it now holds C, so the comparison
    // gives false as expected; value() would give null for an index out of range.
    const int b = open >= 0 ? open : 1;
    QCOMPARE(menu.headers().value(b) == headerB && menu.entryPanels().value(b) == panelB, sameB);
    AccordionMenu::Entry entry;
    QCOMPARE(menu.chosen(&entry), !chosen.isEmpty());
    if (!chosen.isEmpty()) {
        QCOMPARE(entry.action, chosen);
        // The entry must come from the new groups: where the picture changed, this is
        // "/b1-neu.png" and not the old one. A chosen entry occurs only in rows with an open
        // group, so at(open) is in range.
        QCOMPARE(entry.image, groups.at(open).entries.at(0).image);
    }
    // Widgets of the groups shown before that were not kept go.
    QTRY_COMPARE(menu.findChildren<QToolButton*>().size(), groups.size());

    // A kept header still reports its own group at its new place.
    QSignalSpy spy(&menu, &AccordionMenu::entryActivated);
    // The last group is C in every row, but its index goes from 2 to 3 when a group is put in
    // front and to 1 when B is gone. A header still using its old index would report "b" in the
    // first case.
    menu.headers().last()->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.last().at(1).toString(), groups.last().action);
}

void TestShellWidgets::imagePane_fitsAndCentres()
{
    kvtest::FixtureDir fixtures;
    ImagePane pane;
    pane.setImage(fixtures.png("wide.png", QSize(3000, 1000)));
    // The width limits the scale: 600 / 3000 = 0.2 gives 600 x 200, and (400 - 200) / 2 = 100 is
    // left above.
    QCOMPARE(pane.targetRect(QSize(600, 400)), QRect(0, 100, 600, 200));
    // 301 / 3 = 100.33 is rounded to 100, which leaves 150 above.
    QCOMPARE(pane.targetRect(QSize(301, 400)), QRect(0, 150, 301, 100));

    pane.resize(600, 400);
    const QImage shot = pane.grab().toImage();
    // y = 50 lies in the free strip above the picture, which starts at y = 100.
    QCOMPARE(shot.pixelColor(300, 50), pane.palette().color(QPalette::Window));
    QCOMPARE(shot.pixelColor(50, 120), QColor(255, 0, 0)); // top left quadrant of the picture

    // A failed load must not leave the earlier picture standing.
    pane.setImage(fixtures.filePath("missing.png"));
    QVERIFY(pane.picture().isNull());
}

void TestShellWidgets::imagePane_samePathNotReread()
{
    kvtest::FixtureDir fixtures;
    const QString path = fixtures.png("pic.png", QSize(40, 20));
    ImagePane pane;
    pane.setImage(path);
    QVERIFY(!pane.picture().isNull());
    // With the file gone, a second read would give a null picture, which makes a reread visible.
    QVERIFY(QFile::remove(path));
    pane.setImage(path); // same path: the file is not read again
    QVERIFY(!pane.picture().isNull());
    pane.clear();
    QVERIFY(pane.imagePath().isEmpty());
    pane.setImage(path); // after clear the file is read again, and it is gone
    QVERIFY(pane.picture().isNull());
}

void TestShellWidgets::splash_transparentShowsWhite()
{
    QPixmap picture(40, 20);
    picture.fill(Qt::transparent);
    customSplashScreen splash(picture);
    // The rectangle leaves a margin of 2 pixels, so the pixel checked at (1, 1) shows the
    // background and not the black text.
    splash.setMessageRect(QRect(2, 2, 36, 16), Qt::AlignCenter);
    splash.showStatusMessage(QStringLiteral("laden"), Qt::black);
    QCOMPARE(splash.statusText(), QStringLiteral("laden"));
    QCOMPARE(splash.pixmap().toImage().pixelColor(1, 1), QColor(Qt::white));
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
KV_TEST_MAIN(TestShellWidgets)
#include "tst_shellwidgets.moc"
