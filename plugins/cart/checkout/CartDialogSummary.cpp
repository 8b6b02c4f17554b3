// The summary page of the checkout wizard: one row per order line with its
// price and voucher discount, the photo books as one row each, additional
// and shipping articles, the addresses, the payment and the totals.

#include "CartDialog.h"

#include "UnitPrice.h"

#include "ui_CartDialog.h"

#include "CartScrollArea.h"
#include "ContentPaths.h"
#include "GutscheinSpec.h"
#include "OrderItemWidget.h"
#include "OrderItemZusammenfassung.h"
#include "PreisInterface.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to whole cents, halves upwards: 1.239 becomes 123.9, then 124.4 after adding 0.5, and
// floor gives 124, so 1.24. For negative amounts a half also goes up, towards zero.
double cent(double x)
{
    return std::floor(x * 100.0 + 0.5) / 100.0;
}

// The voucher as far as the summary uses it; inactive when its code is empty.
struct SummaryVoucher
{
    QString code;
    QString typ;
    // The meaning depends on typ: a percentage for "prozent", a number of free pieces for "anzahl"
    // and an amount of money for "euro". OrderPaint lowers it on its own copy as pieces are used
    // up.
    double restwert = 0.0;
    bool vkfrei = false;
    // Article and group numbers the voucher is valid for; qualifies searches them.
    QStringList bare;
    // For the type "artikel": the price specification by article or group number.
    QHash<QString, QString> specs;

    // The voucher names the article or its group.
    bool qualifies(const ArtikelStruct& artikel) const
    {
        if (code.isEmpty())
            return false;
        // Empty numbers are ruled out first, so an article without a number can't match an empty
        // entry in the list.
        return (!artikel.ArtNr.isEmpty() && bare.contains(artikel.ArtNr))
               || (!artikel.WGNummer.isEmpty() && bare.contains(artikel.WGNummer));
    }
    bool isProzent() const { return typ == QLatin1String("prozent"); }
    QString percentText() const { return QString::number(restwert, 'g', 6) + QLatin1Char('%'); }
};

// The accepted voucher of the order data; a minimum order value above the
// cart total (converted to net for net customers) leaves it inactive.
SummaryVoucher readVoucher(const QVariantMap& data, bool netto, double mwst, float gesamtpreis)
{
    // A voucher that is not valid is returned as constructed, with an empty code, and qualifies
    // then refuses every article.
    SummaryVoucher voucher;
    const QVariantMap record = data.value(QStringLiteral("gutschein")).toMap();
    if (!record.value(QStringLiteral("valid")).toBool())
        return voucher;
    voucher.code = record.value(QStringLiteral("code")).toString();
    voucher.typ = record.value(QStringLiteral("typ")).toString();
    voucher.restwert = record.value(QStringLiteral("restwert")).toDouble();
    voucher.vkfrei = record.value(QStringLiteral("vkfrei")).toBool();
    const QString artnr = record.value(QStringLiteral("artnr")).toString();
    voucher.bare = GutscheinBareArtNrList(artnr);
    voucher.specs = GutscheinArtikelSpecMap(artnr);
    // The minimum is a gross amount while the cart total of a net customer is net. With 19 % tax a
    // minimum of 59.50 becomes 59.50 / 1.19 = 50.00.
    double minimum = record.value(QStringLiteral("mindestbw")).toDouble();
    if (netto)
        minimum = minimum / (1.0 + mwst / 100.0);
    // A total equal to the minimum keeps the voucher. Only the code is cleared; typ and restwert
    // keep their values, so code has to be checked before they are used directly.
    if (minimum > double(gesamtpreis))
        voucher.code.clear();
    return voucher;
}

// One line of the summary; option lines share the key of their item line.
struct SummaryLine
{
    QString key;
    QString label;
    int menge = 0;
    double unit = -1.0; // below 0: a line without price
    double percent = 0.0;
    double total = 0.0;
    // Index into the list of discount lines, -1 for none. An index stays valid while that list
    // grows, which a pointer to an element would not.
    int discountLine = -1;
    // True for the article itself, false for its option lines; a repeated order line recalculates
    // the two differently.
    bool item = false;
    ArtikelStruct artikel; // the item's article (also for its option lines)
};

// The free pieces of an "anzahl" voucher, shown as a negative row of their own. The line they
// belong to keeps its full price.
struct DiscountLine
{
    QString label;
    int pieces = 0;
    double unit = 0.0;
    double percent = 0.0;
};

// A price as gross and net amount; the photo-book lines compute both alike.
struct PricePair
{
    double brutto = 0.0;
    double netto = 0.0;

    // The gross price comes first, matching the order of the members.
    static PricePair of(const ArtikelStruct& a) { return {a.Preis, a.PreisNetto}; }
    PricePair operator+(const PricePair& o) const { return {brutto + o.brutto, netto + o.netto}; }
    PricePair operator-(const PricePair& o) const { return {brutto - o.brutto, netto - o.netto}; }
    PricePair operator*(double f) const { return {brutto * f, netto * f}; }
    PricePair& operator+=(const PricePair& o) { return *this = *this + o; }
    PricePair& operator-=(const PricePair& o) { return *this = *this - o; }
};

// The product settings of an article; false when there is no readable file.
bool readProductSettings(const QDir& dir, const QString& number, QJsonObject* settings)
{
    // Product settings files are named by plain article numbers only.
    if (!ContentPaths::isSafeName(number))
        return false;
    QFile file(dir.filePath(number + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Valid JSON that is not an object, such as an array, also counts as unreadable. The caller's
    // object is written only on success.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *settings = document.object();
    return true;
}

// One row of texts; a line appended below the previous one in each column.
void appendLine(ZusammenfassungOrderStruct& row, const QString& artikel, const QString& menge, const QString& unit,
                const QString& rabatt, const QString& total)
{
    // The columns line up only because each call adds one line to all five. Whether a line is the
    // first is decided separately for the names and for the prices: an empty Einzelpreis is
    // overwritten, not continued. A caller whose first line has no price must therefore pass a
    // blank, or the next price would slip up beside the wrong name.
    const QString br = QStringLiteral("<br/>");
    if (row.ArtName.isEmpty()) {
        row.ArtName = artikel;
        row.Menge = menge;
    } else {
        row.ArtName += br + artikel;
        row.Menge += br + menge;
    }
    if (row.Einzelpreis.isEmpty()) {
        row.Einzelpreis = unit;
        row.Rabatt = rabatt;
        row.Gesamtpreis = total;
    } else {
        row.Einzelpreis += br + unit;
        row.Rabatt += br + rabatt;
        row.Gesamtpreis += br + total;
    }
}

void addRow(QVBoxLayout* layout, QWidget* parent, ZusammenfassungOrderStruct row)
{
    // The count before the widget is added is its row number, starting at 0.
    row.Zeile = layout->count();
    layout->addWidget(new OrderItemZusammenfassung(parent, row), 0, Qt::Alignment());
}

} // namespace

// Repaints the summary in one pass. The order lines are merged first, then become rows, followed
// by discounts, additional articles, photo books and shipping; addresses, payment and totals come
// last. The order matters: the voucher's remaining pieces are used up from top to bottom, and the
// shipping article may set the tax rate that the totals use.
void CartDialog::OrderPaint()
{
    const QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    // A local copy, so using up its pieces starts again from the full voucher with each repaint.
    SummaryVoucher voucher = readVoucher(data, netto, mwst, gesamtpreis);
    const auto priceOf = [this](const ArtikelStruct& a) { return netto ? a.PreisNetto : a.Preis; };
    const auto lookup = [this](const QString& number) { return preis ? preis->GetArtikel(number) : ArtikelStruct(); };
    const auto money = [this](double value) { return locale.toString(value, 'f', 2) + QStringLiteral(" €"); };
    const auto stepPrice = [this](const ArtikelStruct& a, int menge) { return unitPrice(a, menge, netto); };
    // The discount on a single piece. With 10 percent, a price of 5.00 gives 0.50. With a fixed
    // price of 0.20, a price of 0.30 gives 0.10, and a price of 0.15 gives 0, so a fixed price
    // never makes an article dearer. The types "anzahl" and "euro" give 0 here, as they have rows
    // of their own.
    const auto unitDiscount = [&voucher](const ArtikelStruct& a, double p, int menge) {
        if (!voucher.qualifies(a))
            return 0.0;
        if (voucher.isProzent())
            return voucher.restwert / 100.0 * p;
        if (voucher.typ == QLatin1String("artikel")) {
            // The article's own specification goes before that of its group.
            QString spec = voucher.specs.value(a.ArtNr);
            if (spec.isEmpty())
                spec = voucher.specs.value(a.WGNummer);
            if (spec.isEmpty())
                return 0.0;
            const double fixed = GutscheinArtikelFestpreis(spec, menge);
            return p > fixed ? p - fixed : 0.0;
        }
        return 0.0;
    };
    const auto linePercent = [&voucher](const ArtikelStruct& a) {
        return voucher.qualifies(a) && voucher.isProzent() ? voucher.restwert : 0.0;
    };
    // Free pieces of a piece voucher for a line of menge pieces.
    const auto takePieces = [&voucher](const ArtikelStruct& a, int menge) -> int {
        // -1 means that no piece voucher applies, which callers keep apart from a number of
        // pieces. A voucher used up by earlier lines also ends here.
        if (!voucher.qualifies(a) || voucher.typ != QLatin1String("anzahl") || voucher.restwert <= 0)
            return -1;
        // With 5 pieces left, a line of 3 takes 3 and leaves 2; a following line of 4 takes those
        // 2 and leaves 0.
        const int pieces = std::min(menge, int(voucher.restwert));
        voucher.restwert = double(menge) > voucher.restwert ? 0.0 : voucher.restwert - pieces;
        return pieces;
    };

    // ---- lines
    QList<SummaryLine> lines;
    QList<DiscountLine> discounts;
    QList<CartOrderStruct> books;
    for (const CartOrderStruct& entry : cartOrders) {
        // Photo books are recognised by their FBMAP and left to PaintBook, because their price is
        // built from set, pages and options.
        if (!entry.FBMAP.isEmpty()) {
            books.append(entry);
            continue;
        }
        for (const OrderItem& item : entry.orders) {
            const ArtikelStruct& a = item.Artikel;
            const int q = item.Menge;
            // The key holds what makes two order lines the same product: article, border,
            // correction, variants, surface and option. An article A1 with WR and DSC starts as
            // "A1_WR_DSC", followed by the tags of its variants. Lines with equal keys are merged
            // into one row.
            QString key = a.ArtNr;
            if (item.WR)
                key += QStringLiteral("_WR");
            if (item.DSC)
                key += QStringLiteral("_DSC");
            for (const QVariant& variant : item.SelectedVariantList)
                key += QLatin1Char('_') + variant.toMap().value(QStringLiteral("TAG")).toString();
            key += QLatin1Char(' ') + item.CurrentOberflaeche + QLatin1Char(' ') + item.SelectedOption;

            const bool repeat = std::any_of(lines.cbegin(), lines.cend(),
                                            [&key](const SummaryLine& l) { return l.key == key; });
            if (!repeat) {
                SummaryLine line;
                line.key = key;
                line.item = true;
                line.artikel = a;
                line.label = a.Bezeichnung + QLatin1Char(' ') + item.CurrentOberflaeche;
                line.menge = q;
                // The unit price depends on the quantity, so it is asked for with the quantity of
                // this line and again when the line grows.
                const double p = stepPrice(a, q);
                line.unit = p;
                line.percent = linePercent(a);
                // The discount is taken off each piece before multiplying: 10 pieces at 5.00 with
                // 10 percent give 10 * 4.50 = 45.00.
                line.total = q * (p - unitDiscount(a, p, q));
                const int pieces = takePieces(a, q);
                if (pieces >= 0) {
                    discounts.append({line.label + QStringLiteral(" Rabatt"), pieces, p, line.percent});
                    line.discountLine = discounts.size() - 1;
                }
                lines.append(line);
                // Option lines follow their item line directly and share its key, so they are
                // shown below it and grow with it.
                for (const QVariant& variant : item.SelectedVariantList) {
                    const QVariantMap v = variant.toMap();
                    SummaryLine option;
                    option.key = key;
                    option.artikel = a;
                    option.label = v.value(QStringLiteral("BEZEICHNUNG")).toString();
                    option.menge = q;
                    option.percent = line.percent;
                    // An option without ADD has no article to take a price from; its unit stays at
                    // -1 and the row shows the name alone.
                    if (v.contains(QStringLiteral("ADD"))) {
                        const double o = priceOf(lookup(v.value(QStringLiteral("ADD")).toString()));
                        option.unit = o;
                        // Four pieces at 0.50 with 10 percent give 4 * 0.45 = 1.80.
                        option.total = q * (o - o * option.percent / 100.0);
                        const int optionPieces = takePieces(a, q);
                        if (optionPieces >= 0) {
                            discounts.append({option.label + QStringLiteral(" Rabatt"), optionPieces, o, option.percent});
                            option.discountLine = discounts.size() - 1;
                        }
                    }
                    lines.append(option);
                }
                continue;
            }
            // The quantity is added to the item line and to all its option lines, so the loop
            // doesn't stop at the first match.
            for (SummaryLine& line : lines) {
                if (line.key != key)
                    continue;
                line.menge += q;
                if (line.discountLine >= 0) {
                    // The pieces still left in the voucher are added to the existing discount
                    // line; -1 and 0 leave it unchanged.
                    const int pieces = takePieces(a, q);
                    if (pieces > 0)
                        discounts[line.discountLine].pieces += pieces;
                }
                if (line.item) {
                    // Price and discount are worked out anew for the whole quantity. Two lines of
                    // 30 and 20 are priced as 50, not as 30 plus 20.
                    const double p = stepPrice(a, line.menge);
                    line.unit = p;
                    line.total = line.menge * (p - unitDiscount(a, p, line.menge));
                } else if (line.unit >= 0) {
                    // An option has no price steps, so its unit price stays and only the total
                    // follows the quantity. Options without a price are passed over.
                    line.total = line.menge * (line.unit - line.unit * line.percent / 100.0);
                }
            }
        }
    }

    // ---- rows
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The scroll area owns its widget and deletes the previous one here, which clears the rows of
    // the last repaint.
    ui->scrollAreaZusammenfassung->setWidget(page);
    ui->scrollAreaZusammenfassung->setWidgetResizable(true);
    QWidget* rowParent = ui->scrollAreaZusammenfassung;

    for (const SummaryLine& line : lines) {
        ZusammenfassungOrderStruct row;
        row.ArtName = line.label;
        if (line.unit >= 0) {
            row.Menge = QString::number(line.menge);
            row.Einzelpreis = money(line.unit);
            // A percentage is shown as such. Any other reduction, such as a fixed article price,
            // is recognised by the total being below unit price times quantity.
            if (line.percent > 0)
                row.Rabatt = QString::number(line.percent, 'g', 6) + QLatin1Char('%');
            else if (!voucher.code.isEmpty() && line.total < line.unit * line.menge)
                row.Rabatt = QStringLiteral("Sonderpreis");
            row.Gesamtpreis = money(line.total);
        }
        addRow(layout, rowParent, row);
    }
    for (const DiscountLine& discount : discounts) {
        ZusammenfassungOrderStruct row;
        row.ArtName = discount.label;
        double u = discount.unit;
        if (u >= 0) {
            row.Menge = QString::number(discount.pieces);
            // Shown as a deduction: 3 free pieces at 0.50 give a unit price of -0.50 and a total
            // of -1.50.
            row.Einzelpreis = money(-u);
            if (discount.percent > 0) {
                row.Rabatt = QString::number(discount.percent, 'g', 6) + QLatin1Char('%');
                u -= u * discount.percent / 100.0;
            }
            row.Gesamtpreis = money(-(discount.pieces * u));
        }
        addRow(layout, rowParent, row);
    }
    // Additional articles count as one piece, so no quantity is shown. Only a percent voucher
    // reduces them.
    const auto additionalRow = [&](const QString& number) {
        const ArtikelStruct c = lookup(number);
        const double p = priceOf(c);
        const bool reduced = voucher.qualifies(c) && voucher.isProzent();
        ZusammenfassungOrderStruct row;
        row.ArtName = c.Bezeichnung;
        if (reduced)
            row.Rabatt = voucher.percentText();
        row.Einzelpreis = money(p);
        row.Gesamtpreis = money(p - (reduced ? p * voucher.restwert / 100.0 : 0.0));
        addRow(layout, rowParent, row);
    };
    // Articles attached to the cart's item widgets get a row for each time they occur.
    if (cartList) {
        for (OrderItemWidget* widget : cartList->findChildren<OrderItemWidget*>()) {
            for (const QString& number : widget->GetAdditionalArtikelListe())
                additionalRow(number);
        }
    }
    // PaintBook adds its rows to the same layout, so this call fixes their place between the two
    // kinds of additional articles.
    PaintBook(books, layout);
    QStringList seen;
    // Repeated numbers are skipped here because GetGesamtpreis charges each number once.
    for (const QString& number : additionalVersandArtikel) {
        if (seen.contains(number))
            continue;
        seen.append(number);
        additionalRow(number);
    }

    // ---- shipping
    float total = gesamtpreis;
    double shipping = 0.0;
    // With pickup there is neither a shipping row nor a shipping price, and mwst and total stay as
    // they are.
    if (!ui->rbAbholung->isChecked()) {
        for (QRadioButton* button : ui->gbVersand->findChildren<QRadioButton*>()) {
            if (!button->isChecked())
                continue;
            // GenerateVersand named the button after its article.
            const ArtikelStruct s = lookup(button->objectName());
            // A rate of 0 means the article names none.
            if (s.MwSt != 0.0)
                mwst = s.MwSt;
            const double p = priceOf(s);
            double ds = 0.0;
            if (voucher.qualifies(s)) {
                if (voucher.isProzent()) {
                    ds = voucher.restwert / 100.0 * p;
                } else if (voucher.restwert > 0 && voucher.typ == QLatin1String("anzahl")) {
                    // A piece voucher that names the shipping article covers it as one piece,
                    // provided the order lines above left any.
                    ds = p;
                    voucher.restwert = voucher.restwert < 1 ? 0.0 : voucher.restwert - 1;
                }
            }
            ZusammenfassungOrderStruct row;
            row.ArtName = s.Bezeichnung;
            row.Einzelpreis = money(p);
            if (voucher.qualifies(s) && voucher.vkfrei && voucher.isProzent())
                row.Rabatt = voucher.percentText();
            row.Gesamtpreis = money(p - ds);
            addRow(layout, rowParent, row);
            // The full price is added; what GetGesamtrabatt returns is subtracted in the totals
            // below. shipping is remembered because a "euro" voucher without vkfrei must not pay
            // for it.
            total += float(p);
            shipping = p;
        }
    }
    // Takes up the space left over, so a few rows stay together at the top.
    layout->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Expanding));

    // ---- addresses
    const QVariantMap r = data.value(QStringLiteral("rechnungsadresse")).toMap();
    const QVariantMap l = data.value(QStringLiteral("lieferadresse")).toMap();
    const auto f = [](const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString(); };
    const QString br = QStringLiteral("<br>");
    QString billing = QStringLiteral("<b>Rechnungsadresse</b><br>");
    billing += f(r, "anrede") + QLatin1Char(' ') + f(r, "vorname") + QLatin1Char(' ') + f(r, "name") + br;
    // Company, tax number and telephone are optional; an empty one gets no line.
    if (!f(r, "firma").isEmpty())
        billing += f(r, "firma") + br;
    if (!f(r, "stnr").isEmpty())
        billing += QStringLiteral("Steuernummer: ") + f(r, "stnr") + br;
    billing += f(r, "strasse") + QLatin1Char(' ') + f(r, "hnr") + br;
    billing += f(r, "plz") + QLatin1Char(' ') + f(r, "ort") + br;
    if (!f(r, "telefon").isEmpty())
        billing += QStringLiteral("Tel.: ") + f(r, "telefon") + br;
    billing += QStringLiteral("E-Mail: ") + f(r, "email") + br;
    billing += f(r, "land") + br;
    QString delivery = QStringLiteral("<b>Lieferadresse</b><br>");
    // Otherwise the heading stands without an address below it.
    if (data.value(QStringLiteral("versandart")).toInt() == 2 && !l.isEmpty()) {
        delivery += f(l, "vorname") + QLatin1Char(' ') + f(l, "name") + br;
        // For a Packstation the field "firma" holds the customer's Postnummer, so it is labelled
        // as that and not printed as a company.
        if (f(l, "strasse") != QLatin1String("Packstation")) {
            if (!f(l, "firma").isEmpty())
                delivery += f(l, "firma") + br;
        } else {
            delivery += QStringLiteral("Postnummer: ") + f(l, "firma") + br;
        }
        delivery += f(l, "strasse") + QLatin1Char(' ') + f(l, "hnr") + br;
        delivery += f(l, "plz") + QLatin1Char(' ') + f(l, "ort") + br;
        delivery += f(l, "land") + br;
    }
    ui->lbZRechnungsanschrift->setText(billing);
    ui->lbZLieferanschrift->setText(delivery);

    // ---- payment and remarks
    QString payment;
    // The tests are not exclusive, and the last one that holds sets the text. Pickup comes last
    // because its button can be checked together with a payment button, and it then replaces that
    // payment.
    if (ui->rbStripe->isChecked())
        payment = QStringLiteral("Die Zahlung erfolgt per Kreditkarte (Stripe)");
    if (ui->rbPaypal->isChecked())
        payment = QStringLiteral("Die Zahlung erfolgt per Paypal");
    if (ui->rbSofort->isChecked())
        payment = QStringLiteral("Die Zahlung erfolgt per Sofortüberweisung");
    if (ui->rbSepa->isChecked())
        payment = QStringLiteral("Die Zahlung erfolgt per SEPA Lastschrift");
    if (ui->rbKaufAufRechnung->isChecked())
        payment = QStringLiteral("Die Zahlung erfolgt per Rechnung");
    if (ui->rbAbholung->isChecked())
        payment = QStringLiteral("Zahlart: Barzahlung bei der Abholung");
    // Pictures of an order set aside that the lab may carry out: told again
    // before "zahlungspflichtig bestellen", as their lines in the cart say.
    QStringList asideNotes;
    // Several entries may carry the same note; it is shown once.
    for (const CartOrderStruct& entry : std::as_const(cartOrders)) {
        if (!entry.asideNote.isEmpty() && !asideNotes.contains(entry.asideNote))
            asideNotes.append(entry.asideNote);
    }
    QString asideText;
    // The label renders markup, so the note is escaped to appear letter for letter.
    for (const QString& note : std::as_const(asideNotes))
        asideText += br + QStringLiteral("<b style=\"color:#b00020\">") + note.toHtmlEscaped() + QStringLiteral("</b>");
    ui->lbZSonstiges->setText(payment + br + ui->teMemo->toPlainText() + br
                              + (ui->cRueckseitendruck->isChecked()
                                     ? QStringLiteral("Kein Rückseitendruck auf Fotoartikeln")
                                     : QString())
                              + asideText);
    // A note is a sentence or two: it wraps instead of widening the page.
    ui->lbZSonstiges->setWordWrap(!asideNotes.isEmpty());

    // ---- totals
    const float rabatt = GetGesamtrabatt();
    // Both amounts are rounded before they are subtracted, so the result agrees with the cents
    // shown.
    const float tr = float(cent(total));
    const float rr = float(cent(rabatt));
    const float n = tr - rr;
    // A "euro" voucher is a deduction from the finished sum: net and tax are worked out from the
    // undiscounted total and it gets its own line. Other discounts lower the amount that the tax
    // is taken from.
    const bool valueVoucher = !voucher.code.isEmpty() && voucher.typ == QLatin1String("euro");
    // Labels and values are two separate texts whose lines must match: net, tax, the discount of a
    // "euro" voucher and the total. A line added to one has to be added to the other.
    QString labels = QStringLiteral("Netto:<br>zzgl ") + QString::number(mwst, 'g', 6) + QStringLiteral(" % MwSt.:<br>");
    if (valueVoucher)
        labels += QStringLiteral("Rabatt:<br>");
    labels += QStringLiteral("Gesamtpreis:");
    QList<double> values;
    // For net customers the total is net and the tax comes on top: 100.00 at 19 % gives 100.00,
    // 19.00 and 119.00.
    if (netto) {
        const double y = valueVoucher ? tr : n;
        values << y << cent(mwst * y / 100.0);
        // The deduction shown is capped at the sum including tax, less the shipping price unless
        // the voucher has vkfrei. A larger voucher thus never shows more than it can pay for.
        if (valueVoucher)
            values << -std::min(voucher.restwert, double(tr) - (voucher.vkfrei ? 0.0 : shipping) + cent(mwst * tr / 100.0));
        values << cent(n + cent(mwst * n / 100.0));
    } else {
        const double x = valueVoucher ? tr : n;
        // The gross amount contains the tax: 119.00 / 119 * 100 = 100.00. The tax is the
        // difference, 19.00, so both lines add up to the gross amount without a stray cent.
        const double net = cent(x / (mwst + 100.0) * 100.0);
        values << net << cent(x - net);
        // With a total of 30.00, of which 5.00 is shipping, a voucher of 50.00 shows -25.00; with
        // vkfrei it shows -30.00.
        if (valueVoucher)
            values << -std::min(voucher.restwert, x - (voucher.vkfrei ? 0.0 : shipping));
        values << n;
    }
    QStringList texts;
    for (double value : values)
        texts << locale.toString(value, 'f', 2) + QStringLiteral(" €");
    ui->lbZGesamtText->setText(labels);
    ui->lbZGesamtWert->setText(texts.join(QStringLiteral("<br>")));
}

// Adds one row for each photo book, with all its lines inside that row: the pictures by group, the
// set price, the per-page option, the extra pages and the parents' albums. Amounts are carried as
// gross and net pairs, both at full price and after the voucher, and only money picks the side the
// customer sees.
void CartDialog::PaintBook(QList<CartOrderStruct> entries, QVBoxLayout* layout)
{
    const QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    SummaryVoucher voucher = readVoucher(data, netto, mwst, gesamtpreis);
    // The share has a meaning only for a percentage; covered checks the type before it is applied.
    // Voucher types other than "prozent" do not change the rows of a book.
    const double share = voucher.code.isEmpty() ? 0.0 : voucher.restwert / 100.0;
    const auto covered = [&voucher](const ArtikelStruct& a) { return voucher.isProzent() && voucher.qualifies(a); };
    const auto discount = [&](const ArtikelStruct& a) { return covered(a) ? PricePair::of(a) * share : PricePair(); };
    const auto reduced = [&](const ArtikelStruct& a) { return PricePair::of(a) - discount(a); };
    const auto lookup = [this](const QString& number) { return preis ? preis->GetArtikel(number) : ArtikelStruct(); };
    const auto money = [this](const PricePair& value) {
        return locale.toString(netto ? value.netto : value.brutto, 'f', 2) + QStringLiteral(" €");
    };
    // The value only decides whether there is something to show; the text is made from the
    // voucher's own rate.
    const auto percent = [&voucher](double value) {
        return value != 0.0 ? QString::number(voucher.restwert, 'g', 6) + QLatin1Char('%') : QString();
    };
    // False when the key or its ITEM_SELECTED is absent, and number then keeps its previous
    // content, so it may be read only after a true result.
    const auto selected = [](const QVariantMap& fbmap, const char* key, QString* number) {
        const QVariantMap option = fbmap.value(QLatin1String(key)).toMap();
        if (!fbmap.contains(QLatin1String(key)) || !option.contains(QStringLiteral("ITEM_SELECTED")))
            return false;
        *number = option.value(QStringLiteral("ITEM_SELECTED")).toString();
        return true;
    };

    for (const CartOrderStruct& entry : entries) {
        ZusammenfassungOrderStruct row;

        // Pictures grouped by article, options and surface.
        QStringList groupKeys;
        QHash<QString, QString> groupLabels;
        QHash<QString, int> groupMenge;
        int totalMenge = 0;
        for (const OrderItem& item : entry.orders) {
            QString options;
            if (item.WR)
                options += QStringLiteral("_WR");
            if (item.DSC)
                options += QStringLiteral("_DSC");
            for (const QVariant& variant : item.SelectedVariantList)
                options += QLatin1Char('_') + variant.toMap().value(QStringLiteral("TAG")).toString();
            const QString key = item.Artikel.ArtNr + options + item.CurrentOberflaeche;
            // Counted before the grouping, so pictures of repeated groups are included. The
            // per-page option below is shown with this number.
            totalMenge += item.Menge;
            if (groupKeys.contains(key)) {
                // A group that is already known only grows; its label was made from the first
                // picture of the group.
                groupMenge[key] += item.Menge;
                continue;
            }
            QString extra;
            if (item.WR)
                extra += QStringLiteral(" mit weißen Schmuckrand");
            if (item.DSC)
                extra += item.WR ? QStringLiteral(",DSC Autokorrektur") : QStringLiteral(" mit DSC Autokorrektur");
            groupKeys.append(key);
            groupLabels.insert(key, QStringLiteral("- ") + item.Artikel.Bezeichnung + extra + QLatin1Char(' ')
                                        + item.CurrentOberflaeche);
            groupMenge.insert(key, item.Menge);
        }
        for (int i = 0; i < groupKeys.size(); ++i) {
            // The first line passes a blank as its price so that the price column is not empty.
            // appendLine then continues it, and the price of the set lands beside the set and not
            // beside the first group of pictures.
            const QString blank = i == 0 ? QStringLiteral(" ") : QString();
            appendLine(row, groupLabels.value(groupKeys[i]), QString::number(groupMenge.value(groupKeys[i])), blank,
                       blank, blank);
        }

        const QString bookNumber = entry.FBMAP.value(QStringLiteral("ARTIKELNUMMER")).toString();
        QJsonObject settingsFile;
        // Without readable settings the row keeps only its picture groups, as set, pages and
        // albums can't be worked out.
        if (readProductSettings(productSettingsDir, bookNumber, &settingsFile)) {
            // Number of pages included in the set, 16 when the file doesn't say.
            const int inc = settingsFile.contains(QLatin1String("INCPAGES"))
                                ? settingsFile.value(QLatin1String("INCPAGES")).toVariant().toInt()
                                : 16;
            const ArtikelStruct book = lookup(settingsFile.value(QLatin1String("ARTIKELNUMMER")).toString());
            const ArtikelStruct standard = lookup(settingsFile.value(QLatin1String("DEFAULTARTIKEL")).toString());

            // Per-page option.
            ArtikelStruct option;
            PricePair optionFull, optionReduced;
            QString number;
            if (selected(entry.FBMAP, "SUBOPTION", &number)) {
                option = lookup(number);
                // An article without a name counts as not found; the option's prices stay zero and
                // its line is left out.
                if (!option.Bezeichnung.isEmpty()) {
                    optionFull = PricePair::of(option);
                    optionReduced = reduced(option);
                }
            }

            // Main option with the included standard pages.
            PricePair mainFull, mainReduced, standardFull, standardReduced;
            double setPercent = 0.0;
            QString inclusion;
            // The standard page price is set only together with a main option. Without one it
            // stays zero, so the loop below deducts nothing for included pages and every page is
            // charged in full.
            if (selected(entry.FBMAP, "MAINOPTION", &number)) {
                const ArtikelStruct main = lookup(number);
                mainFull = PricePair::of(main);
                mainReduced = reduced(main);
                setPercent = covered(main) ? voucher.restwert : 0.0;
                inclusion = QStringLiteral("incl. ") + main.Kurzbezeichnung + QLatin1Char(' ');
                standardFull = PricePair::of(standard);
                standardReduced = reduced(standard);
            }
            // The set price is the main option plus the book itself, always as one piece.
            appendLine(row, QStringLiteral("- Setpreis - ") + bookNumber + QStringLiteral(" - ") + inclusion,
                       QStringLiteral("1"), money(mainFull + PricePair::of(book)), percent(setPercent),
                       money(mainReduced + reduced(book)));

            // Pages beyond the included ones and the per-page option.
            PricePair pagesFull, pagesReduced, optionFullSum, optionReducedSum;
            double pagePercent = 0.0;
            QStringList pageList;
            // Each page is charged with its own article, and the first inc pages are credited with
            // the standard page. With 2 pages included, a standard price of 1.00 and pages at
            // 1.50, 1.00 and 1.00, this gives 0.50 + 0.00 + 1.00 = 1.50. An included page thus
            // costs only what it is dearer than the standard.
            for (int i = 0; i < entry.orders.size(); ++i) {
                const ArtikelStruct& a = entry.orders[i].Artikel;
                pagesFull += PricePair::of(a);
                pagesReduced += reduced(a);
                if (i < inc) {
                    pagesFull -= standardFull;
                    pagesReduced -= standardReduced;
                }
                if (covered(a))
                    pagePercent = voucher.restwert;
                optionFullSum += optionFull;
                optionReducedSum += optionReduced;
                // Kept in page order, because the albums count their own included pages by
                // position.
                pageList.append(a.ArtNr);
            }
            // The reduced net amount decides for gross customers too, so an option that costs
            // nothing has no line. The unit price shown is the full sum divided by the pieces:
            // 2.00 for 10 pieces gives 0.20.
            if (optionReducedSum.netto > 0) {
                // Without pieces there is no price per piece to show.
                const QString unit = totalMenge != 0 ? money(optionFullSum * (1.0 / totalMenge)) : QString();
                appendLine(row, option.Bezeichnung, QString::number(totalMenge), unit, percent(pagePercent),
                           money(optionReducedSum));
            }
            // When the credit for included pages equals or exceeds the page prices, there is
            // nothing extra to pay and no line appears.
            if (pagesReduced.netto > 0) {
                appendLine(row, QStringLiteral("- zusätzliche Seitenkosten"), QString(), money(pagesFull),
                           percent(pagePercent), money(pagesReduced));
            }

            // Parents' albums, in ascending article order.
            const QVariantMap albums = entry.EBMap;
            for (auto it = albums.constBegin(); it != albums.constEnd(); ++it) {
                // A value that is no number becomes 0 and is skipped like an album not ordered.
                const int copies = it.value().toInt();
                if (copies <= 0)
                    continue;
                const ArtikelStruct album = lookup(it.key());
                QJsonObject albumSettings;
                // An album whose settings can't be read gets no line at all.
                if (!readProductSettings(productSettingsDir, album.ArtNr, &albumSettings))
                    continue;
                const ArtikelStruct albumStandard =
                    lookup(albumSettings.value(QLatin1String("DEFAULTARTIKEL")).toString());
                const int albumInc = albumSettings.contains(QLatin1String("INCPAGES"))
                                         ? albumSettings.value(QLatin1String("INCPAGES")).toVariant().toInt()
                                         : 16;
                // Maps the article of a book page to the article of the matching album page, which
                // has a price of its own.
                const QJsonObject pairing = albumSettings.value(QLatin1String("PAIRING")).toObject();
                PricePair albumFull, albumReduced;
                double albumPercent = 0.0;
                for (int i = 0; i < pageList.size(); ++i) {
                    // A page the pairing does not name has no album page.
                    if (!pairing.contains(pageList[i]))
                        continue;
                    const ArtikelStruct paired = lookup(pairing.value(pageList[i]).toString());
                    albumFull += PricePair::of(paired);
                    albumReduced += reduced(paired);
                    // i is the position in the book, so the included pages are counted from its
                    // first page, whether or not an earlier page has a pairing.
                    if (i < albumInc) {
                        albumFull -= PricePair::of(albumStandard);
                        albumReduced -= reduced(albumStandard);
                    }
                    if (covered(paired))
                        albumPercent = voucher.restwert;
                }
                // The unit price is one album with its pages at full price, the total is reduced
                // and multiplied by the copies. An album at 20.00 with pages for 4.00, 10 percent
                // off and 2 copies shows 24.00 and (18.00 + 3.60) * 2 = 43.20.
                appendLine(row, QStringLiteral("- ") + album.Bezeichnung, QString::number(copies),
                           money(albumFull + PricePair::of(album)), percent(albumPercent),
                           money((reduced(album) + albumReduced) * copies));
            }
        }
        addRow(layout, ui->scrollAreaZusammenfassung, row);
    }
}
