// The content cache readers and the reply builders without a network: what
// the builders write from a server reply and what the readers make of the
// files, including the start-picture choice and the file-name rules.

#include "KvTest.h"

#include "ContentBuilder.h"
#include "ContentPaths.h"
#include "ProductTemplates.h"
#include "StrapiCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Stages nothing over the network: records the calls and names the files.
class RecordingStager : public MediaStager
{
public:
    // Answers as the builders need it: the name under which the file would lie in the folder, or
    // an empty string when there is nothing to fetch or the name cannot be used. No file is
    // created.
    QString stageMedia(const QString& url, const QString& dir, const QString& fileName) override
    {
        // Noted before the checks, so refused requests show up too. Only the last part of the
        // folder is kept, which makes the expected text independent of where the cache lies:
        // "/uploads/m_1.jpg?x=1>media/m_1.jpg".
        calls.append(url + QLatin1Char('>') + QDir(dir).dirName() + QLatin1Char('/')
                     + (fileName.isEmpty() ? ContentBuilder::fileNameFromUrl(url) : fileName));
        if (url.isEmpty())
            return {};
        const QString name = fileName.isEmpty() ? ContentBuilder::fileNameFromUrl(url) : fileName;
        // resolveInside gives an empty path for a name that would not stay in the folder; passing
        // that on as an empty name lets a builder leave the address as it was.
        return ContentPaths::resolveInside(dir, name).isEmpty() ? QString() : name;
    }
    // Notes the wanted size in front of the address and returns the given name unchecked, so an
    // empty name stays empty here and is not taken from the address.
    QString stageMediaScaled(const QString& url, const QString& dir, const QString& fileName, int w, int h) override
    {
        calls.append(QStringLiteral("scaled %1x%2 ").arg(w).arg(h) + url + QLatin1Char('>') + QDir(dir).dirName()
                     + QLatin1Char('/') + fileName);
        return fileName;
    }
    // In the order of the requests; the tests compare the whole list, so an extra or a missing
    // request fails as well.
    QStringList calls;
};

// A picture field as the server nests it, under "data" and "attributes". The tests vary the
// address; id and name are mere filling.
QJsonObject media(const QString& url, const QString& ext = QStringLiteral(".png"))
{
    return QJsonObject{{QStringLiteral("data"),
                        QJsonObject{{QStringLiteral("id"), 1},
                                    {QStringLiteral("attributes"),
                                     QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("ext"), ext},
                                                 {QStringLiteral("name"), QStringLiteral("x")}}}}}};
}

// One record of a server reply. A negative id leaves the key out altogether, which the menu row
// with the missing id needs.
QJsonObject entry(int id, const QJsonObject& attrs)
{
    QJsonObject e{{QStringLiteral("attributes"), attrs}};
    if (id >= 0)
        e.insert(QStringLiteral("id"), id);
    return e;
}

// A relation reduced to the one thing that the menu needs of it, the parent's id.
QJsonObject parentRef(int id)
{
    return QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), id}}}};
}

// Reads a cache file without going through StrapiCache, so a test can tell what the builder wrote
// from what the reader makes of it. A missing file, broken JSON and an array all come back as an
// empty object.
QJsonObject readObject(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

bool writeText(const QString& path, const QByteArray& bytes)
{
    // init removes the cache folders, so the file's folder may have to be made again first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure too. The file is closed when f goes out of scope, so the
    // text is complete for the reader once this has returned.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// UTC text as the server sends it, ending in "Z". Qt::ISODate carries whole seconds, so the
// milliseconds are lost.
QString iso(const QDateTime& dt)
{
    return dt.toUTC().toString(Qt::ISODate);
}

// Turns a menu into text that can be compared at a glance: a node with children becomes
// "A[a1,a2]". Levels below the children are not shown.
QStringList titles(const QList<kvstrapi::MenuNode>& nodes)
{
    QStringList out;
    for (const auto& n : nodes) {
        QString t = n.titel;
        if (!n.children.isEmpty()) {
            QStringList c;
            for (const auto& ch : n.children)
                c.append(ch.titel);
            t += QLatin1Char('[') + c.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        out.append(t);
    }
    return out;
}

} // namespace

// Most tests let a builder of ContentBuilder write a file from a made-up server reply and read it
// back through StrapiCache; others write the file themselves to show the reader something that the
// builders would not write. The cache folder on disk is the only thing they share.
class ContentCacheTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every data row. Many checks rest on a file not being there, so
    // nothing of an earlier row may be left over.
    void init()
    {
        QDir(StrapiCache::dir()).removeRecursively();
        QDir(ProductTemplates::productsDir()).removeRecursively();
    }

    void cacheFolderIsCreatedWithMedia()
    {
        // init has just removed the folder, so it is this call that creates it together with
        // "media".
        const QString dir = StrapiCache::dir();
        QVERIFY(dir.endsWith(QLatin1String("/cache/strapi")));
        QVERIFY(dir.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        QVERIFY(QFileInfo(dir + QStringLiteral("/media")).isDir());
        QCOMPARE(StrapiCache::mediaDir(), dir + QStringLiteral("/media"));
    }

    void menuTree_data()
    {
        QTest::addColumn<QJsonArray>("data");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("expected");

        // Builds one menu entry. A parent of 0 means no "Parent" key at all, and the extra keys
        // are laid over the usual ones.
        const auto e = [](int id, const QString& titel, int order, int par = 0, const QJsonObject& extra = {}) {
            QJsonObject a{{QStringLiteral("Titel"), titel}, {QStringLiteral("Reihenfolge"), order}};
            if (par)
                a.insert(QStringLiteral("Parent"), parentRef(par));
            for (auto it = extra.begin(); it != extra.end(); ++it)
                a.insert(it.key(), it.value());
            return entry(id, a);
        };
        const QJsonObject off{{QStringLiteral("Aktiv"), false}};
        const QJsonObject mac{{QStringLiteral("Plattform"), QStringLiteral("mac")}};
        const QJsonObject macUpper{{QStringLiteral("Plattform"), QStringLiteral("Mac")}};

        // Both levels are sorted by "Reihenfolge": A with 1 comes before B with 2, and a1 with 4
        // before a2 with 5, against the order in the reply.
        QTest::newRow("sorted with children") << QJsonArray{e(1, "B", 2), e(2, "A", 1), e(3, "a2", 5, 2), e(4, "a1", 4, 2)}
                                              << "mac" << QStringList{"A[a1,a2]", "B"};
        // The sort has to be a stable one, or entries with the same number could change places.
        QTest::newRow("equal order keeps server order") << QJsonArray{e(1, "X", 1), e(2, "Y", 1), e(3, "Z", 1)}
                                                        << "win" << QStringList{"X", "Y", "Z"};
        // The child is active itself. It must vanish with its parent and not move up to the top
        // level.
        QTest::newRow("inactive entry and its child dropped")
            << QJsonArray{e(1, "A", 1, 0, off), e(2, "a", 1, 1), e(3, "B", 2)} << "win" << QStringList{"B"};
        // The platform is compared with its capitals, so "Mac" does not match "mac"; an entry
        // without a platform shows everywhere.
        QTest::newRow("platform exact") << QJsonArray{e(1, "M", 1, 0, mac), e(2, "U", 2, 0, macUpper), e(3, "All", 3)}
                                        << "mac" << QStringList{"M", "All"};
        QTest::newRow("other platform hides parent and child")
            << QJsonArray{e(1, "M", 1, 0, mac), e(2, "m", 1, 1), e(3, "W", 2)} << "win" << QStringList{"W"};
        // Entry 3 hangs on entry 2, which is a child itself. The menu has two levels, so it is
        // neither shown below nor moved up.
        QTest::newRow("third level dropped") << QJsonArray{e(1, "A", 1), e(2, "a", 1, 1), e(3, "aa", 1, 2)}
                                             << "win" << QStringList{"A[a]"};
        // The entry without an id behaves like id 0, and so does the parent of an entry without
        // "Parent". N therefore receives both top entries as children, itself included, while B
        // also stays at the top. As children get none of their own, this does not run on without
        // end.
        QTest::newRow("missing id receives the top level")
            << QJsonArray{e(-1, "N", 1), e(2, "B", 2)} << "win" << QStringList{"N[N,B]", "B"};
    }

    // Runs writer and reader together. The platform is sorted out when the file is written;
    // StrapiCache::menu() is not told about it.
    void menuTree()
    {
        QFETCH(QJsonArray, data);
        QFETCH(QString, platform);
        QFETCH(QStringList, expected);
        RecordingStager stager;
        ContentBuilder::writeMenu(QJsonObject{{QStringLiteral("data"), data}}, platform, StrapiCache::dir(), stager);
        QCOMPARE(titles(StrapiCache::menu()), expected);
    }

    void menuNodeFields()
    {
        RecordingStager stager;
        // The picture's address has a query, which must stay in the request but not become part of
        // the file name.
        QJsonObject a{{QStringLiteral("Titel"), "Fotoabzüge"}, {QStringLiteral("Aktion"), "zelvio:fotobestellung;0200;X"},
                      {QStringLiteral("Button_Text"), "Los"}, {QStringLiteral("Bild"), media("/uploads/m_1.jpg?x=1")}};
        // A title of the wrong type and no picture: both must end as empty text without the entry
        // being lost.
        QJsonObject child{{QStringLiteral("Titel"), 5}, {QStringLiteral("Parent"), parentRef(7)}};
        ContentBuilder::writeMenu(QJsonObject{{QStringLiteral("data"), QJsonArray{entry(7, a), entry(8, child)}}},
                                  QStringLiteral("win"), StrapiCache::dir(), stager);
        const QJsonObject file = readObject(StrapiCache::dir() + QStringLiteral("/menu.json"));
        const QJsonObject top = file.value(QLatin1String("menu")).toArray().first().toObject();
        QCOMPARE(top.value(QLatin1String("bild")).toString(), QStringLiteral("m_1.jpg"));
        // Only one request: for the child without a picture the stager is not asked at all.
        QCOMPARE(stager.calls, QStringList{"/uploads/m_1.jpg?x=1>media/m_1.jpg"});
        const QJsonObject ch = top.value(QLatin1String("children")).toArray().first().toObject();
        // Children are written without a "children" key, which keeps the file at two levels.
        QVERIFY(!ch.contains(QLatin1String("children")));
        QCOMPARE(ch.value(QLatin1String("titel")).toString(), QString()); // a number is no text
        QCOMPARE(ch.value(QLatin1String("bild")).toString(), QString());

        // The server's ids go along: they name an entry whatever its title.
        QCOMPARE(top.value(QLatin1String("id")).toInt(), 7);
        const auto menu = StrapiCache::menu();
        QCOMPARE(menu.size(), 1);
        QCOMPARE(menu[0].id, 7);
        // value(0) gives an empty node when the list has none, so a missing child fails the
        // compare and does not read past the end.
        QCOMPARE(menu[0].children.value(0).id, 8);
        QCOMPARE(menu[0].aktion, QStringLiteral("zelvio:fotobestellung;0200;X"));
        QCOMPARE(menu[0].buttontext, QStringLiteral("Los"));
        QCOMPARE(menu[0].children.size(), 1);
        QVERIFY(menu[0].children[0].children.isEmpty());
        // The picture is not there yet: no path.
        QCOMPARE(StrapiCache::mediaPath(menu[0].bild), QString());
        // mediaPath answers with a path only once the file is there, so the same name gives an
        // empty text before this line and a path after it.
        QVERIFY(writeText(StrapiCache::mediaDir() + QStringLiteral("/m_1.jpg"), "x"));
        QCOMPARE(StrapiCache::mediaPath(menu[0].bild), StrapiCache::mediaDir() + QStringLiteral("/m_1.jpg"));
    }

    void menuDamage_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<int>("nodes");
        const QByteArray whole = R"({"menu":[{"id":1,"titel":"A","children":[]},{"id":2,"titel":"B","children":[]}]})";
        QTest::newRow("whole") << true << whole << false << 2;
        // An empty list is a proper menu without entries and must not be taken for damage.
        QTest::newRow("empty menu") << true << QByteArray(R"({"menu":[]})") << false << 0;
        // A missing file is no damage either: nothing has been fetched yet.
        QTest::newRow("no file") << false << QByteArray() << false << 0;
        QTest::newRow("cut off") << true << whole.left(whole.size() / 2) << true << 0;
        // Unlike the missing file, one without content counts as damaged.
        QTest::newRow("empty file") << true << QByteArray() << true << 0;
        QTest::newRow("an array") << true << QByteArray("[1,2]") << true << 0;
        // Good JSON alone is not enough: without the "menu" key the file is damaged.
        QTest::newRow("no menu in it") << true << QByteArray(R"({"help":[]})") << true << 0;
    }

    void menuDamage()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        QFETCH(int, nodes);
        if (exists)
            QVERIFY(writeText(StrapiCache::dir() + QStringLiteral("/menu.json"), bytes));
        // Starts as the opposite of what is expected, so the test passes only if the reader really
        // sets the flag, for the undamaged file as well.
        bool seen = !damaged;
        QCOMPARE(StrapiCache::menu(&seen).size(), nodes);
        QCOMPARE(seen, damaged);
    }

    void menuOfCopyBringsItsPictures()
    {
        // A copy of the cache (as the starter content unpacks) with two
        // pictures, one of which the cache has already.
        QTemporaryDir copy;
        QVERIFY(copy.isValid());
        // The child's picture has to be brought along just like its parent's. The picture of B
        // points out of the media folder: seen from the cache's "media", "../menu.json" is the
        // cache's own menu file.
        QVERIFY(writeText(copy.filePath(QStringLiteral("menu.json")),
                          R"({"menu":[{"id":1,"titel":"A","bild":"a.png","children":[{"id":2,"titel":"a","bild":"b.png"}]},)"
                          R"({"id":3,"titel":"B","bild":"../menu.json","children":[]}]})"));
        QVERIFY(writeText(copy.filePath(QStringLiteral("media/a.png")), "copy a"));
        QVERIFY(writeText(copy.filePath(QStringLiteral("media/b.png")), "copy b"));
        QVERIFY(writeText(StrapiCache::mediaDir() + QStringLiteral("/a.png"), "cache a"));
        // The cache's own menu is cut off, the state in which the menu of a copy is of use.
        QVERIFY(writeText(StrapiCache::dir() + QStringLiteral("/menu.json"), "{\"menu\":"));

        // Reads the menu from the copy and puts the pictures it names into the cache's media
        // folder where they are missing.
        const QList<kvstrapi::MenuNode> menu = ContentBuilder::menuOfCopy(copy.path(), StrapiCache::dir());
        QCOMPARE(titles(menu), QStringList({"A[a]", "B"}));
        QCOMPARE(menu.value(0).children.value(0).id, 2);
        QFile b(StrapiCache::mediaPath(QStringLiteral("b.png")));
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll(), QByteArray("copy b"));
        QFile a(StrapiCache::mediaPath(QStringLiteral("a.png")));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), QByteArray("cache a")); // the cache's own stays
        // A name that leaves the media folder copies nothing; the cache's
        // menu file stays as it is.
        QFile cached(StrapiCache::dir() + QStringLiteral("/menu.json"));
        QVERIFY(cached.open(QIODevice::ReadOnly));
        // Still the cut-off text: neither the menu of the copy nor the picture named
        // "../menu.json" has been written over it.
        QCOMPARE(cached.readAll(), QByteArray("{\"menu\":"));
    }

    // The readers have no error to return: a file that is missing or of the wrong shape gives an
    // empty list or a record whose flag is false.
    void unreadableFilesGiveDefaults()
    {
        QVERIFY(writeText(StrapiCache::dir() + QStringLiteral("/menu.json"), "[1,2]"));
        QVERIFY(writeText(StrapiCache::dir() + QStringLiteral("/help.json"), "{broken"));
        QVERIFY(StrapiCache::menu().isEmpty());
        QVERIFY(StrapiCache::help().isEmpty());
        QCOMPARE(StrapiCache::settings().loaded, false);
        // An empty object is enough for "loaded"; each missing field then has its default.
        QVERIFY(writeText(StrapiCache::dir() + QStringLiteral("/settings.json"), "{}"));
        const auto s = StrapiCache::settings();
        QVERIFY(s.loaded);
        QVERIFY(s.footerText.isEmpty());
        QVERIFY(!s.abholungAktiv);
        QVERIFY(!StrapiCache::release(QStringLiteral("mac")).valid);
        QVERIFY(StrapiCache::startbild().isEmpty());
    }

    void helpCategoriesAndOrder()
    {
        RecordingStager stager;
        // All entries share the id 1, so the result cannot depend on ids being different.
        const auto h = [](const QString& slug, const QString& kat, int order, bool aktiv = true) {
            return entry(1, QJsonObject{{QStringLiteral("Slug"), slug}, {QStringLiteral("Titel"), slug.toUpper()},
                                        {QStringLiteral("Kategorie"), kat}, {QStringLiteral("Reihenfolge"), order},
                                        {QStringLiteral("Aktiv"), aktiv},
                                        {QStringLiteral("Inhalt_HTML"), QStringLiteral("<img src='/uploads/h_%1.png'>").arg(slug)}});
        };
        ContentBuilder::writeHelp(QJsonObject{{QStringLiteral("data"),
                                               QJsonArray{h("b", "Bilddaten", 5), h("a", "SoftwareUebertragung", 1),
                                                          h("x", "Start", 0, false), h("c", "Eigenes", 3)}}},
                                  StrapiCache::dir(), stager);
        const auto help = StrapiCache::help();
        // The fourth entry, "Start", is inactive and is left out when the file is written.
        QCOMPARE(help.size(), 3);
        QCOMPARE(help[0].slug, QStringLiteral("b")); // server order, no sorting
        // Known category keys are replaced by the text to show; an unknown one such as "Eigenes"
        // passes through unchanged.
        QCOMPARE(help[0].kategorie, QStringLiteral("Meine Bilddaten"));
        QCOMPARE(help[1].kategorie, QStringLiteral("Software und Übertragung"));
        QCOMPARE(help[2].kategorie, QStringLiteral("Eigenes"));
        QCOMPARE(help[0].reihenfolge, 5);
        // The help text refers to its pictures by the bare file name, without a folder in front,
        // and the single quotes have become double ones.
        QCOMPARE(help[0].html, QStringLiteral("<img src=\"h_b.png\">"));
    }

    void startbild_data()
    {
        QTest::addColumn<QJsonArray>("list");
        QTest::addColumn<QString>("expected");
        // Taken once while the rows are built. The rows run a little later, which does not matter
        // with bounds that are days away.
        const QDateTime now = QDateTime::currentDateTime();
        // An empty text for "von" or "bis" stands for no bound on that side.
        const auto pic = [](const QString& bild, bool standard, const QString& von, const QString& bis) {
            return QJsonObject{{QStringLiteral("bild"), bild}, {QStringLiteral("standard"), standard},
                               {QStringLiteral("von"), von}, {QStringLiteral("bis"), bis},
                               {QStringLiteral("aktiv"), true}};
        };
        const QString past = iso(now.addDays(-10));
        const QString pastEnd = iso(now.addDays(-5));
        const QString future = iso(now.addDays(5));
        const QString farFuture = iso(now.addDays(10));

        // The standard picture comes first in the list and still loses to the one whose period
        // holds now.
        QTest::newRow("period holds now") << QJsonArray{pic("std", true, "", ""), pic("now", false, past, future)} << "now";
        // One second back, so that the start has been reached for certain whatever becomes of the
        // milliseconds in the text.
        QTest::newRow("period that begins now counts")
            << QJsonArray{pic("std", true, "", ""), pic("start", false, iso(now.addSecs(-1)), future)} << "start";
        // The expired picture is out, and among several standard pictures the last one in the list
        // counts.
        QTest::newRow("no current: later standard wins")
            << QJsonArray{pic("s1", true, "", ""), pic("old", false, past, pastEnd), pic("s2", true, "", "")} << "s2";
        // The later entry is current too, but does not displace a standard picture whose own
        // period holds now.
        QTest::newRow("current standard returned at once")
            << QJsonArray{pic("cs", true, past, future), pic("later", false, past, future)} << "cs";
        // Without any bound a picture has no period that could be current. It could only be the
        // fallback, and for that it would have to be the standard one.
        QTest::newRow("no bounds only as fallback") << QJsonArray{pic("plain", false, "", "")} << "";
        QTest::newRow("only von: open end") << QJsonArray{pic("von", false, past, "")} << "von";
        QTest::newRow("only bis: until then") << QJsonArray{pic("bis", false, "", future)} << "bis";
        QTest::newRow("future period not yet") << QJsonArray{pic("std", true, "", ""), pic("f", false, future, farFuture)} << "std";
        // The unreadable date drops the bound, yet the field was filled, so the picture counts as
        // current, unlike the one above with both fields empty.
        QTest::newRow("invalid von means no lower bound") << QJsonArray{pic("inv", false, "gestern", "")} << "inv";
        QJsonObject inactive = pic("off", false, past, future);
        inactive.insert(QStringLiteral("aktiv"), false);
        QTest::newRow("inactive skipped") << QJsonArray{inactive, pic("std", true, "", "")} << "std";
        // Current and standard at once, but without a file name there is nothing to show, so the
        // answer is empty.
        QTest::newRow("empty bild skipped") << QJsonArray{pic("", true, past, future)} << "";
        QTest::newRow("nothing at all") << QJsonArray{} << "";
    }

    // The file is written directly and not through writeStartbilder, so the reader can be given
    // entries which that builder leaves out, such as an inactive one or one without a picture.
    void startbild()
    {
        QFETCH(QJsonArray, list);
        QFETCH(QString, expected);
        QVERIFY(ContentBuilder::writeFileAtomic(StrapiCache::dir() + QStringLiteral("/startbild.json"),
                                                QJsonDocument(QJsonObject{{QStringLiteral("startbilder"), list}}).toJson()));
        QCOMPARE(StrapiCache::startbild(), expected);
    }

    void startbilderWrittenFromServer()
    {
        RecordingStager stager;
        // A null value leaves the "Bild" key out, as for a record to which no picture was ever
        // given.
        const auto s = [](const QJsonValue& bild, bool standard, bool aktiv = true) {
            QJsonObject a{{QStringLiteral("Standard"), standard}, {QStringLiteral("Aktiv"), aktiv},
                          {QStringLiteral("Von"), "2026-01-01T00:00:00Z"}};
            if (!bild.isNull())
                a.insert(QStringLiteral("Bild"), bild);
            return entry(1, a);
        };
        ContentBuilder::writeStartbilder(
            QJsonObject{{QStringLiteral("data"), QJsonArray{s(QJsonValue(), true), s(media("/uploads/a.jpg"), false),
                                                             s(media("/uploads/b.jpg"), true, false)}}},
            StrapiCache::dir(), stager);
        const QJsonArray list = readObject(StrapiCache::dir() + QStringLiteral("/startbild.json"))
                                    .value(QLatin1String("startbilder")).toArray();
        QCOMPARE(list.size(), 1); // without "Bild" not written, even as standard; inactive skipped
        const QJsonObject e = list.first().toObject();
        QCOMPARE(e.value(QLatin1String("bild")).toString(), QStringLiteral("a.jpg"));
        // The date goes into the file as the text the server sent; it is the reader that
        // interprets it. The missing end becomes an empty text, which means no bound.
        QCOMPARE(e.value(QLatin1String("von")).toString(), QStringLiteral("2026-01-01T00:00:00Z"));
        QCOMPARE(e.value(QLatin1String("bis")).toString(), QString());
        QCOMPARE(e.value(QLatin1String("aktiv")).toBool(), true);
    }

    void releaseRecord()
    {
        // Set to true beforehand, so the check for false below shows that the builder has written
        // it.
        bool listed = true;
        // An empty list is a good answer that names no release: nothing is listed, the record is
        // not valid and no file is written.
        auto r = ContentBuilder::writeRelease(QJsonObject{{QStringLiteral("data"), QJsonArray{}}}, QStringLiteral("mac"),
                                              StrapiCache::dir(), &listed);
        QVERIFY(!listed);
        QVERIFY(!r.valid);
        QVERIFY(!QFileInfo::exists(StrapiCache::dir() + QStringLiteral("/release-mac.json")));

        const QJsonObject a{{QStringLiteral("Version"), "5.3.1"}, {QStringLiteral("DownloadURL"), "https://x/y.dmg"},
                            {QStringLiteral("Pflichtupdate"), true}, {QStringLiteral("MinOSVersion"), "12"}};
        r = ContentBuilder::writeRelease(QJsonObject{{QStringLiteral("data"), QJsonArray{entry(1, a)}}},
                                         QStringLiteral("mac"), StrapiCache::dir(), &listed);
        QVERIFY(listed);
        QVERIFY(r.valid);
        const auto cached = StrapiCache::release(QStringLiteral("mac"));
        QCOMPARE(cached.version, QStringLiteral("5.3.1"));
        QCOMPARE(cached.downloadUrl, QStringLiteral("https://x/y.dmg"));
        QCOMPARE(cached.minOsVersion, QStringLiteral("12"));
        QVERIFY(cached.pflicht);
        QVERIFY(cached.valid);
        // Whether a record is valid is not stored; the reader settles it anew from the file.
        QVERIFY(!readObject(StrapiCache::dir() + QStringLiteral("/release-mac.json")).contains(QLatin1String("valid")));
        // The file is kept per platform, so a release for "mac" says nothing about "win".
        QVERIFY(!StrapiCache::release(QStringLiteral("win")).valid);
        // A scope that is not lower-case letters never names a file.
        QVERIFY(writeText(StrapiCache::dir() + QStringLiteral("/release-../x.json"), "{\"version\":\"1\"}"));
        QVERIFY(!StrapiCache::release(QStringLiteral("../x")).valid);
        // A file system that ignores capitals would find the existing "release-mac.json" under
        // this scope; the answer must be the same everywhere.
        QVERIFY(!StrapiCache::release(QStringLiteral("MAC")).valid);
    }

    void pageLookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileKey");
        QTest::addColumn<QString>("titel");
        // The key is put into lower case before the title is looked up, so the spelling of the
        // call does not matter.
        QTest::newRow("upper case") << "AGB" << "agb" << "Allgemeine Geschäftsbedingungen";
        QTest::newRow("datenschutz") << "datenschutz" << "datenschutz" << "Datenschutzerklärung";
        // Dots and slashes are removed, not refused: what is left, "widerruf", is a known key and
        // gets its title.
        QTest::newRow("dots and slashes dropped") << "../wider.ruf" << "widerruf" << "Widerrufsbelehrung";
        // The dash stays in the key. Without a known title the page shows the name as it was asked
        // for, capitals included.
        QTest::newRow("unknown keeps itself") << "Versand-Info" << "versand-info" << "Versand-Info";
        QTest::newRow("kontakt") << "kontakt" << "kontakt" << "Kontakt";
    }

    void pageLookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileKey);
        QFETCH(QString, titel);
        QCOMPARE(StrapiCache::pageKey(name), fileKey);
        // Asked before any file exists: the title is there already, only the page is not valid
        // yet.
        auto p = StrapiCache::page(name);
        QCOMPARE(p.titel, titel);
        QVERIFY(!p.valid);
        QVERIFY(writeText(StrapiCache::dir() + QStringLiteral("/page-%1.json").arg(fileKey),
                          "{\"titel\":\"egal\",\"html\":\"<p>Text</p>\"}"));
        p = StrapiCache::page(name);
        QVERIFY(p.valid);
        QCOMPARE(p.html, QStringLiteral("<p>Text</p>"));
        QCOMPARE(p.titel, titel); // the file's title is not read
    }

    void pageWrittenFromServer()
    {
        RecordingStager stager;
        // A title that is no text, and two pictures, one given relative to the server and one on
        // another host.
        const QJsonObject noTitle{{QStringLiteral("Titel"), 3},
                                  {QStringLiteral("HTML_Seite"),
                                   "<img src=\"/uploads/logo.png\"><img src=\"https://cdn.example/uploads/fremd.png\">"}};
        QVERIFY(ContentBuilder::writePage(QJsonObject{{QStringLiteral("data"), QJsonArray{entry(1, noTitle)}}},
                                          QStringLiteral("impressum"), QStringLiteral("https://inhalte.example:8443"),
                                          StrapiCache::dir(), stager));
        const QJsonObject file = readObject(StrapiCache::dir() + QStringLiteral("/page-impressum.json"));
        // In place of the unusable title the page's key is written.
        QCOMPARE(file.value(QLatin1String("titel")).toString(), QStringLiteral("impressum"));
        // Both pictures end up in the one media folder, so only the file names remain, whichever
        // host they come from.
        QCOMPARE(file.value(QLatin1String("html")).toString(), QStringLiteral("<img src=\"logo.png\"><img src=\"fremd.png\">"));
        // The relative address gets the server root; the one with a host keeps its own.
        QCOMPARE(stager.calls, (QStringList{"https://inhalte.example:8443/uploads/logo.png>media/logo.png",
                                            "https://cdn.example/uploads/fremd.png>media/fremd.png"}));
        // Without a record the builder returns false and creates no file.
        QVERIFY(!ContentBuilder::writePage(QJsonObject{{QStringLiteral("data"), QJsonArray{}}},
                                           QStringLiteral("agb"), QString(), StrapiCache::dir(), stager));
        QVERIFY(!QFileInfo::exists(StrapiCache::dir() + QStringLiteral("/page-agb.json")));
    }

    void absolutizeUploads_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        const QString root = QStringLiteral("https://h:1");
        QTest::newRow("relative src") << "<img src=\"/uploads/a.png\">" << "<img src=\"" + root + "/uploads/a.png\">";
        QTest::newRow("relative href single") << "<a href='/uploads/a.pdf'>" << "<a href='" + root + "/uploads/a.pdf'>";
        QTest::newRow("host kept") << "<img src=\"https://cdn/uploads/a.png\">" << "<img src=\"https://cdn/uploads/a.png\">";
        // Only the value of an attribute may be changed; the same characters in running text stay.
        QTest::newRow("text mention kept") << "<p>siehe /uploads/ Ordner</p>" << "<p>siehe /uploads/ Ordner</p>";
    }

    void absolutizeUploads()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(ContentBuilder::absolutizeUploads(html, QStringLiteral("https://h:1")), expected);
    }

    void rewriteHtmlImages_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        // Blanks around the equals sign and single quotes are understood, and the result is
        // written in one form, without blanks and with double quotes.
        QTest::newRow("single quotes and blanks") << "<img src = '/uploads/a.png'>" << "" << "<img src=\"a.png\">";
        // The prefix goes in front of the name in the text only; the file's name in the folder
        // stays "a.png".
        QTest::newRow("with prefix") << "<img src = '/uploads/a.png'>" << "img/" << "<img src=\"img/a.png\">";
        QTest::newRow("href") << "<a href=\"/uploads/doc.pdf\">x</a>" << "" << "<a href=\"doc.pdf\">x</a>";
        // Tag, attribute and folder are recognised in capitals too, while the name keeps its own,
        // since "B.PNG" and "b.png" can be two files.
        QTest::newRow("capitals kept") << "<IMG SRC=\"/Uploads/B.PNG\">" << "" << "<IMG SRC=\"B.PNG\">";
        QTest::newRow("no uploads") << "<img src=\"/media/a.png\">" << "" << "<img src=\"/media/a.png\">";
        // Only src and href lead to a request; other attributes may hold the same path for
        // purposes of their own.
        QTest::newRow("other attribute") << "<img data-x=\"/uploads/a.png\">" << "" << "<img data-x=\"/uploads/a.png\">";
        // The name would be "..", which the stager answers with an empty text. The address is then
        // left as it is and not replaced by an empty one.
        QTest::newRow("unusable name left alone") << "<img src=\"/uploads/..\">" << "" << "<img src=\"/uploads/..\">";
    }

    void rewriteHtmlImages()
    {
        QFETCH(QString, html);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        RecordingStager stager;
        QCOMPARE(ContentBuilder::rewriteHtmlImages(html, StrapiCache::mediaDir(), prefix, stager), expected);
    }

    // An address as a rich-text editor writes it: the stager is asked for
    // the address a browser requests; the file keeps the name of its path.
    void rewriteHtmlImagesDecodesReferences_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("written");
        QTest::newRow("named amp") << "/uploads/x.png?v=2&amp;w=640" << "/uploads/x.png?v=2&w=640" << "x.png";
        QTest::newRow("decimal") << "/uploads/x.png?v=2&#38;w=640" << "/uploads/x.png?v=2&w=640" << "x.png";
        // Hexadecimal 26 is decimal 38, the same ampersand as in the two rows above.
        QTest::newRow("hexadecimal") << "/uploads/x.png?v=2&#x26;w=640" << "/uploads/x.png?v=2&w=640" << "x.png";
        QTest::newRow("html named") << "/uploads/x.png?t=gr&ouml;&szlig;e" << "/uploads/x.png?t=größe" << "x.png";
        // 95 is the underscore. Here the reference lies in the path, so it has to be decoded
        // before the file name is taken, or the name would hold "&#95;".
        QTest::newRow("in the path") << "/uploads/a&#95;b.png" << "/uploads/a_b.png" << "a_b.png";
        QTest::newRow("bare ampersand") << "/uploads/x.png?a=1&b=2" << "/uploads/x.png?a=1&b=2" << "x.png";
        // A reference that HTML does not know stays as written, as a browser would leave it.
        QTest::newRow("unknown reference") << "/uploads/x.png?a=&zzz;" << "/uploads/x.png?a=&zzz;" << "x.png";
        // Only the HTML layer is undone. If "%26" were decoded as well, the value "a&b" would fall
        // apart into two parameters.
        QTest::newRow("percent kept") << "/uploads/x.png?q=a%26b&amp;c" << "/uploads/x.png?q=a%26b&c" << "x.png";
    }

    void rewriteHtmlImagesDecodesReferences()
    {
        QFETCH(QString, value);
        QFETCH(QString, requested);
        QFETCH(QString, written);
        RecordingStager stager;
        // The alt text holds a reference of its own, which has to come out unchanged: decoding is
        // for the address alone.
        const QString html = QStringLiteral("<p><img src=\"%1\" alt=\"a &amp; b\"></p>").arg(value);
        QCOMPARE(ContentBuilder::rewriteHtmlImages(html, StrapiCache::mediaDir(), QStringLiteral("img/"), stager),
                 QStringLiteral("<p><img src=\"img/%1\" alt=\"a &amp; b\"></p>").arg(written));
        // The exact list shows that the decoded address was asked for, once, and that the query is
        // not part of the file name.
        QCOMPARE(stager.calls, QStringList{requested + QStringLiteral(">media/") + written});
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "A1015.json" << true;
        QTest::newRow("dash underscore") << "BB15-3020_prev.png" << true;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dotdot") << ".." << false;
        QTest::newRow("parent path") << "../x" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("blank") << "a b" << false;
        // Letters outside ASCII are refused too, although most file systems would take them.
        QTest::newRow("umlaut") << "Größe" << false;
        QTest::newRow("empty") << "" << false;
    }

    // Holds the rule and those who use it to the same answer: a name that isSafeName refuses must
    // give no path from resolveInside or templatePath either.
    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(ContentPaths::isSafeName(name), safe);
        QCOMPARE(ContentPaths::resolveInside(QStringLiteral("/tmp/folder"), name).isEmpty(), !safe);
        QCOMPARE(ProductTemplates::templatePath(name).isEmpty(), !safe);
        // Empty for the good names as well, for another reason: init has emptied the cache, and
        // mediaPath names only files that exist.
        QCOMPARE(StrapiCache::mediaPath(name).isEmpty(), true);
    }

    void productTemplateReader()
    {
        QDir().mkpath(ProductTemplates::settingsDir());
        QVERIFY(writeText(ProductTemplates::settingsDir() + QStringLiteral("/FB3020.json"),
                          "{\"ARTIKELNUMMER\":\"FB3020\",\"INCPAGES\":16}"));
        // A readable file outside the settings folder. load must not reach it through "../geheim",
        // since a name with a slash gives no template path.
        QVERIFY(writeText(ProductTemplates::productsDir() + QStringLiteral("/geheim.json"), "{\"x\":1}"));
        const QVariantMap t = ProductTemplates::load(QStringLiteral("FB3020"));
        QCOMPARE(t.value(QStringLiteral("INCPAGES")).toInt(), 16);
        QVERIFY(ProductTemplates::load(QStringLiteral("../geheim")).isEmpty());
        // A proper name without a file gives the same empty map as a refused name, so a caller
        // cannot tell the two apart by the result.
        QVERIFY(ProductTemplates::load(QStringLiteral("FEHLT")).isEmpty());
    }
};

KV_TEST_MAIN(ContentCacheTest)
#include "tst_contentcache.moc"
