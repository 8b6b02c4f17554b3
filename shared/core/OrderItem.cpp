/*
 * Converts an order line to a flat QVariantMap and back. Sizes and rectangles are split into plain
 * integers, one key per side, and the article is stored by its number alone. Reading therefore
 * needs ArtikelListe filled beforehand, as the constructor does, to find the article again.
 * Picture sizes and crop corners pass through takeCoordinate, which bounds them before any
 * arithmetic is done with them.
 */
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

// The keys of a rectangle's four sides in a stored line, made once: lines
// are read at every paint of an order table.
struct RectKeys
{
    // The prefix "AusschnittRect" gives "AusschnittRectLeft", "AusschnittRectTop" and so on; these
    // names are part of the stored form, so changing them makes older lines lose their crop.
    explicit RectKeys(const QString& prefix)
        : left(prefix + QStringLiteral("Left"))
        , top(prefix + QStringLiteral("Top"))
        , right(prefix + QStringLiteral("Right"))
        , bottom(prefix + QStringLiteral("Bottom"))
    {
    }
    QString left, top, right, bottom;
};

const RectKeys& cropKeys()
{
    static const RectKeys keys(QStringLiteral("AusschnittRect"));
    return keys;
}

const RectKeys& originalCropKeys()
{
    static const RectKeys keys(QStringLiteral("AusschnittRectOriginal"));
    return keys;
}

// A 300 x 200 crop at (10, 20) is stored as 10, 20, 309, 219. A null rectangle is stored as 0, 0,
// -1, -1, which takeRect turns into a null rectangle again.
void putRect(QVariantMap& map, const RectKeys& keys, const QRect& r)
{
    // QRect keeps inclusive corners: right = left + width - 1.
    map.insert(keys.left, r.left());
    map.insert(keys.top, r.top());
    map.insert(keys.right, r.right());
    map.insert(keys.bottom, r.bottom());
}

// Pixel values of a stored line beyond this are no picture a customer
// brings (a 200-megapixel picture is about 17000 pixels wide); they are cut
// to it, so that widths, heights and scaled values cannot overflow.
constexpr double kMaxCoordinate = 1 << 20;

// Fractions are cut off and large values bounded: 12.7 gives 12, 5000000 gives 1048576. Values
// that are missing or no number give 0.
int takeCoordinate(const QVariant& value)
{
    // Read as double, because a number too large for int must reach the clamp with its size
    // intact. NaN has to go before that: std::clamp would hand it on, and converting it to int is
    // undefined.
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return 0;
    return int(std::clamp(d, -kMaxCoordinate, kMaxCoordinate));
}

QRect takeRect(const QVariantMap& map, const RectKeys& keys)
{
    // Looked up with constFind, since value() would not tell a missing side from a stored 0.
    const auto end = map.constEnd();
    const auto left = map.constFind(keys.left);
    const auto top = map.constFind(keys.top);
    const auto right = map.constFind(keys.right);
    const auto bottom = map.constFind(keys.bottom);
    // A map that carries none of the four keys has no crop yet; reading it as
    // a 1 x 1 rectangle at the origin would hide that from the crop editor.
    if (left == end && top == end && right == end && bottom == end)
        return QRect();
    // A side missing beside others counts as 0: with only Right = 99 and Bottom = 49 the crop is
    // 100 x 50 at the origin.
    const auto take = [end](QVariantMap::const_iterator side) { return side == end ? 0 : takeCoordinate(*side); };
    return QRect(QPoint(take(left), take(top)), QPoint(take(right), take(bottom)));
}

} // namespace

QVariant OrderItem::toVariant() const
{
    QVariantMap map;
    // Only the number goes into the map; the article's other data comes from ArtikelListe when the
    // line is read.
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
    putRect(map, cropKeys(), AusschnittRect);
    putRect(map, originalCropKeys(), AusschnittRectOriginal);
    map.insert(QStringLiteral("Rotate"), Rotate);
    map.insert(QStringLiteral("SelectedOptionString"), SelectedOptionString);
    map.insert(QStringLiteral("SelectedOption"), SelectedOption);
    map.insert(QStringLiteral("SelectedVariantList"), SelectedVariantList);
    map.insert(QStringLiteral("CFX"), CFX);
    return map;
}

// A value that is no map counts as an empty one. The conversions then yield 0, false or empty
// values instead of failing, so nothing reports a bad line to the caller.
void OrderItem::fromVariant(const QVariant& value)
{
    const QVariantMap map = value.toMap();

    const QString artNr = map.value(QStringLiteral("Artikel")).toString();
    // The first article with the number wins if the list holds it twice. qAsConst keeps the loop
    // from detaching a list that shares its data with other lines.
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
    AusschnittRect = takeRect(map, cropKeys());
    AusschnittRectOriginal = takeRect(map, originalCropKeys());
    SelectedOptionString = map.value(QStringLiteral("SelectedOptionString")).toString();
    SelectedOption = map.value(QStringLiteral("SelectedOption")).toString();
    SelectedVariantList = map.value(QStringLiteral("SelectedVariantList")).toList();
    Rotate = map.value(QStringLiteral("Rotate")).toInt();
    AID = map.value(QStringLiteral("AID")).toString();

    // A stored empty text clears CFX, whereas a missing key leaves it alone; value() with its
    // default could not tell the two apart.
    const auto cfx = map.constFind(QStringLiteral("CFX"));
    if (cfx != map.constEnd())
        CFX = cfx.value().toString();
}
