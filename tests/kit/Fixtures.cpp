/*
 * Builds picture bytes in memory, cuts or pads some of them on purpose, and hands them to
 * kvfile::writeWholeFile; Exif data is put into the finished file afterwards by Exiv2. The JPEGs
 * start from the same quadrant picture and differ in the encoder: Qt's writer, TurboJPEG for CMYK,
 * and libjpeg where restart markers are wanted. FixtureDir wraps the free write functions, turns
 * their bool into a path or an empty text, and removes its folder in the end. The last two
 * functions serve tests that feed such files to the program: one fills a data table, the other
 * searches a message text.
 */
#include "Fixtures.h"

#include "KvTest.h"
#include "WholeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include <jpeglib.h>
#include <turbojpeg.h>

// Exiv2 0.27 hands images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace kvtest {

const QColor kQuadrantColors[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 255)};

QImage quadrantImage(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width();
    const int h = size.height();
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h / 2, kQuadrantColors[0]);
    // The right and lower parts take the remainder of the halving, so an odd size leaves no gap: a
    // width of 5 gives columns of 2 and 3. The image starts out uninitialised, so the four
    // rectangles have to cover it completely.
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, kQuadrantColors[1]);
    painter.fillRect(0, h / 2, w / 2, h - h / 2, kQuadrantColors[2]);
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, kQuadrantColors[3]);
    return image;
}

namespace {

bool saveImage(const QString& path, const QImage& image, const char* format, int quality)
{
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        // A negative quality, as writePng passes, keeps the writer's default.
        if (quality >= 0)
            writer.setQuality(quality);
        if (!writer.write(image))
            return false;
    }
    return kvfile::writeWholeFile(path, data);
}

} // namespace

namespace {

// The CRC-32 that PNG chunks carry, worked out bit by bit: it starts with all ones and is inverted
// at the end. The cast to quint8 keeps a negative char from being sign-extended into the upper
// bits. The text "123456789" gives 0xcbf43926.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

// Each cast to char keeps the lowest eight bits of the shifted value, so 1600 (0x00000640) is
// appended as 00 00 06 40.
void appendBigEndian(QByteArray& out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// The type must be four bytes long. The length field counts the data alone, while the checksum
// covers type and data, so an empty IEND chunk still takes 12 bytes: 4 of length, 4 of type, 4 of
// checksum.
void appendChunk(QByteArray& out, const QByteArray& type, const QByteArray& data)
{
    appendBigEndian(out, quint32(data.size()));
    out.append(type).append(data);
    appendBigEndian(out, crc32Of(type + data));
}

} // namespace

QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace method, all 0.
    // With the two sizes before them these make up the 13 bytes of an IHDR chunk.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

bool writeOrientationValue(const QString& path, double value)
{
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get())
            return false;
        // Read before changing anything: the whole Exif set is written back below, so entries not
        // loaded here would be lost.
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        Exiv2::DoubleValue stored;
        stored.value_.push_back(value);
        // Handing over a DoubleValue sets the type of the entry along with its number; the tag
        // normally holds a 16-bit integer.
        exif["Exif.Image.Orientation"].setValue(&stored);
        image->setExifData(exif);
        image->writeMetadata();
        return true;
    } catch (const std::exception& e) {
        qWarning("writeOrientationValue %s: %s", qPrintable(path), e.what());
        return false;
    }
}

bool writeExif(const QString& path, int orientation, const QDateTime& captured)
{
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get())
            return false;
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        // An orientation outside 1 to 8 leaves the entry in the file as it is, and so does an
        // invalid date further down, so either can be set without the other. Passing 0 does not
        // erase an existing orientation. The cast to uint16_t selects the 16-bit type for the tag.
        if (orientation >= 1 && orientation <= 8)
            exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
        if (captured.isValid()) {
            // Exif separates the parts of the date with colons too. Milliseconds and time zone are
            // dropped, so a date compared with what readExif returns should be in whole seconds.
            const QByteArray text = captured.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1();
            exif["Exif.Photo.DateTimeOriginal"] = std::string(text.constData());
        }
        image->setExifData(exif);
        image->writeMetadata();
        return true;
    } catch (const std::exception& e) {
        qWarning("writeExif %s: %s", qPrintable(path), e.what());
        return false;
    }
}

ExifInfo readExif(const QString& path)
{
    ExifInfo info;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get())
            return info;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        // Set as soon as the metadata is read, so a file with neither tag still counts as ok. An
        // exception in the conversions below takes it back, but a field filled before that keeps
        // its value.
        info.ok = true;
        auto o = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // The number is taken from the first component, so an entry without components is treated
        // like a missing one.
        if (o != exif.end() && o->count() > 0)
            info.orientation = int(o->toLong());
        auto d = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (d != exif.end())
            info.captured = QDateTime::fromString(QString::fromStdString(d->toString()), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    } catch (const std::exception& e) {
        qWarning("readExif %s: %s", qPrintable(path), e.what());
        info.ok = false;
    }
    return info;
}

bool writeJpeg(const QString& path, const QSize& size, int orientation, const QDateTime& captured, int quality)
{
    if (!saveImage(path, quadrantImage(size), "jpg", quality))
        return false;
    // With no tag to write, Exiv2 is not involved and the file stays exactly as Qt encoded it.
    if ((orientation >= 1 && orientation <= 8) || captured.isValid())
        return writeExif(path, orientation, captured);
    return true;
}

bool writePng(const QString& path, const QSize& size)
{
    return saveImage(path, quadrantImage(size), "png", -1);
}

// The quadrant picture with noise, which makes the scan data long enough
// for a cut to land inside it.
static QImage noisyQuadrantImage(const QSize& size)
{
    QImage image = quadrantImage(size);
    // The noise is computed from the coordinates, so each run makes the same picture. The pixel at
    // x = 5, y = 3 gets red 185, green 273 & 255 = 17 and blue 8 * 13 = 104.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 5)
            image.setPixel(x, y, qRgb((x * 37) & 255, (y * 91) & 255, ((x + y) * 13) & 255));
    return image;
}

bool writeTruncatedJpeg(const QString& path, const QSize& size, int keepPercent)
{
    QByteArray data;
    {
        const QImage image = noisyQuadrantImage(size);
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "jpg", 90))
            return false;
    }
    // The percentage is held to 1..99 and the result to 1..size - 1, so at least one byte stays
    // and at least one goes. Of 1000 bytes, 60 keeps 600, and 100 is treated as 99 and keeps 990.
    const int keep = qBound(1, data.size() * qBound(1, keepPercent, 99) / 100, data.size() - 1);
    return kvfile::writeWholeFile(path, data.left(keep));
}

bool writeCmykJpeg(const QString& path, const QSize& size, int keepPercent)
{
    const QImage image = noisyQuadrantImage(size);
    // Inverted CMYK, as Adobe's programs write it (255 is no ink), with the
    // colours in cyan, magenta and yellow and no black.
    QByteArray cmyk(qsizetype(size.width()) * size.height() * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(cmyk.data());
    for (int y = 0; y < image.height(); ++y) {
        // Reading the row as QRgb relies on the 32-bit format that quadrantImage chooses.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, out += 4) {
            // As 255 means no ink, the cyan value is simply the red level, and likewise for the
            // other two. Pure red becomes 255, 0, 0, 255: no cyan, full magenta and yellow, no
            // black.
            out[0] = uchar(qRed(line[x]));
            out[1] = uchar(qGreen(line[x]));
            out[2] = uchar(qBlue(line[x]));
            out[3] = 255;
        }
    }
    tjhandle handle = tjInitCompress();
    if (!handle)
        return false;
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    // The 0 after the width is the row pitch and stands for rows without padding, which is how
    // cmyk was filled. The null buffer makes TurboJPEG allocate the output itself, so it has to be
    // released with tjFree.
    const bool encoded = tjCompress2(handle, reinterpret_cast<const unsigned char*>(cmyk.constData()), size.width(),
                                     0, size.height(), TJPF_CMYK, &jpeg, &jpegSize, TJSAMP_444, 90, 0)
                         == 0;
    // The bytes are copied because the library's buffer is freed on the next line; a failed
    // encoding turns into an empty array, which is checked after both releases.
    const QByteArray data = encoded ? QByteArray(reinterpret_cast<const char*>(jpeg), int(jpegSize)) : QByteArray();
    tjFree(jpeg);
    tjDestroy(handle);
    if (data.isEmpty())
        return false;
    // Unlike in writeTruncatedJpeg, 100 or more keeps the whole file. Below that at least one byte
    // is cut off, and 0 or less counts as 1 percent.
    const int keep = keepPercent >= 100 ? int(data.size())
                                        : qBound(1, int(data.size()) * qMax(1, keepPercent) / 100, int(data.size()) - 1);
    return kvfile::writeWholeFile(path, data.left(keep));
}

bool writeJpegWithStrayBytes(const QString& path, const QSize& size)
{
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!quadrantImage(size).save(&buffer, "jpg", 90))
            return false;
    }
    // The insertion point is counted from the end of the data, which is right only if the last two
    // bytes are the end marker FF D9. The zeros put in front of it contain no FF and so form no
    // marker of their own.
    if (!data.endsWith("\xff\xd9"))
        return false;
    // More bytes than the decoder reads ahead, so that some are left over.
    data.insert(data.size() - 2, QByteArray(256, '\x00'));
    return kvfile::writeWholeFile(path, data);
}

namespace {

// The manager must stay the first member: libjpeg only keeps a pointer to it, and leaveEncoding
// casts that pointer back to the whole struct to reach the jump target.
struct EncodeError
{
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

// Takes the place of libjpeg's default error_exit, which ends the process. Such a handler must not
// return to the library, so it jumps to the setjmp in encodeWithRestarts, whose stack frame is
// still alive then.
[[noreturn]] void leaveEncoding(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<EncodeError*>(info->err)->escape, 1);
}

// The picture as a baseline JPEG through libjpeg, with a restart marker
// after every row of blocks; empty on failure.
QByteArray encodeWithRestarts(const QImage& picture)
{
    // Three bytes per pixel in the order red, green, blue, matching input_components and JCS_RGB
    // below.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    EncodeError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leaveEncoding;
    // Filled by the library through its address, so it survives the jump.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Returns 0 when the target is set and 1 after a library error, so it has to come before the
    // first call that can fail. A jump runs no destructors: keep objects that need one out of the
    // encoding steps below.
    if (setjmp(error.escape)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return QByteArray();
    }
    jpeg_create_compress(&info);
    // With a null buffer the library allocates the memory with malloc and leaves it to the caller,
    // hence std::free on both ways out. Buffer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // Has to follow jpeg_set_defaults, which resets it to 0. With the default colour subsampling a
    // row of blocks is 16 lines high, so 480 lines make 30 rows with 29 markers between them.
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline itself. Fetching each row through constScanLine
    // steps over the padding QImage may add at the end of a row.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPLE*>(rgb.constScanLine(int(info.next_scanline)))};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray data(reinterpret_cast<const char*>(buffer), int(size));
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return data;
}

} // namespace

bool writeJpegWithRestarts(const QString& path, const QSize& size, int strayBefore)
{
    QByteArray data = encodeWithRestarts(quadrantImage(size));
    // The searches below begin at the start-of-scan marker FF DA, so matching bytes in the header
    // tables are not taken for restart markers. Inside the scan an FF that belongs to the data is
    // followed by 00, so FF D0 to FF D7 are real markers there.
    const int scan = int(data.indexOf("\xff\xda"));
    if (data.isEmpty() || scan < 0 || strayBefore < -1 || strayBefore > 7)
        return false;
    // Every RSTn must be there for a picture to hold restart markers at all.
    for (int n = 0; n < 8; ++n) {
        // Eight markers take nine rows of blocks, so a picture of 128 lines or fewer fails here,
        // while one of 129 passes.
        if (data.indexOf(QByteArray("\xff") + char(0xD0 + n), scan) < 0)
            return false;
    }
    if (strayBefore >= 0) {
        // The loop above has shown that this marker exists, so the position is never -1. A
        // strayBefore of 3 looks for the first FF D3.
        const int marker = int(data.indexOf(QByteArray("\xff") + char(0xD0 + strayBefore), scan));
        // More bytes than the decoder reads ahead, none of them 0xFF.
        data.insert(marker, QByteArray(64, '\x5a'));
    }
    return kvfile::writeWholeFile(path, data);
}

QString umlautFileName(const QString& suffix)
{
    return QStringLiteral("Größe Übersicht äöü.") + suffix;
}

FixtureDir::FixtureDir()
{
    // Inside the test's own home, which goes with the process also where
    // the object is never destroyed: Qt Test ends the process with exit()
    // after listing the rows (-datatags, -functions), while the test object
    // that holds this folder still lives on main's stack.
    // (Hidden there, out of the folder views of the home.)
    const QString home = testHome();
    QTemporaryDir dir(home.isEmpty() ? QDir::tempPath() + QStringLiteral("/kvfixtures-XXXXXX")
                                     : home + QStringLiteral("/.kvfixtures-XXXXXX"));
    if (dir.isValid()) {
        // Otherwise the folder would be deleted as soon as dir goes out of scope at the end of
        // this constructor; the destructor of FixtureDir removes it instead. If no folder could be
        // made, m_path stays empty and isValid() returns false.
        dir.setAutoRemove(false);
        m_path = dir.path();
    }
}

FixtureDir::~FixtureDir()
{
    // An empty path would make QDir stand for the current directory, so the check keeps the
    // removal away from it.
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

bool FixtureDir::isValid() const
{
    return !m_path.isEmpty();
}

QString FixtureDir::path() const
{
    return m_path;
}

QString FixtureDir::filePath(const QString& name) const
{
    // An absolute name comes back unchanged and so leads out of the folder.
    return QDir(m_path).filePath(name);
}

QString FixtureDir::jpeg(const QString& name, const QSize& size, int orientation, const QDateTime& captured)
{
    const QString path = filePath(name);
    // The quality is left at writeJpeg's default of 90.
    return writeJpeg(path, size, orientation, captured) ? path : QString();
}

QString FixtureDir::png(const QString& name, const QSize& size)
{
    const QString path = filePath(name);
    return writePng(path, size) ? path : QString();
}

QString FixtureDir::truncatedJpeg(const QString& name, const QSize& size, int keepPercent)
{
    const QString path = filePath(name);
    return writeTruncatedJpeg(path, size, keepPercent) ? path : QString();
}

QString FixtureDir::jpegWithStrayBytes(const QString& name, const QSize& size)
{
    const QString path = filePath(name);
    return writeJpegWithStrayBytes(path, size) ? path : QString();
}

QString FixtureDir::jpegWithRestarts(const QString& name, const QSize& size, int strayBefore)
{
    const QString path = filePath(name);
    return writeJpegWithRestarts(path, size, strayBefore) ? path : QString();
}

QString FixtureDir::cmykJpeg(const QString& name, const QSize& size, int keepPercent)
{
    const QString path = filePath(name);
    return writeCmykJpeg(path, size, keepPercent) ? path : QString();
}

QString FixtureDir::pictureOfKind(const QString& kind, const QString& name)
{
    const QSize size(1600, 1200);
    if (kind == QLatin1String("intact"))
        return jpeg(name, size);
    if (kind == QLatin1String("truncated"))
        return truncatedJpeg(name, size, 60);
    if (kind == QLatin1String("stray"))
        return jpegWithStrayBytes(name, size);
    if (kind == QLatin1String("restarts"))
        return jpegWithRestarts(name, size);
    if (kind == QLatin1String("before restart"))
        return jpegWithRestarts(name, size, 0);
    // An unknown kind gives an empty text, the same answer as a failed write.
    if (kind != QLatin1String("random"))
        return QString();
    // A formula in place of a random generator gives the same bytes on each run: 13 first, then
    // 7932 % 251 = 151. No value exceeds 250, so the FF that begins a JPEG marker never occurs.
    QByteArray bytes(30000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919 + 13) % 251);
    return textFile(name, bytes);
}

QString FixtureDir::textFile(const QString& name, const QByteArray& content)
{
    const QString path = filePath(name);
    return kvfile::writeWholeFile(path, content) ? path : QString();
}

void addPictureKindRows()
{
    // The kind values must match the texts pictureOfKind compares with, or it returns an empty
    // path; the row names are mere labels.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("refused");
    QTest::newRow("intact") << QStringLiteral("intact") << false;
    QTest::newRow("cut after 60 %") << QStringLiteral("truncated") << true;
    QTest::newRow("random bytes") << QStringLiteral("random") << true;
    QTest::newRow("stray bytes before the end marker") << QStringLiteral("stray") << false;
    QTest::newRow("restart markers") << QStringLiteral("restarts") << false;
    // Refused, unlike the stray bytes before the end marker: those leave every pixel decodable,
    // while these lie inside the scan and look like lost data.
    QTest::newRow("stray bytes before a restart marker") << QStringLiteral("before restart") << true;
}

QString notTakenParagraph(const QString& text, const QString& path)
{
    // The name on a line of its own: another name may begin with it.
    const QString name = QDir::toNativeSeparators(path);
    qsizetype at = text.indexOf(name);
    while (at >= 0) {
        const qsizetype end = at + name.size();
        // Line breaks or the ends of the text must enclose the match. Looking for "/a/b.jpg", a
        // line "/a/b.jpg.bak" is passed over because a dot follows the match, and the search goes
        // on one character further.
        if ((at == 0 || text.at(at - 1) == QLatin1Char('\n')) && (end == text.size() || text.at(end) == QLatin1Char('\n')))
            break;
        at = text.indexOf(name, at + 1);
    }
    if (at < 0)
        return QString();
    // The last heading before the name.
    const std::pair<const char*, QString> headings[] = {
        {"gone", QStringLiteral("Diese Bilder sind nicht mehr vorhanden")},
        {"unreadable", QStringLiteral("Diese Bilder können nicht gelesen werden")},
        {"disk full", QStringLiteral("ist voll. Diese Bilder konnten deshalb nicht gespeichert werden")},
    };
    QString paragraph;
    // Starting at -1 lets a heading at position 0 win, while one that is not found never does.
    qsizetype nearest = -1;
    for (const auto& [kind, heading] : headings) {
        // Searching backwards from the name ignores headings that come after it. With headings at
        // 0 and 120 and the name at 200, the one at 120 is kept, whatever their order in the
        // array.
        const qsizetype found = text.lastIndexOf(heading, at);
        if (found > nearest) {
            nearest = found;
            paragraph = QString::fromLatin1(kind);
        }
    }
    return paragraph;
}

} // namespace kvtest

#pragma GCC diagnostic pop
