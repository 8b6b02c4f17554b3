/*
 * Builds the order document from the cart's entries and the data collected at the checkout.
 * buildOrderDocument() makes a Builder, which reads the voucher first, then fills "Orders" from
 * the entries and "Misc" from additional articles, shipping and a money voucher, and last writes
 * the sum and the voucher's remainder. The entries draw on one shared remainder while they are
 * made, so the order of the calls decides which of them get the discount. The free functions at
 * the end supply the picture names and the crop test that the picture entries use as well.
 */
#include "OrderDocument.h"

#include "GutscheinSpec.h"
#include "HTTPInputFileElement.h"
#include "PictureHash.h"
#include "UnitPrice.h"
#include "UploadList.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kOrders = QStringLiteral("Orders");
const QString kMisc = QStringLiteral("Misc");
const QString kGutschein = QStringLiteral("gutschein");

// The voucher as every entry of one document sees it. `rest` is the running
// remainder: pieces of an "anzahl" voucher, euros of a "euro" voucher.
struct Voucher
{
    // Empty means that no discount is given: apply() and the money voucher in build() both test
    // this before anything else.
    QString code;
    QString typ;
    // For a "prozent" voucher this is the percentage, which no entry uses up.
    double rest = 0.0;
    QStringList numbers;
    bool vkfrei = false;
    // Stays false without a valid voucher record; build() writes the new remainder only when it is
    // true.
    bool minimumReached = false;

    bool covers(const ArtikelStruct& artikel) const
    {
        // An empty number in the list (an empty or malformed "artnr") names
        // no article, also not one the price plugin does not know.
        const auto listed = [this](const QString& number) { return !number.isEmpty() && numbers.contains(number); };
        // A voucher may name a single article or a whole article group; either match is enough.
        return listed(artikel.ArtNr) || listed(artikel.WGNummer);
    }

    // The discount key of an entry of `units` pieces of `artikel`; an
    // "anzahl" voucher gives its pieces to the earliest covered entries.
    void apply(QVariantMap& entry, const ArtikelStruct& artikel, int units)
    {
        if (code.isEmpty() || !covers(artikel))
            return;
        // The rate is not consumed, so each covered entry gets the same one.
        if (typ == QLatin1String("prozent")) {
            entry.insert(QStringLiteral("RabattProzent"), rest);
            return;
        }
        if (rest > 0.0 && typ == QLatin1String("anzahl")) {
            // With 5 pieces left, an entry of 3 gets 3 and leaves 2, a following entry of 4 gets 2
            // and leaves 0, and later ones get no discount key.
            if (double(units) > rest) {
                entry.insert(QStringLiteral("RabattAnzahl"), rest);
                rest = 0.0;
            } else {
                entry.insert(QStringLiteral("RabattAnzahl"), units);
                rest -= units;
            }
        }
    }
};

// Gives a voucher with an empty code when the record is missing, not marked valid or below its
// minimum order value.
Voucher readVoucher(const QVariantMap& data, const OrderDocumentCart& cart)
{
    Voucher voucher;
    const QVariant stored = data.value(kGutschein);
    const QVariantMap record = stored.toMap();
    if (!stored.isValid() || !record.value(QStringLiteral("valid")).toBool())
        return voucher;
    voucher.code = record.value(QStringLiteral("code")).toString();
    voucher.rest = record.value(QStringLiteral("restwert")).toDouble();
    voucher.typ = record.value(QStringLiteral("typ")).toString();
    voucher.numbers = GutscheinBareArtNrList(record.value(QStringLiteral("artnr")).toString());
    voucher.vkfrei = record.value(QStringLiteral("vkfrei")).toBool();
    double minimum = record.value(QStringLiteral("mindestbw")).toDouble();
    // A net cart compares net with net: at a mwst of 19, a minimum of 59.50 becomes 50.
    if (cart.netto)
        minimum /= cart.mwst / 100.0 + 1.0;
    // This is the total before build() adds the shipping, so shipping does not help to reach the
    // minimum.
    const double total = double(cart.gesamtpreis);
    voucher.minimumReached = total >= minimum;
    // A total equal to the minimum is enough. Clearing the code alone switches the discount off;
    // the other fields keep their values.
    if (minimum > total)
        voucher.code.clear();
    return voucher;
}

double priceOf(const ArtikelStruct& artikel, bool netto)
{
    // The price of one piece without quantity steps; picture lines use unitPrice() instead, which
    // is given the quantity.
    return netto ? artikel.PreisNetto : artikel.Preis;
}

// The size of a line's working copy; 0 when it is missing or the hash
// cannot name a file.
qint64 workingCopySize(const OrderItem& line, const QDir& imagesDir)
{
    if (!isValidPictureHash(line.Hash))
        return 0;
    // Measures the copy under the plain hash, also for a cut picture, whose "intFileName" is built
    // with the crop.
    const QFileInfo file(imagesDir.filePath(line.Hash + QStringLiteral(".jpg")));
    return file.isFile() ? file.size() : 0;
}

// Carries the state of one document: the cart, held by reference and so required to outlive the
// builder, and the voucher with its running remainder. Use a new builder for each document, since
// a second build() would go on with the remainder the first one left.
class Builder
{
public:
    Builder(const QVariantMap& data, const OrderDocumentCart& cart)
        : cart(cart)
        , voucher(readVoucher(data, cart))
    {
    }

    // Without a lookup function each number gives a default article; covers() keeps the voucher
    // off an article whose numbers are empty.
    ArtikelStruct artikel(const QString& number) const { return cart.artikel ? cart.artikel(number) : ArtikelStruct(); }

    QVariantMap pictureEntry(const OrderItem& line, const QString& titel)
    {
        // A picture line brings its article along from the time it was read; the other kinds of
        // entry look theirs up by number.
        const ArtikelStruct& a = line.Artikel;
        QVariantMap entry;
        entry.insert(QStringLiteral("AN"), a.Bezeichnung);
        entry.insert(QStringLiteral("ArtNr"), a.ArtNr);
        entry.insert(QStringLiteral("RES"), a.Aufloesung);
        entry.insert(QStringLiteral("PB"), a.Breite);
        entry.insert(QStringLiteral("PL"), a.Hoehe);
        entry.insert(QStringLiteral("BB"), a.BeschnittBreite);
        entry.insert(QStringLiteral("BL"), a.BeschnittLaenge);
        entry.insert(QStringLiteral("BROT"), line.Rotate);
        entry.insert(QStringLiteral("Q"), line.Menge);
        const QString fileName = orderFileName(line.FilePath);
        qDebug() << "Order file name:" << fileName;
        entry.insert(QStringLiteral("FileName"), fileName);
        entry.insert(QStringLiteral("SUR"), line.CurrentOberflaeche);
        entry.insert(QStringLiteral("EXOR"), line.ExifOrientation);
        entry.insert(QStringLiteral("AufnahmeDatum"), line.AufnahmeDatum);
        entry.insert(QStringLiteral("X"), line.ImageSize.width());
        entry.insert(QStringLiteral("Y"), line.ImageSize.height());

        const bool cut = isCutPicture(line);
        const QRect& crop = line.AusschnittRect;
        const QRect& automatic = line.AusschnittRectOriginal;
        entry.insert(QStringLiteral("intFileName"), preparedPictureName(line));
        entry.insert(QStringLiteral("ED"), line.Editiert);
        // An uncut picture gets zeros here. QRect::right() and bottom() name the last column and
        // row inside the rectangle: a crop starting at 10 with a width of 100 gives x1 10 and x2
        // 109.
        entry.insert(QStringLiteral("x1"), cut ? crop.left() : 0);
        entry.insert(QStringLiteral("x2"), cut ? crop.right() : 0);
        entry.insert(QStringLiteral("y1"), cut ? crop.top() : 0);
        entry.insert(QStringLiteral("y2"), cut ? crop.bottom() : 0);
        // The automatic crop is written whether or not the picture is cut.
        entry.insert(QStringLiteral("xo1"), automatic.left());
        entry.insert(QStringLiteral("xo2"), automatic.right());
        entry.insert(QStringLiteral("yo1"), automatic.top());
        entry.insert(QStringLiteral("yo2"), automatic.bottom());
        entry.insert(QStringLiteral("OPT"), line.Ausschnitt ? 1 : 2);

        entry.insert(QStringLiteral("DSC"), line.DSC);
        entry.insert(QStringLiteral("WR"), line.WR);
        entry.insert(QStringLiteral("CFX"), line.CFX);
        entry.insert(QStringLiteral("OrderBezeichnung"), titel);
        entry.insert(QStringLiteral("SelectedVariantList"), optionList(line.SelectedVariantList));
        entry.insert(QStringLiteral("P"), unitPrice(a, line.Menge, cart.netto));
        entry.insert(QStringLiteral("Netto"), cart.netto);
        // The discount goes into a key of its own beside "P", which stays the undiscounted price.
        // The call also takes pieces off the remainder, so it must run exactly once per entry.
        voucher.apply(entry, a, line.Menge);
        entry.insert(QStringLiteral("SIZE"), workingCopySize(line, cart.imagesDir));
        return entry;
    }

    // The chosen options with the current one-piece price of their add-on
    // article; an option without one carries no price.
    QVariantList optionList(const QVariantList& options) const
    {
        QVariantList list;
        for (const QVariant& option : options) {
            // A copy, so the options in the cart's line keep what they had.
            QVariantMap item = option.toMap();
            // A price stored with the option is dropped or overwritten, so it does not reach the
            // order document.
            if (!item.contains(QStringLiteral("ADD")))
                item.remove(QStringLiteral("Preis"));
            else
                item.insert(QStringLiteral("Preis"),
                            priceOf(artikel(item.value(QStringLiteral("ADD")).toString()), cart.netto));
            list.append(item);
        }
        return list;
    }

    // The keys every book, album and "Misc" entry starts with.
    QVariantMap articleEntry(const ArtikelStruct& a) const
    {
        QVariantMap entry;
        entry.insert(QStringLiteral("AN"), a.Bezeichnung);
        entry.insert(QStringLiteral("ArtNr"), a.ArtNr);
        entry.insert(QStringLiteral("P"), priceOf(a, cart.netto));
        entry.insert(QStringLiteral("Netto"), cart.netto);
        return entry;
    }

    // An entry of "Misc": one piece of an article.
    QVariantMap miscEntry(const QString& number)
    {
        const ArtikelStruct a = artikel(number);
        QVariantMap entry = articleEntry(a);
        // Text here and in the money voucher's line, while book, cover and album entries carry a
        // number; changing it changes the type in the document.
        entry.insert(QStringLiteral("Q"), QStringLiteral("1"));
        voucher.apply(entry, a, 1);
        return entry;
    }

    QVariantMap bookEntry(const CartOrderStruct& entry, const QString& suboption)
    {
        // The book's article number comes from the book map, not from the order's lines, which are
        // its pictures and have entries of their own.
        const ArtikelStruct a = artikel(entry.FBMAP.value(QStringLiteral("ARTIKELNUMMER")).toString());
        QVariantMap book = articleEntry(a);
        book.insert(QStringLiteral("OrderBezeichnung"), entry.OrderTitel);
        voucher.apply(book, a, 1);
        book.insert(QStringLiteral("Suboption"), suboption);
        book.insert(QStringLiteral("Q"), 1);
        book.insert(QStringLiteral("FB"), true);
        return book;
    }

    // The cover picture's entry; false when the cover file cannot be read.
    // Only a file name inside "Images" is taken from the order file.
    bool coverEntry(const CartOrderStruct& entry, QVariantMap* cover)
    {
        const QVariantMap main = entry.FBMAP.value(QStringLiteral("MAINOPTION")).toMap();
        const QString name = QFileInfo(main.value(QStringLiteral("FB_FILENAME")).toString()).fileName();
        // fileName() has already cut off folders, so "../x/cover.jpg" became "cover.jpg"; but
        // "a/.." leaves "..", which would lead out of the folder and is refused here.
        if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
            return false;
        const QString path = cart.imagesDir.filePath(name);
        QImageReader reader(path);
        if (!reader.canRead())
            return false;
        // Asks the reader for the dimensions without decoding the whole picture.
        const QSize size = reader.size();

        const ArtikelStruct a = artikel(main.value(QStringLiteral("ITEM_SELECTED")).toString());
        QVariantMap c = articleEntry(a);
        c.insert(QStringLiteral("RES"), a.Aufloesung);
        c.insert(QStringLiteral("PB"), a.Breite);
        c.insert(QStringLiteral("PL"), a.Hoehe);
        c.insert(QStringLiteral("BB"), a.BeschnittBreite);
        c.insert(QStringLiteral("BL"), a.BeschnittLaenge);
        c.insert(QStringLiteral("BROT"), 0);
        c.insert(QStringLiteral("Q"), 1);
        const QString fileName = orderFileName(main.value(QStringLiteral("FB_ORIGINAL")).toString());
        qDebug() << "Cover file name:" << fileName;
        c.insert(QStringLiteral("FileName"), fileName);
        c.insert(QStringLiteral("SUR"), QString());
        c.insert(QStringLiteral("EXOR"), 0);
        c.insert(QStringLiteral("AufnahmeDatum"), QString());
        c.insert(QStringLiteral("X"), size.width());
        c.insert(QStringLiteral("Y"), size.height());
        c.insert(QStringLiteral("intFileName"), name);
        c.insert(QStringLiteral("ED"), false);
        // A cover has no crop: the chosen rectangle is all zeros, and the automatic one starts at
        // 0 and spans the picture's size.
        for (const char* key : {"x1", "x2", "y1", "y2", "xo1", "yo1"})
            c.insert(QString::fromLatin1(key), 0);
        c.insert(QStringLiteral("xo2"), size.width());
        c.insert(QStringLiteral("yo2"), size.height());
        c.insert(QStringLiteral("OPT"), 1);
        c.insert(QStringLiteral("DSC"), false);
        c.insert(QStringLiteral("WR"), false);
        c.insert(QStringLiteral("CFX"), 0);
        c.insert(QStringLiteral("OrderBezeichnung"), entry.OrderTitel);
        // Reached only once the file has proved readable, so a missing cover uses up no piece of
        // the voucher.
        voucher.apply(c, a, 1);
        c.insert(QStringLiteral("SIZE"), QFileInfo(path).size());
        *cover = c;
        return true;
    }

    QVariantList albumEntries(const CartOrderStruct& entry, const QString& suboption)
    {
        QVariantList list;
        // A QVariantMap walks its keys in ascending code-unit order.
        for (auto it = entry.EBMap.cbegin(); it != entry.EBMap.cend(); ++it) {
            bool ok = false;
            const int menge = it.value().toInt(&ok);
            // A quantity that is no number, zero or negative makes no entry and leaves the voucher
            // alone.
            if (!ok || menge <= 0)
                continue;
            const ArtikelStruct a = artikel(it.key());
            QVariantMap album = articleEntry(a);
            album.insert(QStringLiteral("OrderBezeichnung"), entry.OrderTitel);
            voucher.apply(album, a, 1);
            album.insert(QStringLiteral("Suboption"), suboption);
            album.insert(QStringLiteral("EB"), true);
            album.insert(QStringLiteral("Q"), menge);
            list.append(album);
        }
        return list;
    }

    // Takes the data by value: the caller's map stays as it was, and keys not written here pass
    // through to the result.
    OrderDocumentResult build(QVariantMap data)
    {
        OrderDocumentResult result;

        QVariantList orders;
        for (const CartOrderStruct& entry : cart.entries) {
            // What the cart could not read is not ordered.
            if (entry.unreadable)
                continue;
            // A filled book map is what makes an entry a book; otherwise the suboption below is
            // empty and neither book nor cover is added.
            const bool book = !entry.FBMAP.isEmpty();
            const QString suboption = entry.FBMAP.value(QStringLiteral("SUBOPTION"))
                                          .toMap()
                                          .value(QStringLiteral("ITEM_SELECTED"))
                                          .toString();
            for (const OrderItem& line : entry.orders) {
                QVariantMap picture = pictureEntry(line, entry.OrderTitel);
                if (book)
                    picture.insert(QStringLiteral("Suboption"), suboption);
                orders.append(picture);
            }
            // Book and cover come after the order's pictures, so a voucher counted in pieces
            // serves the pictures first.
            if (book) {
                orders.append(bookEntry(entry, suboption));
                QVariantMap cover;
                if (coverEntry(entry, &cover))
                    orders.append(cover);
            }
            // Takes QList's overload for lists: the albums are added one by one, not as a single
            // nested list.
            orders.append(albumEntries(entry, suboption));
        }

        QVariantList misc;
        // Repeats count here: a number listed twice gives two entries of one piece each.
        for (const QStringList& numbers : cart.widgetAdditionalArtikel) {
            for (const QString& number : numbers)
                misc.append(miscEntry(number));
        }
        QStringList versandArtikel;
        for (const QString& number : cart.additionalVersandArtikel) {
            // Shipping articles are charged once however often they are named, in the order of
            // their first mention. Only this list is compared, so a number that also stands in the
            // lists above still gets its entry.
            if (!versandArtikel.contains(number))
                versandArtikel.append(number);
        }
        for (const QString& number : versandArtikel)
            misc.append(miscEntry(number));

        // Shipping: the working total takes the checked option's price.
        float total = cart.gesamtpreis;
        double versandPreis = 0.0;
        // With pickup no option is looked at: versandPreis stays 0, and "versandtyp" keeps
        // whatever the data came with.
        if (cart.abholung) {
            result.versandTyp = QStringLiteral("Abholung");
        } else {
            for (const OrderDocumentCart::ShippingOption& option : cart.shippingOptions) {
                if (!option.checked)
                    continue;
                data.insert(QStringLiteral("versandtyp"), option.text);
                result.versandTyp = option.artNr;
                // Goes through miscEntry() like other articles, so a voucher that lists the
                // shipping article covers it too.
                misc.append(miscEntry(option.artNr));
                versandPreis = priceOf(artikel(option.artNr), cart.netto);
                total = float(double(total) + versandPreis);
            }
        }

        // A money voucher pays at most the total; without "vkfrei" the
        // shipping is not part of what it pays, but stays in "summe".
        if (!voucher.code.isEmpty() && voucher.typ == QLatin1String("euro")) {
            // With a total of 30 including 5 for shipping and no "vkfrei", 25 can be paid; a
            // voucher of 40 then gives 25 and keeps 15.
            double payable = double(total);
            if (!voucher.vkfrei)
                payable -= versandPreis;
            double amount = 0.0;
            if (cart.netto) {
                const double f = cart.mwst / 100.0 + 1.0;
                // The remainder is kept gross while the cart counts net. At a mwst of 19, a rest
                // of 59.50 is worth 50 net; paying 30 of it takes off 35.70 and leaves 23.80.
                amount = std::min(payable, voucher.rest / f);
                voucher.rest -= amount * f;
            } else {
                amount = std::min(payable, voucher.rest);
                voucher.rest -= amount;
            }
            QVariantMap line;
            line.insert(QStringLiteral("AN"), QStringLiteral("Gutschein ") + voucher.code);
            line.insert(QStringLiteral("ArtNr"), QStringLiteral("01105"));
            line.insert(QStringLiteral("Q"), QStringLiteral("1"));
            // Nothing left gives 0, not a negative zero.
            line.insert(QStringLiteral("P"), amount == 0.0 ? 0.0 : -amount);
            line.insert(QStringLiteral("Netto"), cart.netto);
            misc.append(line);
        }

        // Only the cart's own discount total is subtracted; the amount of the voucher line above
        // does not enter this sum.
        data.insert(QStringLiteral("summe"), float(double(total) - double(cart.gesamtrabatt)));
        data.insert(kOrders, orders);
        data.insert(kMisc, misc);

        const QVariant stored = data.value(kGutschein);
        if (voucher.minimumReached && stored.isValid()) {
            QVariantMap record = stored.toMap();
            if (record.value(QStringLiteral("valid")).toBool()) {
                // "restwert" stays beside the new value: a voucher of 5 pieces with 3 given out
                // keeps 5 there and gets 2 here. For a percentage both are equal.
                record.insert(QStringLiteral("restwert_neu"), voucher.rest);
                data.insert(kGutschein, record);
            }
        }
        result.data = data;
        return result;
    }

private:
    const OrderDocumentCart& cart;
    Voucher voucher;
};

} // namespace

bool isCutPicture(const OrderItem& line)
{
    // The upload names its files by the same rule.
    return uploadnames::isCut(uploadlist::lineCrop(line));
}

QString preparedPictureName(const OrderItem& line, const QString& suffix)
{
    // An uncut picture is named by its hash alone; a cut one also by its crop, so different crops
    // of one picture can be told apart.
    if (!isCutPicture(line))
        return line.Hash + suffix;
    return uploadnames::cropName(line.Hash, line.AusschnittRect) + suffix;
}

QString orderFileName(const QString& path)
{
    // Keeps ASCII letters and digits, whitespace and a few signs; the hyphen stands last in the
    // class so that it means itself. "/a/Käse 1+2.jpg" becomes "Kse 12.jpg". Different names can
    // end up equal, so the result does not identify a picture.
    static const QRegularExpression unwanted(QStringLiteral("[^a-zA-Z\\d\\s.()_-]"));
    QString name = path.section(QLatin1Char('/'), -1);
    name.remove(unwanted);
    return name;
}

bool hasOrderLines(const QVariantMap& data)
{
    const QVariant orders = data.value(kOrders);
    // A missing key, another type and an empty list all count as no lines. "Misc" is not looked
    // at, so additional articles alone do not make an order.
    return orders.typeId() == QMetaType::QVariantList && !orders.toList().isEmpty();
}

OrderDocumentResult buildOrderDocument(const QVariantMap& data, const OrderDocumentCart& cart)
{
    // The voucher is read from the data here, before build() starts to change its own copy.
    Builder builder(data, cart);
    return builder.build(data);
}
