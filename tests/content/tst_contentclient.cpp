// The content client against the test lab's content API over TLS: full
// refresh, the bearer token and its origin, failures, the wait of
// refreshForOrder, media staging and the product templates.

#include "KvKit.h"

#include "ContentApi.h"
#include "ContentBuilder.h"
#include "ProductTemplates.h"
#include "SampleContent.h"
#include "StrapiCache.h"
#include "StrapiClient.h"

#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>

#include <memory>

#include <unistd.h>

namespace {

// A file that can't be opened, text that is no JSON and a root that is an array all give an empty
// object. Looking up a key in it then yields Undefined, so a value comparison in a test fails
// there with a message instead of crashing.
QJsonObject readObject(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A missing file and an empty one both read as empty bytes. Tests that compare contents before and
// after therefore first check that the earlier bytes are real, by size or by isEmpty().
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Encodes the picture in memory for ContentApi::setUpload. The format is named because a buffer
// has no file suffix to take it from. The buffer points into the byte array, which is declared
// first and so outlives it.
QByteArray pngOf(const QImage& img)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// Builds a media relation as the API nests it: "data", then "attributes" with "url" and "ext". The
// extension is a field of its own, so a test can send one that does not match the address, as
// unsafeServerNamesStayInside does with "/../../png".
QJsonObject media(const QString& url, const QString& ext = QStringLiteral(".png"))
{
    return QJsonObject{{QStringLiteral("data"),
                        QJsonObject{{QStringLiteral("id"), 1},
                                    {QStringLiteral("attributes"),
                                     QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("ext"), ext}}}}}};
}

// An empty array gives {"data":[]}, a valid list without entries. The client treats that
// differently from a reply without "data": see emptyCollectionEmptiesMenu against
// notContentKeepsCache.
QJsonObject collectionOf(const QJsonArray& entries)
{
    return QJsonObject{{QStringLiteral("data"), entries}};
}

// A value inside a JSON tree by a path like "SIDES/0/IMAGES/1/POS".
QJsonValue at(const QJsonValue& root, const QString& path)
{
    QJsonValue v = root;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        bool isIndex = false;
        const int i = part.toInt(&isIndex);
        // A part that reads as a number indexes an array, any other part is an object key, so
        // "SIDES/0/IMAGES/1/POS" goes key, index, key, index, key. A wrong kind or a missing step
        // turns into an empty container and then into Undefined, which the tests use as the
        // expected value for "not there". A key that is a number or contains a slash can't be
        // reached this way.
        v = isIndex ? v.toArray().at(i) : v.toObject().value(part);
    }
    return v;
}

// Relative paths, sorted, so that two listings of the same folder can be compared as lists. Hidden
// files are listed too, which makes a left-over temporary file with a leading dot show up as a
// difference.
QStringList filesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(dir).relativeFilePath(it.next()));
    out.sort();
    return out;
}

} // namespace

// The tests share one server, one token and the cache folders on disk, while each test makes its
// own client. A common pattern is a good refresh that fills the folders, then a changed or faulty
// server, then a second refresh whose signals, requests and files are compared with the first. A
// refresh result of {false} means that it ended exactly once and without error, {true} that it
// ended once with an error.
class ContentClientTest : public QObject
{
    Q_OBJECT

private:
    // The lab comes first because the content API is built on it. Members are destroyed in reverse
    // order, so the API object goes before the lab.
    TestLab lab;
    std::unique_ptr<ContentApi> api;
    // Fetched once in initTestCase and handed to the clients by makeClient. Tests compare the sent
    // "Authorization" header with it, so a test of a wrong token changes the server's side and
    // leaves this value alone.
    QString token;

    // The platform is fixed to "mac" because expectations elsewhere depend on it: the filtered
    // menu entries, the file release-mac.json and version 5.2.21. A base of one's own is passed
    // for trailing slashes and for a port where nobody listens. Declare signal spies after the
    // client, so that they are destroyed before it.
    std::unique_ptr<StrapiClient> makeClient(const QString& base = QString())
    {
        auto client = std::make_unique<StrapiClient>(base.isEmpty() ? lab.url(QStringLiteral("/api")) : base, token);
        client->platform = QStringLiteral("mac");
        return client;
    }

    // Runs a refresh and waits for its end; returns the refreshFinished arguments.
    QList<bool> refresh(StrapiClient& client, bool withProducts, int settleMs = 300)
    {
        // The spy must exist before the refresh starts, or an early emission would be missed.
        QSignalSpy finished(&client, &StrapiClient::refreshFinished);
        client.refreshAll(withProducts);
        // A time-out gives an empty list. That differs from both {false} and {true}, so a caller's
        // QCOMARE fails on a refresh that never ends as well as on a wrong result or a second
        // emission.
        if (!finished.wait(20000))
            return {};
        QTest::qWait(settleMs); // a second, wrong emission would show up here
        QList<bool> out;
        for (const auto& args : finished)
            out.append(args.at(0).toBool());
        return out;
    }

    // Removes the content cache and the product folder together. Leaving one of them would let a
    // later test find files that its own refresh did not write, and media already on disk are not
    // requested again.
    static void clearFolders()
    {
        QDir(StrapiCache::dir()).removeRecursively();
        QDir(ProductTemplates::productsDir()).removeRecursively();
    }

private slots:
    // The order matters: the lab has to run before the content API is set up on it, and the token
    // is needed by each later makeClient. When a check fails here, Qt Test runs none of the test
    // functions.
    void initTestCase()
    {
        QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
        api = std::make_unique<ContentApi>(lab);
        token = ContentApi::buildToken();
        QVERIFY(!token.isEmpty());
    }

    // Qt Test calls this before each test function and before each data row. Content, scripted
    // replies and the request log go back to their start, so a stalled or failing path set by one
    // row can't reach the next, and request counts begin at zero.
    void init()
    {
        api->reset();
        lab.clearScripts();
        lab.clearRequests();
        // The template tables share one refresh instead of one per row.
        const QByteArray fn = QTest::currentTestFunction();
        // These two keep the files of the preceding row, and their first row refreshes when the
        // T01 template is missing. They rely on the test that runs just before them not leaving a
        // T01 template of changed content. Today that holds: pageUploadAddresses fetches pages
        // alone, and sampleOptionsChooseNothingForTheCustomer writes nothing after its folders
        // were cleared.
        if (fn == "productTemplateValues" || fn == "productTemplateFiles")
            return;
        clearFolders();
    }

    void fullRefreshFillsCacheAndProducts()
    {
        // Runs one complete refresh with products and then reads the results through StrapiCache
        // and ProductTemplates, the way other code would, instead of parsing the replies again.
        auto client = makeClient();
        QSignalSpy menu(client.get(), &StrapiClient::menuUpdated);
        QSignalSpy products(client.get(), &StrapiClient::productsUpdated);
        QSignalSpy pages(client.get(), &StrapiClient::pagesUpdated);
        QSignalSpy release(client.get(), &StrapiClient::releaseReady);
        QCOMPARE(refresh(*client, true), QList<bool>{false});
        QCOMPARE(menu.count(), 2); // menu and start pictures
        QCOMPARE(products.count(), 1);
        QCOMPARE(pages.count(), 1);
        QCOMPARE(release.count(), 1);
        // Once the end has been reported, no request may still be counted as open. A counter that
        // stays above zero would keep the end of a later refresh from being recognised.
        QCOMPARE(client->pendingCount(), 0);

        const QString dir = StrapiCache::dir();
        // The release file carries the platform in its name and each legal page has its own file,
        // so platforms and pages don't overwrite each other.
        for (const char* f : {"menu.json", "help.json", "settings.json", "startbild.json", "release-mac.json",
                              "page-datenschutz.json", "page-impressum.json", "page-agb.json", "page-widerruf.json"})
            QVERIFY2(QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(f)), f);

        // Menu as served, filtered for "mac".
        const auto menuNodes = StrapiCache::menu();
        QStringList tops;
        for (const auto& n : menuNodes)
            tops.append(n.titel);
        // Compared as an ordered list: an entry meant for another platform, a missing one and a
        // wrong order all fail here.
        QCOMPARE(tops, (QStringList{"Fotoabzüge", "Fotosets", "Wandbilder", "Fotogeschenke", "Fotobücher", "Service"}));
        QStringList service;
        for (const auto& c : menuNodes.last().children)
            service.append(c.titel);
        QCOMPARE(service, (QStringList{"Preisliste", "Meine Bestellungen", "Kontakt", "Fotos aus der Mediathek"}));
        QCOMPARE(menuNodes.first().aktion, QStringLiteral("zelvio:fotobestellung;0200;Fotoabzüge bestellen"));
        // The menu stores a file name, and mediaPath turns it into a local path. Loading the
        // picture and checking its size proves that the name leads to a file and that its bytes
        // are a whole picture.
        const QImage menuPicture(StrapiCache::mediaPath(menuNodes.first().bild));
        QCOMPARE(menuPicture.size(), QSize(960, 540));

        const auto help = StrapiCache::help();
        QCOMPARE(help.size(), 9);
        QCOMPARE(help.at(1).kategorie, QStringLiteral("Meine Bilddaten"));
        // The picture address in the text was rewritten to a bare file name. The next line checks
        // that a file of this name was really stored, since a rewritten text without its picture
        // would show a gap.
        QVERIFY(help.at(1).html.contains(QLatin1String("src=\"hilfe_ordner_2b7e10.png\"")));
        QVERIFY(!StrapiCache::mediaPath(QStringLiteral("hilfe_ordner_2b7e10.png")).isEmpty());

        const auto settings = StrapiCache::settings();
        QVERIFY(settings.loaded);
        QVERIFY(settings.abholungAktiv);
        // The placeholder in square brackets is kept as served; the client stores the text and
        // does not fill it in.
        QVERIFY(settings.footerText.startsWith(QLatin1String("* Alle Preise [mwstincl] MwSt.")));
        QVERIFY(settings.hotlineHtml.contains(QLatin1String("src=\"hotline_telefon_4d1a9c.png\"")));

        const auto rel = StrapiCache::release(QStringLiteral("mac"));
        QCOMPARE(rel.version, QStringLiteral("5.2.21")); // newest active one
        // The signal has to carry the same release that was just written to the cache, so a
        // listener and a later reader see the same version.
        QCOMPARE(release.first().first().value<kvstrapi::ReleaseInfo>().version, QStringLiteral("5.2.21"));

        const auto impressum = StrapiCache::page(QStringLiteral("impressum"));
        QVERIFY(impressum.valid);
        QVERIFY(impressum.html.contains(QLatin1String("src=\"impressum_logo_55aa01.png\"")));
        QVERIFY(!impressum.html.contains(QLatin1String("/uploads/")));
        QVERIFY(!StrapiCache::mediaPath(QStringLiteral("impressum_logo_55aa01.png")).isEmpty());

        QVERIFY(!StrapiCache::startbild().isEmpty());
        QVERIFY(!StrapiCache::mediaPath(StrapiCache::startbild()).isEmpty());

        // A template for every editor entry of the sample.
        const QJsonArray editor = SampleContent::collection(QStringLiteral("editor-produktsettings"))
                                      .value(QLatin1String("data")).toArray();
        // Guards the loop below: with an empty sample it would pass without checking anything.
        QVERIFY(editor.size() > 20);
        for (const QJsonValue& v : editor) {
            const QString nr = at(v, QStringLiteral("attributes/ARTIKELNUMMER")).toString();
            QCOMPARE(ProductTemplates::load(nr).value(QStringLiteral("ARTIKELNUMMER")).toString(), nr);
        }
    }

    void everyRequestCarriesTheToken()
    {
        // In the sample the media lie on the same origin as the API, so the token belongs on
        // picture requests too. Requests to another origin are the subject of
        // tokenStaysWithItsOrigin.
        auto client = makeClient();
        QCOMPARE(refresh(*client, true), QList<bool>{false});
        const auto requests = lab.requests();
        // The lower bounds here and after the loop keep the test meaningful: a refresh that sent
        // hardly any request would otherwise pass. They are bounds and not exact counts, so that
        // the sample can grow.
        QVERIFY(requests.size() > 30);
        int media = 0;
        for (const LabRequest& r : requests) {
            QCOMPARE(r.header("Authorization"), QByteArray("Bearer ") + token.toUtf8());
            if (r.path.startsWith(QLatin1String("/uploads/")))
                ++media;
            else
                QVERIFY2(r.path.startsWith(QLatin1String("/api/")), qPrintable(r.path));
        }
        QVERIFY(media > 20);
        // A second refresh of unchanged content fetches no media again.
        lab.clearRequests();
        // The API lists are asked for again, but a picture whose file is already there is reused
        // by name, so no "/uploads/" path may appear in the new log.
        QCOMPARE(refresh(*client, true), QList<bool>{false});
        for (const LabRequest& r : lab.requests())
            QVERIFY2(!r.path.startsWith(QLatin1String("/uploads/")), qPrintable(r.path));
    }

    void wrongTokenIsAnError()
    {
        // The server now expects another token while the client still sends the old one. The menu
        // file must not appear, since the folders were empty before. The release signal comes even
        // so, once, because a listener waits for an answer in the failing case as well.
        api->setToken(QStringLiteral("anderes-token"));
        auto client = makeClient();
        QSignalSpy release(client.get(), &StrapiClient::releaseReady);
        QCOMPARE(refresh(*client, false), QList<bool>{true});
        QVERIFY(!QFileInfo::exists(StrapiCache::dir() + QStringLiteral("/menu.json")));
        QCOMPARE(release.count(), 1);
    }

    void baseUrlWithTrailingSlashes_data()
    {
        // The three spellings have to lead to the same base address, so that joining a path never
        // gives a double slash.
        QTest::addColumn<QString>("suffix");
        QTest::newRow("one") << "/api/";
        QTest::newRow("three") << "/api///";
        QTest::newRow("none") << "/api";
    }

    void baseUrlWithTrailingSlashes()
    {
        QFETCH(QString, suffix);
        auto client = makeClient(lab.baseUrl().toString() + suffix);
        QCOMPARE(client->baseAddress(), lab.url(QStringLiteral("/api")));
        // The root is the base without "/api". Picture paths such as "/uploads/..." are joined to
        // it, API paths to the base.
        QCOMPARE(client->rootAddress(), lab.baseUrl().toString());
        QSignalSpy menu(client.get(), &StrapiClient::menuUpdated);
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        // A single fetch also ends with refreshFinished, which is why the test can wait for that
        // signal without a full refresh.
        client->fetchMenu();
        QVERIFY(finished.wait(10000));
        QCOMPARE(menu.count(), 1);
        const auto menuRequests = lab.requestsForPath(QStringLiteral("/api/software-menues"));
        QCOMPARE(menuRequests.size(), 1);
        QCOMPARE(menuRequests.first().query.queryItemValue(QStringLiteral("populate")), QStringLiteral("deep"));
        // The raw target is checked as well as the path, because it shows the line as it was sent,
        // before any tidying of slashes.
        QVERIFY(menuRequests.first().rawTarget.startsWith("/api/software-menues?"));
        // Pictures named "/uploads/..." come from the server root.
        int media = 0;
        for (const LabRequest& r : lab.requests()) {
            // Searching for "/uploads/" anywhere catches a picture wrongly joined to the API base,
            // such as "/api/uploads/a.png"; the check inside then fails for it.
            if (r.path.contains(QLatin1String("/uploads/"))) {
                QVERIFY2(r.path.startsWith(QLatin1String("/uploads/")), qPrintable(r.path));
                ++media;
            }
        }
        // One request per picture of the menu, entries and sub-entries.
        int pictures = 0;
        // Counts two levels, top entries and their children. The equality with the number of
        // requests needs distinct file names, because a picture already staged is not requested a
        // second time.
        for (const auto& node : StrapiCache::menu()) {
            pictures += node.bild.isEmpty() ? 0 : 1;
            for (const auto& entry : node.children)
                pictures += entry.bild.isEmpty() ? 0 : 1;
        }
        QVERIFY(pictures > 5);
        QCOMPARE(media, pictures);
    }

    void everyRequestFails_data()
    {
        // The two rows fail at different points: one gets an answer with status 500, the other
        // gets no connection at all. The client has to end both in the same way.
        QTest::addColumn<bool>("serverDown");
        QTest::newRow("server error") << false;
        QTest::newRow("server down") << true;
    }

    void everyRequestFails()
    {
        // Fills cache and templates with good content first, then lets a second client fail on
        // everything. No file may be added, lost or rewritten, and the stored release is still
        // reported.
        QFETCH(bool, serverDown);
        auto client = makeClient();
        QCOMPARE(refresh(*client, true), QList<bool>{false});
        const QStringList files = filesBelow(StrapiCache::dir()) + filesBelow(ProductTemplates::productsDir());
        // Maps each full path to its bytes and modification time. The time is needed because a
        // rewrite with equal bytes would not show in the contents. The pause of 1100 ms further
        // down is longer than a second, so it shows even where times are kept in whole seconds.
        QHash<QString, QPair<QByteArray, QDateTime>> before;
        for (const QString& f : filesBelow(StrapiCache::dir())) {
            const QString p = StrapiCache::dir() + QLatin1Char('/') + f;
            before.insert(p, {readBytes(p), QFileInfo(p).lastModified()});
        }
        for (const QString& f : filesBelow(ProductTemplates::productsDir())) {
            const QString p = ProductTemplates::productsDir() + QLatin1Char('/') + f;
            before.insert(p, {readBytes(p), QFileInfo(p).lastModified()});
        }
        QTest::qWait(1100); // a rewrite would show in the modification time

        std::unique_ptr<StrapiClient> failing;
        std::unique_ptr<TestLab> deadLab;
        if (serverDown) {
            // A port where nobody listens any more.
            deadLab = std::make_unique<TestLab>();
            // Starting and then stopping a second lab gives a port that was free and is now
            // closed. Its address has to be taken before the stop.
            QVERIFY(kvtest::startTrustedLab(*deadLab));
            const QString base = deadLab->url(QStringLiteral("/api"));
            deadLab->stop();
            failing = makeClient(base);
        } else {
            // The prefix covers every path below "/api/", so no list gets through. The media paths
            // lie outside it, but without lists none is asked for.
            lab.setPrefixReply(QStringLiteral("/api/"), LabReply::error(500));
            failing = makeClient();
        }
        QSignalSpy release(failing.get(), &StrapiClient::releaseReady);
        QSignalSpy pages(failing.get(), &StrapiClient::pagesUpdated);
        QSignalSpy menu(failing.get(), &StrapiClient::menuUpdated);
        // The longer settling time leaves room for late replies of the failing requests to cause a
        // second end.
        QCOMPARE(refresh(*failing, true, 600), QList<bool>{true});
        QCOMPARE(menu.count(), 0);
        QCOMPARE(pages.count(), 1); // the "widerruf" handler reports also after a failure
        QCOMPARE(release.count(), 1);
        // The request failed, so this version can only come from the release file of the first
        // refresh. A failure therefore reports the last known release as valid. An answer with an
        // empty list is handled differently: see emptyReleaseListKeepsFile.
        QCOMPARE(release.first().first().value<kvstrapi::ReleaseInfo>().version, QStringLiteral("5.2.21"));
        QVERIFY(release.first().first().value<kvstrapi::ReleaseInfo>().valid);

        // The list finds added and lost files, the loop below finds rewritten ones; neither check
        // replaces the other.
        QCOMPARE(filesBelow(StrapiCache::dir()) + filesBelow(ProductTemplates::productsDir()), files);
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            QCOMPARE(readBytes(it.key()), it.value().first);
            QCOMPARE(QFileInfo(it.key()).lastModified(), it.value().second);
        }
    }

    // No request gets an answer, so the wait has to run to its limit of 300 ms and report that
    // nothing arrived. The lower bound of 290 allows for a coarse timer, the upper one for a slow
    // machine.
    void refreshForOrderStalls()
    {
        lab.setPrefixReply(QStringLiteral("/api/"), LabReply::stalled());
        auto client = makeClient();
        QElapsedTimer t;
        t.start();
        const bool arrived = client->refreshForOrder(300);
        const qint64 ms = t.elapsed();
        QVERIFY(!arrived);
        QVERIFY2(ms >= 290 && ms < 1500, qPrintable(QString::number(ms)));
    }

    // The limit is 8000 ms and the call must return before 6000, which shows that it ended with
    // the arriving content and not with the time-out. The files are checked right after the
    // return, because an order would read them at that moment.
    void refreshForOrderReturnsEarly()
    {
        auto client = makeClient();
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        QElapsedTimer t;
        t.start();
        const bool arrived = client->refreshForOrder(8000);
        const qint64 ms = t.elapsed();
        QVERIFY(arrived);
        QVERIFY2(ms < 6000, qPrintable(QString::number(ms)));
        QVERIFY(QFileInfo::exists(StrapiCache::dir() + QStringLiteral("/menu.json")));
        QVERIFY(QFileInfo::exists(StrapiCache::dir() + QStringLiteral("/settings.json")));
        QVERIFY(QFileInfo::exists(ProductTemplates::settingsDir() + QStringLiteral("/A1015.json")));
        // The call may return while other requests of the refresh are still running. The count is
        // looked at first, since wait() would run into its time-out if the signal had already been
        // sent.
        QVERIFY(finished.count() > 0 || finished.wait(10000));
    }

    void refreshForOrderWithOneSignal()
    {
        // Only the settings arrive: one signal in time is enough for "true",
        // but the wait lasts until the time-out.
        lab.setReply(QStringLiteral("/api/software-menues"), LabReply::stalled());
        lab.setReply(QStringLiteral("/api/software-produkts"), LabReply::stalled());
        auto client = makeClient();
        QElapsedTimer t;
        t.start();
        QVERIFY(client->refreshForOrder(700));
        QVERIFY(t.elapsed() >= 690);
    }

    // Settings that are not published are a normal state: the refresh ends without error, but
    // there is no signal and no file, and the cache reports "not loaded". The same path with a
    // status of 500 counts as an error in everyRequestFails.
    void settingsNotPublished()
    {
        api->setSettingsMissing(true);
        auto client = makeClient();
        QSignalSpy settings(client.get(), &StrapiClient::settingsUpdated);
        QCOMPARE(refresh(*client, false), QList<bool>{false});
        QCOMPARE(settings.count(), 0);
        QVERIFY(!QFileInfo::exists(StrapiCache::dir() + QStringLiteral("/settings.json")));
        QVERIFY(!StrapiCache::settings().loaded);
    }

    // A 200 reply that is no content (a maintenance page, a proxy's answer,
    // JSON without "data" or with "data" of the wrong kind) fails like an
    // error: the cache file keeps its bytes and time.
    void notContentKeepsCache_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        const QByteArray html = "<!DOCTYPE html><html><body><h1>Wartungsarbeiten</h1></body></html>";
        const QByteArray metaOnly = "{\"meta\":{}}";
        // Pairs each API path with the cache file it feeds. Four kinds times three bodies give
        // twelve rows, and two rows for "data" of the wrong kind follow.
        const struct { const char* kind; const char* path; const char* file; } kinds[] = {
            {"menu", "/api/software-menues", "menu.json"},
            {"help", "/api/software-hilfes", "help.json"},
            {"settings", "/api/software-einstellung", "settings.json"},
            {"start pictures", "/api/software-startbilds", "startbild.json"},
        };
        for (const auto& k : kinds) {
            QTest::addRow("%s html", k.kind) << k.path << k.file << html << QByteArray("text/html");
            QTest::addRow("%s meta only", k.kind) << k.path << k.file << metaOnly << QByteArray("application/json");
            QTest::addRow("%s json array", k.kind) << k.path << k.file << QByteArray("[]") << QByteArray("application/json");
        }
        // The menu expects a list and gets an object, the settings expect an object and get a
        // list. Both bodies are valid JSON with a "data" key, so a check for the key alone would
        // let them through.
        QTest::newRow("menu data object") << "/api/software-menues" << "menu.json"
                                          << QByteArray("{\"data\":{\"id\":1}}") << QByteArray("application/json");
        QTest::newRow("settings data array") << "/api/software-einstellung" << "settings.json"
                                             << QByteArray("{\"data\":[]}") << QByteArray("application/json");
    }

    void notContentKeepsCache()
    {
        QFETCH(QString, path);
        QFETCH(QString, file);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        // The first refresh has to succeed, so that there is a file to keep. Then one path answers
        // with status 200 and a body that is no content, and the refresh has to report an error
        // although each request was answered.
        auto client = makeClient();
        QCOMPARE(refresh(*client, false, 0), QList<bool>{false});
        const QString cacheFile = StrapiCache::dir() + QLatin1Char('/') + file;
        const QByteArray before = readBytes(cacheFile);
        QVERIFY(before.size() > 40); // real content, not an empty list
        // Setting the file two days back makes a rewrite visible at once, without the pause that
        // everyRequestFails needs.
        const QDateTime past = QDateTime::currentDateTime().addDays(-2);
        {
            // The block closes the file before its time is read again. Opening it for reading and
            // writing keeps the contents, where opening for writing alone would empty it.
            QFile f(cacheFile);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(past, QFileDevice::FileModificationTime));
        }
        // The time is read back instead of using the value that was set, because the file system
        // may store it with less precision.
        const QDateTime stamped = QFileInfo(cacheFile).lastModified();

        lab.setReply(path, LabReply::bytes(body, type));
        QCOMPARE(refresh(*client, false, 0), QList<bool>{true});
        QCOMPARE(readBytes(cacheFile), before);
        QCOMPARE(QFileInfo(cacheFile).lastModified(), stamped);
    }

    void emptyCollectionEmptiesMenu()
    {
        auto client = makeClient();
        QCOMPARE(refresh(*client, false, 0), QList<bool>{false});
        QVERIFY(!StrapiCache::menu().isEmpty());
        // An empty list is a real answer: someone removed the last entry. The file has to be
        // rewritten with an empty menu, without an error, while a reply with no usable "data"
        // leaves it alone.
        api->setCollection(QStringLiteral("software-menues"), collectionOf(QJsonArray()));
        QSignalSpy menu(client.get(), &StrapiClient::menuUpdated);
        QCOMPARE(refresh(*client, false, 0), QList<bool>{false});
        QCOMPARE(readObject(StrapiCache::dir() + QStringLiteral("/menu.json")),
                 QJsonObject({{QStringLiteral("menu"), QJsonArray()}}));
        QCOMPARE(menu.count(), 2); // menu and start pictures
    }

    // The server cuts every page at 100 entries: the client follows
    // meta.pagination through all pages and joins them in order.
    void collectionsAreReadPageByPage()
    {
        QJsonArray articles;
        // 230 entries at 100 per page give three pages of 100, 100 and 30. They are stored from
        // the highest number down, so the expected order a1 to a230 holds only if the sorting
        // covers the whole list and the pages are joined in their order.
        for (int i = 230; i >= 1; --i) { // served unsorted; the query sorts
            articles.append(QJsonObject{
                {QStringLiteral("id"), i},
                {QStringLiteral("attributes"),
                 QJsonObject{{QStringLiteral("Slug"), QStringLiteral("a%1").arg(i)},
                             {QStringLiteral("Titel"), QStringLiteral("Artikel %1").arg(i)},
                             {QStringLiteral("Kategorie"), QStringLiteral("Start")},
                             {QStringLiteral("Reihenfolge"), i},
                             {QStringLiteral("Inhalt_HTML"), QStringLiteral("<p>%1</p>").arg(i)}}}});
        }
        api->setCollection(QStringLiteral("software-hilfes"), collectionOf(articles));
        auto client = makeClient();
        QCOMPARE(refresh(*client, false, 0), QList<bool>{false});
        const auto help = StrapiCache::help();
        QCOMPARE(help.size(), 230);
        for (int i = 0; i < help.size(); ++i)
            QCOMPARE(help.at(i).slug, QStringLiteral("a%1").arg(i + 1));
        const auto requests = lab.requestsForPath(QStringLiteral("/api/software-hilfes"));
        QCOMPARE(requests.size(), 3);
        QStringList pages;
        for (const LabRequest& r : requests) {
            // The first request names no page, so its value is empty; the following ones ask for
            // "2" and "3". Each asks for 200 entries per page although the server gives 100, so
            // the client must go by what the server reports and not by the size it asked for.
            pages << r.query.queryItemValue(QStringLiteral("pagination[page]"));
            QCOMPARE(r.query.queryItemValue(QStringLiteral("sort")), QStringLiteral("Reihenfolge:asc"));
            QCOMPARE(r.query.queryItemValue(QStringLiteral("pagination[pageSize]")), QStringLiteral("200"));
        }
        // Sorted before comparing, so the test does not depend on the order in which the later
        // pages were asked for.
        pages.sort();
        QCOMPARE(pages, (QStringList{QString(), "2", "3"}));

        // A failed third page fails the whole list: the old file stays.
        const QByteArray before = readBytes(StrapiCache::dir() + QStringLiteral("/help.json"));
        // Removing one entry changes the content, so taking the new list would change the file.
        // The 229 entries that remain still need a third page, which is the one that fails.
        articles.removeFirst();
        api->setCollection(QStringLiteral("software-hilfes"), collectionOf(articles));
        api->setFailingPage(QStringLiteral("software-hilfes"), 3);
        QSignalSpy helpUpdated(client.get(), &StrapiClient::helpUpdated);
        QCOMPARE(refresh(*client, false, 0), QList<bool>{true});
        QCOMPARE(helpUpdated.count(), 0);
        QCOMPARE(readBytes(StrapiCache::dir() + QStringLiteral("/help.json")), before);
    }

    void productTemplatesBeyondOnePage()
    {
        // 130 editor entries: the last ones only come with the second page.
        QJsonObject editor = SampleContent::collection(QStringLiteral("editor-produktsettings"));
        QJsonArray entries = editor.value(QLatin1String("data")).toArray();
        QVERIFY(!entries.isEmpty());
        const QJsonObject model = entries.first().toObject();
        // The numbering goes on from the sample's size up to 129, which makes 130 entries: a page
        // of 100 and one of 30. Z129 is the last of them, so its template exists only if the
        // second page was read.
        for (int i = entries.size(); i < 130; ++i) {
            QJsonObject e = model;
            QJsonObject attrs = e.value(QLatin1String("attributes")).toObject();
            // Plain entries: the paging is under test, not a hundred more downloads.
            for (const char* key : {"PREV", "SIDES", "HTML", "MAINOPTION"})
                attrs.remove(QLatin1String(key));
            attrs.insert(QStringLiteral("ARTIKELNUMMER"), QStringLiteral("Z%1").arg(i));
            // Numbers from 5000 up keep the added entries apart from those of the sample.
            e.insert(QStringLiteral("id"), 5000 + i);
            e.insert(QStringLiteral("attributes"), attrs);
            entries.append(e);
        }
        editor.insert(QStringLiteral("data"), entries);
        api->setCollection(QStringLiteral("editor-produktsettings"), editor);
        auto client = makeClient();
        QCOMPARE(refresh(*client, true), QList<bool>{false});
        QCOMPARE(ProductTemplates::load(QStringLiteral("Z129")).value(QStringLiteral("ARTIKELNUMMER")).toString(),
                 QStringLiteral("Z129"));
        QCOMPARE(lab.requestsForPath(QStringLiteral("/api/editor-produktsettings")).size(), 2);
    }

    // The templates are made from both collections. When a page of the
    // product collection fails, the editor entries alone must not rewrite
    // them without their "Setting" keys: every template stays as it was and
    // the refresh ends with an error.
    void failedProductPageKeepsTemplates()
    {
        // 130 product entries: the server splits them over two pages.
        QJsonObject products = SampleContent::collection(QStringLiteral("software-produkts"));
        QJsonArray entries = products.value(QLatin1String("data")).toArray();
        // The sample has to fit on the first page. The added entries fill up to 130, so page 2
        // consists of them alone and its failure leaves the sample's own "Setting" data complete.
        // Even then no template may be rewritten.
        QVERIFY(!entries.isEmpty() && entries.size() < 100);
        for (int i = entries.size(); i < 130; ++i) {
            entries.append(QJsonObject{
                {QStringLiteral("id"), 7000 + i},
                {QStringLiteral("attributes"),
                 QJsonObject{{QStringLiteral("Artikelnummer"), QStringLiteral("Y%1").arg(i)},
                             {QStringLiteral("Setting"), QJsonObject{{QStringLiteral("MINPAGES"), 24}}}}}});
        }
        products.insert(QStringLiteral("data"), entries);
        api->setCollection(QStringLiteral("software-produkts"), products);

        auto client = makeClient();
        QCOMPARE(refresh(*client, true), QList<bool>{false});
        const QString settingsDir = ProductTemplates::settingsDir();
        const QStringList names = QDir(settingsDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        QVERIFY(names.size() > 20);
        // The written templates carry keys that only "Setting" supplies.
        int withSettingKeys = 0;
        QHash<QString, QPair<QByteArray, QDateTime>> before;
        for (const QString& name : names) {
            const QString path = settingsDir + QLatin1Char('/') + name;
            before.insert(path, {readBytes(path), QFileInfo(path).lastModified()});
            // "OPTIONS" stands for the keys that come from the product entry. Counting them first
            // proves that there is something to lose when the product list fails.
            if (readObject(path).contains(QLatin1String("OPTIONS")))
                ++withSettingKeys;
        }
        QVERIFY(withSettingKeys > 10);
        QTest::qWait(1100); // a rewrite would show in the modification time

        // The editor collection changes and arrives; the second product page fails.
        QJsonObject editor = SampleContent::collection(QStringLiteral("editor-produktsettings"));
        QJsonArray editorEntries = editor.value(QLatin1String("data")).toArray();
        for (int i = 0; i < editorEntries.size(); ++i) {
            QJsonObject e = editorEntries.at(i).toObject();
            QJsonObject attrs = e.value(QLatin1String("attributes")).toObject();
            // The text changes in each editor entry, so a rewrite from the editor list alone would
            // change the bytes of the templates and be found below.
            attrs.insert(QStringLiteral("INFOTEXT"), QStringLiteral("geändert"));
            e.insert(QStringLiteral("attributes"), attrs);
            editorEntries.replace(i, e);
        }
        editor.insert(QStringLiteral("data"), editorEntries);
        api->setCollection(QStringLiteral("editor-produktsettings"), editor);
        api->setFailingPage(QStringLiteral("software-produkts"), 2);
        lab.clearRequests();

        QSignalSpy productsUpdated(client.get(), &StrapiClient::productsUpdated);
        // One error is reported and no productsUpdated, since a listener would otherwise reload
        // templates that did not change. The two requests below show that page 2 was really asked
        // for and failed.
        QCOMPARE(refresh(*client, true), QList<bool>{true});
        QCOMPARE(productsUpdated.count(), 0);
        QCOMPARE(lab.requestsForPath(QStringLiteral("/api/software-produkts")).size(), 2);
        QCOMPARE(QDir(settingsDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name), names);
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            QCOMPARE(readBytes(it.key()), it.value().first);
            QCOMPARE(QFileInfo(it.key()).lastModified(), it.value().second);
        }
        QCOMPARE(client->pendingCount(), 0);
    }

    // A collection of more than one page (the server cuts pages at 100
    // entries) whose content carries the round it was served in, so that a
    // rewrite of its files shows.
    static QJsonObject largeCollection(const QString& name, int entries, int round)
    {
        // The round goes into a different field for each collection: the title for help articles,
        // "RUNDE" inside "Setting" for products and "INFOTEXT" for editor entries.
        // verifyCollectionWhole looks for round 2 in the same places, so both methods have to
        // change together.
        QJsonArray data;
        if (name == QLatin1String("software-hilfes")) {
            // Stored from the last to the first, so that the expected order a1, a2, ... comes from
            // sorting and not from the order of storage.
            for (int i = entries; i >= 1; --i) {
                data.append(QJsonObject{
                    {QStringLiteral("id"), i},
                    {QStringLiteral("attributes"),
                     QJsonObject{{QStringLiteral("Slug"), QStringLiteral("a%1").arg(i)},
                                 {QStringLiteral("Titel"), QStringLiteral("Artikel %1 Runde %2").arg(i).arg(round)},
                                 {QStringLiteral("Kategorie"), QStringLiteral("Start")},
                                 {QStringLiteral("Reihenfolge"), i},
                                 {QStringLiteral("Inhalt_HTML"), QStringLiteral("<p>%1</p>").arg(i)}}}});
            }
        } else if (name == QLatin1String("software-produkts")) {
            // Entries without a template first: the sample's products come
            // on the second page.
            const QJsonArray sample = SampleContent::collection(name).value(QLatin1String("data")).toArray();
            // The fillers make up the difference to the wanted total, so the sample entries stand
            // at the end. The total is right only while the sample has no more entries than were
            // asked for.
            for (int i = 0; i < entries - sample.size(); ++i) {
                data.append(QJsonObject{
                    {QStringLiteral("id"), 7000 + i},
                    {QStringLiteral("attributes"),
                     QJsonObject{{QStringLiteral("Artikelnummer"), QStringLiteral("Y%1").arg(i)},
                                 {QStringLiteral("Setting"), QJsonObject{{QStringLiteral("MINPAGES"), 24}}}}}});
            }
            for (const QJsonValue& v : sample) {
                QJsonObject e = v.toObject();
                QJsonObject attrs = e.value(QLatin1String("attributes")).toObject();
                QJsonObject setting = attrs.value(QLatin1String("Setting")).toObject();
                setting.insert(QStringLiteral("RUNDE"), round);
                attrs.insert(QStringLiteral("Setting"), setting);
                e.insert(QStringLiteral("attributes"), attrs);
                data.append(e);
            }
        } else {
            const QJsonArray sample = SampleContent::collection(name).value(QLatin1String("data")).toArray();
            for (int i = 0; i < entries; ++i) {
                // Past the end of the sample the index stays at the last entry, which then serves
                // as the model for the plain ones. The number and the id are replaced below, so
                // they don't collide with the original.
                QJsonObject e = sample.at(std::min<int>(i, sample.size() - 1)).toObject();
                QJsonObject attrs = e.value(QLatin1String("attributes")).toObject();
                if (i >= sample.size()) {
                    // Plain entries: the paging is under test, not more downloads.
                    for (const char* key : {"PREV", "SIDES", "HTML", "MAINOPTION"})
                        attrs.remove(QLatin1String(key));
                    attrs.insert(QStringLiteral("ARTIKELNUMMER"), QStringLiteral("Z%1").arg(i));
                    e.insert(QStringLiteral("id"), 5000 + i);
                }
                attrs.insert(QStringLiteral("INFOTEXT"), QStringLiteral("Runde %1").arg(round));
                e.insert(QStringLiteral("attributes"), attrs);
                data.append(e);
            }
        }
        return collectionOf(data);
    }

    // Every entry of the collection of round 2 arrived in the files.
    static void verifyCollectionWhole(const QString& name, int entries)
    {
        // The checks here return from this method and not from the calling test, though the test
        // is still marked as failed. The caller should therefore do nothing after the call that
        // relies on success.
        if (name == QLatin1String("software-hilfes")) {
            const auto help = StrapiCache::help();
            QCOMPARE(help.size(), entries);
            for (int i = 0; i < help.size(); ++i) {
                QCOMPARE(help.at(i).slug, QStringLiteral("a%1").arg(i + 1));
                QVERIFY(help.at(i).titel.endsWith(QLatin1String("Runde 2")));
            }
            return;
        }
        const QJsonArray editor = SampleContent::collection(QStringLiteral("editor-produktsettings"))
                                      .value(QLatin1String("data")).toArray();
        // A template is made for an editor entry, so products without one have no file to look at.
        // The set tells the two apart.
        QSet<QString> withTemplate;
        for (const QJsonValue& v : editor)
            withTemplate.insert(at(v, QStringLiteral("attributes/ARTIKELNUMMER")).toString());
        if (name == QLatin1String("software-produkts")) {
            // Each template carries the keys of its product's "Setting".
            int checked = 0;
            for (const QJsonValue& v : SampleContent::collection(name).value(QLatin1String("data")).toArray()) {
                const QString nr = at(v, QStringLiteral("attributes/Artikelnummer")).toString();
                const QJsonObject setting = at(v, QStringLiteral("attributes/Setting")).toObject();
                if (!withTemplate.contains(nr) || setting.isEmpty())
                    continue;
                const QJsonObject t = readObject(ProductTemplates::templatePath(nr));
                // "RUNDE" reaches the template through the merged "Setting", so the value 2 shows
                // that this product's entry was read in the second round. The loop below then
                // looks for each original key, which shows that the merge did not drop any.
                QVERIFY2(t.value(QLatin1String("RUNDE")).toInt() == 2, qPrintable(nr));
                for (auto it = setting.constBegin(); it != setting.constEnd(); ++it)
                    QVERIFY2(t.contains(it.key()), qPrintable(nr + QLatin1Char(' ') + it.key()));
                ++checked;
            }
            QVERIFY(checked > 10);
            return;
        }
        QStringList names;
        // Rebuilds the numbers as largeCollection gave them: the sample's own numbers first, then
        // "Z" with the index from the end of the sample onwards.
        for (int i = 0; i < entries; ++i)
            names.append(i < editor.size() ? at(editor.at(i), QStringLiteral("attributes/ARTIKELNUMMER")).toString()
                                           : QStringLiteral("Z%1").arg(i));
        for (const QString& nr : names)
            QCOMPARE(readObject(ProductTemplates::templatePath(nr)).value(QLatin1String("INFOTEXT")).toString(), QStringLiteral("Runde 2"));
    }

    // A collection counts as read only when it is complete. When its pages
    // do not add up to the count page 1 reported (an entry unpublished
    // between two page requests, a later page answered with an empty
    // list), nothing it feeds is rewritten and the refresh ends with an
    // error. The counts are asked for, so a server that leaves them out by
    // default still gives them; a server that never gives any is read page
    // by page until a page comes back short.
    void incompleteCollectionIsNotTaken_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("counts"); // a ContentApi::Counts
        QTest::addColumn<int>("fault"); // a ContentApi::PageFault, or -1: none
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("requests"); // of the collection in the faulty round
        QTest::addColumn<bool>("whole");
        // The enum values travel as plain integers, because a data column needs a type known to
        // Qt's meta-type system. The test turns them back, and -1 means that no fault is set.
        const int unpublish = int(ContentApi::PageFault::UnpublishAfter);
        const int empty = int(ContentApi::PageFault::EmptyData);
        const int always = int(ContentApi::Counts::Always);
        const int onRequest = int(ContentApi::Counts::OnRequest);
        const int never = int(ContentApi::Counts::Never);
        const struct { const char* row; const char* name; int entries; } collections[] = {
            {"help", "software-hilfes", 230},
            {"products", "software-produkts", 130},
            {"editor", "editor-produktsettings", 130},
        };
        for (const auto& c : collections) {
            // Rounds up to whole pages: (230 + 99) / 100 is 3 and (130 + 99) / 100 is 2.
            const int pages = (c.entries + 99) / 100;
            // Page 1 reports 230 and delivers 100. After one entry is gone the next pages bring
            // 100 and 29, together 229, one short of the count. With 130 entries it is 100 and 29,
            // so 129. No page looks wrong by itself; the sum gives it away.
            QTest::addRow("%s: entry unpublished after page 1", c.row)
                << c.name << always << unpublish << 1 << c.entries << pages << false;
            // With 230 entries the pages bring 100, 0 and 30. The reading goes on after the empty
            // page, because page 1 announced three, and then fails on the sum of 130.
            QTest::addRow("%s: page 2 empty", c.row) << c.name << always << empty << 2 << c.entries << pages << false;
            QTest::addRow("%s: counts only when asked, entry unpublished after page 1", c.row)
                << c.name << onRequest << unpublish << 1 << c.entries << pages << false;
            // Without counts the reading ends at the first page with fewer than 100 entries: 100,
            // 100, 30 for the help and 100, 30 for the other two. The number of requests is the
            // same as with counts.
            QTest::addRow("%s: no counts", c.row) << c.name << never << -1 << 0 << c.entries << pages << true;
        }
        QTest::newRow("help: counts only when asked, last page full")
            << "software-hilfes" << onRequest << -1 << 0 << 200 << 2 << true;
        // With 200 entries and no counts, page 2 is full and could have a successor, so a third
        // request is needed that comes back empty. The row before shows that two are enough when
        // the total of 200 is known. With 40 entries the first page is already short and ends the
        // reading.
        QTest::newRow("help: no counts, last page full") << "software-hilfes" << never << -1 << 0 << 200 << 3 << true;
        QTest::newRow("help: no counts, one short page") << "software-hilfes" << never << -1 << 0 << 40 << 1 << true;
    }

    void incompleteCollectionIsNotTaken()
    {
        QFETCH(QString, name);
        QFETCH(int, counts);
        QFETCH(int, fault);
        QFETCH(int, page);
        QFETCH(int, entries);
        QFETCH(int, requests);
        QFETCH(bool, whole);
        api->setCounts(ContentApi::Counts(counts));
        const bool help = name == QLatin1String("software-hilfes");
        auto client = makeClient();
        // Puts the content of the given round on the server and starts the one fetch under test,
        // so that other collections don't add errors or requests. An empty result means that the
        // fetch did not end in time.
        const auto fetch = [&](int round) {
            api->setCollection(name, largeCollection(name, entries, round));
            QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
            if (help)
                client->fetchHelp();
            else
                client->fetchProducts();
            QList<bool> out;
            if (finished.wait(20000)) {
                QTest::qWait(100); // a second, wrong emission would show up here
                for (const auto& args : finished)
                    out.append(args.at(0).toBool());
            }
            return out;
        };
        const QString dir = help ? StrapiCache::dir() : ProductTemplates::settingsDir();
        const QStringList filter{help ? QStringLiteral("help.json") : QStringLiteral("*.json")};
        QHash<QString, QPair<QByteArray, QDateTime>> before;
        // Rows that are expected to succeed start with empty folders, so whatever is found later
        // comes from round 2. The others need a good first round, whose files are dated back two
        // days to make a rewrite visible.
        if (!whole) {
            QCOMPARE(fetch(1), QList<bool>{false});
            const QDateTime past = QDateTime::currentDateTime().addDays(-2);
            for (const QString& f : QDir(dir).entryList(filter, QDir::Files)) {
                const QString path = dir + QLatin1Char('/') + f;
                {
                    QFile file(path);
                    QVERIFY(file.open(QIODevice::ReadWrite));
                    QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
                }
                before.insert(path, {readBytes(path), QFileInfo(path).lastModified()});
            }
            QVERIFY(!before.isEmpty());
        }
        // The fault is set after the good round, which would fail otherwise. Clearing the log next
        // makes the expected number of requests count for round 2 alone.
        if (fault >= 0)
            api->setPageFault(name, page, ContentApi::PageFault(fault));
        lab.clearRequests();
        QSignalSpy helpUpdated(client.get(), &StrapiClient::helpUpdated);
        QSignalSpy productsUpdated(client.get(), &StrapiClient::productsUpdated);
        QCOMPARE(fetch(2), QList<bool>{!whole});
        QCOMPARE(client->hasError(), !whole);
        QCOMPARE(lab.requestsForPath(QStringLiteral("/api/") + name).size(), requests);
        QCOMPARE(client->pendingCount(), 0);
        if (whole) {
            // Both spies are named objects of the same type, so the choice yields a reference and
            // copies nothing; a spy can't be copied.
            QCOMPARE((help ? helpUpdated : productsUpdated).count(), 1);
            verifyCollectionWhole(name, entries);
            return;
        }
        QCOMPARE(helpUpdated.count() + productsUpdated.count(), 0);
        // Comparing the number of files finds additions, and the loop finds a lost file, because
        // that would read as empty bytes.
        QCOMPARE(QDir(dir).entryList(filter, QDir::Files).size(), before.size());
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            QVERIFY2(readBytes(it.key()) == it.value().first, qPrintable(it.key()));
            QCOMPARE(QFileInfo(it.key()).lastModified(), it.value().second);
        }
    }

    // A server that ignores the page asked for sends page 1 again: the
    // client stops at the repeated entries instead of asking for ever.
    void pageAskedForIgnored()
    {
        // Exactly one full page and no counts: the client can't tell whether more follows and has
        // to ask for page 2. In the first refresh the server answers that correctly and the list
        // of 100 is taken.
        const QJsonObject articles = largeCollection(QStringLiteral("software-hilfes"), 100, 1);
        api->setCounts(ContentApi::Counts::Never);
        api->setCollection(QStringLiteral("software-hilfes"), articles);
        auto client = makeClient();
        QCOMPARE(refresh(*client, false, 0), QList<bool>{false});
        QCOMPARE(StrapiCache::help().size(), 100);
        const QByteArray before = readBytes(StrapiCache::dir() + QStringLiteral("/help.json"));

        QJsonObject reply = articles;
        // The pagination block names the page and its size but no total. The scripted reply
        // ignores the query, so the request for page 2 gets page 1 again. After these two requests
        // the reading stops with an error and the old file stays.
        reply.insert(QStringLiteral("meta"),
                     QJsonObject{{QStringLiteral("pagination"),
                                  QJsonObject{{QStringLiteral("page"), 1}, {QStringLiteral("pageSize"), 100}}}});
        lab.setReply(QStringLiteral("/api/software-hilfes"), LabReply::json(QJsonDocument(reply)));
        lab.clearRequests();
        QCOMPARE(refresh(*client, false, 0), QList<bool>{true});
        QCOMPARE(lab.requestsForPath(QStringLiteral("/api/software-hilfes")).size(), 2);
        QCOMPARE(readBytes(StrapiCache::dir() + QStringLiteral("/help.json")), before);
    }

    // A server that gives no counts at all, with an entry unpublished
    // between two page requests: the next page starts one entry late and
    // the reading misses the photo book's product entry unseen. Its
    // template keeps the keys only that entry supplies (options, page
    // limits, pairing) while the rest of the reading is taken; a later
    // reading shown whole may drop them.
    void uncountedReadingKeepsTemplateKeys()
    {
        const QString nr = QStringLiteral("FB3020");
        const QJsonArray sample = SampleContent::collection(QStringLiteral("software-produkts"))
                                      .value(QLatin1String("data")).toArray();
        int index = -1;
        for (int i = 0; i < sample.size(); ++i) {
            if (at(sample.at(i), QStringLiteral("attributes/Artikelnummer")).toString() == nr)
                index = i;
        }
        // The index must be below 100, because 100 - index fillers go in front of the sample. With
        // an index of 5 that is 95 fillers and 5 sample entries, so the photo book is entry number
        // 101, the first of page 2.
        QVERIFY(index >= 0 && index < 100);
        // The photo book's entry is the first of page 2 (the server cuts
        // pages at 100 entries).
        const auto products = [&sample, &nr, index](bool withSubOption) {
            QJsonArray data;
            for (int i = 0; i < 100 - index; ++i) {
                data.append(QJsonObject{
                    {QStringLiteral("id"), 7000 + i},
                    {QStringLiteral("attributes"),
                     QJsonObject{{QStringLiteral("Artikelnummer"), QStringLiteral("Y%1").arg(i)},
                                 {QStringLiteral("Setting"), QJsonObject{{QStringLiteral("MINPAGES"), 24}}}}}});
            }
            for (const QJsonValue& v : sample) {
                QJsonObject e = v.toObject();
                QJsonObject attrs = e.value(QLatin1String("attributes")).toObject();
                // For the last reading the photo book's entry is still there but without
                // "SUBOPTION". That separates a key removed on the server from an entry that was
                // missed.
                if (!withSubOption && attrs.value(QLatin1String("Artikelnummer")).toString() == nr) {
                    QJsonObject setting = attrs.value(QLatin1String("Setting")).toObject();
                    setting.remove(QStringLiteral("SUBOPTION"));
                    attrs.insert(QStringLiteral("Setting"), setting);
                    e.insert(QStringLiteral("attributes"), attrs);
                }
                data.append(e);
            }
            return collectionOf(data);
        };
        // Marks each editor entry with the round, so a template shows which reading it was last
        // written from, whether or not its product entry arrived.
        const auto editorOfRound = [](int round) {
            QJsonObject editor = SampleContent::collection(QStringLiteral("editor-produktsettings"));
            QJsonArray entries = editor.value(QLatin1String("data")).toArray();
            for (int i = 0; i < entries.size(); ++i) {
                QJsonObject e = entries.at(i).toObject();
                QJsonObject attrs = e.value(QLatin1String("attributes")).toObject();
                attrs.insert(QStringLiteral("INFOTEXT"), QStringLiteral("Runde %1").arg(round));
                e.insert(QStringLiteral("attributes"), attrs);
                entries.replace(i, e);
            }
            editor.insert(QStringLiteral("data"), entries);
            return editor;
        };
        auto client = makeClient();
        const auto fetch = [&]() {
            QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
            client->fetchProducts();
            QList<bool> out;
            if (finished.wait(20000)) {
                QTest::qWait(100); // a second, wrong emission would show up here
                for (const auto& args : finished)
                    out.append(args.at(0).toBool());
            }
            return out;
        };
        api->setCounts(ContentApi::Counts::Never);
        api->setCollection(QStringLiteral("software-produkts"), products(true));
        api->setCollection(QStringLiteral("editor-produktsettings"), editorOfRound(1));
        QCOMPARE(fetch(), QList<bool>{false});
        const QString path = ProductTemplates::templatePath(nr);
        const QJsonObject before = readObject(path);
        const QJsonObject setting = at(sample.at(index), QStringLiteral("attributes/Setting")).toObject();
        // Checks the starting point: the keys exist in the product entry and reached the template
        // with the same values. Without this, finding them unchanged later would prove nothing.
        for (const char* key : {"SUBOPTION", "MINPAGES", "MAXPAGES", "ELTERNALBUM"})
            QVERIFY2(setting.contains(QLatin1String(key)) && before.value(QLatin1String(key)) == setting.value(QLatin1String(key)),
                     key);
        QCOMPARE(before.value(QLatin1String("INFOTEXT")).toString(), QStringLiteral("Runde 1"));

        // Round 2: the first entry is unpublished once page 1 has gone out.
        api->setCollection(QStringLiteral("editor-produktsettings"), editorOfRound(2));
        // When the first entry goes after page 1, the photo book moves from place 101 to 100. That
        // place belongs to page 1, which has already been sent, and page 2 now starts with the
        // entry after it. With no counts the client can't notice this, so the fetch ends without
        // an error.
        api->setPageFault(QStringLiteral("software-produkts"), 1, ContentApi::PageFault::UnpublishAfter);
        lab.clearRequests();
        QCOMPARE(fetch(), QList<bool>{false});
        QCOMPARE(lab.requestsForPath(QStringLiteral("/api/software-produkts")).size(), 2);
        const QJsonObject kept = readObject(path);
        // The new text shows that the template was rewritten, so the keys compared below were
        // carried over and did not survive merely because the file was left alone.
        QCOMPARE(kept.value(QLatin1String("INFOTEXT")).toString(), QStringLiteral("Runde 2"));
        QCOMPARE(kept.keys(), before.keys());
        for (auto it = setting.constBegin(); it != setting.constEnd(); ++it)
            QVERIFY2(kept.value(it.key()) == it.value(), qPrintable(it.key()));
        // Every other template was rewritten from the reading, with its keys.
        const QString other = QStringLiteral("FB2030");
        // The counter-example: this product's entry was read, so its template takes the new text
        // and has its option key from the reading itself.
        QCOMPARE(readObject(ProductTemplates::templatePath(other)).value(QLatin1String("INFOTEXT")).toString(),
                 QStringLiteral("Runde 2"));
        QVERIFY(readObject(ProductTemplates::templatePath(other)).contains(QLatin1String("SUBOPTION")));

        // A reading shown whole takes a key the server no longer has.
        api->setCounts(ContentApi::Counts::OnRequest);
        api->setCollection(QStringLiteral("software-produkts"), products(false));
        QCOMPARE(fetch(), QList<bool>{false});
        const QJsonObject after = readObject(path);
        QVERIFY(!after.contains(QLatin1String("SUBOPTION")));
        QCOMPARE(after.value(QLatin1String("MAXPAGES")), setting.value(QLatin1String("MAXPAGES")));
        QCOMPARE(client->pendingCount(), 0);
    }

    // A picture address as rich-text editors write it ("&amp;" for "&") is
    // requested as a browser requests it; the file is named by its path.
    void htmlPictureAddressWithReferences()
    {
        // An odd size makes the picture easy to recognise when it is read back from the cache
        // under its stored name.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        api->setUpload(QStringLiteral("x.png"), pngOf(picture), "image/png");
        const QJsonObject article{
            {QStringLiteral("id"), 1},
            {QStringLiteral("attributes"),
             QJsonObject{{QStringLiteral("Slug"), QStringLiteral("bild")},
                         {QStringLiteral("Titel"), QStringLiteral("Bild")},
                         {QStringLiteral("Reihenfolge"), 1},
                         {QStringLiteral("Inhalt_HTML"),
                          QStringLiteral("<p><img src=\"/uploads/x.png?v=2&amp;w=640&#38;h=480\"></p>")}}}};
        api->setCollection(QStringLiteral("software-hilfes"), collectionOf({article}));
        auto client = makeClient();
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        client->fetchHelp();
        QVERIFY(finished.wait(10000));
        QVERIFY(!client->hasError());
        const auto sent = lab.requestsForPath(QStringLiteral("/uploads/x.png"));
        QCOMPARE(sent.size(), 1);
        // "&amp;" and "&#38;" both stand for "&", so the server must see three parameters: v=2,
        // w=640 and h=480. Sent undecoded, the second would be called "amp;w", and the "#" would
        // cut off the rest as a fragment.
        QCOMPARE(sent.first().query.queryItems(QUrl::FullyDecoded),
                 (QList<QPair<QString, QString>>{{"v", "2"}, {"w", "640"}, {"h", "480"}}));
        QCOMPARE(StrapiCache::help().first().html, QStringLiteral("<p><img src=\"x.png\"></p>"));
        QCOMPARE(QImage(StrapiCache::mediaPath(QStringLiteral("x.png"))).size(), QSize(40, 30));
    }

    // Any answer of the server ends the wait for its request; only requests
    // without an answer wait up to the limit.
    void refreshForOrderEndsOnAnswer_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("arrived");
        QTest::newRow("settings 404") << "/api/software-einstellung" << 404 << true;
        QTest::newRow("settings 503") << "/api/software-einstellung" << 503 << true;
        QTest::newRow("menu 401") << "/api/software-menues" << 401 << true;
        QTest::newRow("editor 403") << "/api/editor-produktsettings" << 403 << true;
        QTest::newRow("menu html") << "/api/software-menues" << 200 << true;
        // Here each request is answered, but no content arrives, so the result is false and the
        // wait is still short. In the other rows one path fails and the remaining content is
        // enough for true.
        QTest::newRow("everything 500") << "/api/" << 500 << false;
    }

    void refreshForOrderEndsOnAnswer()
    {
        QFETCH(QString, failing);
        QFETCH(int, status);
        QFETCH(bool, arrived);
        // Picks the way to fail from the row: a 404 of the settings is made by the content API
        // itself, a path ending in a slash is a prefix, and status 200 stands for a page that is
        // no content.
        if (failing == QLatin1String("/api/software-einstellung") && status == 404)
            api->setSettingsMissing(true);
        else if (failing.endsWith(QLatin1Char('/')))
            lab.setPrefixReply(failing, LabReply::error(status));
        else if (status == 200)
            lab.setReply(failing, LabReply::bytes("<html><body>Proxy</body></html>", "text/html"));
        else
            lab.setReply(failing, LabReply::error(status));
        auto client = makeClient();
        QElapsedTimer t;
        t.start();
        QCOMPARE(client->refreshForOrder(12000), arrived);
        // Far below the limit: the wait ended with the answers.
        QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
    }

    void platformScopeIsChecked_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("requested");
        // A known lower-case name is sent. The others are refused before a request is made; the
        // third would otherwise add a second filter to the query, as it contains "&" and "=".
        QTest::newRow("win") << "win" << true;
        QTest::newRow("upper case") << "MAC" << false;
        QTest::newRow("injection") << "mac&filters[Aktiv][$eq]=false" << false;
        QTest::newRow("empty") << "" << false;
    }

    void platformScopeIsChecked()
    {
        QFETCH(QString, platform);
        QFETCH(bool, requested);
        auto client = makeClient();
        client->platform = platform;
        QSignalSpy release(client.get(), &StrapiClient::releaseReady);
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        client->fetchRelease();
        if (requested)
            QVERIFY(finished.wait(10000));
        // For a refused platform nothing is waited for: the signal has to be sent within
        // fetchRelease itself. So a listener gets exactly one answer on both paths.
        QCOMPARE(release.count(), 1);
        const auto sent = lab.requestsForPath(QStringLiteral("/api/software-releases"));
        QCOMPARE(sent.size(), requested ? 1 : 0);
        if (requested) {
            QCOMPARE(sent.first().query.queryItemValue(QStringLiteral("filters[Plattform][$eq]")), platform);
            const auto info = release.first().first().value<kvstrapi::ReleaseInfo>();
            QCOMPARE(info.version, QStringLiteral("5.2.21"));
            QVERIFY(info.pflicht);
            QVERIFY(QFileInfo::exists(StrapiCache::dir() + QStringLiteral("/release-win.json")));
        } else {
            QVERIFY(client->hasError());
            // A refused platform reports an invalid release along with the error, so no stored
            // file is looked up under such a name.
            QVERIFY(!release.first().first().value<kvstrapi::ReleaseInfo>().valid);
        }
    }

    void emptyReleaseListKeepsFile()
    {
        auto client = makeClient();
        QCOMPARE(refresh(*client, false), QList<bool>{false});
        const QByteArray old = readBytes(StrapiCache::dir() + QStringLiteral("/release-mac.json"));
        QVERIFY(!old.isEmpty());
        api->setCollection(QStringLiteral("software-releases"), collectionOf({}));
        QSignalSpy release(client.get(), &StrapiClient::releaseReady);
        QCOMPARE(refresh(*client, false), QList<bool>{false});
        // An empty list is an answer, not a failure: the signal says that there is no release now,
        // and no error is set. The file still keeps its bytes, unlike the menu file, which an
        // empty list empties.
        QCOMPARE(release.count(), 1);
        QVERIFY(!release.first().first().value<kvstrapi::ReleaseInfo>().valid);
        QCOMPARE(readBytes(StrapiCache::dir() + QStringLiteral("/release-mac.json")), old);
    }

    void stageMediaScaledFitsOnWhite()
    {
        // 340 x 140 has to fit into 170 x 140. The width decides, the factor is 0.5, and the
        // picture becomes 170 x 70. Centred, it leaves (140 - 70) / 2 = 35 white rows above and
        // below, so red covers rows 35 to 104.
        QImage wide(340, 140, QImage::Format_RGB32);
        wide.fill(QColor(200, 0, 0));
        api->setUpload(QStringLiteral("wide.png"), pngOf(wide), "image/png");
        auto client = makeClient();
        QTemporaryDir dir;
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        QCOMPARE(client->stageMediaScaled(QStringLiteral("/uploads/wide.png"), dir.path(), QStringLiteral("box.jpg"), 170, 140),
                 QStringLiteral("box.jpg"));
        QVERIFY(finished.wait(10000));
        QVERIFY(!client->hasError());
        const QByteArray bytes = readBytes(dir.filePath(QStringLiteral("box.jpg")));
        // The file is called box.jpg but holds PNG data: the name follows the request, the format
        // does not.
        QVERIFY(bytes.startsWith("\x89PNG"));
        const QImage box = QImage::fromData(bytes);
        QCOMPARE(box.size(), QSize(170, 140));
        QVERIFY(!box.hasAlphaChannel());
        // Red is tested with some tolerance because scaling may blend the edge, and the test
        // points stay a row or more away from the border at 35 and 104. White has to be exact, as
        // the background is not scaled.
        const auto isRed = [&](int x, int y) { return qRed(box.pixel(x, y)) > 180 && qGreen(box.pixel(x, y)) < 40; };
        const auto isWhite = [&](int x, int y) { return box.pixel(x, y) == qRgb(255, 255, 255); };
        QVERIFY(isWhite(85, 0));
        QVERIFY(isWhite(85, 33));
        QVERIFY(isRed(85, 36));
        QVERIFY(isRed(0, 70));
        QVERIFY(isRed(169, 70));
        QVERIFY(isRed(85, 103));
        QVERIFY(isWhite(85, 106));
        QVERIFY(isWhite(85, 139));

        // Bytes that are no picture: error, nothing written.
        api->setUpload(QStringLiteral("kaputt.png"), "kein Bild", "image/png");
        // The name is returned at once, before the download has been judged. Whether the picture
        // was usable shows only when the refresh ends.
        QCOMPARE(client->stageMediaScaled(QStringLiteral("/uploads/kaputt.png"), dir.path(), QStringLiteral("k.png"), 170, 140),
                 QStringLiteral("k.png"));
        QVERIFY(finished.wait(10000));
        QVERIFY(client->hasError());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("k.png"))));
    }

    void stageMediaNamesAndReuse()
    {
        auto client = makeClient();
        QTemporaryDir dir;
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        // The query is left out of the file name but stays in the request. The bytes are stored as
        // served, without the scaling and conversion of stageMediaScaled.
        QCOMPARE(client->stageMedia(QStringLiteral("/uploads/menu_set_5b20d1.jpg?format=webp"), dir.path(), QString()),
                 QStringLiteral("menu_set_5b20d1.jpg"));
        QVERIFY(finished.wait(10000));
        const auto sent = lab.requestsForPath(QStringLiteral("/uploads/menu_set_5b20d1.jpg"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().query.queryItemValue(QStringLiteral("format")), QStringLiteral("webp"));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("menu_set_5b20d1.jpg"))),
                 SampleContent::renderUpload(QStringLiteral("menu_set_5b20d1.jpg")));
        // An existing file is reused without a request, whatever URL it came from.
        lab.clearRequests();
        QCOMPARE(client->stageMedia(lab.url(QStringLiteral("/uploads/anders/menu_set_5b20d1.jpg")), dir.path(), QString()),
                 QStringLiteral("menu_set_5b20d1.jpg"));
        // Gives a request that should not have been sent the time to reach the server before the
        // log is checked.
        QTest::qWait(200);
        QCOMPARE(lab.requestCount(), 0);
        QCOMPARE(client->pendingCount(), 0);
        // Names that are no plain file names are not staged.
        QCOMPARE(client->stageMedia(QStringLiteral("/uploads/x"), dir.path(), QStringLiteral("../boese.png")), QString());
        QCOMPARE(client->stageMedia(QStringLiteral("file:///etc/passwd"), dir.path(), QString()), QString());
        QTest::qWait(200);
        QCOMPARE(lab.requestCount(), 0);
        QVERIFY(!QFileInfo::exists(QFileInfo(dir.path()).absolutePath() + QStringLiteral("/boese.png")));
    }

    void tokenStaysWithItsOrigin()
    {
        // A second port on the same machine is a different origin, because scheme, host and port
        // together make one. The lab logs the port of each request, which tells the two apart.
        const quint16 other = lab.listenAlso();
        QVERIFY(other != 0);
        const QString otherRoot = QStringLiteral("https://127.0.0.1:%1").arg(other);
        lab.setReply(QStringLiteral("/uploads/umleitung.png"),
                     LabReply::error(302).withHeader("Location", (otherRoot + QStringLiteral("/uploads/ziel.png")).toUtf8()));
        const auto m = [](int id, const QString& url) {
            return QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("attributes"),
                                QJsonObject{{QStringLiteral("Titel"), QString::number(id)},
                                            {QStringLiteral("Bild"), media(url)}}}};
        };
        // Three cases in one menu: a picture named directly on the other origin, one on the own
        // server that redirects there, and an ordinary one.
        api->setCollection(QStringLiteral("software-menues"),
                           collectionOf({m(1, otherRoot + QStringLiteral("/uploads/menu_set_5b20d1.jpg")),
                                         m(2, QStringLiteral("/uploads/umleitung.png")),
                                         m(3, QStringLiteral("/uploads/menu_bild_a71c3e.jpg"))}));
        auto client = makeClient();
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        client->fetchMenu();
        QVERIFY(finished.wait(10000));
        QTest::qWait(200);

        bool sawOther = false;
        for (const LabRequest& r : lab.requests()) {
            // A picture named on the other origin is fetched, but without the token. The redirect
            // is not followed at all, so its target must not appear in the log.
            if (r.localPort == other) {
                sawOther = true;
                QVERIFY2(!r.hasHeader("Authorization"), qPrintable(r.path));
                QVERIFY2(r.path != QLatin1String("/uploads/ziel.png"), "redirect to another origin followed");
            } else {
                QCOMPARE(r.header("Authorization"), QByteArray("Bearer ") + token.toUtf8());
            }
        }
        QVERIFY(sawOther);
        QVERIFY(client->hasError()); // the refused redirect
        // The foreign picture was stored like any other, while the refused redirect left no file
        // behind.
        QVERIFY(!StrapiCache::mediaPath(QStringLiteral("menu_set_5b20d1.jpg")).isEmpty());
        QVERIFY(StrapiCache::mediaPath(QStringLiteral("umleitung.png")).isEmpty());
    }

    void pageUploadAddresses()
    {
        const quint16 other = lab.listenAlso();
        const QString otherUrl = QStringLiteral("https://127.0.0.1:%1/uploads/hilfe_ordner_2b7e10.png").arg(other);
        // One address is absolute and in double quotes, the other is a path in single quotes, so
        // both forms of the attribute have to be recognised.
        const QJsonObject page{{QStringLiteral("Titel"), "agb"},
                               {QStringLiteral("HTML_Seite"),
                                QStringLiteral("<img src=\"%1\"><img src='/uploads/impressum_logo_55aa01.png'>").arg(otherUrl)}};
        api->setCollection(QStringLiteral("dsgvos"), collectionOf({QJsonObject{{QStringLiteral("id"), 1},
                                                                               {QStringLiteral("attributes"), page}}}));
        auto client = makeClient();
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        client->fetchPages();
        QVERIFY(finished.wait(10000));
        QTest::qWait(200);
        const auto agb = StrapiCache::page(QStringLiteral("agb"));
        // Both end up as bare names in double quotes, wherever they came from.
        QCOMPARE(agb.html, QStringLiteral("<img src=\"hilfe_ordner_2b7e10.png\"><img src=\"impressum_logo_55aa01.png\">"));
        QVERIFY(!StrapiCache::mediaPath(QStringLiteral("hilfe_ordner_2b7e10.png")).isEmpty());
        QVERIFY(!StrapiCache::mediaPath(QStringLiteral("impressum_logo_55aa01.png")).isEmpty());
        // The absolute address was asked for on its own port. The loop below would find an address
        // that was mistaken for a path and joined to the root, since its request line would
        // contain "https".
        QCOMPARE(lab.requestsForPath(QStringLiteral("/uploads/hilfe_ordner_2b7e10.png")).first().localPort, other);
        for (const LabRequest& r : lab.requests())
            QVERIFY2(!r.rawTarget.contains("https"), r.rawTarget.constData());
        QVERIFY(!client->hasError());
    }

    void productTemplateValues_data()
    {
        QTest::addColumn<QString>("nr");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("expected");
        // The expected texts contain umlauts and a superscript, so they are read as UTF-8
        // explicitly.
        const auto s = [](const char* t) { return QJsonValue(QString::fromUtf8(t)); };
        QTest::newRow("T01 fg image") << "T01" << "SIDES/0/IMAGES/0/IMAGE" << s("T01_s0_fg.png");
        QTest::newRow("T01 fg pos") << "T01" << "SIDES/0/IMAGES/0/POS" << QJsonValue(9999);
        QTest::newRow("T01 fg edit opacity") << "T01" << "SIDES/0/IMAGES/0/EditOpacity" << QJsonValue(true);
        // Undefined as the expected value means that the key must be absent, which is not the same
        // as false.
        QTest::newRow("T01 bg no edit opacity") << "T01" << "SIDES/0/IMAGES/1/EditOpacity" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("T01 bg pos") << "T01" << "SIDES/0/IMAGES/1/POS" << QJsonValue(1);
        QTest::newRow("T01 side 1 image") << "T01" << "SIDES/1/IMAGES/1/IMAGE" << s("T01_s1_bg.png");
        QTest::newRow("T01 zone") << "T01" << "SIDES/1/ZONES/0/Left" << QJsonValue(10.25);
        QTest::newRow("T01 side name") << "T01" << "SIDES/1/BEZEICHNUNG" << s("Rückseite");
        QTest::newRow("T01 no EditOpacity on side") << "T01" << "SIDES/0/EditOpacity" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("T01 option item") << "T01" << "MAINOPTION/ITEMS/T01SCHWARZ" << s("Fototasse schwarz");
        QTest::newRow("T01 option type") << "T01" << "MAINOPTION/TYP" << s("Combo");
        QTest::newRow("T01 sideadd") << "T01" << "SIDEADD" << s("T01S");
        QTest::newRow("T01 prev") << "T01" << "PREV" << s("T01_prev.png");
        QTest::newRow("T01 html") << "T01" << "HTML" << s("T01.html");
        QTest::newRow("T01 version") << "T01" << "VERSION" << s("1");
        QTest::newRow("T01 product name") << "T01" << "ProductName" << s("KalvoraV5_ProductDescription");
        QTest::newRow("T01 setting merged") << "T01" << "KURZBEZEICHNUNG" << s("Fototasse");
        // The list of images has no gaps. K01 has no foreground, so its background is at index 0,
        // still with POS 1; T01 has both and its background is at index 1. T02 has no background
        // on this side, so index 1 doesn't exist.
        QTest::newRow("K01 only background") << "K01" << "SIDES/0/IMAGES/0/POS" << QJsonValue(1);
        QTest::newRow("K01 background name") << "K01" << "SIDES/0/IMAGES/0/IMAGE" << s("K01_s0_bg.jpg");
        QTest::newRow("K01 preview") << "K01" << "PREV" << s("K01_prev.jpg");
        QTest::newRow("K01 canvas border") << "K01" << "CANVASBORDER" << QJsonValue(false);
        QTest::newRow("T02 side without bg") << "T02" << "SIDES/0/IMAGES/1" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("FB3020 cover") << "FB3020" << "MAINOPTION/ITEMS/FBE3020H" << s("Hardcover");
        QTest::newRow("FB3020 paper") << "FB3020" << "SUBOPTION/ITEMS/FBP250" << s("Premiumpapier 250 g/m²");
        QTest::newRow("FB3020 paper default") << "FB3020" << "SUBOPTION/DEFAULTITEM" << s("FBP170");
        QTest::newRow("FB3020 incpages") << "FB3020" << "INCPAGES" << QJsonValue(16);
        QTest::newRow("FB3020 default page") << "FB3020" << "DEFAULTARTIKEL" << s("FBS3020");
        QTest::newRow("FB3020 filter") << "FB3020" << "ARTIKELFILTER" << s("FBS3020,FBS3020P");
        QTest::newRow("FB3020 cover limit") << "FB3020" << "FBE3020H_MINPAGES" << QJsonValue(24);
        QTest::newRow("FB3020 prev") << "FB3020" << "PREV" << s("FB3020_prev.jpg");
        QTest::newRow("album pairing") << "BB15-3020" << "PAIRING/FBS3020P" << s("EAS3020P");
        QTest::newRow("album default") << "BB15-3020" << "DEFAULTARTIKEL" << s("EAS3020");
        QTest::newRow("print option add") << "A1015" << "OPTIONS/0/ITEMS/1/ADD" << s("ZRS01");
        QTest::newRow("print option price") << "A1015" << "OPTIONS/0/ITEMS/1/Preis" << QJsonValue(0.02);
        QTest::newRow("poster tag") << "P4060" << "OPTIONS/0/ITEMS/1/Tag" << s("LAM1");
        QTest::newRow("print option free entry adds nothing") << "A1015" << "OPTIONS/0/ITEMS/0/ADD"
                                                              << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("print option free entry tag") << "A1015" << "OPTIONS/0/ITEMS/0/Tag" << s("RS0");
        QTest::newRow("canvas frame") << "L3040" << "OPTIONS/1/ITEMS/1/ADD" << s("ZRAH01");
    }

    void productTemplateValues()
    {
        QFETCH(QString, nr);
        QFETCH(QString, path);
        QFETCH(QJsonValue, expected);
        // The first row does the refresh and the following ones read its files. The folders are
        // not cleared between the rows: see init.
        if (!QFileInfo::exists(ProductTemplates::templatePath(QStringLiteral("T01")))) {
            auto client = makeClient();
            QCOMPARE(refresh(*client, true, 0), QList<bool>{false});
        }
        const QJsonObject t = readObject(ProductTemplates::templatePath(nr));
        QCOMPARE(at(t, path), expected);
    }

    // The edit dialog makes the entry current whose "Tag" it showed before;
    // with no "Tag" at all that is the last one. Every sample entry carries
    // a distinct "Tag", so a new line starts with the first, free entry; an
    // entry that adds nothing has no "ADD".
    void sampleOptionsChooseNothingForTheCustomer()
    {
        const QJsonArray products = SampleContent::collection(QStringLiteral("software-produkts"))
                                        .value(QLatin1String("data")).toArray();
        // Looks at the sample data alone and needs no client. The count at the end makes sure that
        // the loops found option lists to check.
        int lists = 0;
        for (const QJsonValue& product : products) {
            const QJsonArray options = at(product, QStringLiteral("attributes/Setting/OPTIONS")).toArray();
            for (const QJsonValue& option : options) {
                const QJsonArray items = option.toObject().value(QLatin1String("ITEMS")).toArray();
                QVERIFY(!items.isEmpty());
                ++lists;
                QSet<QString> tags;
                for (const QJsonValue& item : items) {
                    const QJsonObject o = item.toObject();
                    const QString tag = o.value(QLatin1String("Tag")).toString();
                    QVERIFY2(!tag.isEmpty() && !tags.contains(tag), qPrintable(tag));
                    tags.insert(tag);
                    QVERIFY(!o.contains(QLatin1String("ADD")) || !o.value(QLatin1String("ADD")).toString().isEmpty());
                }
                QVERIFY(!items.first().toObject().contains(QLatin1String("ADD")));
            }
        }
        QVERIFY(lists > 10);
    }

    void productTemplateFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size"); // invalid: only existence
        QTest::newRow("side image") << "img/T01_s0_fg.png" << QSize(800, 360);
        // The picture of an option is named after the side picture with the option's key added:
        // T01_s0_fg and T01SCHWARZ.
        QTest::newRow("option fg") << "img/T01_s0_fg_T01SCHWARZ.png" << QSize(800, 340);
        QTest::newRow("option bg") << "img/T01_s0_bg_T01WEISS.png" << QSize(800, 340);
        QTest::newRow("preview box") << "img/T01_prev.png" << QSize(170, 140);
        QTest::newRow("preview jpg name holds png") << "img/FB3020_prev.jpg" << QSize(170, 140);
        QTest::newRow("detail page") << "html/T01.html" << QSize();
        QTest::newRow("detail picture from preview") << "html/img/T01_detail.png" << QSize(800, 600);
        QTest::newRow("detail upload picture") << "html/img/detail_tasse_seite_6e6e01.jpg" << QSize(600, 400);
        QTest::newRow("gift preview") << "img/T02_prev.png" << QSize(170, 140);
        QTest::newRow("template") << "Settings/M01.json" << QSize();
    }

    void productTemplateFiles()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        if (!QFileInfo::exists(ProductTemplates::templatePath(QStringLiteral("T01")))) {
            auto client = makeClient();
            QCOMPARE(refresh(*client, true, 0), QList<bool>{false});
        }
        const QString path = ProductTemplates::productsDir() + QLatin1Char('/') + file;
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        if (size.isValid())
            QCOMPARE(QImage(path).size(), size);
        // Previews are stored as PNG even under a .jpg name, so their first bytes are checked and
        // not the suffix.
        if (file.startsWith(QLatin1String("img/")) && file.contains(QLatin1String("_prev")))
            QVERIFY(readBytes(path).startsWith("\x89PNG"));
    }

    void detailPageContent()
    {
        auto client = makeClient();
        QCOMPARE(refresh(*client, true), QList<bool>{false});
        const QString html = QString::fromUtf8(readBytes(ProductTemplates::htmlDir() + QStringLiteral("/T01.html")));
        QVERIFY(html.startsWith(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><h2>Fototasse</h2>")));
        // The addresses are relative to the folder of the page, so "img/T01_detail.png" is the
        // file html/img/T01_detail.png that productTemplateFiles looks for. The served text is
        // wrapped in a complete page that declares UTF-8, which the umlauts need.
        QVERIFY(html.contains(QLatin1String("src=\"img/T01_detail.png\"")));
        QVERIFY(html.contains(QLatin1String("src=\"img/detail_tasse_seite_6e6e01.jpg\"")));
        QVERIFY(html.endsWith(QLatin1String("</body></html>")));
    }

    void fallbackPreviewUsesFirstForeground()
    {
        // Templates without PREV: the preview is side 0's foreground, scaled;
        // without such a foreground (K01 has only a background) there is none.
        QJsonObject editor = SampleContent::collection(QStringLiteral("editor-produktsettings"));
        QJsonArray entries = editor.value(QLatin1String("data")).toArray();
        int removed = 0;
        for (int i = 0; i < entries.size(); ++i) {
            QJsonObject e = entries.at(i).toObject();
            QJsonObject attrs = e.value(QLatin1String("attributes")).toObject();
            const QString nr = attrs.value(QLatin1String("ARTIKELNUMMER")).toString();
            if (nr != QLatin1String("T02") && nr != QLatin1String("K01"))
                continue;
            removed += attrs.contains(QLatin1String("PREV")) ? 1 : 0;
            attrs.remove(QStringLiteral("PREV"));
            e.insert(QStringLiteral("attributes"), attrs);
            entries.replace(i, e);
        }
        // Both entries must have had a preview to remove. If the sample lost one, the test would
        // no longer show that the fallback takes its place.
        QCOMPARE(removed, 2);
        editor.insert(QStringLiteral("data"), entries);
        api->setCollection(QStringLiteral("editor-produktsettings"), editor);
        auto client = makeClient();
        QCOMPARE(refresh(*client, true), QList<bool>{false});
        const QJsonObject t = readObject(ProductTemplates::templatePath(QStringLiteral("T02")));
        QCOMPARE(t.value(QLatin1String("PREV")).toString(), QStringLiteral("T02_prev_fallback.png"));
        QCOMPARE(QImage(ProductTemplates::imagePath(QStringLiteral("T02_prev_fallback.png"))).size(), QSize(170, 140));
        QVERIFY(!readObject(ProductTemplates::templatePath(QStringLiteral("K01"))).contains(QLatin1String("PREV")));
    }

    void unsafeServerNamesStayInside()
    {
        const auto item = [](const QString& key) {
            return QJsonObject{{QStringLiteral("Key"), key}, {QStringLiteral("Value"), key},
                               {QStringLiteral("IMAGE"), media(QStringLiteral("/uploads/opt_t01_weiss_fg.png"))}};
        };
        // The foreground is ordinary, while the background has an extension with folder parts. One
        // side thus shows that a bad picture is dropped without taking the good one with it.
        const QJsonObject side{{QStringLiteral("Vordergrundbild"),
                                QJsonObject{{QStringLiteral("IMAGE"), media(QStringLiteral("/uploads/t01_s0_vorne_fg.png"))}}},
                               {QStringLiteral("Hintergrundbild"),
                                QJsonObject{{QStringLiteral("IMAGE"),
                                             media(QStringLiteral("/uploads/t01_s0_vorne_bg.png"), QStringLiteral("/../../png"))}}}};
        const auto e = [&](int id, const QString& nr) {
            return QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("attributes"),
                                QJsonObject{{QStringLiteral("ARTIKELNUMMER"), nr},
                                            {QStringLiteral("PREV"), media(QStringLiteral("/uploads/prev_t01_c1.png"))},
                                            {QStringLiteral("HTML"), QStringLiteral("<img src=\"img/../../../boese.png\"><p>x</p>")},
                                            {QStringLiteral("MAINOPTION"),
                                             QJsonObject{{QStringLiteral("ITEMS"),
                                                          QJsonArray{item(QStringLiteral("../../k")), item(QStringLiteral("gut"))}}}},
                                            {QStringLiteral("SIDES"), QJsonArray{side}}}}};
        };
        api->setCollection(QStringLiteral("editor-produktsettings"),
                           collectionOf({e(1, QStringLiteral("../x")), e(2, QStringLiteral("..")),
                                         e(3, QStringLiteral("a/b")), e(4, QStringLiteral("OK1"))}));
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        auto client = makeClient();
        QSignalSpy products(client.get(), &StrapiClient::productsUpdated);
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        client->fetchProducts();
        QVERIFY(finished.wait(10000));
        QTest::qWait(200);
        QCOMPARE(products.count(), 1);

        // Everything written lies below "Products", and only OK1 got files.
        QStringList outside;
        // Searches from one folder above the application data, so that a file which escaped by a
        // step or two is found. Other files may exist there, so the names outside are checked for
        // the kinds this client writes.
        for (const QString& f : filesBelow(QFileInfo(appData).absolutePath())) {
            if (!QFileInfo(QFileInfo(appData).absolutePath() + QLatin1Char('/') + f).absoluteFilePath()
                     .startsWith(ProductTemplates::productsDir() + QLatin1Char('/')))
                outside.append(f);
        }
        for (const QString& f : outside)
            QVERIFY2(!f.contains(QLatin1String("json")) && !f.contains(QLatin1String("png")) &&
                         !f.contains(QLatin1String("html")), qPrintable(f));
        QCOMPARE(filesBelow(ProductTemplates::settingsDir()), QStringList{"OK1.json"});
        // The list is exact: the picture for the key "../../k" and the background are missing,
        // while preview, foreground and the picture for "gut" are there. The picture address in
        // the page text left no file either, as the check of the HTML folder shows.
        QCOMPARE(filesBelow(ProductTemplates::imgDir()), (QStringList{"OK1_prev.png", "OK1_s0_fg.png", "OK1_s0_fg_gut.png"}));
        QCOMPARE(filesBelow(ProductTemplates::htmlDir()), QStringList{"OK1.html"});
        const QJsonObject t = readObject(ProductTemplates::templatePath(QStringLiteral("OK1")));
        QCOMPARE(at(t, QStringLiteral("SIDES/0/IMAGES")).toArray().size(), 1); // the bad extension is skipped
        QCOMPARE(at(t, QStringLiteral("MAINOPTION/ITEMS/../../k")).toString(), QString()); // path syntax, not a key
        QVERIFY(t.value(QLatin1String("MAINOPTION")).toObject().value(QLatin1String("ITEMS")).toObject()
                    .contains(QLatin1String("../../k"))); // kept as data, never as a file name
    }

    void writeFileAtomic()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("menu.json"));
        QVERIFY(StrapiClient::writeFileAtomic(path, "alt"));
        const QDateTime past = QDateTime::currentDateTime().addDays(-3);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(past, QFileDevice::FileModificationTime));
        }
        const QDateTime stamped = QFileInfo(path).lastModified();
        // Equal bytes: untouched.
        QVERIFY(StrapiClient::writeFileAtomic(path, "alt"));
        // Writing equal bytes reports success without touching the file, so the time stays at
        // three days ago. The cache tests rely on this when they take a changed time as the sign
        // of a rewrite.
        QCOMPARE(QFileInfo(path).lastModified(), stamped);
        // New bytes replace the file as a whole: a second name of the old
        // file keeps the old bytes, so the old file was never truncated.
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(QStringLiteral("zweitname"))).constData()), 0);
        QVERIFY(StrapiClient::writeFileAtomic(path, "neu"));
        QCOMPARE(readBytes(path), QByteArray("neu"));
        QCOMPARE(readBytes(dir.filePath(QStringLiteral("zweitname"))), QByteArray("alt"));
        QVERIFY(QFileInfo(path).lastModified() > stamped);
        // The folder now also holds the linked name, which the filter leaves out. A temporary file
        // left beside the target under a similar name would show up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("menu")), QStringList{"menu.json"});
        // A folder that does not exist: false, nothing else happens.
        QVERIFY(!StrapiClient::writeFileAtomic(dir.filePath(QStringLiteral("fehlt/x.json")), "x"));
    }

    void overlappingRefreshesFinishOnce()
    {
        auto client = makeClient();
        QSignalSpy finished(client.get(), &StrapiClient::refreshFinished);
        // The second refresh starts while the requests of the first are still open. Both share one
        // count of open requests, so the end is reported once, when the last of them is done. The
        // pause afterwards would reveal a second report.
        client->refreshAll(true);
        client->refreshAll(false);
        QVERIFY(finished.wait(20000));
        QTest::qWait(500);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(client->pendingCount(), 0);
    }
};

KV_TEST_MAIN(ContentClientTest)
#include "tst_contentclient.moc"
