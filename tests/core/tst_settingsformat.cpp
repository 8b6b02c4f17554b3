// The program's settings format: the text of Qt's INI format, read and
// written byte for byte as Qt does (checked against Qt's own reader and
// writer in both directions), but a write that fails anywhere (the write,
// the flush of the buffer, the sync to disk) is reported to QSettings, which
// then keeps the old file and the change in memory. Shown on a real full
// disk (the process mounts a tiny one of its own over the settings' folder)
// beside Qt's own INI format, which empties the file there and reports
// success.

#include "KvTest.h"

#include "ProcessObjects.h"
#include "SettingsFormat.h"
#include "TimerEvents.h"
#include "TinyDisk.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QPoint>
#include <QRandomGenerator>
#include <QRect>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>
#include <QTime>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace settingsformattest {

QString shown(const QVariant& value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// Empty when a and b are the same value of the same type (as the program
// reads it); else what differs.
QString difference(const QVariant& a, const QVariant& b)
{
    if (a.isValid() != b.isValid() || a.metaType() != b.metaType() || !(a == b))
        return shown(a) + QStringLiteral(" is not ") + shown(b);
    return QString();
}

QString difference(const QVariantMap& a, const QVariantMap& b)
{
    if (a.keys() != b.keys())
        return QStringLiteral("keys ") + a.keys().join(QLatin1Char('|')) + QStringLiteral(" are not ")
            + b.keys().join(QLatin1Char('|'));
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const QString fault = difference(it.value(), b.value(it.key()));
        if (!fault.isEmpty())
            return it.key() + QStringLiteral(": ") + fault;
    }
    return QString();
}

QVariantMap mapOf(const QSettings::SettingsMap& map)
{
    QVariantMap result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

// The text of a settings file the program wrote, without the line at its
// top that numbers the write (which Qt's reader skips as a comment); the
// whole file, marked, when that line is missing.
QByteArray belowGeneration(const QByteArray& bytes)
{
    if (!kvsettings::generationOf(bytes))
        return "(no generation line) " + bytes;
    return bytes.mid(bytes.indexOf('\n') + 1);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// Every file a QSettings here opens gets a name of its own: QSettings keeps
// what it read of a file by the file's name for the whole process.
class Files
{
public:
    QString next(const QString& what)
    {
        return folder.filePath(QStringLiteral("%1-%2.conf").arg(what).arg(++count));
    }

    // What Qt's INI reader reads from bytes: every key with its value.
    QVariantMap readByQt(const QByteArray& bytes, QSettings::Status* status = nullptr)
    {
        const QString path = next(QStringLiteral("qt-read"));
        if (!writeBytes(path, bytes))
            return {{QStringLiteral("?"), QStringLiteral("cannot write ") + path}};
        return readThrough(path, QSettings::IniFormat, status);
    }

    // Every key of the file at path with its value, as a QSettings of that
    // format reads them.
    static QVariantMap readThrough(const QString& path, QSettings::Format format, QSettings::Status* status = nullptr)
    {
        const QSettings settings(path, format);
        QVariantMap values;
        const QStringList keys = settings.allKeys();
        for (const QString& key : keys)
            values.insert(key, settings.value(key));
        if (status)
            *status = settings.status();
        return values;
    }

    // The bytes Qt's INI writer writes for values.
    QByteArray writtenByQt(const QVariantMap& values)
    {
        const QString path = next(QStringLiteral("qt-write"));
        {
            QSettings settings(path, QSettings::IniFormat);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                settings.setValue(it.key(), it.value());
            settings.sync();
            if (settings.status() != QSettings::NoError)
                return "(Qt could not write)";
        }
        return kvtest::fileBytes(path);
    }

private:
    QTemporaryDir folder;
    int count = 0;
};

QSettings::SettingsMap settingsMap(const QVariantMap& values)
{
    QSettings::SettingsMap map;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QByteArray allBytes()
{
    QByteArray bytes(256, '\0');
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

// What the customer keeps in the settings.
const QVariantMap& customer()
{
    static const QVariantMap values{
        {QStringLiteral("Userdata/user"), QStringLiteral("kunde@example.org")},
        {QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Muster")},
        {QStringLiteral("Rechnungsadresse/Ort"), QStringLiteral("Köln, Altstadt = Nord; \"am Rhein\"")},
        {QStringLiteral("Versand/Typ"), QStringLiteral("2")},
        {QStringLiteral("MainWindow/size"), QSize(900, 700)},
        {QStringLiteral("MainWindow/splitter"), QStringList{QStringLiteral("200"), QStringLiteral("600")}},
    };
    return values;
}

void store(QSettings& settings, const QVariantMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

// The customer stored in the program's settings; what the written file told
// the report (the rows before may have left it waiting for room) is taken
// in before the caller listens. The settings file's absolute path.
QString storeCustomerReported(kvsettings::WriteReport* report)
{
    {
        QSettings settings;
        store(settings, customer());
    }
    QCoreApplication::sendPostedEvents(report, QEvent::MetaCall);
    return QFileInfo(QSettings().fileName()).absoluteFilePath();
}

// What the report tells of one settings file: rows before may have left
// other files with it (a device, a file of their own) that it still tries
// and tells of while this row runs.
class FileReport : public QObject
{
public:
    FileReport(kvsettings::WriteReport* report, const QString& path)
    {
        connect(report, &kvsettings::WriteReport::failed, this,
                [this, path](const QString& file, const QStringList& groups, const QString& reason) {
                    if (file == path) {
                        failedGroups.append(groups);
                        reasons.append(reason);
                    }
                });
        connect(report, &kvsettings::WriteReport::saved, this, [this, path](const QString& file) {
            if (file == path)
                ++saved;
        });
    }
    qsizetype failed() const { return failedGroups.size(); }

    QList<QStringList> failedGroups;
    QStringList reasons;
    int saved = 0;
};

// Counts the tries of the settings writer that failed in this process while
// it lives (each logs a warning).
class FailedWrites
{
public:
    FailedWrites()
    {
        current = this;
        previous = qInstallMessageHandler(&FailedWrites::handle);
    }
    ~FailedWrites()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    int count() const { return tries.loadAcquire(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        FailedWrites* self = current;
        if (!self)
            return;
        if (type == QtWarningMsg && text.startsWith(QLatin1String("Einstellungen nicht")))
            self->tries.ref();
        if (self->previous)
            self->previous(type, context, text);
    }

    static inline FailedWrites* current = nullptr;
    QtMessageHandler previous = nullptr;
    QAtomicInt tries;
};

// The report tries failed writes again after ms while the row runs.
auto retryEvery(kvsettings::WriteReport* report, int ms)
{
    const int before = report->retryInterval();
    report->setRetryInterval(ms);
    return qScopeGuard([report, before] { report->setRetryInterval(before); });
}

// A file that only writes the first half of what it is given, and says so.
class HalfWritingFile : public QFile
{
public:
    using QFile::QFile;

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        return QFile::writeData(data, qMax<qint64>(1, length / 2));
    }
};

} // namespace settingsformattest

// Named, as the test object holds its types (GCC warns of a member whose
// type lies in an anonymous namespace of an included file).
using namespace settingsformattest;

class TestSettingsFormat : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sameFileAsQtsFormat();
    void fileQtWroteStaysValid_data();
    void fileQtWroteStaysValid();
    void valuesAsQtHasThem_data();
    void valuesAsQtHasThem();
    void wholeFileAsQtWritesIt();
    void randomTextReadAsQtReadsIt();
    void randomValuesWrittenAsQtWritesThem();
    void brokenText_data();
    void brokenText();
    void brokenFileKeepsItsKeys();
    void failedWriteReported_data();
    void failedWriteReported();

    void fullDisk_qtIniLosesTheFile();
    void fullDisk_oldFileAndChangeKept();
    void fullDisk_cutWriteOfALargeFile();
    void fullDisk_reportedOnceThenSavedByRetry();
    void stoppedBeforeTheWriter_reportedThenSavedByRetry_data();
    void stoppedBeforeTheWriter_reportedThenSavedByRetry();
    void openFileDuringAFailure_loginWrittenPrivate_data();
    void openFileDuringAFailure_loginWrittenPrivate();
    void fullDiskAcrossRetries_neverSaidSaved();
    void writersFailureAndLaterSuccess_toldAtOnce();
    void fileReplacedUnderTheProgram_notSavedTillWritten();
    void anotherWriterThenIdle_noTimer();
    void writersCause_toldOverTheLook_data();
    void writersCause_toldOverTheLook();
    void numberLine_data();
    void numberLine();
    void writeOverAFileOlderThanItsRecord_numberedAboveBoth();
    void changeOfLogin_recordRewritten();

private:
    Files files;
};

void TestSettingsFormat::initTestCase()
{
    kvsettings::useCheckedFormat();
}

void TestSettingsFormat::init()
{
    QSettings settings;
    settings.clear();
    settings.sync();
    const QDir folder = QFileInfo(settings.fileName()).absolutePath();
    QVERIFY(QDir().mkpath(folder.path()));
    // Left by a row with Qt's own format: it would take a page of the next
    // tiny disk.
    QFile::remove(folder.filePath(QStringLiteral("qt-ini.conf")));
}

// The format takes the file Qt's INI format had (existing settings stay
// valid), and is registered once: every copy of the library finds it among
// the process's objects.
void TestSettingsFormat::sameFileAsQtsFormat()
{
    const QSettings::Format format = kvsettings::checkedFormat();
    QVERIFY(format >= QSettings::CustomFormat1);
    QCOMPARE(kvsettings::checkedFormat(), format);
    QVERIFY(ProcessObjects::get());
    QCOMPARE(ProcessObjects::get()->settingsFormat, int(format));
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    QCOMPARE(QSettings::defaultFormat(), QSettings::NativeFormat);
#else
    QCOMPARE(QSettings::defaultFormat(), format);
    const QSettings settings;
    QCOMPARE(settings.format(), format);
    // Qt's native format here is its INI format in "KalvoraV5.conf".
    const QSettings native(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
    QCOMPARE(settings.fileName(), native.fileName());
    QVERIFY2(settings.fileName().endsWith(QStringLiteral("/Brisoma/KalvoraV5.conf")), qPrintable(settings.fileName()));
#endif
}

// An existing settings file is read whole and, with a key added, written
// back byte for byte as Qt's INI format writes it back (Qt 6.4 too puts
// the sections and their keys in name order, whatever order it read).
void TestSettingsFormat::fileQtWroteStaysValid_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("written by Qt") << files.writtenByQt(customer());
    QTest::newRow("sections and keys out of order")
        << QByteArray("[Zeta]\nz=1\nb=\"a,b\"\n\n[General]\noben=true\n\n[Alpha]\ny=@Size(1 2)\n");
}

void TestSettingsFormat::fileQtWroteStaysValid()
{
    QFETCH(QByteArray, start);
    const QString key = QStringLiteral("Auftrag/AID");
    const QString order = QStringLiteral("1700000000123");

    const QString byQt = files.next(QStringLiteral("rewritten-by-qt"));
    QVERIFY(writeBytes(byQt, start));
    {
        QSettings qt(byQt, QSettings::IniFormat);
        qt.setValue(key, order);
    }
    const QVariantMap expected = files.readByQt(kvtest::fileBytes(byQt));
    QCOMPARE(expected.value(key).toString(), order);
    QVERIFY(expected.size() > 2);

    const QString path = QSettings().fileName();
    QVERIFY(writeBytes(path, start));
    {
        QSettings settings;
        QCOMPARE(settings.allKeys().size(), expected.size() - 1);
        settings.setValue(key, order);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    QCOMPARE(belowGeneration(kvtest::fileBytes(path)), kvtest::fileBytes(byQt));
    const QString fault = difference(files.readByQt(kvtest::fileBytes(path)), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// One key with its value. "read" is what Qt's INI reader gives for what
// Qt's INI writer wrote (checked here too): numbers and truth values come
// back as text, a list of one as its one text, an empty list as no value.
void TestSettingsFormat::valuesAsQtHasThem_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("readKey");
    QTest::addColumn<QVariant>("read");

    const auto row = [](const char* name, const QString& key, const QVariant& value, const QVariant& read,
                        const QString& readKey = QString()) {
        QTest::newRow(name) << key << value << (readKey.isEmpty() ? key : readKey) << read;
    };
    const QString v = QStringLiteral("Wert");
    const QString key = QStringLiteral("Gruppe/Wert");

    // Keys.
    row("key plain", QStringLiteral("Gruppe/plain"), v, v);
    row("key with spaces", QStringLiteral("Meine Gruppe/mit Leerzeichen "), v, v);
    row("key with umlauts", QStringLiteral("Grüße/Größe"), v, v);
    row("key with %", QStringLiteral("Rabatt/100%"), v, v);
    row("key with = and ;", QStringLiteral("Gruppe/a=b;c"), v, v);
    row("key with backslash", QStringLiteral("Gruppe/C:\\Pfad"), v, v);
    row("key above 0xFF", QStringLiteral("Währung/€uro"), v, v);
    row("key with emoji", QStringLiteral("Gruppe/😀"), v, v);
    row("key nested", QStringLiteral("Gruppe/Unter/Tiefer/Schlüssel"), v, v);
    row("key top level", QStringLiteral("oben"), v, v);
    row("key in group General", QStringLiteral("General/x"), v, v);
    // "[%General]" reads back as "General".
    row("key in group general", QStringLiteral("general/x"), v, v, QStringLiteral("General/x"));
    row("key with dots, dashes", QStringLiteral("a.b-c_d/e.f-g_h"), v, v);

    // Texts.
    row("empty", key, QString(), QString());
    row("spaces at both ends", key, QStringLiteral("  beidseitig  "), QStringLiteral("  beidseitig  "));
    row("only a space", key, QStringLiteral(" "), QStringLiteral(" "));
    row("tab at the end", key, QStringLiteral("Tab\t"), QStringLiteral("Tab\t"));
    row("semicolon", key, QStringLiteral("a;b"), QStringLiteral("a;b"));
    row("comma", key, QStringLiteral("a,b"), QStringLiteral("a,b"));
    row("equals", key, QStringLiteral("a=b"), QStringLiteral("a=b"));
    row("quotes", key, QStringLiteral("sagt \"hallo\""), QStringLiteral("sagt \"hallo\""));
    row("backslashes", key, QStringLiteral("C:\\Pfad\\datei\\"), QStringLiteral("C:\\Pfad\\datei\\"));
    row("line ends and tabs", key, QStringLiteral("Zeile1\nZeile2\r\nZeile3\tTab\a\b\f\v"),
        QStringLiteral("Zeile1\nZeile2\r\nZeile3\tTab\a\b\f\v"));
    row("control characters", key, QStringLiteral("\x01\x1f\x7f."), QStringLiteral("\x01\x1f\x7f."));
    row("NUL", key, QString::fromUtf16(u"a\0b", 3), QString::fromUtf16(u"a\0b", 3));
    row("digits after \\0", key, QString::fromUtf16(u"\0" u"123", 4), QString::fromUtf16(u"\0" u"123", 4));
    row("123abc after an escape", key, QStringLiteral("\x02" "123abcxyz"), QStringLiteral("\x02" "123abcxyz"));
    row("leading @", key, QStringLiteral("@home"), QStringLiteral("@home"));
    row("leading @@", key, QStringLiteral("@@x"), QStringLiteral("@@x"));
    row("text like @ByteArray", key, QStringLiteral("@ByteArray(x)"), QStringLiteral("@ByteArray(x)"));
    row("text like @Invalid", key, QStringLiteral("@Invalid()"), QStringLiteral("@Invalid()"));
    row("umlauts and emoji", key, QStringLiteral("Köln – Straße 😀"), QStringLiteral("Köln – Straße 😀"));
    row("all of it quoted", key, QStringLiteral(" \"a\";b,c=d\\ "), QStringLiteral(" \"a\";b,c=d\\ "));

    // Numbers and truth values come back as text.
    row("int", key, 42, QStringLiteral("42"));
    row("negative int", key, -7, QStringLiteral("-7"));
    row("uint", key, 4000000000u, QStringLiteral("4000000000"));
    row("long long", key, qlonglong(-1234567890123456789LL), QStringLiteral("-1234567890123456789"));
    row("unsigned long long", key, qulonglong(18446744073709551615ULL), QStringLiteral("18446744073709551615"));
    row("true", key, true, QStringLiteral("true"));
    row("false", key, false, QStringLiteral("false"));
    row("double", key, 0.1, QStringLiteral("0.1"));
    row("large double", key, 1e300, QStringLiteral("1e+300"));
    row("float", key, 2.5f, QStringLiteral("2.5"));

    // Bytes.
    row("all 256 bytes", key, allBytes(), allBytes());
    row("empty bytes", key, QByteArray(), QByteArray());
    row("bytes after an escape", key, QByteArray("\x01" "beef\xff" "cafe"), QByteArray("\x01" "beef\xff" "cafe"));

    // Lists.
    row("empty text list", key, QStringList(), QVariant());
    row("text list of one", key, QStringList{QStringLiteral("eins")}, QStringLiteral("eins"));
    row("text list", key, QStringList{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")},
        QStringList{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")});
    row("text list with commas and quotes", key,
        QStringList{QStringLiteral("a,b"), QStringLiteral("sagt \"x\""), QStringLiteral(" rand "), QString()},
        QStringList{QStringLiteral("a,b"), QStringLiteral("sagt \"x\""), QStringLiteral(" rand "), QString()});
    row("text list with @", key, QStringList{QStringLiteral("@x"), QStringLiteral("@@y"), QStringLiteral("z")},
        QStringList{QStringLiteral("@x"), QStringLiteral("@@y"), QStringLiteral("z")});
    row("value list of texts and numbers", key, QVariantList{1, QStringLiteral("zwei"), 3.5},
        QStringList{QStringLiteral("1"), QStringLiteral("zwei"), QStringLiteral("3.5")});
    row("value list mixed", key, QVariantList{QSize(1, 2), QStringLiteral("x"), 7, QByteArray("\0b", 2), QVariant()},
        QVariantList{QSize(1, 2), QStringLiteral("x"), QStringLiteral("7"), QByteArray("\0b", 2), QVariant()});
    row("value list of one", key, QVariantList{QSize(3, 4)}, QVariantList{QSize(3, 4)});
    row("empty value list", key, QVariantList(), QVariant());
    row("value map", key, QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("ä")}},
        QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("ä")}});

    // Geometry, times and other types.
    row("rect", key, QRect(1, -2, 30, 40), QRect(1, -2, 30, 40));
    row("size", key, QSize(-1, -1), QSize(-1, -1));
    row("point", key, QPoint(5, -6), QPoint(5, -6));
    const QDateTime utc(QDate(2024, 2, 29), QTime(13, 14, 15, 678), Qt::UTC);
    row("date and time UTC", key, utc, utc);
    const QDateTime local(QDate(2023, 10, 29), QTime(2, 30), Qt::LocalTime);
    row("date and time local", key, local, local);
    const QDateTime offset(QDate(2020, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 5400);
    row("date and time with offset", key, offset, offset);
    row("date", key, QDate(2024, 2, 29), QDate(2024, 2, 29));
    row("time", key, QTime(23, 59, 58, 1), QTime(23, 59, 58, 1));
    const QUuid uuid = QUuid::fromString(QStringLiteral("{12345678-9abc-def0-1234-56789abcdef0}"));
    row("uuid", key, uuid, uuid);
    const QUrl url(QStringLiteral("https://example.org/Größe?x=1;y=2#teil"));
    row("url", key, url, url);
    row("key sequence", key, QVariant::fromValue(QKeySequence(QStringLiteral("Ctrl+S"))), QStringLiteral("Ctrl+S"));
    row("char", key, QChar(u'ß'), QChar(u'ß'));
    row("invalid", key, QVariant(), QVariant());
}

void TestSettingsFormat::valuesAsQtHasThem()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, readKey);
    QFETCH(QVariant, read);
    const QVariantMap written{{key, value}};
    const QVariantMap expected{{readKey, read}};

    // Qt writes, Qt reads: what the program has read so far.
    const QByteArray byQt = files.writtenByQt(written);
    QString fault = difference(files.readByQt(byQt), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("Qt itself: ") + fault));

    // Qt writes, this format reads.
    bool wellFormed = false;
    fault = difference(mapOf(kvsettings::fromIni(byQt, &wellFormed)), expected);
    QVERIFY2(fault.isEmpty(),
             qPrintable(fault + QStringLiteral("\nfrom: ") + QString::fromLatin1(byQt.toPercentEncoding(" =[]\n"))));
    QVERIFY(wellFormed);

    // This format writes what Qt writes, and Qt reads it.
    const QByteArray ours = kvsettings::toIni(settingsMap(written));
    QCOMPARE(ours, byQt);
    fault = difference(files.readByQt(ours), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // And so through QSettings with the format registered.
    const QString path = files.next(QStringLiteral("checked"));
    {
        QSettings settings(path, kvsettings::checkedFormat());
        settings.setValue(key, value);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    QCOMPARE(belowGeneration(kvtest::fileBytes(path)), byQt);
    const QString again = files.next(QStringLiteral("checked-read"));
    QVERIFY(QFile::copy(path, again));
    fault = difference(Files::readThrough(again, kvsettings::checkedFormat()), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// Many keys in many sections (the top level, a group named General, nested
// groups): the same bytes as Qt's, sections in the same order.
void TestSettingsFormat::wholeFileAsQtWritesIt()
{
    QVariantMap values = customer();
    values.insert(QStringLiteral("oben"), QStringLiteral("1"));
    values.insert(QStringLiteral("Zweites"), QStringLiteral("2"));
    values.insert(QStringLiteral("General/Gruppe"), QStringLiteral("3"));
    values.insert(QStringLiteral("a/b/c"), QStringLiteral("4"));
    values.insert(QStringLiteral("a/b"), QStringLiteral("5"));
    values.insert(QStringLiteral("A/z"), QStringLiteral("6"));
    values.insert(QStringLiteral("Ä/z"), QStringLiteral("7"));
    values.insert(QStringLiteral("Auftrag/AID"), QStringLiteral("1700000000123"));

    const QByteArray byQt = files.writtenByQt(values);
    QCOMPARE(kvsettings::toIni(settingsMap(values)), byQt);
    bool wellFormed = false;
    const QString fault = difference(mapOf(kvsettings::fromIni(byQt, &wellFormed)), files.readByQt(byQt));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(wellFormed);
    QCOMPARE(kvsettings::toIni({}), QByteArray());
}

// Texts made of the characters that mean something to the format, in any
// order: read as Qt reads them.
void TestSettingsFormat::randomTextReadAsQtReadsIt()
{
    static const char* const pieces[] = {"[", "]", "=", ";", ",", "\"", "\\", " ", "\t", "\n", "\r", "%", "%U",
                                         "@", "@@", "@ByteArray(", "@String(", "@Invalid()", "@Size(1 2)", ")", "x",
                                         "0", "7", "a", "F", "\\x", "\\0", "\\n", "\xc3\xa4", "\xff", "General",
                                         "%General", "[a]\n", "[%general]\n", "k=", "\n"};
    QRandomGenerator random(20240229);
    int differing = 0;
    int withValues = 0;
    QString first;
    for (int round = 0; round < 1500; ++round) {
        const auto some = [&](int most) {
            QByteArray part;
            const int count = int(random.bounded(most + 1));
            for (int i = 0; i < count; ++i)
                part += pieces[random.bounded(int(std::size(pieces)))];
            return part;
        };
        // Lines of sections, keys with values, and anything.
        QByteArray text;
        const int lines = int(random.bounded(1, 7));
        for (int line = 0; line < lines; ++line) {
            switch (random.bounded(4)) {
            case 0:
                text += '[' + some(3) + "]\n";
                break;
            case 1:
                text += some(8);
                break;
            default:
                text += "k" + some(3) + '=' + some(12) + '\n';
            }
        }
        // Both through QSettings: it reaches a key such as "a//b" by
        // another name, or not at all.
        const QVariantMap byQt = files.readByQt(text);
        const QString path = files.next(QStringLiteral("random"));
        QVERIFY(writeBytes(path, text));
        const QVariantMap ours = Files::readThrough(path, kvsettings::checkedFormat());
        const QString fault = difference(ours, byQt);
        if (!fault.isEmpty() && ++differing == 1)
            first = fault + QStringLiteral("\nin: ") + QString::fromLatin1(text.toPercentEncoding(" =[]@,;\\\""));
        if (!byQt.isEmpty())
            ++withValues;
    }
    QVERIFY2(differing == 0, qPrintable(QString::number(differing) + QStringLiteral(" texts differ, first: ") + first));
    // Most texts hold values to compare.
    QVERIFY2(withValues > 1000, qPrintable(QString::number(withValues)));
}

// Keys and values of any characters: the same bytes as Qt's writer.
void TestSettingsFormat::randomValuesWrittenAsQtWritesThem()
{
    static const char16_t characters[] =
        u" \t\n\r\a\v\x01\x1f\x7f\x80\xa0\xff;,=\"\\/%@()0123456789abcdefxyzABCDEFXYZ_.-äß€\xd83d\xde00";
    QRandomGenerator random(4711);
    const auto randomText = [&](int longest) {
        QString text;
        const int length = int(random.bounded(longest + 1));
        for (int i = 0; i < length; ++i) {
            const int pick = int(random.bounded(int(std::size(characters)) - 1));
            // The emoji as a whole (two UTF-16 units).
            if (characters[pick] == 0xd83d || characters[pick] == 0xde00)
                text += QStringLiteral("😀");
            else
                text += QChar(characters[pick]);
        }
        return text;
    };
    int differing = 0;
    QString first;
    for (int round = 0; round < 300; ++round) {
        QVariantMap values;
        const int count = int(random.bounded(1, 6));
        for (int i = 0; i < count; ++i) {
            QString key = randomText(8).replace(QLatin1Char('/'), QLatin1Char('_')).trimmed();
            if (random.bounded(2))
                key = randomText(5).replace(QLatin1Char('/'), QLatin1Char('_')).trimmed() + QLatin1Char('/') + key;
            if (key.isEmpty() || key.startsWith(QLatin1Char('/')) || key.endsWith(QLatin1Char('/')))
                continue;
            QVariant value;
            switch (random.bounded(3)) {
            case 0:
                value = randomText(12);
                break;
            case 1:
                value = QStringList{randomText(5), randomText(5), randomText(3)}.mid(0, int(random.bounded(4)));
                break;
            default:
                value = randomText(10).toUtf8();
            }
            values.insert(key, value);
        }
        const QByteArray byQt = files.writtenByQt(values);
        const QByteArray ours = kvsettings::toIni(settingsMap(values));
        if (ours != byQt && ++differing == 1)
            first = QString::fromLatin1(ours.toPercentEncoding(" =[]@,;")) + QStringLiteral("\nQt: ")
                + QString::fromLatin1(byQt.toPercentEncoding(" =[]@,;"));
        // And read back as Qt reads them.
        const QString fault = difference(mapOf(kvsettings::fromIni(byQt)), files.readByQt(byQt));
        if (!fault.isEmpty() && ++differing == 1)
            first = fault;
    }
    QVERIFY2(differing == 0, qPrintable(QString::number(differing) + QStringLiteral(" differ, first: ") + first));
}

// Text a write cut or something else broke: read as far as Qt reads it,
// and told as broken.
void TestSettingsFormat::brokenText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QVariantMap>("read");
    QTest::addColumn<bool>("wellFormed");

    const auto row = [](const char* name, const QByteArray& text, const QVariantMap& read, bool wellFormed) {
        QTest::newRow(name) << text << read << wellFormed;
    };
    const auto text = [](const char* value) { return QString::fromUtf8(value); };
    const QVariantMap ax{{text("a/x"), text("1")}};
    const QVariantMap axy{{text("a/x"), text("1")}, {text("a/y"), text("2")}};

    row("whole", "[a]\nx=1\ny=2\n", axy, true);
    row("empty", "", {}, true);
    row("blank lines", "\n\n  \n", {}, true);
    row("comments", "; Notiz\n[a]\n  ; eingerückt\nx=1 ; dahinter\n", ax, true);
    row("byte order mark", "\xef\xbb\xbf[a]\nx=1\n", ax, true);
    row("windows line ends", "[General]\r\nx=1\r\n\r\n[a]\r\ny=\"2\"\r\n",
        {{text("x"), text("1")}, {text("a/y"), text("2")}}, true);
    row("cut inside a value", "[a]\nx=1\n\n[b]\ny=Muster\nz=Kö",
        {{text("a/x"), text("1")}, {text("b/y"), text("Muster")}, {text("b/z"), text("Kö")}}, false);
    row("cut inside a quoted value", "[a]\nx=1\ny=\"a;b", {{text("a/x"), text("1")}, {text("a/y"), text("a;b")}},
        false);
    row("cut inside a key", "[a]\nx=1\nlan", ax, false);
    row("cut inside a section line", "[a]\nx=1\n\n[Rechnungs", ax, false);
    row("section line without ]", "[a\nx=1\n[b]\ny=2\n", {{text("a/x"), text("1")}, {text("b/y"), text("2")}}, false);
    row("line without =", "[a]\nx=1\nkaputt\ny=2\n", axy, false);
    row("quoted line end", "[a]\nx=\"1\ny=2\"\nz=3\n", {{text("a/x"), text("1\ny=2")}, {text("a/z"), text("3")}},
        false);
    row("unreadable", QByteArray("[Userdata\nuser\n") + QByteArray(32, '\0') + '\n', {}, false);
}

void TestSettingsFormat::brokenText()
{
    QFETCH(QByteArray, text);
    QFETCH(QVariantMap, read);
    QFETCH(bool, wellFormed);

    bool told = !wellFormed;
    const QVariantMap ours = mapOf(kvsettings::fromIni(text, &told));
    QCOMPARE(told, wellFormed);
    QString fault = difference(ours, read);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Qt reads the same.
    fault = difference(files.readByQt(text), read);
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("Qt itself: ") + fault));

    // The registered reader reads what can be read and never refuses: a
    // refusal makes QSettings drop every key.
    QBuffer device(&text);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QSettings::SettingsMap map{{QStringLiteral("stale"), 1}};
    QVERIFY(kvsettings::readIni(device, map));
    fault = difference(mapOf(map), read);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// A settings file with a broken line: the next write keeps every key that
// could be read.
void TestSettingsFormat::brokenFileKeepsItsKeys()
{
    const QString file = QSettings().fileName();
    QVERIFY(writeBytes(file, "[Userdata]\nuser=kunde@example.org\nkaputt\n\n[Versand]\nTyp=2\n"));
    {
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
        settings.setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1700000000123"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    const QVariantMap expected{{QStringLiteral("Auftrag/AID"), QStringLiteral("1700000000123")},
                               {QStringLiteral("Userdata/user"), QStringLiteral("kunde@example.org")},
                               {QStringLiteral("Versand/Typ"), QStringLiteral("2")}};
    const QString fault = difference(files.readByQt(kvtest::fileBytes(file)), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// Every step of a write is checked: the length written, the flush of the
// buffer, the sync to disk.
void TestSettingsFormat::failedWriteReported_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("written");

    QTest::newRow("a file") << QStringLiteral("file") << true;
    QTest::newRow("a buffer") << QStringLiteral("buffer") << true;
    QTest::newRow("short write") << QStringLiteral("half") << false;
    // A file on a full disk takes the text into its buffer; the flush
    // fails (ENOSPC).
    QTest::newRow("flush fails") << QStringLiteral("full disk") << false;
#ifdef Q_OS_LINUX
    // So on /dev/full, which also cannot be synced; unbuffered, the write
    // itself fails.
    QTest::newRow("full device") << QStringLiteral("/dev/full") << false;
    QTest::newRow("write fails") << QStringLiteral("/dev/full unbuffered") << false;
#endif
#ifdef Q_OS_UNIX
    // A pipe takes the text, but cannot be synced to disk.
    QTest::newRow("sync fails") << QStringLiteral("pipe") << false;
#endif
}

void TestSettingsFormat::failedWriteReported()
{
    QFETCH(QString, device);
    QFETCH(bool, written);
    const QSettings::SettingsMap map = settingsMap(customer());
    const QByteArray text = kvsettings::toIni(map);
    QVERIFY(!text.isEmpty());
    const QString path = files.next(QStringLiteral("device"));

    std::unique_ptr<QIODevice> out;
    QByteArray buffer;
    int pipeEnds[2] = {-1, -1};
    std::unique_ptr<kvtest::TinySettingsDisk> disk;
    if (device == QLatin1String("full disk")) {
        KV_NEED_OWN_MOUNTS();
        disk = std::make_unique<kvtest::TinySettingsDisk>();
        QVERIFY2(disk->isMounted() && disk->errorString().isEmpty(), qPrintable(disk->errorString()));
        out = std::make_unique<QFile>(QDir(disk->folder()).filePath(QStringLiteral("device.conf")));
        QVERIFY(out->open(QIODevice::WriteOnly));
        QVERIFY(kvtest::fillTinyDisk(disk->folder(), QStringLiteral("ballast"), 0));
    } else if (device == QLatin1String("file")) {
        out = std::make_unique<QFile>(path);
        QVERIFY(out->open(QIODevice::WriteOnly));
    } else if (device == QLatin1String("buffer")) {
        out = std::make_unique<QBuffer>(&buffer);
        QVERIFY(out->open(QIODevice::WriteOnly));
    } else if (device == QLatin1String("half")) {
        out = std::make_unique<HalfWritingFile>(path);
        QVERIFY(out->open(QIODevice::WriteOnly));
    } else if (device.startsWith(QLatin1String("/dev/full"))) {
        out = std::make_unique<QFile>(QStringLiteral("/dev/full"));
        QVERIFY(out->open(device.endsWith(QLatin1String("unbuffered")) ? QIODevice::WriteOnly | QIODevice::Unbuffered
                                                                        : QIODevice::WriteOnly));
    } else {
#ifdef Q_OS_UNIX
        QCOMPARE(::pipe(pipeEnds), 0);
        auto file = std::make_unique<QFile>();
        QVERIFY(file->open(pipeEnds[1], QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        out = std::move(file);
#endif
    }

    QCOMPARE(kvsettings::writeIni(*out, map), written);
    out->close();
    out.reset();
#ifdef Q_OS_UNIX
    if (pipeEnds[0] != -1)
        ::close(pipeEnds[0]);
#endif
    if (device == QLatin1String("file"))
        QCOMPARE(belowGeneration(kvtest::fileBytes(path)), text);
    else if (device == QLatin1String("buffer"))
        QCOMPARE(buffer, text);
}

// What this format exists for: on a full disk, Qt's INI format puts an
// empty file in place of the settings and reports success. (Should Qt ever
// keep the file here, this row fails: the disk then no longer shows the
// fault the other rows guard against.)
void TestSettingsFormat::fullDisk_qtIniLosesTheFile()
{
    KV_NEED_OWN_MOUNTS();
    const QString path = QFileInfo(QSettings().fileName()).absolutePath() + QStringLiteral("/qt-ini.conf");
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    {
        QSettings settings(path, QSettings::IniFormat);
        store(settings, customer());
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    const QByteArray before = kvtest::fileBytes(path);
    QVERIFY(!before.isEmpty());

    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QCOMPARE(kvtest::fileBytes(path), before);
    QVERIFY(disk.fill());

    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1700000000123"));
    settings.sync();
    // Qt reports no error ...
    QCOMPARE(settings.status(), QSettings::NoError);
    // ... and the file is empty: every key of the customer is gone from the
    // disk, while this object still answers from memory.
    QCOMPARE(kvtest::fileBytes(path), QByteArray());
    QCOMPARE(settings.value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
}

// On a full disk the checked format keeps the old file byte for byte and
// the changes in memory; once there is room, the next sync writes them with
// every old key.
void TestSettingsFormat::fullDisk_oldFileAndChangeKept()
{
    KV_NEED_OWN_MOUNTS();
    const QString path = QSettings().fileName();
    {
        QSettings settings;
        store(settings, customer());
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    const QByteArray before = kvtest::fileBytes(path);
    QVERIFY(!before.isEmpty());

    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QCOMPARE(kvtest::fileBytes(path), before);
    QVERIFY(disk.fill());

    const QString orderKey = QStringLiteral("Auftrag/AID");
    const QString order = QStringLiteral("1700000000123");
    {
        QSettings settings;
        settings.setValue(orderKey, order);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
        QCOMPARE(kvtest::fileBytes(path), before);
        QCOMPARE(settings.value(orderKey).toString(), order);
    }
    // The process still has it (another object of the same file), and the
    // old keys.
    QCOMPARE(QSettings().value(orderKey).toString(), order);
    QCOMPARE(QSettings().value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));

    // Another write while the disk is still full.
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
    }
    QCOMPARE(kvtest::fileBytes(path), before);

    // Room again: the next sync writes both changes and keeps every key.
    QVERIFY(disk.makeRoom());
    {
        QSettings settings;
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    const QByteArray after = kvtest::fileBytes(path);
    QVERIFY(after != before);
    QVariantMap expected = customer();
    expected.insert(orderKey, order);
    expected.insert(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
    // As a new start reads it (Qt's own reader, on a copy: this process
    // still holds the file in memory).
    QSettings::Status status = QSettings::AccessError;
    QString fault = difference(files.readByQt(after, &status), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(status, QSettings::NoError);
    bool wellFormed = false;
    fault = difference(mapOf(kvsettings::fromIni(after, &wellFormed)), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(wellFormed);
}

// A settings text larger than the file's write buffer goes to the disk at
// once; with a page left, the disk takes a part of it. That part is never
// put in place of the settings.
void TestSettingsFormat::fullDisk_cutWriteOfALargeFile()
{
    KV_NEED_OWN_MOUNTS();
    const QString path = QSettings().fileName();
    {
        QSettings settings;
        store(settings, customer());
    }
    const QByteArray before = kvtest::fileBytes(path);
    QVERIFY(!before.isEmpty());

    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    // Two pages left: one for the lock file, one for a part of the text.
    QVERIFY(kvtest::fillTinyDisk(disk.folder(), QStringLiteral("ballast"), 2 * 4096));

    const QString large = QString(20000, QLatin1Char('x'));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Notiz/lang"), large);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
    }
    QCOMPARE(kvtest::fileBytes(path), before);
    QCOMPARE(QSettings().value(QStringLiteral("Notiz/lang")).toString(), large);
    // No room for it at all: the change stays in memory.
    QVERIFY(disk.makeRoom());
    QSettings().remove(QStringLiteral("Notiz"));
}

// What the program's window tells the customer rests on the report: a failed
// write is reported once with the groups it would have changed and why,
// whatever thread wrote; the report writes the waiting changes once there
// is room, without another write of the program's; a failure after that is
// reported again.
void TestSettingsFormat::fullDisk_reportedOnceThenSavedByRetry()
{
    KV_NEED_OWN_MOUNTS();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const QString path = storeCustomerReported(report);
    QVERIFY(!report->isFailing(path));
    FileReport told(report, path);
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    const QByteArray before = kvtest::fileBytes(path);
    QVERIFY(disk.fill());

    QSettings::Status status = QSettings::NoError;
    std::thread writer([&status]() {
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("5"));
        settings.sync();
        status = settings.status();
    });
    writer.join();
    QCOMPARE(status, QSettings::AccessError);
    QTRY_COMPARE(told.failed(), 1);
    QCOMPARE(told.failedGroups.first(), QStringList{QStringLiteral("Versand")});
    const QString reason = told.reasons.first();
    QVERIFY2(reason.contains(QStringLiteral("KalvoraV5.conf")) && reason.contains(QStringLiteral("nicht genug Platz")),
             qPrintable(reason));
    QVERIFY(report->isFailing(path));

    // Another failed write of the same group while the first waits:
    // nothing new to tell; one of a further group: told with both.
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("6"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
    }
    QTest::qWait(200);
    QCOMPARE(told.failed(), 1);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
    }
    QTRY_COMPARE(told.failed(), 2);
    QStringList both = told.failedGroups.last();
    both.sort();
    QCOMPARE(both, (QStringList{QStringLiteral("Rechnungsadresse"), QStringLiteral("Versand")}));
    QCOMPARE(told.saved, 0);
    QCOMPARE(kvtest::fileBytes(path), before);

    QVERIFY(disk.makeRoom());
    QTRY_COMPARE_WITH_TIMEOUT(told.saved, 1, 3 * kvsettings::WriteReport::kRetryMs);
    QVERIFY(!report->isFailing(path));
    QVariantMap expected = customer();
    expected.insert(QStringLiteral("Versand/Typ"), QStringLiteral("6"));
    expected.insert(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
    bool wellFormed = false;
    const QString fault = difference(mapOf(kvsettings::fromIni(kvtest::fileBytes(path), &wellFormed)), expected);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(wellFormed);

    // Full again: told again.
    QVERIFY(disk.fill());
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Userdata/user"), QStringLiteral("neu@example.org"));
        settings.sync();
    }
    QTRY_COMPARE(told.failed(), 3);
    QCOMPARE(told.failedGroups.last(), QStringList{QStringLiteral("Userdata")});
    QVERIFY(disk.makeRoom());
    QTRY_COMPARE_WITH_TIMEOUT(told.saved, 2, 3 * kvsettings::WriteReport::kRetryMs);
}

// A write Qt stops before the writer runs (no room for its lock file, a
// write-protected folder or file) is reported too, with the group that
// waits and a cause that fits; the change stays in memory (the report holds
// the program's settings) and is written once the cause is gone.
void TestSettingsFormat::stoppedBeforeTheWriter_reportedThenSavedByRetry_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("told");
    QTest::newRow("0 KB free") << QStringLiteral("0 KB free") << QStringLiteral("nicht genug Platz");
    QTest::newRow("1 KB free") << QStringLiteral("1 KB free") << QStringLiteral("nicht genug Platz");
    QTest::newRow("folder read-only") << QStringLiteral("folder read-only") << QStringLiteral("Der Ordner");
    QTest::newRow("file read-only") << QStringLiteral("file read-only") << QStringLiteral("Die Datei ist");
}

void TestSettingsFormat::stoppedBeforeTheWriter_reportedThenSavedByRetry()
{
    QFETCH(QString, cause);
    QFETCH(QString, told);
    KV_NEED_OWN_MOUNTS();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const QString path = storeCustomerReported(report);
    QTRY_VERIFY(!report->isFailing(path));
    FileReport heard(report, path);
    std::unique_ptr<kvtest::TinySettingsDisk> disk;
    QString protectedPath;
    if (cause.endsWith(QLatin1String("free"))) {
        disk = std::make_unique<kvtest::TinySettingsDisk>();
        QVERIFY2(disk->isMounted() && disk->errorString().isEmpty(), qPrintable(disk->errorString()));
        QVERIFY(disk->fillUpTo(cause.startsWith(QLatin1Char('0')) ? 0 : 1024));
    } else {
        protectedPath = cause.startsWith(QLatin1String("folder")) ? QFileInfo(path).absolutePath() : path;
        QVERIFY(kvtest::mountReadOnly(protectedPath));
    }
    auto undo = qScopeGuard([&protectedPath] {
        if (!protectedPath.isEmpty())
            kvtest::unmountTinyDisk(protectedPath);
    });
    const QByteArray before = kvtest::fileBytes(path);

    {
        // The settings go out of scope, as most of the program's do.
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("7"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
    }
    QTRY_COMPARE_WITH_TIMEOUT(heard.failed(), 1, 5000);
    QCOMPARE(heard.failedGroups.first(), QStringList{QStringLiteral("Versand")});
    const QString reason = heard.reasons.first();
    QVERIFY2(reason.contains(told), qPrintable(reason));
    QVERIFY(report->isFailing(path));
    QCOMPARE(kvtest::fileBytes(path), before);
    // Nothing new: told once.
    QTest::qWait(500);
    QCOMPARE(heard.failed(), 1);
    QCOMPARE(heard.saved, 0);
    // A later choice while the cause holds: told with what waits now, for
    // the same cause.
    {
        QSettings settings;
        settings.setValue(QStringLiteral("LastArtikelSelected/ARTNR"), QStringLiteral("A1015"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(heard.failed(), 2, 3 * kvsettings::WriteReport::kRetryMs);
    QCOMPARE(heard.failedGroups.last(),
             (QStringList{QStringLiteral("Versand"), QStringLiteral("LastArtikelSelected")}));
    QVERIFY2(heard.reasons.last().contains(told), qPrintable(heard.reasons.last()));
    QCOMPARE(kvtest::fileBytes(path), before);

    if (disk) {
        QVERIFY(disk->makeRoom());
    } else {
        kvtest::unmountTinyDisk(protectedPath);
        protectedPath.clear();
    }
    QTRY_COMPARE_WITH_TIMEOUT(heard.saved, 1, 3 * kvsettings::WriteReport::kRetryMs);
    QVERIFY(!report->isFailing(path));
    QCOMPARE(kvsettings::fromIni(kvtest::fileBytes(path)).value(QStringLiteral("Versand/Typ")).toString(),
             QStringLiteral("7"));
    QCOMPARE(kvsettings::fromIni(kvtest::fileBytes(path)).value(QStringLiteral("LastArtikelSelected/ARTNR")).toString(),
             QStringLiteral("A1015"));
    QCOMPARE(kvsettings::fromIni(kvtest::fileBytes(path)).value(QStringLiteral("Userdata/user")).toString(),
             QStringLiteral("kunde@example.org"));
}

// A settings file that others may read (an earlier version or another
// program left it so) and that cannot be made private while a write fails
// (a protected folder or file): the login that waits is written, by the
// retry, into a file for the customer alone.
void TestSettingsFormat::openFileDuringAFailure_loginWrittenPrivate_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("folder read-only") << true;
    QTest::newRow("file read-only") << false;
}

void TestSettingsFormat::openFileDuringAFailure_loginWrittenPrivate()
{
    QFETCH(bool, folder);
    KV_NEED_OWN_MOUNTS();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("2"));
    }
    QCoreApplication::sendPostedEvents(report, QEvent::MetaCall);
    const QString path = QFileInfo(QSettings().fileName()).absoluteFilePath();
    QTRY_VERIFY(!report->isFailing(path));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther));
    QSignalSpy failed(report, &kvsettings::WriteReport::failed);
    QSignalSpy saved(report, &kvsettings::WriteReport::saved);
    QString protectedPath = folder ? QFileInfo(path).absolutePath() : path;
    QVERIFY2(kvtest::mountReadOnly(protectedPath), std::strerror(errno));
    auto undo = qScopeGuard([&protectedPath] {
        if (!protectedPath.isEmpty())
            kvtest::unmountTinyDisk(protectedPath);
    });

    {
        QSettings settings;
        settings.setValue(QStringLiteral("Userdata/user"), QStringLiteral("kunde@example.org"));
        settings.setValue(QStringLiteral("Userdata/pass"), QStringLiteral("R2VoZWltZXMgV29ydA=="));
        settings.setValue(QStringLiteral("Userdata/token"), QStringLiteral("dG9rZW4tZGVzLWt1bmRlbg=="));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
        // As the account's forms make the file private after storing a
        // login: refused while the file or its folder is protected.
        QVERIFY(!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    QVERIFY(!kvtest::fileBytes(path).contains("Userdata"));
    QVERIFY((QFileInfo(path).permissions() & others) != QFileDevice::Permissions());
    // Told: from now on the retry writes it.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);

    kvtest::unmountTinyDisk(protectedPath);
    protectedPath.clear();
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 3 * kvsettings::WriteReport::kRetryMs);
    const QByteArray written = kvtest::fileBytes(path);
    QVERIFY2(written.contains("kunde@example.org") && written.contains("dG9rZW4tZGVzLWt1bmRlbg"), written.constData());
    QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
    QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::ReadOwner));
    QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::WriteOwner));
}

// The disk stays full while the report tries the write again and again: it
// never says saved, the write still waits, nothing more is told and the old
// file stays; once there is room, the next try saves it.
void TestSettingsFormat::fullDiskAcrossRetries_neverSaidSaved()
{
    KV_NEED_OWN_MOUNTS();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const QString path = storeCustomerReported(report);
    QTRY_VERIFY(!report->isFailing(path));
    const auto restore = retryEvery(report, 100);
    FileReport told(report, path);
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    const QByteArray before = kvtest::fileBytes(path);
    QVERIFY(disk.fill());

    FailedWrites tries;
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("8"));
    }
    QTRY_COMPARE(told.failed(), 1);
    // Three more tries of the report, the disk full all along.
    const int triedWhenTold = tries.count();
    QVERIFY(triedWhenTold >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(tries.count() >= triedWhenTold + 3, 30000);
    QCOMPARE(told.saved, 0);
    QVERIFY(report->isFailing(path));
    QCOMPARE(told.failed(), 1);
    QCOMPARE(kvtest::fileBytes(path), before);

    QVERIFY(disk.makeRoom());
    QTRY_COMPARE_WITH_TIMEOUT(told.saved, 1, 10000);
    QVERIFY(!report->isFailing(path));
    QCOMPARE(kvsettings::fromIni(kvtest::fileBytes(path)).value(QStringLiteral("Versand/Typ")).toString(),
             QStringLiteral("8"));
}

// The writer's own failure is told as it happens, and a later write of the
// program that goes through is told saved as it happens too, not at the
// report's next try (here an hour away).
void TestSettingsFormat::writersFailureAndLaterSuccess_toldAtOnce()
{
    KV_NEED_OWN_MOUNTS();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const QString path = storeCustomerReported(report);
    QTRY_VERIFY(!report->isFailing(path));
    const auto restore = retryEvery(report, 3600 * 1000);
    FileReport told(report, path);
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());

    {
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("9"));
    }
    QTRY_COMPARE(told.failed(), 1);
    QVERIFY2(told.reasons.first().contains(QStringLiteral("nicht genug Platz")), qPrintable(told.reasons.first()));
    QVERIFY(report->isFailing(path));

    QVERIFY(disk.makeRoom());
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
    }
    QTRY_COMPARE(told.saved, 1);
    QVERIFY(!report->isFailing(path));
    const QSettings::SettingsMap onDisk = kvsettings::fromIni(kvtest::fileBytes(path));
    QCOMPARE(onDisk.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("9"));
    QCOMPARE(onDisk.value(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Neumann"));
    QCOMPARE(told.failed(), 1);
}

// A write that waited goes through, and before the report hears of it the
// file is replaced under the program by one of the same size and time
// stamp (another writer in the same millisecond, a copy put back with its
// time): Qt takes the file as unchanged and answers from what it wrote, but
// the disk holds another value. Not saved until the program's next write
// puts down what it holds.
void TestSettingsFormat::fileReplacedUnderTheProgram_notSavedTillWritten()
{
    KV_NEED_OWN_MOUNTS();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const QString path = storeCustomerReported(report);
    QTRY_VERIFY(!report->isFailing(path));
    const auto restore = retryEvery(report, 3600 * 1000);
    FileReport told(report, path);
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("8"));
    }
    QTRY_COMPARE(told.failed(), 1);
    QVERIFY(disk.makeRoom());

    {
        QSettings settings;
        settings.setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
    }
    // Written, the report not yet told (its answer waits in the event loop).
    const QByteArray written = kvtest::fileBytes(path);
    QVERIFY2(written.contains("Typ=8") && written.contains("Neumann"), written.constData());
    const QDateTime stamp = QFileInfo(path).lastModified();
    QByteArray other = written;
    other.replace("Typ=8", "Typ=5");
    {
        QSaveFile replaced(path);
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        QCOMPARE(replaced.write(other), other.size());
        QVERIFY(replaced.commit());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    QCOMPARE(QFileInfo(path).lastModified(), stamp);
    QCOMPARE(QFileInfo(path).size(), qint64(written.size()));
    // The program reads what it wrote; the disk does not hold it.
    QCOMPARE(QSettings().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("8"));

    QCoreApplication::sendPostedEvents(report, QEvent::MetaCall);
    QTest::qWait(200);
    QCOMPARE(told.saved, 0);
    QVERIFY(report->isFailing(path));
    QCOMPARE(kvtest::fileBytes(path), other);

    // The program's next write puts down what it holds: saved now.
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Rechnungsadresse/Ort"), QStringLiteral("Kassel"));
    }
    QTRY_COMPARE(told.saved, 1);
    QVERIFY(!report->isFailing(path));
    const QSettings::SettingsMap onDisk = kvsettings::fromIni(kvtest::fileBytes(path));
    QCOMPARE(onDisk.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("8"));
    QCOMPARE(onDisk.value(QStringLiteral("Rechnungsadresse/Ort")).toString(), QStringLiteral("Kassel"));
}

// A write whose writer fails for a cause of its own (the record of the keys
// cannot be replaced) while everything a look can see seems writable: the
// report names the writer's cause, not the general words of a look that
// found the write failed. So too where a look told its cause first (Qt
// stopped the write before the writer: the settings file was protected) and
// the writer, once it runs, fails for its own.
// Another process rewrites the settings file (a key of its own), and the
// program reads it: the report's look takes what memory then holds as seen,
// and the idle program runs no timer for it.
void TestSettingsFormat::anotherWriterThenIdle_noTimer()
{
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const QString path = storeCustomerReported(report);
    QTRY_VERIFY(!report->isFailing(path));
    QTest::qWait(2 * kvsettings::WriteReport::kLookGapMs);
    QByteArray other = kvtest::fileBytes(path);
    other += "\n[Fremd]\nWert=42\n";
    QVERIFY(writeBytes(path, other));
    QCOMPARE(QSettings().value(QStringLiteral("Fremd/Wert")).toString(), QStringLiteral("42"));
    // The report sees memory changed and looks.
    QTest::qWait(4 * kvsettings::WriteReport::kLookGapMs);

    kvtest::TimerEvents timers;
    // The program's own loop, which waits for events between its turns
    // (QTest::qWait() only polls).
    QEventLoop idle;
    QTimer::singleShot(2000, &idle, &QEventLoop::quit);
    idle.exec();
    // The one that ended the loop.
    QVERIFY2(timers.count() == 1, qPrintable(timers.repeating().join(QStringLiteral(", "))));
    QVERIFY(!report->isFailing(path));
}

void TestSettingsFormat::writersCause_toldOverTheLook_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("fileProtectedFirst");
    QTest::newRow("keys record is a folder") << true << false;
    QTest::newRow("keys record write-protected") << false << false;
    QTest::newRow("file protected, then the keys record a folder") << true << true;
}

void TestSettingsFormat::writersCause_toldOverTheLook()
{
    QFETCH(bool, folder);
    QFETCH(bool, fileProtectedFirst);
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const QString path = storeCustomerReported(report);
    QTRY_VERIFY(!report->isFailing(path));
    const QString keys = kvsettings::keysRecordPath(path);
    QVERIFY(QFile::exists(keys));
    // No retry comes between: what is told comes from the write and the
    // looks alone.
    const auto restore = retryEvery(report, 3600 * 1000);
    FileReport told(report, path);
    QStringList mounted;
    auto undo = qScopeGuard([&] {
        for (const QString& mount : std::as_const(mounted))
            kvtest::unmountTinyDisk(mount);
        if (QFileInfo(keys).isDir())
            QDir().rmdir(keys);
    });
    if (folder) {
        QVERIFY(QFile::remove(keys));
        QVERIFY(QDir().mkdir(keys));
    } else {
        KV_NEED_OWN_MOUNTS();
        QVERIFY2(kvtest::mountReadOnly(keys), std::strerror(errno));
        mounted.append(keys);
    }
    if (fileProtectedFirst) {
        KV_NEED_OWN_MOUNTS();
        QVERIFY2(kvtest::mountReadOnly(path), std::strerror(errno));
        mounted.append(path);
    }
    // Past the least gap between two looks: the next turn of the event loop
    // looks before it takes up what the writer told.
    QTest::qWait(2 * kvsettings::WriteReport::kLookGapMs);
    {
        // A key the file did not hold: the record has to change with it.
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Neu"), QStringLiteral("1"));
    }
    QTRY_VERIFY(told.failed() >= 1);
    if (fileProtectedFirst) {
        // The look's cause; the file given back, the writer runs at the
        // next try.
        QVERIFY2(told.reasons.last().contains(QStringLiteral("Die Datei ist schreibgeschützt")),
                 qPrintable(told.reasons.last()));
        kvtest::unmountTinyDisk(path);
        mounted.removeAll(path);
        report->setRetryInterval(100);
        QTRY_VERIFY2(told.reasons.last().contains(QStringLiteral("KalvoraV5.conf.keys")),
                     qPrintable(told.reasons.last()));
    }
    // Whatever else is told after it.
    QTest::qWait(500);
    const QString reason = told.reasons.last();
    QVERIFY2(reason.contains(QStringLiteral("KalvoraV5.conf.keys")), qPrintable(reason));
    QCOMPARE(told.failedGroups.last(), QStringList{QStringLiteral("Versand")});
    QCOMPARE(told.saved, 0);

    for (const QString& mount : std::as_const(mounted))
        kvtest::unmountTinyDisk(mount);
    mounted.clear();
    if (folder)
        QVERIFY(QDir().rmdir(keys));
    // Tried again soon, it goes through.
    report->setRetryInterval(100);
    QTRY_COMPARE_WITH_TIMEOUT(told.saved, 1, 10000);
    QCOMPARE(kvsettings::fromIni(kvtest::fileBytes(path)).value(QStringLiteral("Versand/Neu")).toString(),
             QStringLiteral("1"));
    QVERIFY(kvsettings::expectedKeys(path).contains(QStringLiteral("Versand/Neu")));
}

// The first line that numbers a write: a key count above the write's own
// number (no write names a later one) or a zero is no number.
void TestSettingsFormat::numberLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("numbered");
    QTest::addColumn<quint64>("file");
    QTest::addColumn<quint64>("keys");
    QTest::newRow("a write and its record's") << QByteArray(";generation=7 keys=5\n[A]\nb=1\n") << true
                                              << quint64(7) << quint64(5);
    QTest::newRow("the record of this write") << QByteArray(";generation=7 keys=7\r\n[A]\r\nb=1\r\n") << true
                                              << quint64(7) << quint64(7);
    QTest::newRow("keys above its number") << QByteArray(";generation=3 keys=5\n[A]\nb=1\n") << false
                                           << quint64(0) << quint64(0);
    QTest::newRow("number zero") << QByteArray(";generation=0 keys=0\n[A]\nb=1\n") << false << quint64(0)
                                 << quint64(0);
    QTest::newRow("keys zero") << QByteArray(";generation=4 keys=0\n[A]\nb=1\n") << false << quint64(0)
                               << quint64(0);
    QTest::newRow("no keys") << QByteArray(";generation=4\n[A]\nb=1\n") << false << quint64(0) << quint64(0);
    QTest::newRow("not the first line") << QByteArray("[A]\n;generation=4 keys=4\nb=1\n") << false << quint64(0)
                                        << quint64(0);
    QTest::newRow("a line without end") << QByteArray(";generation=4 keys=4") << false << quint64(0) << quint64(0);
}

void TestSettingsFormat::numberLine()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, numbered);
    QFETCH(quint64, file);
    QFETCH(quint64, keys);
    const std::optional<kvsettings::Generation> generation = kvsettings::generationOf(text);
    QCOMPARE(generation.has_value(), numbered);
    if (numbered) {
        QCOMPARE(generation->file, file);
        QCOMPARE(generation->keys, keys);
    }
}

// A settings file put back from a backup beside a newer record of its keys:
// the next write numbers the file above the record's write (and so above
// every write before), and its record names that write.
void TestSettingsFormat::writeOverAFileOlderThanItsRecord_numberedAboveBoth()
{
    const QString path = QSettings().fileName();
    QSettings().setValue(QStringLiteral("A/one"), 1);
    QSettings().sync();
    const QByteArray older = kvtest::fileBytes(path);
    for (int i = 2; i <= 5; ++i) {
        QSettings().setValue(QStringLiteral("A/n%1").arg(i), i);
        QSettings().sync();
    }
    const kvsettings::KeysRecord newer = kvsettings::keysRecord(path);
    QVERIFY(newer.generation > kvsettings::generationOf(older)->file + 2);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(older) == older.size());
    file.close();

    QSettings().setValue(QStringLiteral("A/later"), 9);
    QSettings().sync();

    const std::optional<kvsettings::Generation> written = kvsettings::generationOf(kvtest::fileBytes(path));
    QVERIFY(written);
    QVERIFY2(written->file > newer.generation, qPrintable(QString::number(written->file)));
    const kvsettings::KeysRecord record = kvsettings::keysRecord(path);
    QCOMPARE(record.generation, written->keys);
    QVERIFY(record.generation > newer.generation);
}

// The record is rewritten at a change of account and at a logout, not at
// other changes of values: its number is never older than the last of
// them.
void TestSettingsFormat::changeOfLogin_recordRewritten()
{
    const QString path = QSettings().fileName();
    QSettings().setValue(QStringLiteral("Userdata/user"), QStringLiteral("erste@example.org"));
    QSettings().setValue(QStringLiteral("Versand/Typ"), 1);
    QSettings().sync();
    const quint64 first = kvsettings::keysRecord(path).generation;
    QVERIFY(first != 0);
    QSettings().setValue(QStringLiteral("Versand/Typ"), 2);
    QSettings().sync();
    QCOMPARE(kvsettings::keysRecord(path).generation, first);
    QSettings().setValue(QStringLiteral("Userdata/user"), QStringLiteral("zweite@example.org"));
    QSettings().sync();
    const quint64 account = kvsettings::keysRecord(path).generation;
    QCOMPARE(account, kvsettings::generationOf(kvtest::fileBytes(path))->file);
    QVERIFY(account > first);
}

KV_TEST_MAIN(TestSettingsFormat)
#include "tst_settingsformat.moc"
