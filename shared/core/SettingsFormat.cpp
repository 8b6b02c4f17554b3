#include "SettingsFormat.h"

#include "ProcessObjects.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QFileDevice>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAbstractEventDispatcher>
#include <QDir>
#include <QStorageInfo>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringConverter>
#include <QStringList>
#include <QVariant>

#include "WholeFile.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/sysmacros.h>
#endif

namespace kvsettings {


// Writes and reads of the records beside the settings files, one at a time
// in the process.
struct KeyRecords
{
    std::mutex lock;
};

namespace {

// The registering copy's records (the one whose writeIni() runs).
KeyRecords& ownRecords()
{
    static KeyRecords records;
    return records;
}

// What the registered writer (this copy's writeIni(), when this copy
// registered the format) reports to and records under: set once as the
// format is registered, before any settings of the format can write.
std::atomic<WriteReport*> registeredReport{nullptr};

// The records of the process, whichever copy of this library asks.
KeyRecords* processRecords()
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return nullptr;
    std::lock_guard<std::mutex> guard(objects->lock);
    return objects->keyRecords;
}

KeyRecords& sharedRecords()
{
    KeyRecords* records = processRecords();
    return records ? *records : ownRecords();
}

// The comment line at the top of a settings text the program wrote:
// ";generation=<file> keys=<keys>".
const char kGenerationMark[] = ";generation=";

QByteArray generationLine(const Generation& generation)
{
    return kGenerationMark + QByteArray::number(generation.file) + " keys=" + QByteArray::number(generation.keys);
}

// The record beside the file at path, as the disk holds it (a new start
// reads the same); records.lock held.
KeysRecord readKeysRecord(const QString& path)
{
    KeysRecord record;
    QFile file(keysRecordPath(path));
    if (!file.open(QIODevice::ReadOnly))
        return record;
    record.exists = true;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray list = object.value(QLatin1String("keys")).toArray();
    for (const QJsonValue& key : list)
        record.keys.append(key.toString());
    record.keys.sort();
    record.generation = quint64(qMax<qint64>(0, object.value(QLatin1String("generation")).toInteger()));
    record.whole = quint64(qMax<qint64>(0, object.value(QLatin1String("whole")).toInteger()));
    return record;
}

QStringList recordedKeys(const QString& path)
{
    return readKeysRecord(path).keys;
}

// Writes record beside the file at path; records.lock held.
bool writeKeysRecord(const QString& path, KeysRecord record, QString* error)
{
    record.keys.sort();
    record.keys.removeDuplicates();
    QJsonObject object;
    object.insert(QStringLiteral("keys"), QJsonArray::fromStringList(record.keys));
    object.insert(QStringLiteral("generation"), qint64(record.generation));
    object.insert(QStringLiteral("whole"), qint64(record.whole));
    kvfile::WriteOptions options;
    // The names of the customer's settings, as private as the settings.
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    options.makeFolder = false;
    return kvfile::writeWholeFile(keysRecordPath(path), QJsonDocument(object).toJson(QJsonDocument::Compact), error,
                                  options);
}

// The first bytes of the file at path (its generation line, if any).
QByteArray headOf(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(128);
}

#if defined(Q_OS_WIN)
const char kLineEnd[] = "\r\n";
#else
const char kLineEnd[] = "\n";
#endif

const char kUpperHexDigits[] = "0123456789ABCDEF";

bool isIniHexDigit(uint ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int iniHexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

int iniOctValue(char ch)
{
    return ch >= '0' && ch <= '7' ? ch - '0' : -1;
}

// --- writing --------------------------------------------------------------

// A key or section name: [A-Za-z0-9_.-] as they are, "/" as "\", other
// characters up to 0xFF as "%XX", the rest as "%UXXXX" (each UTF-16 unit).
void appendEscapedKey(const QString& key, QByteArray& out)
{
    for (const QChar qch : key) {
        uint ch = qch.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kUpperHexDigits[ch / 16];
            out += kUpperHexDigits[ch % 16];
        } else {
            out += "%U";
            char digits[4];
            for (int i = 3; i >= 0; --i) {
                digits[i] = kUpperHexDigits[ch % 16];
                ch >>= 4;
            }
            out.append(digits, 4);
        }
    }
}

// One value as text: control characters, '"' and '\' escaped; a hex digit
// after a "\x" or "\0" escape escaped itself (it would extend the escape);
// quoted when it holds ';', ',' or '=' or begins or ends with a space.
// Text outside ASCII is UTF-8, except in "@ByteArray(", "@Variant(" and
// "@DateTime(" (bytes), where it is written as "\x" escapes.
void appendEscapedString(const QString& text, QByteArray& out)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const bool useUtf8 = !(text.startsWith(QLatin1StringView("@ByteArray("))
                           || text.startsWith(QLatin1StringView("@Variant("))
                           || text.startsWith(QLatin1StringView("@DateTime(")));
    const qsizetype start = out.size();
    QStringEncoder toUtf8(QStringEncoder::Utf8);

    for (const QChar qch : text) {
        const uint ch = qch.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;

        if (escapeNextIfDigit && isIniHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;

        switch (ch) {
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !useUtf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (useUtf8) {
                // One unit at a time; the encoder keeps the first half of
                // a surrogate pair until the second comes.
                out += QByteArray(toUtf8(QStringView(&qch, 1)));
            } else {
                out += char(ch);
            }
        }
    }

    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendEscapedStringList(const QStringList& list, QByteArray& out)
{
    if (list.isEmpty()) {
        // QVariant().toStringList() is an empty list: "@Invalid()" reads
        // back as one.
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendEscapedString(list.at(i), out);
    }
}

QString variantToString(const QVariant& value)
{
    QString result;
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        result = QStringLiteral("@Invalid()");
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        result = QLatin1StringView("@ByteArray(") + QLatin1StringView(bytes) + QLatin1Char(')');
        break;
    }
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double:
        result = value.toString();
        if (result.contains(QChar::Null))
            result = QLatin1StringView("@String(") + result + QLatin1Char(')');
        else if (result.startsWith(QLatin1Char('@')))
            result.prepend(QLatin1Char('@'));
        break;
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        result = QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
        break;
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        result = QString::asprintf("@Size(%d %d)", s.width(), s.height());
        break;
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        result = QString::asprintf("@Point(%d %d)", p.x(), p.y());
        break;
    }
    default: {
        const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        result = QLatin1StringView(dateTime ? "@DateTime(" : "@Variant(") + QLatin1StringView(bytes)
            + QLatin1Char(')');
        break;
    }
    }
    return result;
}

QStringList variantListToStringList(const QVariantList& list)
{
    QStringList result;
    result.reserve(list.size());
    for (const QVariant& value : list)
        result.append(variantToString(value));
    return result;
}

// --- reading --------------------------------------------------------------

// A key or section name as written by appendEscapedKey(), read from UTF-8.
void appendUnescapedKey(const QByteArray& key, QString& out)
{
    const QString decoded = QString::fromUtf8(key);
    const qsizetype size = decoded.size();
    qsizetype i = 0;
    while (i < size) {
        const char16_t ch = decoded.at(i).unicode();
        if (ch == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == size - 1) {
            out += QChar(ch);
            ++i;
            continue;
        }
        int digits = 2;
        qsizetype first = i + 1;
        if (decoded.at(i + 1) == QLatin1Char('U')) {
            ++first;
            digits = 4;
        }
        if (first + digits > size) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        bool ok = false;
        const ushort code = QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
}

void chopTrailingSpaces(QString& text, qsizetype limit)
{
    qsizetype n = text.size() - 1;
    while (n >= limit && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t')))
        text.truncate(n--);
}

// A value as text: escapes undone, quotes dropped, spaces outside quotes at
// both ends dropped; true when an unquoted ',' makes it a list (then in
// list, else in text).
bool unescapeValue(QByteArrayView in, QString& text, QStringList& list)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    const qsizetype size = in.size();
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    // A backslash or an escape that ends the text leaves the spaces before
    // it as they are.
    bool chopAtEnd = true;
    qsizetype i = 0;
    QStringDecoder fromUtf8(QStringDecoder::Utf8);

    const auto skipSpaces = [&] {
        while (i < size && (in.at(i) == ' ' || in.at(i) == '\t'))
            ++i;
    };

    skipSpaces();
    qsizetype chopLimit = text.size();
    while (i < size) {
        const char ch = in.at(i);
        if (ch == '\\') {
            ++i;
            if (i >= size) {
                chopAtEnd = false;
                break;
            }
            const char code = in.at(i++);
            bool known = false;
            for (const auto& escape : escapes) {
                if (code == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            if (known) {
                chopLimit = text.size();
                continue;
            }
            if (code == 'x' || iniOctValue(code) != -1) {
                const bool hex = code == 'x';
                char16_t value = hex ? 0 : char16_t(iniOctValue(code));
                if (hex && i >= size) {
                    chopAtEnd = false;
                    break;
                }
                // "\x" without a hex digit stands for nothing.
                if (!hex || isIniHexDigit(uchar(in.at(i)))) {
                    for (;;) {
                        const int digit = i < size ? (hex ? iniHexValue(in.at(i)) : iniOctValue(in.at(i))) : -1;
                        if (digit == -1)
                            break;
                        value <<= hex ? 4 : 3;
                        value += digit;
                        ++i;
                    }
                    text += QChar(value);
                    if (i >= size) {
                        chopAtEnd = false;
                        break;
                    }
                    chopLimit = text.size();
                    continue;
                }
            } else if (code == '\n' || code == '\r') {
                // A line continued: "\n", "\r", "\r\n" and "\n\r" end a line.
                if (i < size) {
                    const char next = in.at(i);
                    if ((next == '\n' || next == '\r') && next != code)
                        ++i;
                }
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
            continue;
        }
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                chopLimit = text.size();
            }
            continue;
        }
        if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(text, chopLimit);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = text.size();
            continue;
        }
        qsizetype j = i + 1;
        while (j < size && in.at(j) != '\\' && in.at(j) != '"' && in.at(j) != ',')
            ++j;
        text += QString(fromUtf8(in.sliced(i, j - i)));
        i = j;
    }
    if (chopAtEnd && !quoted)
        chopTrailingSpaces(text, chopLimit);
    if (isList)
        list.append(text);
    return isList;
}

// "@Rect(1 2 3 4)" -> "1", "2", "3", "4" (open is the index of the "(").
QStringList splitArgs(const QString& text, qsizetype open)
{
    QStringList result;
    QString item;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char(')')) {
            result.append(item);
        } else if (ch == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(ch);
        }
    }
    return result;
}

QVariant stringToVariant(const QString& text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return QVariant(text);
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1StringView("@ByteArray("))) {
            return QVariant(QStringView(text).sliced(11).chopped(1).toLatin1());
        } else if (text.startsWith(QLatin1StringView("@String("))) {
            return QVariant(QStringView(text).sliced(8).chopped(1).toString());
        } else if (text.startsWith(QLatin1StringView("@Variant("))
                   || text.startsWith(QLatin1StringView("@DateTime("))) {
            const bool dateTime = text.at(1) == QLatin1Char('D');
            QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant result;
            stream >> result;
            return result;
        } else if (text.startsWith(QLatin1StringView("@Rect("))) {
            const QStringList args = splitArgs(text, 5);
            if (args.size() == 4)
                return QVariant(QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()));
        } else if (text.startsWith(QLatin1StringView("@Size("))) {
            const QStringList args = splitArgs(text, 5);
            if (args.size() == 2)
                return QVariant(QSize(args[0].toInt(), args[1].toInt()));
        } else if (text.startsWith(QLatin1StringView("@Point("))) {
            const QStringList args = splitArgs(text, 6);
            if (args.size() == 2)
                return QVariant(QPoint(args[0].toInt(), args[1].toInt()));
        } else if (text == QLatin1StringView("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1StringView("@@")))
        return QVariant(text.sliced(1));
    return QVariant(text);
}

// A list read: a list of values when any element begins with a single "@",
// else a list of strings with "@@" read as "@".
QVariant stringListToVariant(const QStringList& list)
{
    QStringList strings = list;
    for (qsizetype i = 0; i < strings.size(); ++i) {
        const QString& item = strings.at(i);
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.size() < 2 || item.at(1) != QLatin1Char('@')) {
            QVariantList values;
            values.reserve(list.size());
            for (const QString& each : list)
                values.append(stringToVariant(each));
            return values;
        }
        strings[i].remove(0, 1);
    }
    return strings;
}

// The next line of data from pos on, as Qt's INI reader takes it: leading
// blanks skipped, comment lines (";" first) skipped, a backslash escapes
// the next character (a line end too), quotes protect ";", "=" and line
// ends, an unquoted ";" ends the line. equalsPos is the first unquoted "="
// within the line (-1: none); quotedLineEnd tells whether a line end was
// taken into the line between quotes. False when no line is left.
bool readIniLine(QByteArrayView data, qsizetype& pos, qsizetype& lineStart, qsizetype& lineLength,
                 qsizetype& equalsPos, bool& quotedLineEnd)
{
    const auto isSpace = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    const auto isSpecial = [](char ch) {
        return ch == '\n' || ch == '\r' || ch == '"' || ch == ';' || ch == '=' || ch == '\\';
    };
    const qsizetype size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    quotedLineEnd = false;

    lineStart = pos;
    while (lineStart < size && isSpace(data.at(lineStart)))
        ++lineStart;

    qsizetype i = lineStart;
    while (i < size) {
        char ch = data.at(i);
        while (!isSpecial(ch)) {
            if (++i == size)
                goto done;
            ch = data.at(i);
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1 - lineStart;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto done;
            } else {
                quotedLineEnd = true;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }

done:
    pos = i;
    lineLength = i - lineStart;
    return lineLength > 0;
}

// --- the one format of the process -----------------------------------------

std::mutex formatLock;
QSettings::Format knownFormat = QSettings::InvalidFormat;
// Whether the process's objects hold the format (registered before the
// application object was made, it is told to them later).
bool formatTold = false;

} // namespace

QByteArray toIni(const QSettings::SettingsMap& map)
{
    // Sections by name (the top level "" first), their keys by name.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash == -1)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().sliced(slash + 1), it.value());
    }

    QByteArray text;
    bool first = true;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QByteArray header;
        appendEscapedKey(section.key(), header);
        if (header.isEmpty()) {
            header = "[General]";
        } else if (header.compare("general", Qt::CaseInsensitive) == 0) {
            header = "[%General]";
        } else {
            header.prepend('[');
            header.append(']');
        }
        if (!first)
            text += kLineEnd;
        first = false;
        text += header;
        text += kLineEnd;

        for (auto entry = section.value().cbegin(); entry != section.value().cend(); ++entry) {
            appendEscapedKey(entry.key(), text);
            text += '=';
            const QVariant& value = entry.value();
            const int type = value.metaType().id();
            // A list of one value is no list: QVariant("x").toList() is
            // empty, so it is written as one value.
            if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1))
                appendEscapedStringList(variantListToStringList(value.toList()), text);
            else
                appendEscapedString(variantToString(value), text);
            text += kLineEnd;
        }
    }
    return text;
}

QSettings::SettingsMap fromIni(const QByteArray& text, bool* wellFormed)
{
    QSettings::SettingsMap map;
    bool ok = true;
    QByteArrayView data(text);
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);

    QString section; // "name/", or empty at the top level
    qsizetype pos = 0;
    qsizetype lineStart = 0;
    qsizetype lineLength = 0;
    qsizetype equalsPos = -1;
    bool quotedLineEnd = false;
    QStringList list;
    while (readIniLine(data, pos, lineStart, lineLength, equalsPos, quotedLineEnd)) {
        const QByteArray line = data.sliced(lineStart, lineLength).toByteArray();
        if (quotedLineEnd)
            ok = false;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            QByteArray name;
            if (close == -1) {
                ok = false;
                name = line.sliced(1);
            } else {
                name = line.sliced(1, close - 1);
            }
            name = name.trimmed();
            section.clear();
            if (name.compare("general", Qt::CaseInsensitive) != 0) {
                if (name.compare("%general", Qt::CaseInsensitive) == 0)
                    section = QString::fromLatin1(name.sliced(1));
                else
                    appendUnescapedKey(name, section);
                section += QLatin1Char('/');
            }
            continue;
        }
        if (equalsPos == -1) {
            if (!line.startsWith(';'))
                ok = false;
            continue;
        }
        QString key = section;
        appendUnescapedKey(line.first(equalsPos).trimmed(), key);
        QString value;
        map.insert(key, unescapeValue(QByteArrayView(line).sliced(equalsPos + 1), value, list)
                            ? stringListToVariant(list)
                            : stringToVariant(value));
    }

    // Every line written ends: one that does not was cut.
    qsizetype end = data.size();
    while (end > 0 && (data.at(end - 1) == ' ' || data.at(end - 1) == '\t'))
        --end;
    if (end > 0 && data.at(end - 1) != '\n' && data.at(end - 1) != '\r')
        ok = false;

    if (wellFormed)
        *wellFormed = ok;
    return map;
}

bool readIni(QIODevice& device, QSettings::SettingsMap& map)
{
    map = fromIni(device.readAll());
    // A broken line is skipped and the rest kept: answering false would make
    // QSettings drop every key read.
    return true;
}

namespace {

QFileDevice::FileError causeOfErrno(int cause)
{
    switch (cause) {
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
        return QFileDevice::ResourceError;
    case EACCES:
    case EPERM:
    case EROFS:
        return QFileDevice::PermissionsError;
    default:
        return QFileDevice::WriteError;
    }
}

// What a write of map over the file at path records: the file's next
// generation, and the record of what the file is to hold after it (its
// keys, and the keys of the record that the file lost before this write
// without the program putting them back: the write then holds only the
// rest), written only when it changes.
struct WritePlan
{
    Generation generation;
    KeysRecord record;
    bool writeRecord = false;
};

// The customer's login in map, as the file holds it.
QByteArray loginOf(const QSettings::SettingsMap& map)
{
    QSettings::SettingsMap login;
    for (auto it = map.lowerBound(QStringLiteral("Userdata/")); it != map.cend() && it.key().startsWith(QLatin1String("Userdata/")); ++it)
        login.insert(it.key(), it.value());
    return toIni(login);
}

WritePlan planWrite(KeyRecords& records, const QString& path, const QSettings::SettingsMap& map)
{
    std::lock_guard<std::mutex> lock(records.lock);
    const KeysRecord recorded = readKeysRecord(path);
    const std::optional<Generation> now = generationOf(headOf(path));
    WritePlan plan;
    plan.generation.file = std::max(now ? now->file : 0, recorded.generation) + 1;
    QStringList expected = map.keys();
    const bool removes = std::any_of(recorded.keys.cbegin(), recorded.keys.cend(),
                                     [&map](const QString& key) { return !map.contains(key); });
    // Only a write without some recorded key needs the file it replaces:
    // did the program remove the key, or had the file lost it? A file that
    // is not there lost nothing: it was removed, and the settings start
    // anew. A record older than the file (put back from a backup) names
    // what an earlier file held: nothing of it is carried.
    bool carried = false;
    const bool exists = QFileInfo::exists(path);
    const QSettings::SettingsMap before = exists ? readSettingsFile(path) : QSettings::SettingsMap();
    if (removes && exists && !isOlderThan(recorded, now)) {
        for (const QString& key : recorded.keys) {
            if (!before.contains(key) && !map.contains(key)) {
                expected.append(key);
                carried = true;
            }
        }
    }
    expected.sort();
    expected.removeDuplicates();
    // The record stays while it is the file's and names the same keys, and
    // the login stays: a change of account is a write that a copy older
    // than it must not undo (see SettingsGuard).
    const bool current = recorded.exists && recorded.generation != 0 && now && now->keys == recorded.generation
        && recorded.keys == expected && loginOf(before) == loginOf(map);
    if (current) {
        plan.generation.keys = recorded.generation;
        return plan;
    }
    plan.generation.keys = plan.generation.file;
    plan.writeRecord = true;
    plan.record.exists = true;
    plan.record.keys = expected;
    plan.record.generation = plan.generation.file;
    plan.record.whole = carried ? recorded.whole : plan.generation.file;
    return plan;
}

bool recordWrite(KeyRecords& records, const QString& path, const WritePlan& plan, QString* error)
{
    if (!plan.writeRecord)
        return true;
    std::lock_guard<std::mutex> lock(records.lock);
    return writeKeysRecord(path, plan.record, error);
}

} // namespace
bool writeIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    return writeIni(device, map, WriterContext{registeredReport.load(), &ownRecords()});
}

WriterContext writerContext()
{
    KeyRecords* records = processRecords();
    return WriterContext{WriteReport::instance(), records ? records : &ownRecords()};
}

bool writeIni(QIODevice& device, const QSettings::SettingsMap& map, const WriterContext& context)
{
    // Whatever comes of it, this write tells the report itself.
    ++WriteReport::writerRuns;
    WriteReport* const report = context.report;
    KeyRecords& records = context.records ? *context.records : ownRecords();
    auto* file = qobject_cast<QFileDevice*>(&device);
    const QString path = file ? QFileInfo(file->fileName()).absoluteFilePath() : QString();
    const auto failWith = [&](const QString& reason) {
        if (report && !path.isEmpty())
            report->wrote(path, false, changedGroups(path, map), reason);
        return false;
    };
    const auto fail = [&](QFileDevice::FileError cause, const QString& systemText) {
        return failWith(kvfile::writeFailureText(path, cause, systemText));
    };

    // The settings hold the customer's login: the file is the customer's
    // alone before a byte of it is written, on every write (the save file
    // takes over the rights of the file it replaces, which another program
    // or a failed tightening may have left open to others).
    if (file && !file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // The customer's stored login, and the guest's login kept for an
        // order under way.
        const bool login = std::any_of(map.keyBegin(), map.keyEnd(), [](const QString& key) {
            return key.startsWith(QLatin1String("Userdata/")) || key == QLatin1String("Auftrag/GastUser")
                || key == QLatin1String("Auftrag/GastPass");
        });
        qWarning().noquote() << "Rechte der Einstellungen nicht beschränkt:" << file->errorString();
        if (login)
            return failWith(QCoreApplication::translate("SettingsFormat",
                                                        "Ihre Einstellungen („%1“) wurden nicht gespeichert: Die "
                                                        "Datei ließ sich nicht auf Ihr Benutzerkonto beschränken, "
                                                        "und sie enthält Ihre Anmeldung (%2).")
                                .arg(QDir::toNativeSeparators(path), file->errorString()));
    }

    std::optional<WritePlan> plan;
    if (file && !path.isEmpty())
        plan = planWrite(records, path, map);
    // Numbered, unless empty (a file that holds nothing stays empty).
    const QByteArray text =
        plan && !map.isEmpty() ? generationLine(plan->generation) + kLineEnd + toIni(map) : toIni(map);
    const qint64 written = device.write(text);
    if (written != text.size()) {
        if (written < 0)
            qWarning().noquote() << "Einstellungen nicht geschrieben:" << device.errorString();
        else
            qWarning().noquote() << QStringLiteral("Einstellungen nicht geschrieben: nur %1 von %2 Bytes geschrieben")
                                        .arg(written)
                                        .arg(text.size());
        return fail(file && file->error() != QFileDevice::NoError ? file->error() : QFileDevice::ResourceError,
                    device.errorString());
    }
    if (!file)
        return true;
    // Up to here the text mostly lies in the file's write buffer.
    if (!file->flush()) {
        qWarning().noquote() << "Einstellungen nicht geschrieben:" << file->errorString();
        return fail(file->error(), file->errorString());
    }
    const int handle = file->handle();
    int result = -1;
    int cause = EBADF;
    if (handle != -1) {
#if defined(Q_OS_WIN)
        result = ::_commit(handle);
#elif defined(Q_OS_LINUX)
        // Every byte written out to the disk and waited for, a failure of
        // the write-out (no room for delayed blocks, an I/O error) seen
        // here; the one sync to disk is the save file's commit that
        // follows (a second full sync would cost the window another flush
        // of the drive's cache).
        do {
            result = ::sync_file_range(handle, 0, 0,
                                       SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE
                                           | SYNC_FILE_RANGE_WAIT_AFTER);
        } while (result == -1 && errno == EINTR);
        // A file system that cannot write out a range is synced whole.
        if (result == -1 && (errno == EINVAL || errno == ESPIPE || errno == ENOSYS)) {
            do {
                result = ::fsync(handle);
            } while (result == -1 && errno == EINTR);
        }
#else
#if defined(F_FULLFSYNC)
        // fsync() on macOS leaves the data in the drive's cache; not every
        // file system takes F_FULLFSYNC.
        result = ::fcntl(handle, F_FULLFSYNC);
        if (result == -1)
#endif
            do {
                result = ::fsync(handle);
            } while (result == -1 && errno == EINTR);
#endif
        cause = errno;
    }
    if (result != 0) {
        const QString systemText = QString::fromLocal8Bit(std::strerror(cause));
        qWarning().noquote() << "Einstellungen nicht auf den Datenträger geschrieben:" << systemText;
        return fail(causeOfErrno(cause), systemText);
    }
    // What the file is to hold once QSettings has committed it, for the
    // next start too; without it the write does not count.
    if (QString error; plan && !recordWrite(records, path, *plan, &error)) {
        qWarning().noquote() << "Einstellungen nicht geschrieben:" << error;
        return failWith(error);
    }
    if (report)
        report->wrote(path, true, QStringList(), QString(), map);
    return true;
}

QSettings::SettingsMap readSettingsFile(const QString& path, bool* wellFormed)
{
    if (wellFormed)
        *wellFormed = true;
    // Only a settings file is read back (a device such as /dev/full reads
    // without end).
    if (!QFileInfo(path).isFile())
        return QSettings::SettingsMap();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (wellFormed)
            *wellFormed = false;
        return QSettings::SettingsMap();
    }
    return fromIni(file.readAll(), wellFormed);
}

// The groups of the keys whose values differ between the file at path and
// map, or that only one of them holds ("" for keys outside a group).
QStringList expectedKeys(const QString& path)
{
    KeyRecords& records = sharedRecords();
    std::lock_guard<std::mutex> lock(records.lock);
    return recordedKeys(QFileInfo(path).absoluteFilePath());
}

bool recordExpectedKeys(const QString& path, const QStringList& keys, QString* error)
{
    KeyRecords& records = sharedRecords();
    std::lock_guard<std::mutex> lock(records.lock);
    const QString file = QFileInfo(path).absoluteFilePath();
    KeysRecord record;
    record.exists = true;
    record.keys = keys;
    // The file as it lies now holds every key of the record.
    if (const std::optional<Generation> now = generationOf(headOf(file))) {
        record.generation = now->keys;
        record.whole = now->file;
    } else {
        // A file without a number (emptied, or written by another program)
        // is not older than the record's last write: its number stays.
        const KeysRecord before = readKeysRecord(file);
        record.generation = before.generation;
        record.whole = before.whole;
    }
    return writeKeysRecord(file, record, error);
}

KeysRecord keysRecord(const QString& path)
{
    KeyRecords& records = sharedRecords();
    std::lock_guard<std::mutex> lock(records.lock);
    return readKeysRecord(QFileInfo(path).absoluteFilePath());
}

std::optional<Generation> generationOf(const QByteArray& text)
{
    if (!text.startsWith(kGenerationMark))
        return std::nullopt;
    qsizetype end = text.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    if (end > 0 && text.at(end - 1) == '\r')
        --end;
    const QList<QByteArray> parts = text.mid(sizeof(kGenerationMark) - 1, end - qsizetype(sizeof(kGenerationMark) - 1)).split(' ');
    if (parts.size() != 2 || !parts.at(1).startsWith("keys="))
        return std::nullopt;
    bool fileOk = false;
    bool keysOk = false;
    Generation generation;
    generation.file = parts.at(0).toULongLong(&fileOk);
    generation.keys = parts.at(1).mid(5).toULongLong(&keysOk);
    if (!fileOk || !keysOk || generation.file == 0 || generation.keys == 0 || generation.keys > generation.file)
        return std::nullopt;
    return generation;
}

bool isOlderThan(const KeysRecord& record, const std::optional<Generation>& generation)
{
    return record.exists && generation && record.generation < generation->keys;
}

bool forgetExpectedKeys(const QString& path)
{
    KeyRecords& records = sharedRecords();
    std::lock_guard<std::mutex> lock(records.lock);
    const QString record = keysRecordPath(QFileInfo(path).absoluteFilePath());
    return !QFileInfo::exists(record) || QFile::remove(record);
}

QString keysRecordPath(const QString& path)
{
    return path + QStringLiteral(".keys");
}

QString lockPath(const QString& path)
{
    return path + QStringLiteral(".lock");
}

namespace {

// A write holds its lock right after making it: a younger lock that no one
// holds may be one on its way.
constexpr qint64 kLockMakingMs = 1000;

#if defined(Q_OS_LINUX)
// Whether a process holds a lock on the file (device, inode), from the
// kernel's list of the locks held: for a lock file this process may not
// open. Unknown counts as held.
bool listedAsHeld(dev_t device, ino_t inode)
{
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return true;
    // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:10985544 0 EOF": major and
    // minor in hexadecimal, the inode in decimal.
    const QByteArray file = QString::asprintf("%02x:%02x:%llu", major(device), minor(device),
                                              static_cast<unsigned long long>(inode))
                                .toLatin1();
    const QList<QByteArray> lines = list.readAll().split('\n');
    for (const QByteArray& line : lines) {
        for (const QByteArray& field : line.simplified().split(' ')) {
            if (field.compare(file, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}
#endif

} // namespace

bool releaseLeftLock(const QString& path)
{
#if defined(Q_OS_UNIX)
    const QByteArray name = QFile::encodeName(lockPath(QFileInfo(path).absoluteFilePath()));
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0)
        return errno == ENOENT;
    // Only a file of Qt's making (never a link to elsewhere).
    if (!S_ISREG(named.st_mode))
        return false;
    const qint64 age = QFileInfo(QFile::decodeName(name)).lastModified().msecsTo(QDateTime::currentDateTime());
    if (qAbs(age) < kLockMakingMs)
        return false;
    bool held = true;
    bool sameFile = false;
    const int handle = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (handle >= 0) {
        // Held here while it goes (as Qt removes a lock it finds left): no
        // other process removes it meanwhile, and a write makes its own
        // only once this one is gone.
        held = ::flock(handle, LOCK_EX | LOCK_NB) != 0;
        struct stat opened {};
        sameFile = ::fstat(handle, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }
#if defined(Q_OS_LINUX)
    else if (errno == EACCES) {
        // Another user's lock, closed to this one.
        held = listedAsHeld(named.st_dev, named.st_ino);
        struct stat again {};
        sameFile = ::lstat(name.constData(), &again) == 0 && again.st_dev == named.st_dev
            && again.st_ino == named.st_ino;
    }
#endif
    bool released = false;
    if (!held && sameFile) {
        released = ::unlink(name.constData()) == 0;
        if (!released) {
            // Looked at again at every try of a waiting write: the same lock
            // is logged once.
            const int cause = errno;
            static std::mutex warnedLock;
            static QByteArray warnedFor;
            const QByteArray which = name + ':' + QByteArray::number(quint64(named.st_ino));
            std::lock_guard<std::mutex> guard(warnedLock);
            if (warnedFor != which) {
                warnedFor = which;
                qWarning().noquote() << "Sperrdatei der Einstellungen nicht entfernt:" << QFile::decodeName(name)
                                     << QString::fromLocal8Bit(std::strerror(cause));
            }
        }
    }
    if (handle >= 0)
        ::close(handle);
    return released;
#else
    Q_UNUSED(path)
    return true;
#endif
}

bool clearToWrite(const QString& path)
{
    if (releaseLeftLock(path))
        return true;
#if defined(Q_OS_UNIX)
    // Qt removes a lock it finds left only when it may open it for writing;
    // one it cannot open it waits on. Opened only, never changed.
    const QByteArray name = QFile::encodeName(lockPath(QFileInfo(path).absoluteFilePath()));
    const int handle = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (handle >= 0) {
        ::close(handle);
        return true;
    }
    return errno == ENOENT;
#else
    return true;
#endif
}

QSettings::Format checkedFormat()
{
    std::lock_guard<std::mutex> lock(formatLock);
    QCoreApplication* app = QCoreApplication::instance();
    ProcessObjects* objects = ProcessObjects::get();
    if (knownFormat == QSettings::InvalidFormat && objects) {
        // Registered by another copy of this library (the program's, a
        // plugin's)?
        std::lock_guard<std::mutex> guard(objects->lock);
        if (objects->settingsFormat >= 0) {
            knownFormat = QSettings::Format(objects->settingsFormat);
            formatTold = true;
        }
    }
    if (knownFormat == QSettings::InvalidFormat) {
        knownFormat = QSettings::registerFormat(QStringLiteral("conf"), readIni, writeIni, Qt::CaseSensitive);
        if (knownFormat == QSettings::InvalidFormat)
            return knownFormat;
        if (app && objects) {
            {
                std::lock_guard<std::mutex> guard(objects->lock);
                objects->keyRecords = &ownRecords();
                objects->settingsFormat = int(knownFormat);
                formatTold = true;
            }
            registeredReport.store(WriteReport::attachTo(app));
        }
    }
    if (objects && !formatTold) {
        std::lock_guard<std::mutex> guard(objects->lock);
        if (objects->settingsFormat < 0)
            objects->settingsFormat = int(knownFormat);
        formatTold = true;
    }
    return knownFormat;
}

void useCheckedFormat()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    // Here the customer's settings are kept by the system (registry,
    // preferences), not in an INI file: they stay where they are.
    return;
#endif
    const QSettings::Format format = checkedFormat();
    if (format == QSettings::InvalidFormat) {
        qWarning("Das geprüfte Format der Einstellungen ist nicht anzumelden: sie werden ungeprüft geschrieben.");
        return;
    }
    QSettings::setDefaultFormat(format);
    // The program's own settings: held and watched from before their first
    // write.
    if (WriteReport* report = WriteReport::instance())
        report->watch(QSettings().fileName());
}

} // namespace kvsettings
