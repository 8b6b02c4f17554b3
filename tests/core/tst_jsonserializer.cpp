/*
 * Saves variant trees as JSON through JsonSerializer and checks the exact bytes, the values read
 * back and what remains on disk when a save fails. The tests work in a temporary folder that init
 * replaces before each of them, so no file carries over. Most write with the serializer and
 * inspect the result with the plain file helpers, which keeps the check independent of the
 * serializer's own reading. The failure tests first put an old file in place and then take away
 * the folder's write access or the disk's free space.
 */
#include "KvTest.h"
#include "TinyDisk.h"

#include "JsonSerializer.h"
#include "Serializable.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

// Returns a marker for a file that cannot be opened, so that a missing file is not mistaken for
// the empty one some tests expect.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// True only if the file opened and took all the bytes. The file closes on return, so the next step
// finds the content on disk.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A record that remembers what it was given.
class Probe : public Serializable
{
public:
    // What toVariant() hands to the serializer when this record is saved.
    QVariant tree;
    QVariant received;
    // Tells a call with an invalid value apart from no call at all, since both leave received
    // invalid in a fresh record.
    bool called = false;
    QVariant toVariant() const override { return tree; }
    void fromVariant(const QVariant& value) override
    {
        received = value;
        called = true;
    }
};

} // namespace

// QObject has to stay the first base class, as moc requires with multiple inheritance.
class TestJsonSerializer : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void init();
    void indentedWithSortedKeys();
    void overwritesLongerFile();
    void nonContainerWritesEmptyFile_data();
    void nonContainerWritesEmptyFile();
    void readingBrokenInput_data();
    void readingBrokenInput();
    void typesRoundTrip();
    void listRootRoundTrip();
    void serializableSaveAndLoad();
    void loadPassesInvalidForMissingFile();
    void byteArrayAppends();
    void failedWriteIsReported();
    void failedWriteKeepsOldFile();
    void fullDiskKeepsOldFile();

private:
    // Owns the folder of the current test. Resetting it deletes the previous folder with its
    // content.
    QScopedPointer<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row, so rows using the same file name
// do not see each other's files.
void TestJsonSerializer::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestJsonSerializer::indentedWithSortedKeys()
{
    QVariantMap inner;
    inner.insert(QStringLiteral("b"), 1);
    QVariantMap map;
    // Inserted in reverse of the expected order: "OrderTitel" comes first in the file because
    // capital letters sort before small ones.
    map.insert(QStringLiteral("orders"), QVariantList{inner});
    map.insert(QStringLiteral("OrderTitel"), QStringLiteral("Titel"));
    const QString path = m_dir->filePath(QStringLiteral("order.dat"));
    JsonSerializer serializer;
    // The name given as third argument does not appear in the expected text.
    QVERIFY(serializer.saveVariant(map, path, QStringLiteral("orderitem")));

    // The layout is fixed to the byte: four spaces per level, one space after the colon and a
    // newline at the end.
    const QByteArray expected =
            "{\n"
            "    \"OrderTitel\": \"Titel\",\n"
            "    \"orders\": [\n"
            "        {\n"
            "            \"b\": 1\n"
            "        }\n"
            "    ]\n"
            "}\n";
    QCOMPARE(readAll(path), expected);
}

void TestJsonSerializer::overwritesLongerFile()
{
    const QString path = m_dir->filePath(QStringLiteral("order.dat"));
    // The new text has 15 bytes, so without truncation or replacement 4985 old ones would remain
    // behind it.
    QVERIFY(writeAll(path, QByteArray(5000, 'x')));
    QVariantMap map;
    map.insert(QStringLiteral("a"), 1);
    QVERIFY(JsonSerializer().saveVariant(map, path, QString()));
    const QByteArray written = readAll(path);
    QVERIFY(!written.contains('x'));
    QCOMPARE(written, QByteArray("{\n    \"a\": 1\n}\n"));
}

// A JSON file here has an object or a list at its root. These values are neither, so they have no
// text form of their own.
void TestJsonSerializer::nonContainerWritesEmptyFile_data()
{
    QTest::addColumn<QVariant>("tree");
    QTest::newRow("string") << QVariant(QStringLiteral("nur Text"));
    QTest::newRow("int") << QVariant(42);
    QTest::newRow("invalid") << QVariant();
}

void TestJsonSerializer::nonContainerWritesEmptyFile()
{
    QFETCH(QVariant, tree);
    const QString path = m_dir->filePath(QStringLiteral("plain.dat"));
    QVERIFY(writeAll(path, "old content"));
    JsonSerializer serializer;
    // The return value is left unchecked, so the test does not settle whether this case counts as
    // a success. What it fixes is that the old content is gone.
    serializer.saveVariant(tree, path, QString());
    QVERIFY(QFile::exists(path));
    QCOMPARE(readAll(path), QByteArray());
    // Starts with a valid value to show that loading the empty file resets it and does not leave
    // it alone.
    QVariant back(QStringLiteral("stale"));
    serializer.loadVariant(back, path);
    QVERIFY(!back.isValid());

    // The byte array variant appends, so with nothing to write the existing prefix must stay as it
    // is.
    QByteArray bytes("prefix");
    serializer.saveVariantByteArray(tree, &bytes, QString());
    QCOMPARE(bytes, QByteArray("prefix"));
}

void TestJsonSerializer::readingBrokenInput_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing file") << false << QByteArray();
    QTest::newRow("empty file") << true << QByteArray();
    QTest::newRow("truncated") << true << QByteArray("{\n    \"a\": [1, 2");
    QTest::newRow("not json") << true << QByteArray("AID=123");
    // The length is given explicitly because the data begins with a zero byte, at which a plain C
    // string would end.
    QTest::newRow("binary") << true << QByteArray("\x00\xff\x10", 3);
}

void TestJsonSerializer::readingBrokenInput()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    const QString path = m_dir->filePath(QStringLiteral("in.dat"));
    if (exists)
        QVERIFY(writeAll(path, content));
    JsonSerializer serializer;
    // Starts as a filled map, so a load that merely returned early would leave the old entry and
    // fail.
    QVariant result(QVariantMap{{QStringLiteral("old"), 1}});
    serializer.loadVariant(result, path);
    QVERIFY(!result.isValid());
    QVERIFY(result.toMap().isEmpty());

    QVariant fromBytes(1);
    // The same content goes through the byte array route. For the missing file this is an empty
    // array.
    serializer.loadVariantByteArray(fromBytes, &content);
    QVERIFY(!fromBytes.isValid());
}

void TestJsonSerializer::typesRoundTrip()
{
    QVariantMap item;
    item.insert(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Glanz"));
    QVariantMap map;
    map.insert(QStringLiteral("int"), 5);
    map.insert(QStringLiteral("negative"), -17);
    map.insert(QStringLiteral("uint"), 7u);
    // Above 2147483647, the largest 32-bit int, so it survives only if numbers are not squeezed
    // through int.
    map.insert(QStringLiteral("bigUint"), 4000000000u);
    map.insert(QStringLiteral("true"), true);
    map.insert(QStringLiteral("false"), false);
    // Umlauts and the euro sign take several bytes in UTF-8, so a Latin-1 step on either side
    // would damage them.
    map.insert(QStringLiteral("text"), QStringLiteral("Größe äöü €"));
    map.insert(QStringLiteral("double"), 12.5);
    map.insert(QStringLiteral("list"), QVariantList{item, 3});
    // An invalid variant is stored as JSON null. Its key must survive, which the comparison of
    // keys below checks.
    map.insert(QStringLiteral("null"), QVariant());

    const QString path = m_dir->filePath(QStringLiteral("types.dat"));
    JsonSerializer serializer;
    QVERIFY(serializer.saveVariant(map, path, QString()));
    QVariant fromFile;
    serializer.loadVariant(fromFile, path);
    QByteArray bytes;
    serializer.saveVariantByteArray(map, &bytes, QString());
    // Both routes must produce identical bytes. The full disk test relies on this when it measures
    // a text before saving it.
    QCOMPARE(bytes, readAll(path));
    QVariant fromArray;
    serializer.loadVariantByteArray(fromArray, &bytes);

    for (const QVariant& tree : {fromFile, fromArray}) {
        QCOMPARE(tree.typeId(), int(QMetaType::QVariantMap));
        const QVariantMap back = tree.toMap();
        QCOMPARE(back.keys(), map.keys());
        // JSON has a single number type, so the int or uint type of the source is lost and values
        // are compared after conversion.
        QCOMPARE(back.value(QStringLiteral("int")).toInt(), 5);
        QCOMPARE(back.value(QStringLiteral("negative")).toInt(), -17);
        QCOMPARE(back.value(QStringLiteral("uint")).toUInt(), 7u);
        QCOMPARE(back.value(QStringLiteral("bigUint")).toUInt(), 4000000000u);
        QCOMPARE(back.value(QStringLiteral("true")).toBool(), true);
        QCOMPARE(back.value(QStringLiteral("false")).toBool(), false);
        QCOMPARE(back.value(QStringLiteral("text")).toString(), QStringLiteral("Größe äöü €"));
        QCOMPARE(back.value(QStringLiteral("double")).toDouble(), 12.5);
        QVERIFY(back.value(QStringLiteral("null")).isNull());
        const QVariantList list = back.value(QStringLiteral("list")).toList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toMap().value(QStringLiteral("BEZEICHNUNG")).toString(),
                 QStringLiteral("Glanz"));
        QCOMPARE(list.at(1).toInt(), 3);
    }
}

void TestJsonSerializer::listRootRoundTrip()
{
    const QVariantList list{1, QStringLiteral("zwei")};
    const QString path = m_dir->filePath(QStringLiteral("list.dat"));
    QVERIFY(JsonSerializer().saveVariant(list, path, QString()));
    // A list at the root must be written as an array itself and not be wrapped in an object.
    QVERIFY(readAll(path).startsWith('['));
    QVariant back;
    JsonSerializer().loadVariant(back, path);
    QCOMPARE(back.typeId(), int(QMetaType::QVariantList));
    QCOMPARE(back.toList().at(1).toString(), QStringLiteral("zwei"));
}

void TestJsonSerializer::serializableSaveAndLoad()
{
    Probe out;
    out.tree = QVariantMap{{QStringLiteral("Menge"), 3}};
    const QString path = m_dir->filePath(QStringLiteral("probe.dat"));
    // Held through the base class, so the calls and the delete go through the Serializer interface
    // as they do for code that knows only that type.
    Serializer* serializer = new JsonSerializer;
    QVERIFY(serializer->save(out, path, QStringLiteral("orderitem")));
    QCOMPARE(readAll(path), QByteArray("{\n    \"Menge\": 3\n}\n"));
    Probe in;
    // Loading passes the parsed tree to fromVariant(), where the probe records it.
    serializer->load(in, path);
    QVERIFY(in.called);
    QCOMPARE(in.received.toMap().value(QStringLiteral("Menge")).toInt(), 3);
    delete serializer;
}

void TestJsonSerializer::loadPassesInvalidForMissingFile()
{
    Probe in;
    // A valid starting value, so that the invalid one passed for the missing file can be told from
    // an untouched field.
    in.received = 1;
    JsonSerializer().load(in, m_dir->filePath(QStringLiteral("missing.dat")));
    QVERIFY(in.called);
    QVERIFY(!in.received.isValid());
}

void TestJsonSerializer::byteArrayAppends()
{
    QVariantMap map;
    map.insert(QStringLiteral("a"), 1);
    QByteArray bytes;
    JsonSerializer serializer;
    serializer.saveVariantByteArray(map, &bytes, QString());
    const QByteArray one = bytes;
    QCOMPARE(one, QByteArray("{\n    \"a\": 1\n}\n"));
    // A second save into the same array adds a second document after the first. Callers that reuse
    // a buffer must clear it first.
    serializer.saveVariantByteArray(map, &bytes, QString());
    QCOMPARE(bytes, one + one);
    QVariant back(5);
    serializer.loadVariantByteArray(back, &bytes);
    // Two documents in a row are not valid JSON, so nothing is loaded, not even the first one.
    QVERIFY(!back.isValid());
}

void TestJsonSerializer::failedWriteIsReported()
{
    // The target is a folder: nothing can be written, and the caller learns it.
    const QString folder = m_dir->filePath(QStringLiteral("Orders"));
    QVERIFY(QDir().mkpath(folder));
    QVariantMap map;
    map.insert(QStringLiteral("a"), 1);
    QVERIFY(!JsonSerializer().saveVariant(map, folder, QString()));
    // The failed save must not have removed the folder or put a file in its place.
    QVERIFY(QFileInfo(folder).isDir());

    // The folder of the target does not exist.
    QVERIFY(!JsonSerializer().saveVariant(map, m_dir->filePath(QStringLiteral("no/such/order.dat")),
                                          QString()));
}

void TestJsonSerializer::failedWriteKeepsOldFile()
{
    QVariantMap map;
    map.insert(QStringLiteral("a"), 1);
    // An existing order file stays intact when its folder refuses new files
    // (the atomic write needs a temporary file beside the target).
    const QString locked = m_dir->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(locked));
    const QString path = locked + QStringLiteral("/order.dat");
    QVERIFY(writeAll(path, "{\"old\": 1}"));
    {
        // The inner block limits the protection to the save, so it ends before the file is read
        // back.
        kvtest::WriteProtectedFolder protection(locked);
        // A mount namespace of its own is demanded only where the protection reports that it needs
        // one.
        if (protection.needsOwnMounts())
            KV_NEED_OWN_MOUNTS();
        // Without this check a folder that was still writable would let the save succeed and point
        // to the wrong cause.
        QVERIFY2(protection.isProtected(), qPrintable(protection.errorString()));
        QVERIFY(!JsonSerializer().saveVariant(map, path, QString()));
    }
    QCOMPARE(readAll(path), QByteArray("{\"old\": 1}"));
}

// An order file smaller than a write buffer on a disk with less room than
// it needs: the save fails and the old order file stays whole, never cut.
void TestJsonSerializer::fullDiskKeepsOldFile()
{
    KV_NEED_OWN_MOUNTS();
    const QString orders = m_dir->filePath(QStringLiteral("Orders"));
    QVERIFY(QDir().mkpath(orders));
    QVERIFY2(kvtest::mountTinyDisk(orders), qPrintable(QString::fromLocal8Bit(std::strerror(errno))));
    // The guard also runs when a failing check returns early. The disk is thus unmounted before
    // the next init or the destructor deletes the folder below it.
    auto unmount = qScopeGuard([&] { kvtest::unmountTinyDisk(orders); });
    const QString path = orders + QStringLiteral("/1734000000123.dat");
    QVERIFY(writeAll(path, "{\"old\": 1}"));
    // Filler that uses up most of the disk, so that the old order file fits but the new one does
    // not.
    QVERIFY(writeAll(orders + QStringLiteral("/anderes.dat"), QByteArray(8192, 'x')));

    QVariantList lines;
    // One entry takes about 100 bytes with its indentation, so 60 of them make roughly 6 KB.
    for (int i = 0; i < 60; ++i)
        lines.append(QVariantMap{{QStringLiteral("FilePath"), QStringLiteral("/home/kunde/Bilder/urlaub_%1.jpg").arg(i)},
                                 {QStringLiteral("Menge"), i + 1}});
    const QVariantMap map{{QStringLiteral("OrderTitel"), QStringLiteral("Urlaub")}, {QStringLiteral("orders"), lines}};
    QByteArray text;
    JsonSerializer().saveVariantByteArray(map, &text, QString());
    // More than the 4 KiB left, less than a write buffer takes.
    QVERIFY2(text.size() > 4096 && text.size() < 16384, qPrintable(QString::number(text.size())));

    // The text is small enough to sit in a buffer, so the lack of space may appear only when it is
    // flushed. The save must still report it.
    QVERIFY(!JsonSerializer().saveVariant(map, path, QString()));
    QCOMPARE(readAll(path), QByteArray("{\"old\": 1}"));
    // Hidden and system files are listed too, so a temporary file left by the failed save would be
    // noticed. Names are sorted, which puts the digits first.
    QCOMPARE(QDir(orders).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("1734000000123.dat"), QStringLiteral("anderes.dat")}));
}

KV_TEST_MAIN(TestJsonSerializer)
#include "tst_jsonserializer.moc"
