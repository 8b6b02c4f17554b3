#include "UploadList.h"

#include "PictureHash.h"
#include "PreisInterface.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace uploadlist {

namespace {

// The element fields that come from the file at path.
void takeFile(HTTPInputFileElement& element, const QString& path)
{
    element.localPath = path;
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const int firstDot = fileName.indexOf(QLatin1Char('.'));
    element.baseName = firstDot < 0 ? fileName : fileName.left(firstDot);
    const int lastDot = fileName.lastIndexOf(QLatin1Char('.'));
    element.suffix = lastDot < 0 ? QString() : fileName.mid(lastDot + 1);
    element.fileSize = info.exists() ? info.size() : 0;
}

// The cover's working copy: only a plain file name inside "Images" counts,
// whatever the order file says.
QString coverPath(const QVariantMap& fbMap, const QDir& imagesDir)
{
    const QString stored =
        fbMap.value(QStringLiteral("MAINOPTION")).toMap().value(QStringLiteral("FB_FILENAME")).toString();
    const QString name = QFileInfo(stored).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('\\')))
        return QString();
    return imagesDir.absoluteFilePath(name);
}

// Elements that upload under the same name share one file, whatever their
// crops hold otherwise (an uncut picture's crop may be all zero or lie
// below 0): the file is prepared once, at the largest size any of them
// needs, and sent once.
void addOrMerge(QList<HTTPInputFileElement>& list, const HTTPInputFileElement& element)
{
    const QString name = uploadnames::uploadName(element);
    auto same = std::find_if(list.begin(), list.end(),
                             [&name](const HTTPInputFileElement& e) { return uploadnames::uploadName(e) == name; });
    if (same == list.end()) {
        list.append(element);
        return;
    }
    same->targetSize = QSize(std::max(same->targetSize.width(), element.targetSize.width()),
                             std::max(same->targetSize.height(), element.targetSize.height()));
}

} // namespace

QSize targetSize(const ArtikelStruct& article)
{
    const int a = int(double(article.Breite) / 2.54 / 10.0 * double(article.Aufloesung));
    const int b = int(double(article.Hoehe) / 2.54 / 10.0 * double(article.Aufloesung));
    return QSize(std::max(a, b), std::min(a, b));
}

QRect lineCrop(const OrderItem& line)
{
    if (line.Editiert && !line.Vollbild)
        return line.AusschnittRect;
    return QRect(QPoint(0, 0), QPoint(0, 0));
}

QList<HTTPInputFileElement> build(const QList<CartOrderStruct>& entries, PreisInterface* preis,
                                  const QDir& imagesDir)
{
    QList<HTTPInputFileElement> list;
    for (const CartOrderStruct& entry : entries) {
        for (const OrderItem& line : entry.orders) {
            // A hash that is no picture hash names no file: the upload
            // reports the picture as missing.
            const QString path = isValidPictureHash(line.Hash)
                                     ? imagesDir.absoluteFilePath(line.Hash + QStringLiteral(".jpg"))
                                     : QString();
            HTTPInputFileElement element;
            element.sourcePath = line.FilePath;
            takeFile(element, path);
            element.targetSize = targetSize(line.Artikel);
            element.cropRect = lineCrop(line);
            element.imageSize = line.ImageSize;
            element.exifOrientation = line.ExifOrientation;
            element.captureDate = line.AufnahmeDatum;
            addOrMerge(list, element);
        }
        if (entry.FBMAP.isEmpty())
            continue;
        const QVariantMap mainOption = entry.FBMAP.value(QStringLiteral("MAINOPTION")).toMap();
        const QString path = coverPath(entry.FBMAP, imagesDir);
        if (path.isEmpty())
            continue;
        QImageReader reader(path);
        if (!reader.canRead())
            continue;
        HTTPInputFileElement cover;
        cover.sourcePath = mainOption.value(QStringLiteral("FB_ORIGINAL")).toString();
        takeFile(cover, path);
        if (preis)
            cover.targetSize = targetSize(preis->GetArtikel(mainOption.value(QStringLiteral("ITEM_SELECTED")).toString()));
        cover.imageSize = reader.size();
        addOrMerge(list, cover);
    }
    return list;
}

} // namespace uploadlist
