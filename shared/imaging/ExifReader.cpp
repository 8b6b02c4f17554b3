#include "ExifReader.h"

#include "ExifOrientation.h"

#include <QDebug>
#include <QFile>

// Exiv2 0.27 hands images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <mutex>

namespace exifreader {

namespace {

// The XMP toolkit inside Exiv2 must be set up once before pictures are
// read on several threads at the same time.
void prepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
        Exiv2::XmpParser::initialize();
    });
}

} // namespace

ExifFacts read(const QString& path)
{
    ExifFacts facts;
    try {
        prepareExiv2();
        // On Linux the path goes to the library in the file system's
        // encoding, exactly as the file system names it.
        const QByteArray encoded = QFile::encodeName(path);
        auto image = Exiv2::ImageFactory::open(std::string(encoded.constData(), size_t(encoded.size())));
        if (!image.get())
            return facts;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        if (exif.empty()) {
            qWarning() << "keine Exif Daten in der Datei";
            return facts;
        }
        facts.hasExif = true;
        const auto date = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (date != exif.end())
            facts.captureDate = QString::fromStdString(date->toString());
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation == exif.end()) {
            qDebug() << "Exif Daten konnte nicht gelesen werden : " << path;
            return facts;
        }
        facts.orientation = orientation->count() > 0 ? exifOrientation::fromValue(double(orientation->toFloat(0))) : 1;
        facts.hasOrientation = true;
    } catch (const std::exception&) {
        qDebug() << "Exif Daten konnte nicht gelesen werden : " << path;
    }
    return facts;
}

} // namespace exifreader

#pragma GCC diagnostic pop
