// The project file "*.kv5": file dialogs, the encrypted document, the asset
// folder with the picture copies, and reading back.
#include "KvTest.h"

#include "CPixmap.h"
#include "Canvas.h"
#include "Crypto.h"
#include "Fixtures.h"
#include "GraphicFile.h"
#include "KalvoraConfig.h"
#include "ModalAnswerer.h"
#include "PictureContent.h"
#include "TextContent.h"
#include "TinyDisk.h"
#include "Workflow.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Both sides are 20 by 10. A caller that passes a map gets it stored under "CURRENT_CA" of the
// second side; the first side stays bare.
QVariantMap article(const QVariantMap& secondSideState = {})
{
    QVariantMap side0 { { "w", 20.0 }, { "h", 10.0 } };
    QVariantMap side1 { { "w", 20.0 }, { "h", 10.0 } };
    // With the default empty map the key is left out altogether, so the article has no second side
    // state instead of an empty one.
    if (!secondSideState.isEmpty())
        side1.insert("CURRENT_CA", secondSideState);
    return { { "KURZBEZEICHNUNG", "Tasse" }, { "SIDES", QVariantList { side0, side1 } } };
}

// A workflow with a two-sided article and one canvas on it.
struct Editor
{
    // The members are built in the order of their declaration, not of this list: the workflow has
    // to exist before the canvas takes its address, and it is destroyed after the canvas. Swapping
    // the two declarations below would break both.
    explicit Editor(const QVariantMap& artikel = article())
        : workflow(nullptr, nullptr, artikel)
        , canvas(96, 96, &workflow, 0, QString(), false)
    {
        canvas.resize(QSize(600, 400));
    }
    Workflow workflow;
    Canvas canvas;
};

// What the file dialogs were asked, and the answer they give.
struct DialogScript
{
    // Installs itself as the asker for as long as it lives. The lambda holds this, so a script
    // must stay where it was built; a copy would not receive the recorded values.
    DialogScript()
    {
        GraphicFile::setFileNameAsker([this](GraphicFile::DialogKind k, const QString& caption,
                                             const QString& start, const QString& filter) {
            ++asked;
            kind = k;
            // The parameters caption and filter hide the members of the same name, hence the
            // explicit this.
            this->caption = caption;
            startPath = start;
            this->filter = filter;
            return answer;
        });
    }
    // Puts an empty function in place, so that no later dialog calls into a destroyed script.
    ~DialogScript() { GraphicFile::setFileNameAsker({}); }

    // Empty until a test sets it, which stands for a cancelled dialog.
    QString answer;
    int asked = 0;
    GraphicFile::DialogKind kind = GraphicFile::DialogKind::Open;
    QString caption;
    QString startPath;
    QString filter;
};

// The file holds Base64 text, so reading its bytes as Latin-1 loses nothing. Without a second
// argument the key is KV_TOKEN_KEY, the one the saved projects are expected to open with.
QString decrypt(const QByteArray& fileBytes, const QString& key = QStringLiteral(KV_TOKEN_KEY))
{
    return Crypto().decryptAES(QString::fromLatin1(fileBytes), key, QStringLiteral(KV_TOKEN_IV));
}

// A file that cannot be opened gives the same empty array as an empty file. Tests that compare two
// results should first make sure that one of them exists or is not empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// True only if every byte was taken. An existing file is truncated first, which pictureCopies
// relies on to replace a copy. The file is closed on return, so the code under test sees the full
// content.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Anything that does not decrypt to a JSON object comes back as an empty object. Lookups in it
// then give undefined values, so a broken file shows up as a failed comparison in the test, not as
// a crash.
QJsonObject savedDocument(const QString& path)
{
    return QJsonDocument::fromJson(decrypt(readAll(path)).toUtf8()).object();
}

// The "Hash" of the first picture of a saved project.
QString firstHash(const QString& path)
{
    const QJsonArray content = savedDocument(path).value("content").toArray();
    for (const QJsonValue& element : content) {
        // An element without a picture, such as a text, turns into an empty object here and is
        // passed over.
        const QJsonObject picture = element.toObject().value("picture").toObject();
        if (picture.contains("Hash"))
            return picture.value("Hash").toString();
    }
    // Empty when no picture has a hash, which the pattern check in pictureCopies then reports.
    return {};
}

// Null means that either the creation or the loading failed. An item whose file does not load is
// not taken off the canvas here, so a test should stop on null.
PictureContent* addPicture(Canvas& canvas, const QString& path)
{
    PictureContent* picture = canvas.createPicture(QPoint(100, 100), false);
    if (picture && !picture->loadFromFile(path, true, true))
        return nullptr;
    return picture;
}

} // namespace

// QObject has to stay the first base, as moc requires. Qt Test runs the private slots in the order
// of declaration, and a slot whose name ends in _data supplies the rows for the test of the same
// name.
class GraphEditorProjectFileTest : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void saveDialogName_data();
    void saveDialogName();
    void loadDialog();
    void savedFileFormat();
    void pictureCopies();
    void sidePicturesAreCopiedToo();
    void assetFolderOfADottedName();
    void copyAssetFile_data();
    void copyAssetFile();
    void linkAtTheTargetIsNotWrittenThrough();
    void unreadableFiles_data();
    void unreadableFiles();
    void formatAndVersionAreNotLookedAt_data();
    void formatAndVersionAreNotLookedAt();
    void unwritableTarget();
    void failedSaveKeepsTheOldFile();
    void mapForm();
};

void GraphEditorProjectFileTest::saveDialogName_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no suffix") << "/p/Tasse" << "/p/Tasse.kv5";
    // The suffix is recognised in either case and the spelling entered is kept: no second suffix,
    // no change to lower case.
    QTest::newRow("upper case suffix") << "/p/Tasse.KV5" << "/p/Tasse.KV5";
    QTest::newRow("suffix") << "/p/Tasse.kv5" << "/p/Tasse.kv5";
    // A foreign suffix is kept and the right one is added behind it; "Tasse.kv" does not become
    // "Tasse.kv5".
    QTest::newRow("other suffix") << "/p/Tasse.kv" << "/p/Tasse.kv.kv5";
    // An empty name must stay empty. With the suffix added it would be ".kv5" and no longer look
    // like a cancelled dialog.
    QTest::newRow("cancelled") << "" << "";
}

void GraphEditorProjectFileTest::saveDialogName()
{
    QFETCH(QString, entered);
    QFETCH(QString, expected);
    DialogScript dialog;
    dialog.answer = entered;
    // The path passed in is only where the dialog starts; the result depends on the name entered.
    QCOMPARE(GraphicFile::getSaveGraphicFile("/Bilder/Tasse 1.kv5"), expected);
    QCOMPARE(dialog.asked, 1);
    QCOMPARE(dialog.kind, GraphicFile::DialogKind::Save);
    QCOMPARE(dialog.caption, QStringLiteral("Select the file"));
    QCOMPARE(dialog.startPath, QStringLiteral("/Bilder/Tasse 1.kv5"));
    QCOMPARE(dialog.filter, QStringLiteral("Graphic (*.kv5)"));
}

void GraphEditorProjectFileTest::loadDialog()
{
    DialogScript dialog;
    dialog.answer = "/p/Tasse.kv5";
    QCOMPARE(GraphicFile::getLoadGraphicFile(), QStringLiteral("/p/Tasse.kv5"));
    QCOMPARE(dialog.kind, GraphicFile::DialogKind::Open);
    QCOMPARE(dialog.caption, QStringLiteral("Select the file"));
    // The call names no start path, so the dialog is expected to open in the user's picture
    // folder.
    QCOMPARE(dialog.startPath, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(dialog.filter, QStringLiteral("Graphic (*.kv5)"));
    // The same script now plays a cancelled dialog.
    dialog.answer.clear();
    QCOMPARE(GraphicFile::getLoadGraphicFile(), QString());
}

void GraphEditorProjectFileTest::savedFileFormat()
{
    QTemporaryDir dir;
    Editor editor;
    // The text marks the canvas as changed; without it the check after saving, that nothing is
    // pending, would prove nothing.
    editor.canvas.createText(QPoint(200, 100), false);
    QVERIFY(editor.canvas.pendingChanges());
    const QString path = dir.filePath("Tasse.kv5");
    QVERIFY(GraphicFile::saveV2(path, &editor.canvas));
    QVERIFY(!editor.canvas.pendingChanges());
    QCOMPARE(editor.canvas.storedFilePath(), path);
    // The asset folder exists even without pictures.
    QVERIFY(QFileInfo(dir.filePath("Tasse_KalvoraV5")).isDir());

    const QByteArray bytes = readAll(path);
    QVERIFY(!bytes.isEmpty());
    // One unbroken run of Base64 characters with its padding at the end; a line break in the
    // middle would fail the match.
    QVERIFY(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(QString::fromLatin1(bytes)).hasMatch());
    // "Artikel" comes first because capital letters sort before small ones, ahead of "content" and
    // "format".
    const QString plain = decrypt(bytes);
    // Indented JSON, keys in sorted order.
    QVERIFY2(plain.startsWith("{\n    \"Artikel\": {"), qPrintable(plain.left(40)));
    const QJsonObject document = QJsonDocument::fromJson(plain.toUtf8()).object();
    QCOMPARE(document.value("format").toInt(), 1);
    QCOMPARE(document.value("version").toString(), QCoreApplication::applicationVersion());
    // Rules out that the comparison above passed with two empty strings.
    QVERIFY(!QCoreApplication::applicationVersion().isEmpty());
    QCOMPARE(document.value("content").toArray().size(), 1);
    QCOMPARE(document.value("metainformationen").toObject().value("datei").toString(), path);

    // Read back into another canvas.
    Editor other;
    QVERIFY(GraphicFile::read(path, &other.canvas));
    QCOMPARE(other.canvas.contents().size(), 1);
    QVERIFY(qobject_cast<TextContent*>(other.canvas.contents().first()));
    QCOMPARE(other.canvas.storedFilePath(), path);
}

void GraphEditorProjectFileTest::pictureCopies()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Bilder");
    QDir(dir.path()).mkpath("Projekte");
    // Picture and project lie in different folders, so a file found beside the project can only
    // have come from saving. The suffix in capitals shows that the copy keeps its spelling.
    const QString source = dir.filePath("Bilder/Urlaub.JPG");
    QVERIFY(kvtest::writeJpeg(source, QSize(40, 30)));
    Editor editor;
    QVERIFY(addPicture(editor.canvas, source));
    const QString path = dir.filePath("Projekte/Tasse.kv5");
    QVERIFY(GraphicFile::saveV2(path, &editor.canvas));

    const QString hash = firstHash(path);
    // 32 hex digits in lower case, the form without which CopyAssetFile copies nothing.
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(hash).hasMatch());
    const QString copy = dir.filePath("Projekte/Tasse_KalvoraV5/" + hash + ".JPG");
    QVERIFY(QFileInfo::exists(copy));
    QCOMPARE(readAll(copy), readAll(source));
    QCOMPARE(QDir(dir.filePath("Projekte/Tasse_KalvoraV5")).entryList(QDir::Files).size(), 1);

    // Saving again copies nothing: a copy that is there is kept.
    QVERIFY(writeAll(copy, "vorhanden"));
    QVERIFY(GraphicFile::saveV2(path, &editor.canvas));
    // A second copy would have replaced the marker text with the JPEG again.
    QCOMPARE(readAll(copy), QByteArray("vorhanden"));
}

void GraphEditorProjectFileTest::sidePicturesAreCopiedToo()
{
    QTemporaryDir dir;
    const QString onSide = dir.filePath("zweite.png");
    QVERIFY(kvtest::writePng(onSide, QSize(20, 20)));
    const QString missing = dir.filePath("weg.png");
    // Both hashes are made up, so the name of the copy can only come from the stored "Hash", not
    // from the content of the picture.
    const QString hash(32, QLatin1Char('a'));
    const QString hashMissing(32, QLatin1Char('b'));
    // Four elements: a picture that is there, one whose file is missing, one without any path, and
    // a text. Only the first can give a copy; the others must not make the save fail.
    const QVariantMap state { { "content", QVariantList {
        QVariantMap { { "picture", QVariantMap { { "picture_urls", QStringList { onSide } }, { "Hash", hash } } } },
        QVariantMap { { "picture", QVariantMap { { "picture_urls", QStringList { missing } }, { "Hash", hashMissing } } } },
        QVariantMap { { "picture", QVariantMap { { "picture_urls", QStringList() }, { "Hash", hash } } } },
        QVariantMap { { "text", QVariantMap() } } } } };
    Editor editor(article(state));
    const QString path = dir.filePath("Tasse.kv5");
    QVERIFY(GraphicFile::saveV2(path, &editor.canvas));
    // The hash of the missing file leaves no trace, not even an empty file.
    QCOMPARE(QDir(dir.filePath("Tasse_KalvoraV5")).entryList(QDir::Files), QStringList { hash + ".png" });
    // The document keeps the side state as it was.
    const QJsonArray sides = savedDocument(path).value("Artikel").toObject().value("SIDES").toArray();
    QCOMPARE(sides.size(), 2);
    // All four elements are still there, including those that gave no copy.
    QCOMPARE(sides.at(1).toObject().value("CURRENT_CA").toObject().value("content").toArray().size(), 4);
}

void GraphEditorProjectFileTest::assetFolderOfADottedName()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("Strand.png");
    QVERIFY(kvtest::writePng(source, QSize(30, 20)));
    // Two dots tell the two readings apart: up to the first dot the name is "Reise", up to the
    // last it would be "Reise.2024".
    const QString path = dir.filePath("Reise.2024.kv5");
    {
        // The block ends the first editor before the picture is removed, so the second one starts
        // from the files alone.
        Editor editor;
        QVERIFY(addPicture(editor.canvas, source));
        QVERIFY(GraphicFile::saveV2(path, &editor.canvas));
    }
    // The folder is named up to the first dot, and loading finds the copy
    // there once the picture itself is gone.
    QCOMPARE(GraphicFile::assetFolder(path).absolutePath(), dir.filePath("Reise_KalvoraV5"));
    QVERIFY(QFile::remove(source));
    kvtest::ModalAnswerer answerer; // a lost picture would ask for a replacement
    Editor other;
    QVERIFY(GraphicFile::read(path, &other.canvas));
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(other.canvas.contents().size(), 1);
    auto* picture = qobject_cast<PictureContent*>(other.canvas.contents().first());
    QVERIFY(picture && picture->picture());
    // The size of the source, so the copy was really loaded and not just an empty item restored.
    QCOMPARE(picture->picture()->size(), QSize(30, 20));
}

void GraphEditorProjectFileTest::copyAssetFile_data()
{
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("expectedCopy"); // empty: nothing copied
    const QString h(32, QLatin1Char('d'));
    QTest::newRow("picture") << "bild.JPG" << h << h + ".JPG";
    // The same digits in capitals are turned away; only lower case counts.
    QTest::newRow("upper-case hash") << "bild.JPG" << h.toUpper() << "";
    QTest::newRow("short hash") << "bild.JPG" << h.left(31) << "";
    // Three characters of path and 29 digits make 32 again, so a check of the length alone would
    // let this one through and the copy would land beside the asset folder.
    QTest::newRow("path in the hash") << "bild.JPG" << "../" + h.left(29) << "";
    QTest::newRow("empty hash") << "bild.JPG" << "" << "";
    // The file is a proper JPEG, so only its suffix of six characters can be the reason.
    QTest::newRow("long suffix") << "bild.jpegxl" << h << "";
    QTest::newRow("no suffix") << "bild" << h << "";
    // Here the name is right and the content is not: the suffix alone does not make a picture.
    QTest::newRow("not a picture") << "text.png" << h << "";
    QTest::newRow("folder") << "ordner.png" << h << "";
    QTest::newRow("missing") << "fehlt.png" << h << "";
}

void GraphEditorProjectFileTest::copyAssetFile()
{
    QFETCH(QString, sourceName);
    QFETCH(QString, hash);
    QFETCH(QString, expectedCopy);
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkpath("assets");
    // All three hold JPEG data whatever they are called, so the rows that expect no copy of them
    // depend on the hash or the suffix.
    for (const char* picture : { "bild.JPG", "bild.jpegxl", "bild" })
        QVERIFY(kvtest::writeJpeg(root.filePath(picture), QSize(8, 8)));
    QVERIFY(writeAll(root.filePath("text.png"), "kein Bild"));
    root.mkpath("ordner.png");

    // Nothing is returned that the test looks at; what counts is which files exist afterwards.
    GraphicFile::CopyAssetFile(root.filePath(sourceName), hash, QDir(root.filePath("assets")));
    const QStringList copied = QDir(root.filePath("assets")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(copied, expectedCopy.isEmpty() ? QStringList() : QStringList { expectedCopy });
    // Nothing landed beside the asset folder either.
    QCOMPARE(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 6);
}

void GraphEditorProjectFileTest::linkAtTheTargetIsNotWrittenThrough()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkpath("assets");
    const QString source = root.filePath("bild.png");
    QVERIFY(kvtest::writePng(source, QSize(8, 8)));
    const QString hash(32, QLatin1Char('e'));
    // A dangling link where the copy would go, pointing out of the folder.
    QVERIFY(QFile::link(root.filePath("draussen.png"), root.filePath("assets/" + hash + ".png")));
    // QFileInfo::exists follows links and says false for a dangling one, so such a check alone
    // would take the place as free, and writing there would create draussen.png outside the
    // folder.
    GraphicFile::CopyAssetFile(source, hash, QDir(root.filePath("assets")));
    QVERIFY(!QFileInfo::exists(root.filePath("draussen.png")));
    // The link is not replaced by a real copy either; the place simply counts as taken.
    QVERIFY(QFileInfo(root.filePath("assets/" + hash + ".png")).isSymLink());
}

void GraphEditorProjectFileTest::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    // A valid document in itself, so the rows that use it can fail only because of how it is
    // encrypted, or that it is not.
    const QString document = "{\"format\": 1, \"content\": []}";
    // Missing and empty carry the same bytes; the second column tells them apart by whether the
    // file is written at all.
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("another program") << QByteArray("<?xml version=\"1.0\"?><scene/>") << true;
    QTest::newRow("another key")
        << Crypto().encryptAES(document, QStringLiteral("0123456789abcdef0123456789abcdef"),
                               QStringLiteral(KV_TOKEN_IV)).toLatin1()
        << true;
    // This one decrypts and parses well, but its top level is an array.
    QTest::newRow("not an object") << GraphicFile::encryptText("[1, 2]").toLatin1() << true;
    QTest::newRow("plain JSON") << document.toUtf8() << true;
}

void GraphEditorProjectFileTest::unreadableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    const QString path = dir.filePath("fremd.kv5");
    if (exists)
        QVERIFY(writeAll(path, bytes));
    Editor editor;
    // A path and a text of its own give the canvas something that a failed read could damage.
    editor.canvas.setFilePath(dir.filePath("eigen.kv5"));
    editor.canvas.createText(QPoint(100, 100), false);
    kvtest::ModalAnswerer answerer;
    answerer.answerAll("OK");

    QCOMPARE(GraphicFile::read(path, &editor.canvas), false);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Loading error"));
    QCOMPARE(answerer.last().text, QStringLiteral("Unable to load the file %1").arg(path));
    // The old content and path survive, so the canvas may be cleared only once the file has proved
    // readable.
    QCOMPARE(editor.canvas.contents().size(), 1);
    QCOMPARE(editor.canvas.storedFilePath(), dir.filePath("eigen.kv5"));
    QJsonDocument untouched;
    QCOMPARE(GraphicFile::readDocument(path, untouched), false);
    // On failure the caller's document is left null, with no half-read content in it.
    QVERIFY(untouched.isNull());
}

void GraphEditorProjectFileTest::formatAndVersionAreNotLookedAt_data()
{
    QTest::addColumn<QVariantMap>("head");
    QTest::newRow("format 2") << QVariantMap { { "format", 2 }, { "version", "9.9.9" } };
    QTest::newRow("no version") << QVariantMap { { "format", 1 } };
    QTest::newRow("neither") << QVariantMap();
}

void GraphEditorProjectFileTest::formatAndVersionAreNotLookedAt()
{
    QFETCH(QVariantMap, head);
    QTemporaryDir dir;
    QVariantMap document = head;
    // The smallest useful content, a single text, added to whatever the row puts in the head. The
    // key "content" is in none of the rows, so nothing is overwritten.
    document.insert("content", QVariantList { QVariantMap { { "text", QVariantMap {
        { "html-text", "<p>Hallo</p>" }, { "visible", true }, { "pos", QVariantMap { { "x", 100 }, { "y", 80 } } } } } } });
    const QString path = dir.filePath("alt.kv5");
    QVERIFY(writeAll(path, GraphicFile::encryptText(QString::fromUtf8(QJsonDocument::fromVariant(document).toJson()))
                               .toLatin1()));
    Editor editor;
    kvtest::ModalAnswerer answerer;
    QVERIFY(GraphicFile::read(path, &editor.canvas));
    // Not even a warning about an unknown or missing version may appear.
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(editor.canvas.contents().size(), 1);
    QCOMPARE(editor.canvas.storedFilePath(), path);
}

void GraphEditorProjectFileTest::unwritableTarget()
{
    QTemporaryDir dir;
    // A regular file where the folder should be: no user can write there.
    QVERIFY(writeAll(dir.filePath("datei"), "x"));
    const QString path = dir.filePath("datei/Tasse.kv5");
    Editor editor;
    kvtest::ModalAnswerer answerer;
    answerer.answerAll("OK");
    // The failure has to be both returned to the caller and shown, in exactly one message.
    QCOMPARE(GraphicFile::saveV2(path, &editor.canvas), false);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Datei Fehler"));
    QCOMPARE(answerer.last().text, QStringLiteral("Fehler beim speichern der Datei '%1'").arg(path));
    QVERIFY(!QFileInfo::exists(path));
}

void GraphEditorProjectFileTest::failedSaveKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Tasse.kv5");
    Editor editor;
    editor.canvas.createText(QPoint(100, 100), false);
    // This first save has to succeed, as it makes the file that the second one must leave alone.
    QVERIFY(GraphicFile::saveV2(path, &editor.canvas));
    const QByteArray before = readAll(path);
    // The folder turns read-only: the new file cannot be made beside the old
    // one.
    kvtest::WriteProtectedFolder locked(dir.path());
    // Asked before isProtected, so that a system where the protection needs mounts of its own is
    // handled by the macro and not reported as a failed test.
    if (locked.needsOwnMounts())
        KV_NEED_OWN_MOUNTS();
    QVERIFY2(locked.isProtected(), qPrintable(locked.errorString()));
    kvtest::ModalAnswerer answerer;
    answerer.answerAll("OK");
    // With a second text the new document differs from the old one; otherwise an overwritten file
    // could still compare equal below.
    editor.canvas.createText(QPoint(200, 100), false);
    QCOMPARE(GraphicFile::saveV2(path, &editor.canvas), false);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Datei Fehler"));
    // Compared byte by byte: the old project is neither truncated nor partly replaced.
    QCOMPARE(readAll(path), before);
}

void GraphEditorProjectFileTest::mapForm()
{
    Editor editor;
    editor.canvas.createText(QPoint(100, 100), false);
    QVERIFY(editor.canvas.pendingChanges());
    const QVariantMap map = GraphicFile::saveToMap(&editor.canvas);
    // Saving to a map counts as saving, so nothing is pending any more, although no file was
    // written and the canvas still has no path.
    QVERIFY(!editor.canvas.pendingChanges());
    QVERIFY(editor.canvas.storedFilePath().isEmpty());
    QCOMPARE(map.value("format").toInt(), 1);
    QCOMPARE(map.value("version").toString(), QCoreApplication::applicationVersion());
    QCOMPARE(map.value("content").toList().size(), 1);
    QVERIFY(map.contains("Artikel"));

    QTemporaryDir dir;
    Editor other;
    other.canvas.setFilePath(dir.filePath("anders.kv5"));
    QVERIFY(GraphicFile::read(map, &other.canvas));
    QCOMPARE(other.canvas.contents().size(), 1);
    // A map carries no file path to take over, so the canvas keeps the one it had, unlike after
    // reading from a file.
    QCOMPARE(other.canvas.storedFilePath(), dir.filePath("anders.kv5"));
}

KV_TEST_MAIN(GraphEditorProjectFileTest)
#include "tst_grapheditor_projectfile.moc"
