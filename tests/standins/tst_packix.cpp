// The zip plugin stand-in: real extraction with relative paths, refusal
// of archives that try to write outside the target folder, and a full disk
// (a tmpfs of 16 KiB in a mount namespace of the test's own) that fails the
// extraction without leaving a cut file.
#include "BuildPaths.h"
#include "KvTest.h"
#include "TinyDisk.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPluginLoader>
#include <QScopeGuard>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <zip.h>

#include "PreisInterface.h"
#include "ZipInterface.h"

namespace {

// One member for writeZip to store. The kind defaults to File, so the tests can write plain files
// as {name, data} and spell out the kind just for folders and links. A Folder's data is ignored; a
// Symlink's data is the text of its target, stored like file content.
struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    enum Kind { File, Folder, Symlink } kind = File;
};

// Writes an archive with exactly these entry names (libzip keeps them as
// given, hostile ones included).
bool writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE treats an existing file as empty, so the rows of a data-driven test can write
    // the same archive name again without carrying over members of the row before.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry& e : entries) {
        zip_int64_t index = -1;
        if (e.kind == ZipEntry::Folder) {
            index = zip_dir_add(archive, e.name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // zip_source_buffer does not copy; the data lives until zip_close.
            zip_source_t* source = zip_source_buffer(archive, e.data.constData(),
                                                     static_cast<zip_uint64_t>(e.data.size()), 0);
            // With ZIP_FL_OVERWRITE a name listed twice replaces the earlier member instead of
            // failing the call.
            index = zip_file_add(archive, e.name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // A successful add hands the source over to the archive. After a failed add it still
            // belongs to this function, so it is freed here and nowhere else.
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            // Discarding ends the handle without writing anything, so the function has to return
            // straight after it.
            zip_discard(archive);
            return false;
        }
        if (e.kind == ZipEntry::Symlink) {
            // Zip has no entry type for links: a Unix archive keeps the file mode in the upper 16
            // bits of the external attributes. S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000.
            const zip_uint32_t mode = S_IFLNK | 0777;
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             mode << 16);
        }
        // Stored, so that tests can find and damage the data bytes.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // libzip reads the buffers and writes the file on closing, so an unwritable path or a full
    // disk may show up first here. The entries must stay alive until then, which the caller's list
    // ensures.
    return zip_close(archive) == 0;
}

// Lists what lies below root as relative paths, folders included. Links are listed but not
// entered, since FollowSymlinks is not set, and a root that does not exist gives an empty list.
QStringList listTree(const QString& root)
{
    QStringList list;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        list << QDir(root).relativeFilePath(it.next());
    // The directory order is arbitrary, so the list is sorted by character code. Capitals come
    // before small letters and umlauts after both: "Products", "cache", "top.json", "Ümlaut
    // ordner". Expected lists must be written in that order.
    list.sort();
    return list;
}

// A missing file and an empty one both give an empty array. Comparing with non-empty content
// therefore also proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The tests share one loaded plugin and one work folder. Each builds an archive with writeZip,
// hands it to UnzipFile and looks at the disk afterwards with listTree and readAll, so the result
// is judged by the files and not by the return value alone.
class TestPackix : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the other slots and runs none of them if it fails, which is
    // why they use m_zip without checking it.
    void initTestCase();
    void loadsByNameAndInterfaceId();
    void extractsNestedPaths();
    void extractsStreamedArchives();
    void replacesExistingFiles();
    void flattenPutsFilesIntoTheTarget();
    void refusesEntriesLeavingTheTarget_data();
    void refusesEntriesLeavingTheTarget();
    void refusesSymlinkEntries();
    void doesNotFollowLinksInTheTarget();
    void failsOnBrokenArchives_data();
    void failsOnBrokenArchives();
    void fullDiskFailsWithoutCutFile();

private:
    QPluginLoader m_loader;
    // Borrowed from the plugin's root object, which belongs to the loaded library; it must not be
    // deleted here.
    ZipInterface* m_zip = nullptr;
    // Lives for the whole run and is removed with the test object. As the tests share it, each
    // needs archive and folder names of its own.
    QTemporaryDir m_work;
};

void TestPackix::initTestCase()
{
    QVERIFY(m_work.isValid());
    // The name has no suffix; QPluginLoader looks for the one the platform uses.
    m_loader.setFileName(kvbuild::pluginDir() + QStringLiteral("/packix"));
    QObject* root = m_loader.instance();
    QVERIFY2(root, qPrintable(m_loader.errorString()));
    m_zip = qobject_cast<ZipInterface*>(root);
    QVERIFY(m_zip);
}

void TestPackix::loadsByNameAndInterfaceId()
{
    QCOMPARE(m_loader.metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral("org.haldrup.brisoma.kalvora.ZipInterface"));
    QObject* root = m_loader.instance();
    QVERIFY(root->qt_metacast("org.haldrup.brisoma.kalvora.ZipInterface"));
    // The counter-check: an object that answered to every interface id would pass the two checks
    // above.
    QVERIFY(!qobject_cast<PreisInterface*>(root));
}

void TestPackix::extractsNestedPaths()
{
    // The factor 7 shares no divisor with 256, so each run of 256 bytes holds every byte value
    // once: 0, 7, 14 and so on, with i = 37 giving 259 % 256 = 3. Text conversion or a stop at a
    // zero byte would change the result.
    QByteArray binary;
    for (int i = 0; i < 70000; ++i)
        binary.append(char(i * 7 % 256)); // zero bytes and more than one read buffer
    const QString archive = m_work.filePath(QStringLiteral("nested.zip"));
    // "Products/img/deep" has no folder entry of its own, so the extraction must make the parents
    // of a file itself. "cache/strapi/" covers the other case, a folder that is already there when
    // its file comes.
    QVERIFY(writeZip(archive, {{"top.json", "{\"a\": 1}"},
                               {"cache/strapi/", {}, ZipEntry::Folder},
                               {"cache/strapi/menu.json", "[1,2,3]"},
                               {"Products/img/deep/pic.bin", binary},
                               {"empty/", {}, ZipEntry::Folder},
                               {"Ümlaut ordner/datei ä.txt", "utf-8 names"}}));
    // Neither "nested-out" nor "appdata" exists yet; UnzipFile has to make the target folder with
    // its parents.
    const QString target = m_work.filePath(QStringLiteral("nested-out/appdata"));
    QVERIFY(m_zip->UnzipFile(archive, target, false));
    QCOMPARE(listTree(target), QStringList({"Products", "Products/img", "Products/img/deep",
                                            "Products/img/deep/pic.bin", "cache", "cache/strapi",
                                            "cache/strapi/menu.json", "empty", "top.json",
                                            "Ümlaut ordner", "Ümlaut ordner/datei ä.txt"}));
    QCOMPARE(readAll(target + "/top.json"), QByteArray("{\"a\": 1}"));
    QCOMPARE(readAll(target + "/cache/strapi/menu.json"), QByteArray("[1,2,3]"));
    QCOMPARE(readAll(target + "/Products/img/deep/pic.bin"), binary);
    QCOMPARE(readAll(target + QStringLiteral("/Ümlaut ordner/datei ä.txt")), QByteArray("utf-8 names"));
}

// Archives written as a stream (sizes and checksums in data descriptors
// behind each entry, as the build's seed archive is packed) are extracted too.
void TestPackix::extractsStreamedArchives()
{
    const QString source = m_work.filePath(QStringLiteral("streamed-src"));
    QVERIFY(QDir().mkpath(source + "/cache/strapi"));
    {
        // The inner block closes the file, and so flushes it, before tar reads it.
        QFile f(source + "/cache/strapi/menu.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[{\"title\": \"Fotoabz\xc3\xbcge\"}]");
    }
    const QString archive = m_work.filePath(QStringLiteral("streamed.zip"));
    QProcess tar;
    // Running inside the source folder lets "cache" be given as a relative name, so the entries
    // start with "cache/".
    tar.setWorkingDirectory(source);
    tar.start(kvbuild::cmakeCommand(), {"-E", "tar", "cf", archive, "--format=zip", "cache"});
    QVERIFY(tar.waitForFinished(30000));
    QCOMPARE(tar.exitCode(), 0);

    const QString target = m_work.filePath(QStringLiteral("streamed-out"));
    QVERIFY(m_zip->UnzipFile(archive, target, false));
    QCOMPARE(readAll(target + "/cache/strapi/menu.json"), readAll(source + "/cache/strapi/menu.json"));
}

void TestPackix::replacesExistingFiles()
{
    const QString target = m_work.filePath(QStringLiteral("replace-out"));
    QVERIFY(QDir().mkpath(target + "/cache"));
    {
        QFile old(target + "/cache/menu.json");
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The new content has three bytes. Writing over the old file without truncating it would
        // leave "new content that is longer than the new one".
        old.write("old content that is longer than the new one");
    }
    const QString archive = m_work.filePath(QStringLiteral("replace.zip"));
    QVERIFY(writeZip(archive, {{"cache/menu.json", "new"}}));
    QVERIFY(m_zip->UnzipFile(archive, target, false));
    QCOMPARE(readAll(target + "/cache/menu.json"), QByteArray("new"));
}

void TestPackix::flattenPutsFilesIntoTheTarget()
{
    const QString archive = m_work.filePath(QStringLiteral("flat.zip"));
    QVERIFY(writeZip(archive, {{"a/b/c.txt", "c"}, {"d/", {}, ZipEntry::Folder}, {"e.txt", "e"}}));
    const QString target = m_work.filePath(QStringLiteral("flat-out"));
    QVERIFY(m_zip->UnzipFile(archive, target, true));
    // "a/b/c.txt" loses its folders and becomes "c.txt", and the folder entry "d/" leaves nothing
    // behind.
    QCOMPARE(listTree(target), QStringList({"c.txt", "e.txt"}));
    QCOMPARE(readAll(target + "/c.txt"), QByteArray("c"));
}

void TestPackix::refusesEntriesLeavingTheTarget_data()
{
    QTest::addColumn<QByteArray>("name");
    // The absolute path points into the work folder, so a file written there by mistake can be
    // detected and goes away with the folder.
    const QByteArray absolute = QFile::encodeName(m_work.filePath(QStringLiteral("abs-victim.txt")));
    QTest::newRow("parent") << QByteArray("../x.txt");
    // Goes into dir, back to the target and then one level above it. A check of the beginning of
    // the name alone would let it through.
    QTest::newRow("parent in the middle") << QByteArray("dir/../../x.txt");
    QTest::newRow("dot then parent") << QByteArray("./../x.txt");
    // On Unix a backslash is an ordinary character in a file name, yet names that would leave the
    // target on Windows must be refused on every platform. The same holds for the drive letter
    // below.
    QTest::newRow("backslash parent") << QByteArray("..\\x.txt");
    QTest::newRow("absolute") << absolute;
    QTest::newRow("absolute backslash") << QByteArray("\\x.txt");
    QTest::newRow("drive letter") << QByteArray("C:/x.txt");
    QTest::newRow("parent folder entry") << QByteArray("../");
}

void TestPackix::refusesEntriesLeavingTheTarget()
{
    QFETCH(QByteArray, name);
    // A fresh sandbox per row: sandbox/target is unpacked into, everything
    // else in the sandbox must stay as it was.
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString target = sandbox.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    const QString archive = m_work.filePath(QStringLiteral("evil.zip"));
    // The good entry comes first, so an extraction that checked names only while writing would
    // already have left good.txt behind when it met the bad one.
    QVERIFY(writeZip(archive, {{"good.txt", "good"}, {name, "evil"}}));
    const QStringList before = listTree(sandbox.path());
    // Taken after evil.zip is written, or the archive itself would count as a change.
    const QStringList workBefore = listTree(m_work.path());

    QVERIFY(!m_zip->UnzipFile(archive, target, false));
    // Flattening "../x.txt" would give a harmless "x.txt", but the archive must be refused in this
    // mode too.
    QVERIFY(!m_zip->UnzipFile(archive, target, true));

    // The archive is refused as a whole: nothing inside, nothing outside.
    QCOMPARE(listTree(sandbox.path()), before);
    QCOMPARE(listTree(m_work.path()), workBefore);
    QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("abs-victim.txt"))));
    QVERIFY(!QFile::exists(QStringLiteral("/x.txt")));
}

void TestPackix::refusesSymlinkEntries()
{
    QTemporaryDir sandbox;
    const QString target = sandbox.filePath(QStringLiteral("target"));
    const QString archive = m_work.filePath(QStringLiteral("link.zip"));
    // A link entry pointing outside (the archive could write through it later).
    QVERIFY(writeZip(archive, {{"readme.txt", "fine"}, {"link", "/tmp", ZipEntry::Symlink}}));
    QVERIFY(!m_zip->UnzipFile(archive, target, false));
    // QFileInfo::exists follows a link and reports on its target, so whether the link itself was
    // made has to be asked separately.
    QVERIFY(!QFileInfo(target + "/link").isSymLink());
    QVERIFY(!QFileInfo::exists(target + "/link"));
    QVERIFY(!QFileInfo::exists(target + "/readme.txt"));
}

void TestPackix::doesNotFollowLinksInTheTarget()
{
    // A link that already sits in the target folder and points outside of it
    // is not written through, neither as a folder nor as a file.
    QTemporaryDir sandbox;
    const QString outside = sandbox.filePath(QStringLiteral("outside"));
    const QString target = sandbox.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QDir().mkpath(target));
    {
        QFile victim(outside + "/victim.txt");
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("untouched");
    }
    QVERIFY(QFile::link(outside, target + "/linkdir"));
    QVERIFY(QFile::link(outside + "/victim.txt", target + "/linkfile.txt"));
    const QString archive = m_work.filePath(QStringLiteral("through.zip"));
    QVERIFY(writeZip(archive, {{"linkdir/new.txt", "evil"}, {"linkfile.txt", "replaced"}}));

    // The call fails because of "linkdir/new.txt", but unlike an unsafe name this does not stop
    // the rest: the checks below expect the later entry "linkfile.txt" to be extracted all the
    // same.
    QVERIFY(!m_zip->UnzipFile(archive, target, false));
    QCOMPARE(listTree(outside), QStringList({"victim.txt"}));
    QCOMPARE(readAll(outside + "/victim.txt"), QByteArray("untouched"));
    // The file entry replaced the link by a regular file inside the target.
    QVERIFY(!QFileInfo(target + "/linkfile.txt").isSymLink());
    QCOMPARE(readAll(target + "/linkfile.txt"), QByteArray("replaced"));
}

void TestPackix::failsOnBrokenArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("not a zip") << "garbage";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("damaged data") << "damaged";
    QTest::newRow("folder instead of file") << "folder";
}

void TestPackix::failsOnBrokenArchives()
{
    QFETCH(QString, kind);
    // 16 bytes repeated 512 times make 8192. As writeZip stores them uncompressed, they stand in
    // the archive as they are, and half of the archive ends in the middle of them.
    const QByteArray payload = QByteArray("0123456789abcdef").repeated(512);
    const QString good = m_work.filePath(QStringLiteral("good.zip"));
    QVERIFY(writeZip(good, {{"payload.txt", payload}}));
    const QByteArray goodBytes = readAll(good);
    QVERIFY(!goodBytes.isEmpty());

    QString archive = m_work.filePath(QStringLiteral("broken-") + kind + QStringLiteral(".zip"));
    QByteArray bytes;
    if (kind == QLatin1String("empty"))
        bytes = QByteArray();
    else if (kind == QLatin1String("garbage"))
        bytes = QByteArray("PK\x03\x04 this is no archive at all").repeated(10);
    else if (kind == QLatin1String("truncated"))
        bytes = goodBytes.left(goodBytes.size() / 2);
    else if (kind == QLatin1String("damaged")) {
        bytes = goodBytes;
        // The payload repeats itself, but indexOf gives the first match, the start of the data. It
        // is greater than 0 because the entry's header comes before it.
        const int at = bytes.indexOf(payload.left(32));
        QVERIFY(at > 0);
        // Byte 100 of the payload is '4' (100 % 16 = 4), and 0x34 ^ 0x5a gives 0x6e, an 'n'.
        // Headers and sizes stay valid, so the checksum alone gives the damage away.
        bytes[at + 100] = char(bytes[at + 100] ^ 0x5a); // CRC no longer matches
    }
    // "missing" passes both branches, so nothing is made at the archive's path.
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(archive));
    } else if (kind != QLatin1String("missing")) {
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("target"));
    QVERIFY(!m_zip->UnzipFile(archive, target, false));
    // A damaged entry leaves no half-written file behind.
    QVERIFY(!QFile::exists(target + "/payload.txt"));
}

// An entry smaller than a write buffer that does not fit in the room left:
// the extraction fails and the file it would replace stays whole.
void TestPackix::fullDiskFailsWithoutCutFile()
{
    KV_NEED_OWN_MOUNTS();
    const QString target = m_work.filePath(QStringLiteral("full-out"));
    QVERIFY(QDir().mkpath(target));
    QVERIFY(kvtest::mountTinyDisk(target));
    // Made only once the mount has succeeded. A failing QVERIFY returns from the function, and the
    // guard still unmounts, so that m_work can be removed at the end.
    auto unmount = qScopeGuard([&] { kvtest::unmountTinyDisk(target); });
    {
        QFile old(target + "/menu.json");
        QVERIFY(old.open(QIODevice::WriteOnly));
        QVERIFY(old.write("{\"menu\": []}") > 0);
    }
    QVERIFY(kvtest::fillTinyDisk(target, QStringLiteral("anderes")));
    // The archive lies beside the small disk and not on it, so it takes up none of its room.
    const QString archive = m_work.filePath(QStringLiteral("full.zip"));
    QVERIFY(writeZip(archive, {{"menu.json", QByteArray(10000, 'm')}}));
    QVERIFY(!m_zip->UnzipFile(archive, target, true));
    QCOMPARE(readAll(target + "/menu.json"), QByteArray("{\"menu\": []}"));
    // Also shows that no partly written file stays under another name.
    QCOMPARE(listTree(target), (QStringList{QStringLiteral("anderes"), QStringLiteral("menu.json")}));
}

KV_TEST_MAIN(TestPackix)
#include "tst_packix.moc"
