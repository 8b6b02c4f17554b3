// The HTML page browser: decoding, link routing ("zelvio:", web, local
// pages and files), the local-file rules, history and image fitting.

#include "KvKit.h"

#include "ProductTemplates.h"
#include "StrapiCache.h"
#include "ZelvioTextBrowser.h"

#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

// Opened without QIODevice::Text, so the bytes reach the disk unchanged, including those above
// 0x7F on which the decoding tests depend. False covers a failed open as well as a short write.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A new QImage holds undefined pixels until it is filled. The format is passed on explicitly, so
// it does not depend on the file's suffix.
bool writeImage(const QString& path, const QSize& size, const char* format = "PNG")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    return img.save(path, format);
}

} // namespace

class ZelvioBrowserTest : public QObject
{
    Q_OBJECT

private:
    // Set anew by init(). The tests pass it as the base folder against which relative links,
    // images and stylesheets are resolved.
    QString pages; // a folder of pages below the product folder

private slots:
    // Qt Test runs this before each test function and again before each data row. Clearing the
    // product folder keeps a page written by one test from being found by the next, and the page
    // folder has to be made again afterwards.
    void init()
    {
        QDir(ProductTemplates::productsDir()).removeRecursively();
        pages = ProductTemplates::htmlDir();
        QVERIFY(QDir().mkpath(pages));
    }

    void decodeHtml_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so this row
        // tells the two encodings apart.
        QTest::newRow("1252 euro") << QByteArray("<p>\x80 5</p>") << QString::fromUtf8("<p>€ 5</p>");
        QTest::newRow("1252 quotes and umlaut") << QByteArray("\x84Gr\xfc\xdf\x93") << QString::fromUtf8("„Grüß“");
        // Windows-1252 has no character for 0x81. The byte is expected as the code point of the
        // same number, neither dropped nor replaced.
        QTest::newRow("1252 unassigned byte") << QByteArray("a\x81z") << QString(QStringLiteral("a") + QChar(0x81) + QStringLiteral("z"));
        QTest::newRow("utf-8 marker") << QByteArray("<meta charset=\"UTF-8\">\xe2\x82\xac") << QString::fromUtf8("<meta charset=\"UTF-8\">€");
        // The marker counts without the hyphen, in lower case and inside an HTML comment, so it
        // need not be a real charset declaration.
        QTest::newRow("utf8 marker") << QByteArray("<!-- utf8 -->\xc3\xa4") << QString::fromUtf8("<!-- utf8 -->ä");
        // The 1024 blanks put the marker just past the part that is searched. The text is
        // therefore read as Windows-1252, and the bytes C3 A4 become two characters instead of one
        // "ä".
        const QByteArray late = QByteArray(1024, ' ') + "utf-8 \xc3\xa4";
        QTest::newRow("marker after 1024 bytes") << late << QString(QString(1024, QLatin1Char(' ')) + QString::fromUtf8("utf-8 Ã¤"));
    }

    void decodeHtml()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(ZelvioTextBrowser::decodeHtml(bytes), expected);
    }

    void loadsFileAsWindows1252()
    {
        QVERIFY(writeBytes(pages + QStringLiteral("/preis.html"), "<html><body><p>Preis 9,90 \x80</p></body></html>"));
        ZelvioTextBrowser b;
        b.loadHtmlFile(pages + QStringLiteral("/preis.html"), {});
        QVERIFY(b.toPlainText().contains(QString::fromUtf8("Preis 9,90 €")));
    }

    void fileFoundIgnoringCaseAndPlaceholders()
    {
        QVERIFY(writeBytes(pages + QStringLiteral("/Detail.HTML"), "<html><body><p>Artikel %NR% %NR%</p></body></html>"));
        ZelvioTextBrowser b;
        QSignalSpy history(&b, &ZelvioTextBrowser::historyChanged);
        // The file is asked for in lower case and exists as "Detail.HTML". Both places of %NR%
        // have to be filled, not only the first.
        b.loadHtmlFile(pages + QStringLiteral("/detail.html"), {{QStringLiteral("%NR%"), QStringLiteral("A1015")}});
        QCOMPARE(b.toPlainText().trimmed(), QStringLiteral("Artikel A1015 A1015"));
        // The history holds the name as it is on disk, not as it was asked for.
        QCOMPARE(b.history(), QStringList{pages + QStringLiteral("/Detail.HTML")});
        QCOMPARE(history.count(), 1);
    }

    void missingFileShowsEmptyPage()
    {
        ZelvioTextBrowser b;
        QSignalSpy action(&b, &ZelvioTextBrowser::pageActionChanged);
        b.loadHtmlFile(pages + QStringLiteral("/fehlt.html"), {});
        QVERIFY(b.toPlainText().trimmed().isEmpty());
        // The signal comes for a missing file too, so whoever listens learns that the page has
        // changed. The failed load leaves no history entry.
        QCOMPARE(action.count(), 1);
        QVERIFY(b.history().isEmpty());
    }

    void zelvioLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("plain") << "zelvio:fotobestellung" << "fotobestellung";
        QTest::newRow("capitals") << "ZELVIO:hilfe" << "hilfe";
        // Everything after the colon is handed on in one piece. Semicolons, capitals and blanks
        // are kept, and splitting the arguments is left to the receiver.
        QTest::newRow("with arguments") << "Zelvio:fotobuch;FOTOBUCH;Ihr Fotobuch" << "fotobuch;FOTOBUCH;Ihr Fotobuch";
    }

    void zelvioLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, keyword);
        kvtest::BrowserRecorder recorder;
        ZelvioTextBrowser b;
        QSignalSpy spy(&b, &ZelvioTextBrowser::zelvioLinkClicked);
        b.onAnchorClicked(QUrl(link));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), keyword);
        // A link of this scheme must not reach the system browser as well.
        QCOMPARE(recorder.count(), 0);
    }

    void clickedAnchorInPage()
    {
        // A real click on a link of a shown page reaches the router signal.
        ZelvioTextBrowser b;
        b.resize(400, 300);
        b.setHtmlContent(QStringLiteral("<a href=\"zelvio:warenkorb\">Warenkorb</a>"), QString());
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QSignalSpy spy(&b, &ZelvioTextBrowser::zelvioLinkClicked);
        // find() returns a cursor that selects the word, and its rectangle lies at the end of the
        // selection. Stepping 12 pixels to the left puts the click on the link text rather than at
        // its edge.
        const QPoint at = b.cursorRect(b.document()->find(QStringLiteral("Warenkorb"))).center();
        // The viewport is the widget that receives the mouse in a scroll area, and cursorRect()
        // gives its result in viewport coordinates.
        QTest::mouseClick(b.viewport(), Qt::LeftButton, {}, at - QPoint(12, 0));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("warenkorb"));
    }

    void webLinksGoToTheSystemBrowser_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("https") << "https://www.tarnwell.de/hilfe";
        QTest::newRow("http") << "http://www.tarnwell.de/";
        QTest::newRow("mailto") << "mailto:service@tarnwell.de";
    }

    void webLinksGoToTheSystemBrowser()
    {
        QFETCH(QString, link);
        kvtest::BrowserRecorder recorder;
        ZelvioTextBrowser b;
        QSignalSpy spy(&b, &ZelvioTextBrowser::zelvioLinkClicked);
        b.onAnchorClicked(QUrl(link));
        // Comparing the whole list shows that the address arrives unchanged and exactly once.
        QCOMPARE(recorder.urls(), QList<QUrl>{QUrl(link)});
        QCOMPARE(spy.count(), 0);
    }

    void localLinks_data()
    {
        QTest::addColumn<QString>("file");     // created relative to the page folder
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");     // handed to the system
        // The suffix is judged without regard to case, so ".JPG" counts as a picture.
        QTest::newRow("picture upper-case suffix") << "bild.JPG" << "bild.JPG" << true;
        QTest::newRow("pdf") << "info.pdf" << "info.pdf" << true;
        QTest::newRow("no suffix") << "datei" << "datei" << false;
        // Only some suffixes are handed to the system. This file exists inside the page folder and
        // is still refused, as is the one without a suffix.
        QTest::newRow("program") << "setup.sh" << "setup.sh" << false;
        QTest::newRow("pdf outside the content folders") << "../../../../ausserhalb.pdf" << "../../../../ausserhalb.pdf" << false;
    }

    void localLinks()
    {
        QFETCH(QString, file);
        QFETCH(QString, link);
        QFETCH(bool, opened);
        // cleanPath() resolves the "..", so the file is written to the place the link points at,
        // and the expected address has no detours in it.
        const QString path = QDir::cleanPath(pages + QLatin1Char('/') + file);
        // The file is really there in each row, so a refusal cannot come from a missing file.
        QVERIFY(writeBytes(path, "x"));
        kvtest::BrowserRecorder recorder;
        ZelvioTextBrowser b;
        b.setHtmlContent(QStringLiteral("<p>Seite</p>"), pages);
        b.onAnchorClicked(QUrl(link));
        if (opened)
            QCOMPARE(recorder.urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
        else
            QCOMPARE(recorder.count(), 0);
        // The row with "../../../../" writes four levels above the page folder, where the clearing
        // in init() need not reach.
        QFile::remove(path);
    }

    void localPagesAndHistory()
    {
        QVERIFY(writeBytes(pages + QStringLiteral("/a.html"), "<html><body>Seite A <a href=\"b.html\">B</a></body></html>"));
        QVERIFY(writeBytes(pages + QStringLiteral("/b.html"), "<html><body>Seite B</body></html>"));
        QTemporaryDir outside;
        QVERIFY(writeBytes(outside.filePath(QStringLiteral("fremd.html")), "<html><body>fremd</body></html>"));

        ZelvioTextBrowser b;
        b.setHtmlContent(QStringLiteral("<p>Start</p>"), pages);
        QVERIFY(b.history().isEmpty());
        // With an empty history the call must leave the page alone rather than clear it.
        b.goBack(); // nothing to go back to
        QCOMPARE(b.toPlainText().trimmed(), QStringLiteral("Start"));

        b.onAnchorClicked(QUrl(QStringLiteral("a.html")));
        QVERIFY(b.toPlainText().contains(QLatin1String("Seite A")));
        b.goBack(); // one entry: nothing happens
        QVERIFY(b.toPlainText().contains(QLatin1String("Seite A")));
        b.onAnchorClicked(QUrl(QStringLiteral("b.html")));
        QVERIFY(b.toPlainText().contains(QLatin1String("Seite B")));
        // Two entries for three pages shown: the start page was set as text and is not counted.
        QCOMPARE(b.history().size(), 2);

        // A page outside the content folders is not opened.
        b.onAnchorClicked(QUrl::fromLocalFile(outside.filePath(QStringLiteral("fremd.html"))));
        QVERIFY(b.toPlainText().contains(QLatin1String("Seite B")));
        QCOMPARE(b.history().size(), 2);

        // Going back drops the newest entry and shows the one before it, so two entries become one
        // and there is no way forward.
        b.goBack();
        QVERIFY(b.toPlainText().contains(QLatin1String("Seite A")));
        QCOMPARE(b.history(), QStringList{pages + QStringLiteral("/a.html")});

        // Text shown as content empties the history.
        b.setHtmlContent(QStringLiteral("<p>neu</p>"), pages);
        QVERIFY(b.history().isEmpty());
    }

    void resourcesOnlyFromContentFolders()
    {
        QVERIFY(writeImage(pages + QStringLiteral("/img/innen.png"), QSize(50, 40)));
        QTemporaryDir outside;
        QVERIFY(writeImage(outside.filePath(QStringLiteral("aussen.png")), QSize(50, 40)));
        QVERIFY(writeBytes(outside.filePath(QStringLiteral("aussen.css")), "p { color: red; }"));
        QVERIFY(writeBytes(pages + QStringLiteral("/innen.css"), "p { color: #123456; }"));

        ZelvioTextBrowser b;
        b.resize(600, 400);
        b.setHtmlContent(QStringLiteral("<p>x</p>"), pages);
        const QVariant inside = b.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("img/innen.png")));
        // The picture is narrower than the page, so it comes back in its own size and is not
        // enlarged.
        QCOMPARE(inside.value<QImage>().size(), QSize(50, 40));
        QVERIFY(b.loadResource(QTextDocument::ImageResource,
                               QUrl::fromLocalFile(outside.filePath(QStringLiteral("aussen.png")))).isNull());
        // Climbing out of the page folder with ".." and fetching from the web both have to give an
        // empty QVariant, just like the absolute path above.
        QVERIFY(b.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("../../../../../../etc/hostname"))).isNull());
        QVERIFY(b.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("https://example.org/x.png"))).isNull());

        // The first link is relative and lies in the page folder, the second is an absolute path
        // outside it. The result holds the text of the first alone, followed by a line break.
        const QString css = ZelvioTextBrowser::collectStylesheets(
            QStringLiteral("<link rel=\"stylesheet\" href=\"innen.css\"><link href='%1'>")
                .arg(outside.filePath(QStringLiteral("aussen.css"))),
            pages);
        QCOMPARE(css, QStringLiteral("p { color: #123456; }\n"));
    }

    void imagesFitTheWidth()
    {
        QVERIFY(writeImage(pages + QStringLiteral("/breit.png"), QSize(1200, 300)));
        QVERIFY(writeBytes(pages + QStringLiteral("/logo.svg"),
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"200\"><rect width=\"800\" height=\"200\"/></svg>"));
        ZelvioTextBrowser b;
        b.resize(600, 400);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        b.setHtmlContent(QStringLiteral("<img src=\"breit.png\" width=\"100%\">"), pages);
        // 44 pixels of the viewport's width are kept free of images.
        QCOMPARE(b.availableWidth(), b.viewport()->width() - 44);
        const QImage fitted = b.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("breit.png"))).value<QImage>();
        QCOMPARE(fitted.width(), b.availableWidth());
        // The height follows the width in proportion. With a viewport 600 pixels wide, 556 are
        // available, and 1200 x 300 becomes 556 x 139.
        QCOMPARE(fitted.height(), qRound(300.0 * b.availableWidth() / 1200));
        const QImage svg = b.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo.svg"))).value<QImage>();
        QCOMPARE(svg.size(), QSize(320, 80)); // at most 320 wide, in proportion

        b.resize(200, 300); // viewport narrower than 204
        // A viewport of 204 less the 44 leaves 160. Below that the width is no longer taken from
        // the viewport, and the fixed value 760 is returned.
        QCOMPARE(b.availableWidth(), 760);
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its moc output has to be included after it, in
// the line below.
KV_TEST_MAIN(ZelvioBrowserTest)
#include "tst_zelviobrowser.moc"
