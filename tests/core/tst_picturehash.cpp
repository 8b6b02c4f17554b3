/*
 * Checks a picture hash, the test for its valid form, and the item payload that carries paths
 * together with such hashes. The hash is the MD5 of path, size, birth time and modification time,
 * so the tests control the file's attributes and never expect its contents to count. Payloads are
 * a QDataStream of a list of maps; they are encoded, decoded and also built by hand with damaged
 * parts. Decoding drops a bad entry but keeps its good neighbours, while a broken stream yields
 * nothing and counts as one rejection.
 */
#include "KvTest.h"

#include "PictureHash.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>

namespace {

// False means the file did not open or took fewer bytes than given. The file is closed on return,
// so its size and times can be read straight afterwards.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    // setFileTime() needs an open file. ReadWrite keeps the contents, whereas WriteOnly alone
    // would truncate the file and change its size.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// What a foreign producer (such as the thumbnail view) writes: a plain
// QDataStream of the list.
QByteArray plainStream(const QList<QVariant>& list)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << list;
    return bytes;
}

// Both values are QVariants so that rows can pass a wrong type, for example bytes as the path or
// text as the hash.
QVariantMap entry(const QVariant& path, const QVariant& hash)
{
    QVariantMap m;
    m.insert(QStringLiteral("FilePath"), path);
    m.insert(QStringLiteral("Hash"), hash);
    return m;
}

const QByteArray kHashA = "0123456789abcdef0123456789abcdef";
const QByteArray kHashB = "ffffffffffffffffffffffffffffffff";

} // namespace

class TestPictureHash : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void followsTheRule();
    void nonLatin1CharactersBecomeQuestionMarks();
    void deterministicAndValid();
    void changesWith_data();
    void changesWith();
    void validHash_data();
    void validHash();
    void payloadRoundTrip();
    void payloadMatchesPlainStream();
    void mimeData();
    void decodeRejects_data();
    void decodeRejects();

private:
    // Owns the directory of the current test; replacing or destroying it also removes the files
    // inside.
    QScopedPointer<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row, so files never carry over. The
// _data functions run outside that pairing and must not use m_dir.
void TestPictureHash::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void TestPictureHash::followsTheRule()
{
    const QString path = m_dir->filePath(QStringLiteral("IMG_0001.jpg"));
    QVERIFY(writeFile(path, "12345"));
    // The 89 milliseconds have to appear as ".089", padded to three digits.
    const QDateTime modified(QDate(2021, 3, 4), QTime(5, 6, 7, 89));
    QVERIFY(setModified(path, modified));
    // The birth time is set by the file system, so it is read back instead of being fixed by the
    // test, and only after the file has been written and its time changed.
    const QDateTime birth = QFileInfo(path).birthTime();
    // path, size, birth time, modification time; ISO with milliseconds
    const QString s = path + QStringLiteral("5") + birth.toString(Qt::ISODateWithMs)
                      + QStringLiteral("2021-03-04T05:06:07.089");
    // The text is hashed as Latin-1 bytes, and toHex() turns the 16 digest bytes into 32
    // lower-case digits.
    const QByteArray expected = QCryptographicHash::hash(s.toLatin1(), QCryptographicHash::Md5).toHex();
    QCOMPARE(pictureHash(path), expected);
}

void TestPictureHash::nonLatin1CharactersBecomeQuestionMarks()
{
    const QString path = m_dir->filePath(QStringLiteral("Ωmega-ä.jpg"));
    QVERIFY(writeFile(path, "ab"));
    const QDateTime modified(QDate(2022, 1, 1), QTime(0, 0));
    QVERIFY(setModified(path, modified));
    const QString birth = QFileInfo(path).birthTime().toString(Qt::ISODateWithMs);
    // Written as bytes to show the conversion: the omega has no Latin-1 code and becomes "?",
    // while the a-umlaut becomes the single byte E4. The "2" is the size of "ab". Hashing UTF-8
    // would give another result.
    const QByteArray latin = m_dir->path().toLatin1() + "/?mega-\xe4.jpg" + "2" + birth.toLatin1()
                             + "2022-01-01T00:00:00.000";
    QCOMPARE(pictureHash(path), QCryptographicHash::hash(latin, QCryptographicHash::Md5).toHex());
}

void TestPictureHash::deterministicAndValid()
{
    const QString path = m_dir->filePath(QStringLiteral("a.png"));
    QVERIFY(writeFile(path, "png"));
    const QByteArray first = pictureHash(path);
    QCOMPARE(pictureHash(path), first);
    QVERIFY(isValidPictureHash(first));
    // The check exists for bytes and for text, and both forms must agree.
    QVERIFY(isValidPictureHash(QString::fromLatin1(first)));
}

void TestPictureHash::changesWith_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("size") << "size";
    QTest::newRow("modification time") << "time";
    QTest::newRow("name, same contents") << "name";
}

void TestPictureHash::changesWith()
{
    QFETCH(QString, change);
    const QString path = m_dir->filePath(QStringLiteral("b.jpg"));
    QVERIFY(writeFile(path, "abcdef"));
    const QDateTime when(QDate(2020, 6, 1), QTime(12, 0));
    QVERIFY(setModified(path, when));
    const QByteArray before = pictureHash(path);
    QString other = path;
    if (change == QLatin1String("size")) {
        QVERIFY(writeFile(path, "abcdefg"));
        // Writing again moves the modification time, so it is put back; what differs is the size,
        // 7 bytes where there were 6.
        QVERIFY(setModified(path, when));
    } else if (change == QLatin1String("time")) {
        // One millisecond is enough, because the time enters the hash with milliseconds.
        QVERIFY(setModified(path, when.addMSecs(1)));
    } else {
        other = m_dir->filePath(QStringLiteral("c.jpg"));
        QVERIFY(QFile::copy(path, other));
        // The copy has the same bytes and gets the same modification time, so neither can account
        // for the new hash.
        QVERIFY(setModified(other, when));
    }
    QVERIFY(pictureHash(other) != before);
    QVERIFY(isValidPictureHash(pictureHash(other)));
}

void TestPictureHash::validHash_data()
{
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("valid");
    // Valid means exactly 32 characters out of 0-9 and a-f. Most of the failing rows keep to 32
    // characters, so that the length alone cannot reject them.
    QTest::newRow("lower hex") << QString::fromLatin1(kHashA) << true;
    QTest::newRow("all f") << QString::fromLatin1(kHashB) << true;
    QTest::newRow("upper case") << QStringLiteral("0123456789ABCDEF0123456789ABCDEF") << false;
    QTest::newRow("one upper") << QStringLiteral("0123456789abcdeF0123456789abcdef") << false;
    QTest::newRow("31 digits") << QString::fromLatin1(kHashA.left(31)) << false;
    QTest::newRow("33 digits") << QString::fromLatin1(kHashA + "0") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("parent path") << QStringLiteral("../x") << false;
    // Eight times "../" makes 24 characters, "etc/pwd" adds 7 and "x" one more: 32 in all, so only
    // the character check can refuse it.
    QTest::newRow("path of 32") << QStringLiteral("../../../../../../../../etc/pwd") + "x" << false;
    QTest::newRow("non-hex g") << QStringLiteral("0123456789abcdeg0123456789abcdef") << false;
    QTest::newRow("blank") << QStringLiteral("0123456789abcdef 123456789abcdef") << false;
    QTest::newRow("trailing newline") << QString::fromLatin1(kHashA.left(31) + "\n") << false;
    // Unicode counts this character as a digit, so a check with QChar::isDigit() would let it
    // through; only ASCII digits are allowed.
    QTest::newRow("full-width digit") << QStringLiteral("０123456789abcdef0123456789abcdef") << false;
    QTest::newRow("umlaut") << QStringLiteral("ä123456789abcdef0123456789abcdef") << false;
}

void TestPictureHash::validHash()
{
    QFETCH(QString, hash);
    QFETCH(bool, valid);
    QCOMPARE(isValidPictureHash(hash), valid);
    // In UTF-8 the umlaut row grows to 33 bytes and the full-width row to 34, yet the answer has
    // to stay the same.
    QCOMPARE(isValidPictureHash(hash.toUtf8()), valid);
}

void TestPictureHash::payloadRoundTrip()
{
    const QList<QVariant> entries{makeItemDataEntry(QStringLiteral("/bilder/eins.jpg"), kHashA),
                                  makeItemDataEntry(QStringLiteral("/bilder/zwei äö.png"), kHashB)};
    // Starts at -1, so a 0 afterwards proves that the decoder wrote the count.
    int rejected = -1;
    const QList<QVariant> back = decodeItemData(encodeItemData(entries), &rejected);
    QCOMPARE(rejected, 0);
    QCOMPARE(back, entries);
    // List equality does not spell out the types, so they are checked separately: the hash as
    // bytes, the path as text.
    QCOMPARE(back.at(1).toMap().value(QStringLiteral("Hash")).typeId(), int(QMetaType::QByteArray));
    QCOMPARE(back.at(1).toMap().value(QStringLiteral("FilePath")).typeId(), int(QMetaType::QString));

    // the entry for a real file carries that file's hash
    const QString path = m_dir->filePath(QStringLiteral("d.jpg"));
    QVERIFY(writeFile(path, "x"));
    const QVariantMap fileEntry = makeItemDataEntry(path);
    QCOMPARE(fileEntry.keys(), (QStringList{QStringLiteral("FilePath"), QStringLiteral("Hash")}));
    QCOMPARE(fileEntry.value(QStringLiteral("Hash")).toByteArray(), pictureHash(path));
}

void TestPictureHash::payloadMatchesPlainStream()
{
    const QList<QVariant> entries{entry(QStringLiteral("/a.jpg"), kHashA)};
    // Compares byte for byte, so the encoder may add no header or version of its own, and a list
    // streamed by other code can be decoded.
    QCOMPARE(encodeItemData(entries), plainStream(entries));
    QCOMPARE(decodeItemData(plainStream(entries)), entries);
}

void TestPictureHash::mimeData()
{
    const QList<QVariant> entries{entry(QStringLiteral("/a.jpg"), kHashA)};
    // The caller owns the returned object, hence the scoped pointer.
    QScopedPointer<QMimeData> mime(createItemMimeData(entries));
    QCOMPARE(QString::fromLatin1(kItemDataMimeType), QStringLiteral("application/x-kvitemdata"));
    QVERIFY(mime->hasFormat(QStringLiteral("application/x-kvitemdata")));
    QCOMPARE(decodeItemData(mime.data()), entries);

    QMimeData other;
    other.setText(QStringLiteral("/a.jpg"));
    int rejected = -1;
    // Data without this format is not an error: nothing is returned and nothing counted, unlike an
    // empty payload, which counts as one rejection.
    QVERIFY(decodeItemData(&other, &rejected).isEmpty());
    QCOMPARE(rejected, 0);
    // The cast selects the QMimeData overload; a null pointer must give an empty list.
    QVERIFY(decodeItemData(static_cast<const QMimeData*>(nullptr)).isEmpty());
}

void TestPictureHash::decodeRejects_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("acceptedPaths");
    QTest::addColumn<int>("rejected");

    const QVariantMap good = entry(QStringLiteral("/gut.jpg"), kHashA);
    // An empty list still has its element count of 0 in the stream and is therefore valid. The
    // next row has no bytes at all, so even the count is missing.
    QTest::newRow("empty list") << plainStream({}) << QStringList() << 0;
    QTest::newRow("no bytes") << QByteArray() << QStringList() << 1;
    QTest::newRow("upper-case hash dropped")
            << plainStream({good, entry(QStringLiteral("/gross.jpg"), kHashA.toUpper())})
            << QStringList{QStringLiteral("/gut.jpg")} << 1;
    QTest::newRow("path as hash dropped")
            << plainStream({entry(QStringLiteral("/x.jpg"), QByteArray("../../etc/passwd")), good})
            << QStringList{QStringLiteral("/gut.jpg")} << 1;
    QTest::newRow("31 digits dropped")
            << plainStream({entry(QStringLiteral("/x.jpg"), kHashA.left(31))}) << QStringList() << 1;
    QTest::newRow("empty path dropped")
            << plainStream({entry(QString(), kHashA)}) << QStringList() << 1;
    // The path must really be text, although the hash may come as bytes or as text.
    QTest::newRow("path not text dropped")
            << plainStream({entry(QByteArray("/x.jpg"), kHashA)}) << QStringList() << 1;
    QVariantMap noHash;
    noHash.insert(QStringLiteral("FilePath"), QStringLiteral("/x.jpg"));
    QTest::newRow("hash missing dropped") << plainStream({noHash}) << QStringList() << 1;
    QTest::newRow("hash as text accepted")
            << plainStream({entry(QStringLiteral("/t.jpg"), QString::fromLatin1(kHashB))})
            << QStringList{QStringLiteral("/t.jpg")} << 0;
    // An additional text value does no harm, but it is not passed on: decodeRejects() demands
    // exactly two keys in each result.
    QVariantMap extra = good;
    extra.insert(QStringLiteral("Zusatz"), QStringLiteral("egal"));
    QTest::newRow("extra key accepted") << plainStream({extra})
            << QStringList{QStringLiteral("/gut.jpg")} << 0;

    QByteArray truncated = plainStream({good, good});
    // The cut only reaches the second entry, yet the first is not returned either. A stream that
    // ends early is refused as a whole and counted once.
    truncated.chop(7);
    QTest::newRow("truncated") << truncated << QStringList() << 1;

    QByteArray hugeCount;
    {
        QDataStream out(&hugeCount, QIODevice::WriteOnly);
        out << quint32(0xffffffffu);
    }
    // Drops the true count of 1 and leaves its element behind a count of 4294967295. The decoder
    // must not reserve memory or loop on the strength of that number.
    hugeCount += plainStream({good}).mid(4);
    QTest::newRow("forged element count") << hugeCount << QStringList() << 1;

    QByteArray hugeMap = plainStream({good});
    // element count (4), type id (4), null flag (1), then the map's count
    QDataStream patch(&hugeMap, QIODevice::ReadWrite);
    // 4 + 4 + 1 = 9 is the offset of the map's own count, which is overwritten in place. The map
    // then claims 2147483647 pairs although two follow.
    patch.device()->seek(9);
    patch << quint32(0x7fffffffu);
    QTest::newRow("forged map size") << hugeMap << QStringList() << 1;

    QTest::newRow("element not a map") << plainStream({QVariant(QStringLiteral("/a.jpg"))})
            << QStringList() << 1;
    QVariantMap nested = good;
    // Unlike the extra text above, a list as a value leads to rejection even under a key that is
    // not used.
    nested.insert(QStringLiteral("Liste"), QVariantList{1, 2});
    QTest::newRow("other value type") << plainStream({nested}) << QStringList() << 1;
    // Read as a big-endian count, the first four letters "file" give 1718185061, far more elements
    // than the few bytes left could hold.
    QTest::newRow("text instead of payload") << QByteArray("file:///home/a.jpg\r\n")
            << QStringList() << 1;
}

void TestPictureHash::decodeRejects()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, acceptedPaths);
    QFETCH(int, rejected);
    int dropped = -1;
    const QList<QVariant> entries = decodeItemData(payload, &dropped);
    QStringList paths;
    // Whatever the row, an accepted entry has exactly two keys and a valid hash stored as bytes,
    // even where the hash arrived as text.
    for (const QVariant& e : entries) {
        const QVariantMap m = e.toMap();
        QCOMPARE(m.size(), 2);
        QVERIFY(isValidPictureHash(m.value(QStringLiteral("Hash")).toByteArray()));
        QCOMPARE(m.value(QStringLiteral("Hash")).typeId(), int(QMetaType::QByteArray));
        paths << m.value(QStringLiteral("FilePath")).toString();
    }
    // The paths must also come in the order of the payload.
    QCOMPARE(paths, acceptedPaths);
    QCOMPARE(dropped, rejected);
}

KV_TEST_MAIN(TestPictureHash)
#include "tst_picturehash.moc"
