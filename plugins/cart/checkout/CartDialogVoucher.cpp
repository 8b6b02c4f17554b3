// The voucher of the payment page: the check of a code on the order server,
// its result text, the stored voucher record and the discount it gives on
// the whole cart.

#include "CartDialog.h"

#include "UnitPrice.h"

#include "ui_CartDialog.h"

#include "CartScrollArea.h"
#include "ContentPaths.h"
#include "Crypto.h"
#include "GutscheinSpec.h"
#include "LogMasking.h"
#include "OrderItemWidget.h"
#include "PreisInterface.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The red frame of a refusal text. The label reads it as rich text, so whatever goes between head
// and tail must be fixed text or escaped before.
const char kResultHead[] = "<html><head/><body><p><span style=\" font-weight: bold; \">Ergebnis: </span>"
                           "<span style=\" font-weight: bold; color:red;\">";
const char kResultTail[] = "</span></p></body></html>";

// Reads the product settings file of an article number into *settings;
// false when the number is no plain file name or the file cannot be read or
// parsed.
bool readProductSettings(const QDir& folder, const QString& artNr, QVariantMap* settings)
{
    if (!ContentPaths::isSafeName(artNr))
        return false;
    QFile file(folder.filePath(artNr + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that cannot be parsed gives a null document, so this one test covers a parse error as
    // well as a file whose top level is an array. On each failing path *settings keeps what the
    // caller had in it.
    if (!document.isObject())
        return false;
    *settings = document.object().toVariantMap();
    return true;
}

// The text of an entry "ITEM_SELECTED" of the option map `key`; empty and
// *present false when there is none.
QString selectedOption(const QVariantMap& fbmap, const QString& key, bool* present)
{
    // A missing key and an entry that is no map both turn into an empty map here. The flag is kept
    // apart from the text because a selected item may be there with an empty text.
    const QVariantMap option = fbmap.value(key).toMap();
    *present = fbmap.contains(key) && option.contains(QStringLiteral("ITEM_SELECTED"));
    return option.value(QStringLiteral("ITEM_SELECTED")).toString();
}

// The running state of one discount computation.
class DiscountWalk
{
public:
    // An empty voucher map is allowed: the code and the type stay empty and the rest is 0, so no
    // rule gives anything. The one string "artnr" is read twice, once for the bare numbers that
    // decide whether an article qualifies and once for the price rules attached to them.
    DiscountWalk(const QVariantMap& voucher, bool netto)
        : netto(netto)
    {
        code = voucher.value(QStringLiteral("code")).toString();
        // The unit depends on the type: a percentage for "prozent", a count of pieces for
        // "anzahl", an amount of money for "euro". The "anzahl" rules count it down while the cart
        // is walked; the other types leave it as it is.
        rest = voucher.value(QStringLiteral("restwert")).toDouble();
        typ = voucher.value(QStringLiteral("typ")).toString();
        const QString artnr = voucher.value(QStringLiteral("artnr")).toString();
        names = GutscheinBareArtNrList(artnr);
        priceRules = GutscheinArtikelSpecMap(artnr);
    }

    QString code;  // empty: every rule is off
    double rest = 0;
    QString typ;
    QStringList names;
    // Price rule by article or group number, used by the type "artikel". The rule text is not read
    // here but handed on to GutscheinArtikelFestpreis.
    QHash<QString, QString> priceRules;
    bool netto = false;
    float discount = 0.0f;

    // The sum is formed in double and rounded back to float after each step, so regrouping the
    // calls may change the last digits of the result.
    void add(double amount) { discount = float(double(discount) + amount); }

    double price(const ArtikelStruct& a) const { return netto ? a.PreisNetto : a.Preis; }

    // An article qualifies by its own number or by the number of its group. An empty code fails
    // the test for every article, which is how GetGesamtrabatt switches off a voucher that does
    // not count.
    bool qualifies(const ArtikelStruct& a) const
    {
        return !code.isEmpty() && (names.contains(a.ArtNr) || names.contains(a.WGNummer));
    }

    // An article's own entry wins over its group's, even when it is empty.
    QString priceRuleOf(const ArtikelStruct& a) const
    {
        if (priceRules.contains(a.ArtNr))
            return priceRules.value(a.ArtNr);
        return priceRules.value(a.WGNummer);
    }

    // Takes one piece off and stops at 0: 3 becomes 2, 0.5 becomes 0. The rest must not turn
    // negative, as the rules take a rest above 0 as pieces left.
    void useUnit() { rest = rest < 1 ? 0 : rest - 1; }

    // A line of quantity q at unit price x whose article qualifies.
    void lineRule(int q, double x, const QString& rule)
    {
        // With a rest of 10, a unit price of 2.00 and 3 pieces this adds 10 / 100 * 2.00 * 3 =
        // 0.60.
        if (typ == QLatin1String("prozent")) {
            add(rest / 100 * x * q);
        } else if (typ == QLatin1String("anzahl")) {
            if (rest <= 0)
                return;
            // The line gets at most the pieces that are left. With a rest of 5 and a price of
            // 0.20, a line of 8 adds 1.00 and uses the voucher up, while a line of 3 adds 0.60 and
            // leaves 2 for the lines after it. The order of the calls therefore decides which
            // articles become free.
            if (q > rest) {
                add(x * rest);
                rest = 0;
            } else {
                add(x * q);
                rest -= q;
            }
        } else if (typ == QLatin1String("artikel")) {
            if (priceRules.isEmpty() || rule.isEmpty())
                return;
            // The fixed price is asked for at the quantity of the line, and just the difference to
            // it is the discount: 4 pieces at 0.50 with a fixed price of 0.30 add 0.80. A fixed
            // price at or above the normal one adds nothing, so the rule cannot make a line
            // dearer.
            const double fixed = GutscheinArtikelFestpreis(rule, q);
            if (x > fixed)
                add(q * (x - fixed));
        }
    }

    // One unit of an article; 0 when it does not qualify.
    double oneUnit(const ArtikelStruct& a)
    {
        if (!qualifies(a))
            return 0;
        if (typ == QLatin1String("prozent"))
            return price(a) * rest / 100;
        // This is no mere query: a free piece is taken off the rest when its price is returned.
        // Calling it twice for the same article spends two pieces, so callers keep the result in a
        // variable.
        if (typ == QLatin1String("anzahl") && rest > 0) {
            useUnit();
            return price(a);
        }
        // Reached by "artikel" and "euro" vouchers and by an "anzahl" voucher that is used up. The
        // fixed prices are handled in lineRule and additionalArticle, the money value at the end
        // of GetGesamtrabatt.
        return 0;
    }

    // One additional article of a cart entry; 0 when it does not qualify.
    double additionalArticle(const ArtikelStruct& a)
    {
        if (!qualifies(a))
            return 0;
        // Fixed prices are settled here for a quantity of 1; the other types share oneUnit,
        // including its use of a piece.
        if (typ == QLatin1String("artikel")) {
            const QString rule = priceRuleOf(a);
            if (priceRules.isEmpty() || rule.isEmpty())
                return 0;
            const double fixed = GutscheinArtikelFestpreis(rule, 1);
            return price(a) > fixed ? price(a) - fixed : 0;
        }
        return oneUnit(a);
    }

    // A page (or paired album page) at index i; pages below `included`
    // are part of the main article's price.
    double page(const ArtikelStruct& a, int i, int included, double defaultDiscount, const ArtikelStruct& defaultPage)
    {
        if (!qualifies(a))
            return 0;
        // An included page is paid with the book, so it brings just what its discount exceeds that
        // of the default page. At 10 percent, a page of 1.00 and a default discount of 0.06 give
        // 0.04 below `included` and the full 0.10 from there on.
        if (typ == QLatin1String("prozent"))
            return price(a) * rest / 100 - (i < included ? defaultDiscount : 0);
        if (typ == QLatin1String("anzahl") && rest > 0) {
            useUnit();
            // An included page costs the customer its surcharge over the default page, and that is
            // what becomes free: a page of 1.00 against a default page of 0.60 gives 0.40, a page
            // beyond the included ones 1.00.
            return price(a) - (i < included ? price(defaultPage) : 0);
        }
        return 0;
    }
};

} // namespace

// ---- check ------------------------------------------------------------------

void CartDialog::on_ButtonGutscheinCheck_clicked()
{
    CheckGutschein(ui->edGutscheinCode->text());
}

// Sends the code to the order server and returns without a result; ParseGutschein evaluates a
// reply map. An empty code sends nothing and leaves the result label as it was.
void CartDialog::CheckGutschein(QString code)
{
    if (code.isEmpty())
        return;
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5gutschein"));
    body.insert(QStringLiteral("app"), QStringLiteral("KV2"));
    // Credentials travel in request form, as with every other action.
    const QString loginUser = gast ? gastUser : user;
    // The name and the password must be taken by the same flag, so that the check goes out as the
    // identity the customer page has settled.
    const QString loginPass = gast ? gastPass : pass;
    OrderApiRequest::addCredentials(body, token, crypto->encryptAES(loginUser, apiKey, apiIv),
                                    crypto->encryptAES(loginPass, apiKey, apiIv));
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("code"), code}});
    // The body holds the credentials and the voucher code, so it goes into the log through the
    // masking and not as it is sent.
    qDebug().noquote() << "Gutschein:" << kvnet::maskedJson(QJsonDocument::fromVariant(body));
    sendOrderApi(body);
}

// Turns the server's reply into the result text and, for a voucher that counts, into the record in
// orderMap. There are four outcomes: no voucher in the reply, a voucher marked as not valid, a
// valid one whose minimum order value is missed, and an accepted one. The last alone is stored.
void CartDialog::ParseGutschein(QVariantMap reply)
{
    const auto show = [this](const QString& text) {
        ui->labelGutscheinCheck->setEnabled(true);
        ui->labelGutscheinCheck->setText(text);
        ui->labelGutscheinCheck->setVisible(true);
    };

    if (!reply.contains(QStringLiteral("gutschein"))) {
        show(QString::fromUtf8(kResultHead) + QStringLiteral("Der Gutschein wurde nicht gefunden !")
             + QString::fromUtf8(kResultTail));
        // Enabled again after a refusal so that another code can be tried.
        ui->ButtonGutscheinCheck->setEnabled(true);
        return;
    }
    const QVariantMap voucher = reply.value(QStringLiteral("gutschein")).toMap();
    // The server's texts enter the rich text escaped.
    const QString desc = voucher.value(QStringLiteral("desc")).toString().toHtmlEscaped();
    // For a voucher that is not valid the server's description is the whole message, in red.
    if (!voucher.value(QStringLiteral("valid")).toBool()) {
        show(QString::fromUtf8(kResultHead) + desc + QString::fromUtf8(kResultTail));
        ui->ButtonGutscheinCheck->setEnabled(true);
        return;
    }

    // The minimum comes as a gross value, so a net cart needs it without the tax before the
    // comparison: with mwst at 19.0, 119 becomes 100. GetGesamtrabatt repeats this conversion, and
    // both must stay alike or the text and the discount would disagree.
    double minimum = voucher.value(QStringLiteral("mindestbw")).toDouble();
    if (netto)
        minimum = minimum / (mwst / 100 + 1);
    const bool accepted = double(gesamtpreis) >= minimum;

    // The named articles and article groups.
    QStringList articleNames;
    QStringList groupNames;
    // A number is tried as an article first and as a group after that. One that gives no name
    // either way, or a missing price list, adds nothing to the text.
    for (const QString& number : GutscheinBareArtNrList(voucher.value(QStringLiteral("artnr")).toString())) {
        qDebug().noquote() << "Gutschein Artikel:" << number;
        const QString name = preis ? preis->GetArtikel(number).Bezeichnung : QString();
        if (!name.isEmpty()) {
            articleNames.append(name);
            continue;
        }
        const QString group = preis ? preis->GetWarengruppe(number) : QString();
        if (!group.isEmpty())
            groupNames.append(group);
    }
    const auto joined = [](const QStringList& list) { return list.join(QStringLiteral(" ,")); };
    const auto money = [this](double value) { return locale.toString(value, 'f', 2); };

    QString text = QStringLiteral("<html><head/><body>");
    const QString color = accepted ? QStringLiteral("green") : QStringLiteral("red");
    const QString verdict = accepted ? QStringLiteral("ist gültig.")
                                     : QStringLiteral("ist gültig. Aber der Mindestbestellwert nicht erreicht.");
    // The three values go in with a single arg call, which replaces them in one pass. With chained
    // calls a "%3" inside the server's description would be taken for a placeholder.
    if (!desc.isEmpty())
        text += QStringLiteral("<span style=\" font-weight: bold; \">Gutschein: </span> <span style=\" font-weight: "
                               "bold; color:%1;\">\"%2\" %3</span><br>")
                    .arg(color, desc, verdict);
    else
        text += QStringLiteral("<span style=\" font-weight: bold; color:%1;\">Der Gutschein %2</span><br>")
                    .arg(color, verdict);

    // Seconds since 1970, shown in local time. A missing value reads as 0 and leaves the line out.
    const int ablauf = voucher.value(QStringLiteral("ablauf")).toInt();
    if (ablauf != 0)
        text += QStringLiteral("<br>Ablaufdatum: ")
                + QLocale::c().toString(QDateTime::fromSecsSinceEpoch(ablauf).toLocalTime(),
                                        QStringLiteral("dddd d MMMM yyyy hh:mm:ss"));
    // The value was converted above for a net cart, so the suffix has to follow the same flag.
    if (minimum != 0)
        text += QStringLiteral("<br>Mindestbestellwert: ") + money(minimum) + QStringLiteral(" €")
                + (netto ? QStringLiteral(" exkl. MwSt.") : QString());

    const QString typ = voucher.value(QStringLiteral("typ")).toString();
    const double restwert = voucher.value(QStringLiteral("restwert")).toDouble();
    // Up to six significant digits without trailing zeros, so a count of 10 reads "10" and a
    // percentage of 12.5 reads "12.5".
    const QString r = QString::number(restwert, 'g', 6);
    const int n = articleNames.size();
    const int g = groupNames.size();
    const bool teilbar = voucher.value(QStringLiteral("teilbar")).toBool();
    const QString notDivisible = QStringLiteral("<br>( der Gutschein ist nicht teilbar )");
    if (typ == QLatin1String("euro")) {
        text += QStringLiteral("<br>Wert: ") + money(restwert) + QStringLiteral(" €");
        if (!teilbar)
            text += notDivisible;
    } else if (typ == QLatin1String("anzahl")) {
        // Articles and groups are two independent tests: a voucher that names both gets two lines
        // of value.
        if (n == 1)
            text += QStringLiteral("<br>Wert: ") + r + QStringLiteral(" Stk. des Artikels ") + articleNames.first();
        else if (n > 1)
            text += QStringLiteral("<br>Wert: ") + r + QStringLiteral(" Stk. der Artikel ") + joined(articleNames);
        if (g == 1)
            text += QStringLiteral("<br>Wert: ") + r + QStringLiteral(" Artikel der Warengruppe ") + groupNames.first();
        else if (g > 1)
            text += QStringLiteral("<br>Wert: ") + r + QStringLiteral(" Artikel der Warengruppen ") + joined(groupNames);
        if (!teilbar)
            text += notDivisible;
    } else if (typ == QLatin1String("prozent")) {
        if (n >= 1)
            text += QStringLiteral("<br>Wert: ") + r + QStringLiteral(" % auf ") + joined(articleNames);
        if (g == 1)
            text += QStringLiteral("<br>Wert: ") + r + QStringLiteral(" % auf Artikel der Warengruppe ")
                    + groupNames.first();
        else if (g > 1)
            text += QStringLiteral("<br>Wert: ") + r + QStringLiteral(" % auf Artikel der Warengruppen ")
                    + joined(groupNames);
        if (n == 0 && g == 0)
            text += QStringLiteral("<br>Wert: ") + r + QStringLiteral(" % auf alle Artikel");
    } else if (typ == QLatin1String("artikel")) {
        if (n >= 1)
            text += QStringLiteral("<br>Sonderpreis für: ") + joined(articleNames);
        if (g == 1)
            text += QStringLiteral("<br>Sonderpreis für Artikel der Warengruppe ") + groupNames.first();
        else if (g > 1)
            text += QStringLiteral("<br>Sonderpreis für Artikel der Warengruppen ") + joined(groupNames);
    }
    if (!voucher.value(QStringLiteral("vkfrei")).toBool())
        text += QStringLiteral("<br>* außer Versandkosten");
    text += QStringLiteral("</body></html>");
    show(text);

    // A voucher that misses the minimum is shown but not stored, and a record stored earlier stays
    // in place. The Next button of the payment page compares the record with the typed code and
    // catches both cases. The inner map is a copy, so it has to be put back into orderMap.
    if (accepted) {
        QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
        data.insert(QStringLiteral("gutschein"), voucher);
        orderMap.insert(QStringLiteral("data"), data);
    }
}

// ---- discount ---------------------------------------------------------------

float CartDialog::GetGesamtrabatt()
{
    // Without a price list, lookups give an empty article instead of failing.
    const auto article = [this](const QString& number) {
        return preis ? preis->GetArtikel(number) : ArtikelStruct();
    };

    const QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    const QVariantMap voucher = data.value(QStringLiteral("gutschein")).toMap();
    // One walk runs through the whole cart, and its rest is shared by the sections below. For a
    // voucher of pieces their order is therefore part of the result: print lines come first, then
    // additional articles, photo books with albums, additional shipping articles and the chosen
    // shipping.
    DiscountWalk walk(voucher, netto);
    // Clearing the code makes each later rule give nothing, so the method needs no early return
    // and ends with 0.
    if (!data.contains(QStringLiteral("gutschein")) || !voucher.value(QStringLiteral("valid")).toBool())
        walk.code.clear();
    double minimum = voucher.value(QStringLiteral("mindestbw")).toDouble();
    if (netto)
        minimum = minimum / (mwst / 100 + 1);
    // Tested again here and not taken from the check, since the total may have changed after the
    // voucher was stored. A total equal to the minimum is enough.
    if (minimum > double(gesamtpreis))
        walk.code.clear();

    // Print entries, line by line with their options.
    QList<const CartOrderStruct*> books;
    // Entries with a filled FBMAP are photo books and are put aside for their own section. The
    // list holds pointers into cartOrders, so that list must not be changed before the method
    // ends.
    for (const CartOrderStruct& entry : cartOrders) {
        if (!entry.FBMAP.isEmpty()) {
            books.append(&entry);
            continue;
        }
        for (const OrderItem& line : entry.orders) {
            const ArtikelStruct& a = line.Artikel;
            const double x = unitPrice(a, line.Menge, netto);
            if (!walk.qualifies(a))
                continue;
            // The rule is looked up by the article of the line and is used for its options too: a
            // surcharge article is not asked for a number or a rule of its own.
            const QString rule = walk.priceRuleOf(a);
            walk.lineRule(line.Menge, x, rule);
            for (const QVariant& variant : line.SelectedVariantList) {
                const QVariantMap option = variant.toMap();
                if (!option.contains(QStringLiteral("ADD")))
                    continue;
                const ArtikelStruct surcharge = article(option.value(QStringLiteral("ADD")).toString());
                walk.lineRule(line.Menge, walk.price(surcharge), rule);
            }
        }
    }

    // Additional articles of the cart entries.
    if (cartList) {
        for (const OrderItemWidget* widget : cartList->findChildren<OrderItemWidget*>()) {
            for (const QString& number : widget->GetAdditionalArtikelListe())
                walk.add(walk.additionalArticle(article(number)));
        }
    }

    // Photo books with their parents' albums.
    for (const CartOrderStruct* entry : books) {
        QVariantMap book;
        // Without readable settings neither the included pages nor the default page are known, so
        // the entry is left out together with its albums.
        if (!readProductSettings(productSettingsDir, entry->FBMAP.value(QStringLiteral("ARTIKELNUMMER")).toString(),
                                 &book))
            continue;
        const int included = book.value(QStringLiteral("INCPAGES"), 16).toInt();
        // The calls from here to the page loop may each use a piece of the voucher: the book comes
        // first, then its options, then the pages. Moving one changes which parts become free.
        const double dB = walk.oneUnit(article(book.value(QStringLiteral("ARTIKELNUMMER")).toString()));
        const ArtikelStruct defaultPage = article(book.value(QStringLiteral("DEFAULTARTIKEL")).toString());
        double dS = 0;
        bool present = false;
        const QString sub = selectedOption(entry->FBMAP, QStringLiteral("SUBOPTION"), &present);
        if (present) {
            const ArtikelStruct option = article(sub);
            // An option unknown to the price list has no name and is skipped before it can use a
            // piece.
            if (!option.Bezeichnung.isEmpty())
                dS = walk.oneUnit(option);
        }
        double dM = 0;
        double dG = 0;
        const QString main = selectedOption(entry->FBMAP, QStringLiteral("MAINOPTION"), &present);
        if (present) {
            dM = walk.oneUnit(article(main));
            // Without a main option this stays 0, and a percentage voucher then deducts nothing
            // from the included pages.
            dG = walk.oneUnit(defaultPage);
        }
        double dP = 0;
        QStringList pages;
        // The index is the position in the book, which page() compares with the included count.
        // The numbers are collected in the same order because the albums look them up by that
        // position.
        for (int i = 0; i < entry->orders.size(); ++i) {
            const ArtikelStruct& a = entry->orders.at(i).Artikel;
            dP += walk.page(a, i, included, dG, defaultPage);
            pages.append(a.ArtNr);
        }
        walk.add(dB);
        walk.add(dM);
        // The suboption counts once per page: 0.10 on a book of 24 pages gives 2.40.
        walk.add(dS * entry->orders.size());
        walk.add(dP);

        // The key is the article number of an album, the value its number of copies.
        for (auto it = entry->EBMap.constBegin(); it != entry->EBMap.constEnd(); ++it) {
            const ArtikelStruct album = article(it.key());
            const int copies = it.value().toInt();
            if (copies <= 0)
                continue;
            QVariantMap albumSettings;
            if (!readProductSettings(productSettingsDir, album.ArtNr, &albumSettings))
                continue;
            const int included2 = albumSettings.value(QStringLiteral("INCPAGES"), 16).toInt();
            const ArtikelStruct defaultPage2 = article(albumSettings.value(QStringLiteral("DEFAULTARTIKEL")).toString());
            const double dG2 = walk.oneUnit(defaultPage2);
            const double dA = walk.oneUnit(album);
            const bool paired = albumSettings.contains(QStringLiteral("PAIRING"));
            const QVariantMap pairing = albumSettings.value(QStringLiteral("PAIRING")).toMap();
            double dPair = 0;
            for (int j = 0; j < pages.size(); ++j) {
                // Pages without a partner in the pairing add nothing, so an album without any
                // pairing gets the discount of the album article alone.
                if (!paired || !pairing.contains(pages.at(j)))
                    continue;
                // The partner keeps the position of the parent's page, so the album's own included
                // count applies to the same places: page 3 of the book is page 3 of the album.
                dPair += walk.page(article(pairing.value(pages.at(j)).toString()), j, included2, dG2, defaultPage2);
            }
            // The discount is worked out for one album and multiplied: 2.00 for the album and 1.00
            // for its pages give 9.00 for 3 copies.
            walk.add(copies * (dA + dPair));
        }
    }

    // Additional shipping articles, each once.
    QStringList shippingExtras;
    // Duplicates go before the walk because a second call of oneUnit would give the discount again
    // or use another piece.
    for (const QString& number : additionalVersandArtikel) {
        if (!shippingExtras.contains(number))
            shippingExtras.append(number);
    }
    for (const QString& number : shippingExtras)
        walk.add(walk.oneUnit(article(number)));

    // The chosen shipping article.
    double shipping = 0;
    // With pick-up there is no shipping article; its price stays 0 for the limit of a money
    // voucher below as well.
    if (!ui->rbAbholung->isChecked()) {
        for (const QRadioButton* option : ui->gbVersand->findChildren<QRadioButton*>()) {
            if (!option->isChecked())
                continue;
            // The option buttons carry the article number as their object name, which ties the
            // choice to the price list.
            const ArtikelStruct s = article(option->objectName());
            shipping = walk.price(s);
            walk.add(walk.oneUnit(s));
        }
    }

    // A money voucher pays at most the total (and the shipping when it may).
    if (!walk.code.isEmpty() && walk.typ == QLatin1String("euro")) {
        // The limit of what can be paid by the voucher. With a total of 30 and free shipping of 5,
        // a voucher of 50 gives 35 and one of 20 gives 20; without "vkfrei" the first would give
        // 30. No rule above has a branch for "euro", so the discount collected up to here is 0.
        const double base = double(gesamtpreis)
                            + (voucher.value(QStringLiteral("vkfrei")).toBool() ? shipping : 0.0);
        // The value of the voucher is gross like the minimum, while the total of a net cart is
        // net.
        const double value = netto ? walk.rest / (mwst / 100 + 1) : walk.rest;
        const double d = double(walk.discount);
        walk.discount = float(base < d + value ? d + base : d + value);
    }
    return walk.discount;
}
