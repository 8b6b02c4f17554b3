// Picture files made by the test itself: JPEGs with Exif orientation and
// capture date, PNGs, a truncated JPEG, ones with stray bytes (before the
// end marker or a restart marker) and names with umlauts.
//
// Every picture shows four coloured quadrants so that a test can tell how it
// was turned: top left red, top right green, bottom left blue, bottom right
// white (as stored, before any Exif orientation is applied).
#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

namespace kvtest {

// The quadrant picture described above.
QImage quadrantImage(const QSize& size);
// The colours of the quadrants, in the order top left, top right, bottom left, bottom right.
extern const QColor kQuadrantColors[4];

// Exif data read back from a file.
struct ExifInfo
{
    bool ok = false;       // the file could be read by Exiv2
    int orientation = 0;   // Exif.Image.Orientation, 0 when absent
    QDateTime captured;    // Exif.Photo.DateTimeOriginal, invalid when absent
};

// Writes a JPEG of the quadrant picture; orientation 1..8 is written as
// Exif.Image.Orientation (0: no Exif orientation) and a valid date as
// Exif.Photo.DateTimeOriginal. Returns false when the file cannot be made.
bool writeJpeg(const QString& path, const QSize& size, int orientation = 0,
               const QDateTime& captured = QDateTime(), int quality = 90);
// Writes a PNG of the quadrant picture.
bool writePng(const QString& path, const QSize& size);
// Writes a JPEG that breaks off after keepPercent of its bytes.
bool writeTruncatedJpeg(const QString& path, const QSize& size, int keepPercent = 50);
// Writes a four-colour (CMYK, as print shops make them) JPEG of the
// quadrant picture, cut after keepPercent of its bytes (100: whole).
bool writeCmykJpeg(const QString& path, const QSize& size, int keepPercent = 100);
// Writes a JPEG of the quadrant picture with stray bytes between its last
// scan and the end marker, as some cameras write them: every pixel decodes,
// and the decoder warns of extraneous bytes before the end marker.
bool writeJpegWithStrayBytes(const QString& path, const QSize& size);
// Writes a JPEG of the quadrant picture with a restart marker after every
// row of blocks (libjpeg's restart interval), so that its scan holds the
// markers RST0 ... RST7 in turn. With strayBefore 0 ... 7, bytes are put
// into the scan just before the first RSTn marker with n = strayBefore, as
// when data of the scan were lost there: the decoder skips them and warns
// of extraneous bytes before that marker. -1 leaves the file intact.
bool writeJpegWithRestarts(const QString& path, const QSize& size, int strayBefore = -1);
// Sets or replaces the Exif orientation and capture date of an existing JPEG.
bool writeExif(const QString& path, int orientation, const QDateTime& captured);
// Writes Exif.Image.Orientation of an existing JPEG as a double value, so
// that values no real camera writes (negative, huge, not a number) can be
// stored.
bool writeOrientationValue(const QString& path, double value);
// The bytes of a PNG that declares width x height RGB pixels and holds no
// pixel data: its header promises a picture too large for any reader.
QByteArray pngHeaderOnly(quint32 width, quint32 height);
// Reads the Exif orientation and capture date with Exiv2.
ExifInfo readExif(const QString& path);

// A file name with umlauts and ß (NFC): "Größe Übersicht äöü.jpg" with the given suffix.
QString umlautFileName(const QString& suffix = QStringLiteral("jpg"));

// A folder of fixture pictures in the test's own home (kvtest::testHome()),
// removed with the object, and with the home when the process ends before.
class FixtureDir
{
public:
    FixtureDir();
    ~FixtureDir();
    FixtureDir(const FixtureDir&) = delete;
    FixtureDir& operator=(const FixtureDir&) = delete;

    bool isValid() const;
    QString path() const;
    QString filePath(const QString& name) const;

    // Each returns the file's absolute path, or an empty text on failure.
    QString jpeg(const QString& name, const QSize& size = QSize(64, 48), int orientation = 0,
                 const QDateTime& captured = QDateTime());
    QString png(const QString& name, const QSize& size = QSize(64, 48));
    QString truncatedJpeg(const QString& name, const QSize& size = QSize(640, 480), int keepPercent = 50);
    QString jpegWithStrayBytes(const QString& name, const QSize& size = QSize(640, 480));
    QString jpegWithRestarts(const QString& name, const QSize& size = QSize(640, 480), int strayBefore = -1);
    QString cmykJpeg(const QString& name, const QSize& size = QSize(640, 480), int keepPercent = 100);
    // A 1600 x 1200 picture of the kind a table row names: "intact",
    // "truncated" (cut after 60 % of its bytes), "stray" (stray bytes
    // before the end marker), "restarts" (intact, with restart markers),
    // "before restart" (stray bytes before its first RST0) or "random"
    // (30 000 bytes without a picture).
    QString pictureOfKind(const QString& kind, const QString& name);
    QString textFile(const QString& name, const QByteArray& content);

private:
    QString m_path;
};

// The rows of a table over pictureOfKind(): columns "kind" and "refused"
// (whether the picture intake refuses it as damaged or no picture).
void addPictureKindRows();

// The paragraph of the box of pictures not taken ("Bilder nicht
// übernommen") that names the picture at path: "gone" (not there any
// more), "unreadable" (damaged, too large or no picture), "disk full", or
// an empty text when the box does not name it.
QString notTakenParagraph(const QString& text, const QString& path);

} // namespace kvtest
