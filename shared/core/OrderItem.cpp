#include "OrderItem.h"

#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <utility>

OrderItem::OrderItem(QList<ArtikelStruct> articles)
    : ArtikelListe(std::move(articles))
{
}

namespace {

void putRect(QVariantMap& map, const QString& prefix, const QRect& r)
{
    // QRect keeps inclusive corners: right = left + width - 1.
    map.insert(prefix + QStringLiteral("Left"), r.left());
    map.insert(prefix + QStringLiteral("Top"), r.top());
    map.insert(prefix + QStringLiteral("Right"), r.right());
    map.insert(prefix + QStringLiteral("Bottom"), r.bottom());
}

// Pixel values of a stored line beyond this are no picture a customer
// brings (a 200-megapixel picture is about 17000 pixels wide); they are cut
// to it, so that widths, heights and scaled values cannot overflow.
constexpr double kMaxCoordinate = 1 << 20;

int takeCoordinate(const QVariant& value)
{
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return 0;
    return int(std::clamp(d, -kMaxCoordinate, kMaxCoordinate));
}

QRect takeRect(const QVariantMap& map, const QString& prefix)
{
    // A map that carries none of the four keys has no crop yet; reading it as
    // a 1 x 1 rectangle at the origin would hide that from the crop editor.
    const QStringList sides{QStringLiteral("Left"), QStringLiteral("Top"),
                            QStringLiteral("Right"), QStringLiteral("Bottom")};
    bool any = false;
    for (const QString& side : sides)
        any = any || map.contains(prefix + side);
    if (!any)
        return QRect();
    return QRect(QPoint(takeCoordinate(map.value(prefix + QStringLiteral("Left"))),
                        takeCoordinate(map.value(prefix + QStringLiteral("Top")))),
                 QPoint(takeCoordinate(map.value(prefix + QStringLiteral("Right"))),
                        takeCoordinate(map.value(prefix + QStringLiteral("Bottom")))));
}

} // namespace

QVariant OrderItem::toVariant() const
{
    QVariantMap map;
    map.insert(QStringLiteral("Artikel"), Artikel.ArtNr);
    map.insert(QStringLiteral("AID"), AID);
    map.insert(QStringLiteral("Nummer"), Nummer);
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("FilePath"), FilePath);
    map.insert(QStringLiteral("Hash"), Hash);
    map.insert(QStringLiteral("XMLPfad"), XMLPfad);
    map.insert(QStringLiteral("ExifOrientation"), ExifOrientation);
    map.insert(QStringLiteral("AufnahmeDatum"), AufnahmeDatum);
    map.insert(QStringLiteral("CurrentOberflaeche"), CurrentOberflaeche);
    map.insert(QStringLiteral("Menge"), Menge);
    map.insert(QStringLiteral("DSC"), DSC);
    map.insert(QStringLiteral("WR"), WR);
    map.insert(QStringLiteral("Ausschnitt"), Ausschnitt);
    map.insert(QStringLiteral("Vollbild"), Vollbild);
    map.insert(QStringLiteral("Editiert"), Editiert);
    map.insert(QStringLiteral("ImageSizeWidth"), ImageSize.width());
    map.insert(QStringLiteral("ImageSizeHeight"), ImageSize.height());
    putRect(map, QStringLiteral("AusschnittRect"), AusschnittRect);
    putRect(map, QStringLiteral("AusschnittRectOriginal"), AusschnittRectOriginal);
    map.insert(QStringLiteral("Rotate"), Rotate);
    map.insert(QStringLiteral("SelectedOptionString"), SelectedOptionString);
    map.insert(QStringLiteral("SelectedOption"), SelectedOption);
    map.insert(QStringLiteral("SelectedVariantList"), SelectedVariantList);
    map.insert(QStringLiteral("CFX"), CFX);
    return map;
}

void OrderItem::fromVariant(const QVariant& value)
{
    const QVariantMap map = value.toMap();

    const QString artNr = map.value(QStringLiteral("Artikel")).toString();
    for (const ArtikelStruct& article : qAsConst(ArtikelListe)) {
        if (article.ArtNr == artNr) {
            Artikel = article;
            break;
        }
    }

    Nummer = map.value(QStringLiteral("Nummer")).toInt();
    id = map.value(QStringLiteral("id")).toUInt();
    FilePath = map.value(QStringLiteral("FilePath")).toString();
    Hash = map.value(QStringLiteral("Hash")).toString();
    XMLPfad = map.value(QStringLiteral("XMLPfad")).toString();
    ExifOrientation = map.value(QStringLiteral("ExifOrientation")).toInt();
    AufnahmeDatum = map.value(QStringLiteral("AufnahmeDatum")).toString();
    CurrentOberflaeche = map.value(QStringLiteral("CurrentOberflaeche")).toString();
    Menge = map.value(QStringLiteral("Menge")).toInt();
    DSC = map.value(QStringLiteral("DSC")).toBool();
    WR = map.value(QStringLiteral("WR")).toBool();
    Ausschnitt = map.value(QStringLiteral("Ausschnitt")).toBool();
    Vollbild = map.value(QStringLiteral("Vollbild")).toBool();
    Editiert = map.value(QStringLiteral("Editiert")).toBool();
    ImageSize = QSize(takeCoordinate(map.value(QStringLiteral("ImageSizeWidth"))),
                      takeCoordinate(map.value(QStringLiteral("ImageSizeHeight"))));
    AusschnittRect = takeRect(map, QStringLiteral("AusschnittRect"));
    AusschnittRectOriginal = takeRect(map, QStringLiteral("AusschnittRectOriginal"));
    SelectedOptionString = map.value(QStringLiteral("SelectedOptionString")).toString();
    SelectedOption = map.value(QStringLiteral("SelectedOption")).toString();
    SelectedVariantList = map.value(QStringLiteral("SelectedVariantList")).toList();
    Rotate = map.value(QStringLiteral("Rotate")).toInt();
    AID = map.value(QStringLiteral("AID")).toString();

    const auto cfx = map.constFind(QStringLiteral("CFX"));
    if (cfx != map.constEnd())
        CFX = cfx.value().toString();
}
