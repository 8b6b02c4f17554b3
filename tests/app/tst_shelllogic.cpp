// Rules of the main window that need no window: working-folder upkeep, seed
// fingerprint, cart count, internal links, footer text, page-button targets,
// the release decision and the help page.

#include "KvTest.h"

#include "ShellLogic.h"
#include "TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Returns true when the file opened and the whole of data was written. WriteOnly truncates, so a
// second call on the same path replaces the old content; seedFingerprint_format() relies on that.
// QFile creates no folders, so callers make the parent first.
bool writeFile(const QString& path, const QByteArray& data = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Moves both the access and the modification time back to secondsAgo before now; utimbuf takes
// them in that order.
void setAge(const QString& path, int secondsAgo)
{
    const time_t when = time(nullptr) - secondsAgo;
    utimbuf times{when, when};
    utime(QFile::encodeName(path).constData(), &times);
}

kvstrapi::HelpArticle article(const QString& slug, const QString& titel, const QString& kategorie,
                              const QString& html)
{
    kvstrapi::HelpArticle a;
    a.slug = slug;
    a.titel = titel;
    a.kategorie = kategorie;
    a.html = html;
    return a;
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot's _data() partner first,
// then the slot once per row. QFETCH and QTEST find columns by name, so a column renamed in a
// _data() function must be renamed in its partner too. The slots share no fields, and those that
// touch the disk build their own QTemporaryDir, so they can be reordered or run singly. QObject
// has to stay the first base class, because moc requires it.
class TestShellLogic : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void emptyWorkFolder_removesOnlyPlainFiles();
    void emptyWorkFolder_missingOrLinkedFolder();
    void emptyWorkFolder_givesUpAfterThreeFailures();
    void seedFingerprint_format();
    void countOrderFiles();
    void parseInternalLink_data();
    void parseInternalLink();
    void footerHtml_data();
    void footerHtml();
    void footerLinks();
    void pageButtonTarget_data();
    void pageButtonTarget();
    void compareVersions_data();
    void compareVersions();
    void decideRelease_data();
    void decideRelease();
    void helpBody_grouping();
    void helpBody_emptyAndEscaping();
};

void TestShellLogic::emptyWorkFolder_removesOnlyPlainFiles()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir dir(root.path());
    QVERIFY(dir.mkpath("tmp/sub"));
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QStringLiteral("tmp/f%1.jpg").arg(i));
        QVERIFY(writeFile(path));
        // Ages run from 100 seconds for f0.jpg to 500 for f4.jpg, so the expected count also shows
        // that files of different ages all go.
        setAge(path, 100 * (i + 1));
    }
    QVERIFY(writeFile(dir.filePath("tmp/.hidden")));
    QVERIFY(writeFile(dir.filePath("tmp/sub/kept.jpg")));
    QVERIFY(writeFile(dir.filePath("outside.txt")));
    QVERIFY(writeFile(dir.filePath("target.txt")));
    QVERIFY(QFile::link(dir.filePath("target.txt"), dir.filePath("tmp/link.jpg")));

    QCOMPARE(Shell::emptyWorkFolder(dir.filePath("tmp")), 6); // five files and the link itself
    // QDir::Files without QDir::Hidden leaves out dot files and folders, so this list is empty
    // although .hidden and sub remain. Those two therefore need their own checks below.
    QCOMPARE(QDir(dir.filePath("tmp")).entryList(QDir::Files), QStringList());
    QVERIFY(QFile::exists(dir.filePath("tmp/.hidden")));
    QVERIFY(QFile::exists(dir.filePath("tmp/sub/kept.jpg")));
    QVERIFY(QFile::exists(dir.filePath("outside.txt")));
    QVERIFY(QFile::exists(dir.filePath("target.txt"))); // the link's target stays
}

void TestShellLogic::emptyWorkFolder_missingOrLinkedFolder()
{
    QTemporaryDir root;
    QDir dir(root.path());
    QVERIFY(writeFile(dir.filePath("a.jpg")));
    QVERIFY(dir.mkpath("elsewhere"));
    QVERIFY(writeFile(dir.filePath("elsewhere/b.jpg")));
    QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("Sides")));

    QCOMPARE(Shell::emptyWorkFolder(dir.filePath("BigThumbnails")), 0);
    // QDir treats an empty path as the current directory, so this case pins that an empty argument
    // empties nothing and returns 0.
    QCOMPARE(Shell::emptyWorkFolder(QString()), 0);
    QCOMPARE(Shell::emptyWorkFolder(dir.filePath("Sides")), 0); // a link to another folder
    QCOMPARE(Shell::emptyWorkFolder(dir.filePath("a.jpg")), 0); // not a folder
    // A result of 0 alone would not prove that nothing was deleted, so the files behind the last
    // two calls are checked as well.
    QVERIFY(QFile::exists(dir.filePath("a.jpg")));
    QVERIFY(QFile::exists(dir.filePath("elsewhere/b.jpg")));
}

// Covers a folder that can be listed but not changed. A loop that ran until the folder was empty
// would never end here, so the call has to come back with 0 while the file is still present.
void TestShellLogic::emptyWorkFolder_givesUpAfterThreeFailures()
{
    QTemporaryDir root;
    QDir dir(root.path());
    QVERIFY(dir.mkpath("tmp"));
    QVERIFY(writeFile(dir.filePath("tmp/locked.jpg")));
    {
        // Removing a file changes its folder, not the file, so the folder is what gets protected.
        // The inner block ends the life of this object before root is destroyed and deletes the
        // tree.
        kvtest::WriteProtectedFolder locked(dir.filePath("tmp"));
        if (locked.needsOwnMounts())
            KV_NEED_OWN_MOUNTS();
        QVERIFY2(locked.isProtected(), qPrintable(locked.errorString()));
        QCOMPARE(Shell::emptyWorkFolder(dir.filePath("tmp")), 0); // returns instead of looping
    }
    QVERIFY(QFile::exists(dir.filePath("tmp/locked.jpg")));
}

void TestShellLogic::seedFingerprint_format()
{
    QTemporaryDir root;
    const QString archive = QDir(root.path()).filePath("seed.zip");
    // A missing archive gives an empty result. QCOMPARE treats null and empty QStrings as equal,
    // so either would pass.
    QCOMPARE(Shell::seedFingerprint(archive), QString());
    QVERIFY(writeFile(archive, "first"));
    const QString first = Shell::seedFingerprint(archive);
    // The pattern is anchored at both ends: exactly 32 lower-case hex digits.
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(first).hasMatch());
    QCOMPARE(Shell::seedFingerprint(archive), first);
    // The new content differs in bytes and also in length, 14 against 5, so the check does not
    // depend on which of the two the fingerprint reflects.
    QVERIFY(writeFile(archive, "second, longer"));
    QVERIFY(Shell::seedFingerprint(archive) != first);
}

void TestShellLogic::countOrderFiles()
{
    QTemporaryDir root;
    QDir dir(root.path());
    QCOMPARE(Shell::countOrderFiles(QDir(dir.filePath("Orders"))), 0); // missing folder
    // mkpath creates Orders and, inside it, a folder whose name ends like an order file. It must
    // not be counted.
    QVERIFY(dir.mkpath("Orders/folder.dat"));
    QDir orders(dir.filePath("Orders"));
    QVERIFY(writeFile(orders.filePath("1700000000123.dat")));
    QVERIFY(writeFile(orders.filePath("1700000000456.dat")));
    QVERIFY(writeFile(orders.filePath("notes.txt")));
    QVERIFY(writeFile(orders.filePath("old.dat.bak")));
    // The link has a matching name and points to a file that is already counted; following it
    // would give 3 instead of 2.
    QVERIFY(QFile::link(orders.filePath("1700000000123.dat"), orders.filePath("link.dat")));
    QCOMPARE(Shell::countOrderFiles(orders), 2);
}

void TestShellLogic::parseInternalLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("plain") << "fotobestellung" << "fotobestellung" << "" << "";
    QTest::newRow("sub-group") << "fotobestellung;0200" << "fotobestellung" << "0200" << "";
    // The empty middle field must keep its place: "fotobestellung;;Neu" puts "Neu" in second. A
    // split that dropped empty parts would move it to first.
    QTest::newRow("headline only") << "fotobestellung;;Neu" << "fotobestellung" << "" << "Neu";
    QTest::newRow("trailing separator") << "fotobestellung;" << "fotobestellung" << "" << "";
    QTest::newRow("fourth field ignored") << "fotogeschenke;a;b;c" << "fotogeschenke" << "a" << "b";
    QTest::newRow("empty") << "" << "" << "" << "";
}

void TestShellLogic::parseInternalLink()
{
    QFETCH(QString, link);
    const Shell::InternalLink parsed = Shell::parseInternalLink(link);
    QTEST(parsed.name, "name");
    QTEST(parsed.first, "first");
    QTEST(parsed.second, "second");
}

void TestShellLogic::footerHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<QString>("expected");
    const QString link = QStringLiteral("<a href=\"preise\">Versandkosten</a>");
    // An empty text selects the built-in sentence, and netto switches its wording between "inkl."
    // and "exkl.".
    QTest::newRow("default gross") << "" << false << "* Alle Preise inkl. MwSt. zzgl. " + link + ".";
    QTest::newRow("default net") << "" << true << "* Alle Preise exkl. MwSt. zzgl. " + link + ".";
    // Both placeholders are replaced, and the markup and the ampersand come out escaped, while the
    // anchor around Versandkosten stays real HTML. Escaping therefore has to happen before the
    // link is inserted, or the link would show as text.
    QTest::newRow("server text escaped") << "<b>Preise</b> [mwstincl] & Versandkosten [mwstincl]" << false
                                         << "&lt;b&gt;Preise&lt;/b&gt; inkl. &amp; " + link + " inkl.";
    QTest::newRow("case-sensitive") << "[MWSTINCL] versandkosten" << true << "[MWSTINCL] versandkosten";
}

void TestShellLogic::footerHtml()
{
    QFETCH(QString, text);
    QFETCH(bool, netto);
    QTEST(Shell::footerHtml(text, netto), "expected");
}

void TestShellLogic::footerLinks()
{
    QCOMPARE(Shell::footerLinksHtml(),
             QStringLiteral("<a href=\"kontakt\">Kontakt</a>&nbsp;+&nbsp;<a href=\"impressum\">Impressum</a>"
                            "&nbsp;+&nbsp;<a href=\"agb\">AGB</a>&nbsp;+&nbsp;<a href=\"datenschutz\">"
                            "Datenschutz</a>"));
}

void TestShellLogic::pageButtonTarget_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("web");
    QTest::addColumn<bool>("openable");
    // The openable column is compared only in rows where web is true; in the others its value has
    // no effect.
    QTest::newRow("zelvio link") << "zelvio:fotobestellung" << "fotobestellung" << false << false;
    // The prefix is matched without regard to case, and the rest keeps its semicolons, the form
    // parseInternalLink() splits.
    QTest::newRow("zelvio upper") << "ZELVIO:fotobuch;x;y" << "fotobuch;x;y" << false << false;
    QTest::newRow("internal") << "fotogeschenke" << "fotogeschenke" << false << false;
    QTest::newRow("https capitals") << "HTTPS://tarnwell.example/aktion" << "HTTPS://tarnwell.example/aktion"
                                    << true << true;
    // The prefix comes off before the web check, so an address behind it still counts as web.
    QTest::newRow("zelvio https") << "zelvio:https://tarnwell.example" << "https://tarnwell.example" << true
                                  << true;
    // Being a web address and being openable are separate answers: plain http is recognised as web
    // but refused by isOpenableWebAddress().
    QTest::newRow("plain http") << "http://tarnwell.example" << "http://tarnwell.example" << true << false;
    QTest::newRow("empty") << "" << "" << false << false;
    QTest::newRow("zelvio only") << "zelvio:" << "" << false << false;
}

void TestShellLogic::pageButtonTarget()
{
    QFETCH(QString, action);
    QFETCH(bool, web);
    QFETCH(bool, openable);
    // Starts as the opposite of the expected value, so the test fails if pageButtonTarget() leaves
    // the flag unwritten in either case.
    bool isWeb = !web;
    const QString target = Shell::pageButtonTarget(action, &isWeb);
    QTEST(target, "target");
    QCOMPARE(isWeb, web);
    if (web)
        QCOMPARE(Shell::isOpenableWebAddress(target), openable);
}

void TestShellLogic::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("equal") << "5.2.21" << "5.2.21" << 0;
    QTest::newRow("patch newer") << "5.2.22" << "5.2.21" << 1;
    QTest::newRow("two parts") << "5.3" << "5.2.21" << 1;
    QTest::newRow("one part") << "6" << "5.2.21" << 1;
    QTest::newRow("fourth part ignored") << "5.2.21.1" << "5.2.21" << 0;
    // The second part decides: "x" ranks below 2, so the 30 after it cannot make this version
    // newer.
    QTest::newRow("non-numeric part") << "5.x.30" << "5.2.21" << -1;
    // Unlike the fields of an internal link, empty parts vanish here: "5..3" is read as 5 and 3.
    QTest::newRow("empty parts dropped") << "5..3" << "5.3" << 0;
    // As text "5.10" would sort before "5.9"; as numbers 10 is greater than 9.
    QTest::newRow("numeric not textual") << "5.10" << "5.9" << 1;
}

void TestShellLogic::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QTEST(Shell::compareVersions(a, b), "result");
}

// The rows are judged against the installed version 5.2.21, which decideRelease() passes in.
// Decisions are stored as int, so the enum needs no metatype registration for the test table.
void TestShellLogic::decideRelease_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("minOs");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("decision");
    using D = Shell::ReleaseDecision;
    const QString url = QStringLiteral("https://tarnwell.example/KalvoraV5.zip");
    const QString sig = QStringLiteral("c2lnbmF0dXJl");
    QTest::newRow("same") << "5.2.21" << "" << "14.5" << url << sig << int(D::NotNewer);
    QTest::newRow("older") << "5.2.20" << "" << "14.5" << url << sig << int(D::NotNewer);
    QTest::newRow("5.2.22") << "5.2.22" << "" << "14.5" << url << sig << int(D::OfferUpdate);
    QTest::newRow("5.3") << "5.3" << "" << "14.5" << url << sig << int(D::OfferUpdate);
    QTest::newRow("6") << "6" << "" << "14.5" << url << sig << int(D::OfferUpdate);
    QTest::newRow("5.2.21.1") << "5.2.21.1" << "" << "14.5" << url << sig << int(D::NotNewer);
    QTest::newRow("5.x.30") << "5.x.30" << "" << "14.5" << url << sig << int(D::NotNewer);
    // The shorter number loses: 14.2 lacks the third part that 14.2.1 asks for. The next row swaps
    // the two and passes.
    QTest::newRow("os below minimum") << "6" << "14.2.1" << "14.2" << url << sig << int(D::OsTooOld);
    QTest::newRow("os meets minimum") << "6" << "14.2" << "14.2.1" << url << sig << int(D::OfferUpdate);
    // An unknown system version does not block the offer, even with a minimum set.
    QTest::newRow("os unknown") << "6" << "14.2" << "" << url << sig << int(D::OfferUpdate);
    // Address and signature are both missing, and the address is the one reported, so it takes
    // precedence.
    QTest::newRow("no url") << "6" << "" << "14.5" << "" << "" << int(D::MissingDownloadUrl);
    QTest::newRow("no signature") << "6" << "" << "14.5" << url << "" << int(D::MissingSignature);
    QTest::newRow("no release") << "" << "" << "14.5" << url << sig << int(D::NoRelease);
}

void TestShellLogic::decideRelease()
{
    QFETCH(QString, version);
    QFETCH(QString, minOs);
    QFETCH(QString, os);
    QFETCH(QString, url);
    QFETCH(QString, signature);
    kvstrapi::ReleaseInfo info;
    info.version = version;
    // An empty version doubles as "no release": the last row has an address and a signature but
    // still expects NoRelease.
    info.valid = !version.isEmpty();
    info.minOsVersion = minOs;
    info.downloadUrl = url;
    info.edSignature = signature;
    QFETCH(int, decision);
    QCOMPARE(int(Shell::decideRelease(info, QStringLiteral("5.2.21"), os)), decision);
}

// Start comes first although it is fourth in the input, so the group order is not the input order.
// Within Bestellung, "a" and "e" keep their input order. Categories match by exact case:
// "bestellung" is not Bestellung, so "b" joins "c" from Sonstiges at the end, without an h2
// heading, and neither article is lost.
void TestShellLogic::helpBody_grouping()
{
    const QList<kvstrapi::HelpArticle> articles = {
        article("a", "Bestellen", "Bestellung", "<p>A</p>"),
        article("b", "klein", "bestellung", "<p>B</p>"),
        article("c", "Sonst", "Sonstiges", "<p>C</p>"),
        article("d", "Los geht's", "Start", "<p>D</p>"),
        article("e", "Versand", "Bestellung", "<p>E</p>"),
    };
    QCOMPARE(Shell::helpBody(articles),
             QStringLiteral("<h2>Start</h2><h3>Los geht's</h3><p>D</p><hr>"
                            "<h2>Bestellung</h2><h3>Bestellen</h3><p>A</p><hr><h3>Versand</h3><p>E</p><hr>"
                            "<h3>klein</h3><p>B</p><hr><h3>Sonst</h3><p>C</p><hr>"));
}

void TestShellLogic::helpBody_emptyAndEscaping()
{
    QCOMPARE(Shell::helpBody({}), QStringLiteral("<p>Die Hilfe ist zurzeit nicht verf&uuml;gbar.</p>"));
    // The title is escaped but the article's html goes in unchanged: "A & B" becomes "A &amp; B"
    // while <b>ok</b> stays markup. The Ü remains a plain character, which the utf-8 charset in
    // the page head covers.
    const QString doc = Shell::helpDocument({article("x", "A & B", "Software und Übertragung", "<b>ok</b>")});
    QVERIFY(doc.startsWith("<html><head><meta charset=\"utf-8\"></head><body><h1>Kalvora V5 &ndash; Hilfe</h1>"));
    QVERIFY(doc.contains(QStringLiteral("<h2>Software und Übertragung</h2><h3>A &amp; B</h3><b>ok</b><hr>")));
    QVERIFY(doc.endsWith("</body></html>"));
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class definition; without it the meta-object code would be missing at link time.
KV_TEST_MAIN(TestShellLogic)
#include "tst_shelllogic.moc"
