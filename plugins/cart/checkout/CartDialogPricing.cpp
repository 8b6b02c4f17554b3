// The cart total with its additional shipping articles and the invoice
// limit, and the shipping choices of the payment page.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "PreisInterface.h"

#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char kSmallOrderNote[] =
    "<font size=2 >* Bitte beachten Sie, das wir uns bei kleineren Sendungen und der Auswahl Standardversand<br>, "
    "den Versand als Maxibrief der Deutschen Post AG vorbehalten.</font>";

// Below this total a parcel may travel as a large letter.
constexpr float kSmallOrderLimit = 40.0f;

// The order of first appearance is kept, so A, B, A becomes A, B. GetGesamtpreis runs over this
// result, which is why an additional article listed twice is shown and charged once.
QStringList distinct(const QStringList& list)
{
    QStringList result;
    for (const QString& entry : list) {
        if (!result.contains(entry))
            result.append(entry);
    }
    return result;
}

} // namespace

// Preis is the cart sum without the additional articles. The method first updates
// additionalVersandArtikel, then adds one price for each different number in it and leaves the
// result in gesamtpreis, which GenerateVersand and OrderPaint read. An empty list changes neither
// the stored articles nor their labels; it only recalculates the sum from the new Preis.
void CartDialog::GetGesamtpreis(float Preis, QStringList AdditionalVersandArtikelListe, bool remove)
{
    const auto money = [this](double value) { return locale.toString(value, 'f', 2); };
    const auto price = [this](const ArtikelStruct& artikel) {
        return static_cast<float>(netto ? artikel.PreisNetto : artikel.Preis);
    };

    float sum = Preis;
    if (!AdditionalVersandArtikelListe.isEmpty()) {
        for (const QString& number : AdditionalVersandArtikelListe) {
            // Duplicates stay in the member list and work as a count: removeOne takes out a single
            // entry. An article appended twice and removed once is still charged, and only the
            // second removal drops it.
            if (remove)
                additionalVersandArtikel.removeOne(number);
            else
                additionalVersandArtikel.append(number);
        }
        QWidget* holder = sumDetailsLayout ? sumDetailsLayout->parentWidget() : nullptr;
        if (holder) {
            // The labels are rebuilt from nothing on each change. deleteLater frees a label only
            // once the event loop runs, so it is hidden and loses its object name at once;
            // otherwise a second call before that would find it here again.
            for (QLabel* label : holder->findChildren<QLabel*>(QStringLiteral("AddArtikelLabel"))) {
                label->hide();
                label->setObjectName(QString());
                sumDetailsLayout->removeWidget(label);
                label->deleteLater();
            }
        }
        for (const QString& number : distinct(additionalVersandArtikel)) {
            const ArtikelStruct artikel = preis ? preis->GetArtikel(number) : ArtikelStruct();
            const float p = price(artikel);
            if (holder) {
                auto* label = new QLabel(holder);
                label->setObjectName(QStringLiteral("AddArtikelLabel"));
                label->setProperty("ArtNr", number);
                label->setAlignment(Qt::AlignLeft);
                label->setAutoFillBackground(true);
                QPalette palette = this->palette();
                for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                    palette.setColor(group, QPalette::Window, QColor(200, 240, 200));
                    palette.setColor(group, QPalette::WindowText, QColor(20, 70, 20));
                }
                label->setPalette(palette);
                // The label shows a price of zero or less as 0.00, while the sum below takes the
                // price as it is.
                label->setText(QStringLiteral("<font size=3><b>+ ") + artikel.Bezeichnung + QLatin1Char(' ')
                               + money(p > 0 ? p : 0.0) + QStringLiteral("€</b></font>"));
                sumDetailsLayout->addWidget(label, 0);
            }
            sum += p;
        }
    } else {
        for (const QString& number : distinct(additionalVersandArtikel)) {
            const ArtikelStruct artikel = preis ? preis->GetArtikel(number) : ArtikelStruct();
            sum += price(artikel);
        }
    }
    gesamtpreis = sum;

    // Comparisons with NaN are false, so "greater than" alone would leave the invoice selected for
    // an undefined total or limit. Both are therefore tested by name, and setEnabled below turns
    // false for them by the same rule. A total equal to the limit is still accepted: 100.00
    // against a limit of 100.00 keeps the button enabled.
    if (gesamtpreis > maxRechnung || std::isnan(gesamtpreis) || std::isnan(maxRechnung)) {
        // An exclusive radio button cannot be unchecked on its own.
        ui->rbKaufAufRechnung->setAutoExclusive(false);
        ui->rbKaufAufRechnung->setChecked(false);
        ui->rbKaufAufRechnung->setAutoExclusive(true);
    }
    ui->rbKaufAufRechnung->setEnabled(maxRechnung >= gesamtpreis);
    ui->rbKaufAufRechnung->setText(QStringLiteral("          Zahlung per Rechnung (bis ") + money(maxRechnung)
                                   + QStringLiteral("  € Rechnungswert)"));

    const QString amount = money(gesamtpreis > 0 ? gesamtpreis : 0.0);
    if (sumLabel) {
        sumLabel->setText(QStringLiteral("<font size=5><b>") + amount
                          + (netto ? QStringLiteral(" €</b></font><font size=2> exkl. MwSt.&nbsp; <br>zzgl. "
                                                    "Versandkosten&nbsp; </font>")
                                   : QStringLiteral(" €</b></font><font size=2> inkl. MwSt.&nbsp; <br>zzgl. "
                                                    "Versandkosten&nbsp; </font>")));
    }
}

// Rebuilds the shipping group from the price list. It reads gesamtpreis, so GetGesamtpreis has to
// run first for the small-order mark to be right.
void CartDialog::GenerateVersand()
{
    // Old buttons lose their parent at once, because deleteLater acts only later and OrderPaint
    // searches the children of this group for the checked button.
    for (QRadioButton* option : ui->gbVersand->findChildren<QRadioButton*>()) {
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->hide();
        option->setParent(nullptr);
        option->deleteLater();
    }
    for (QLabel* label : ui->gbVersand->findChildren<QLabel*>()) {
        label->hide();
        label->setParent(nullptr);
        label->deleteLater();
    }

    const QDateTime now = clock();
    const int weekday = now.date().dayOfWeek();
    const QString stored = settings.value(QStringLiteral("Versand/Typ"), QString()).toString();
    const QList<ArtikelStruct> articles = preis ? preis->GetArtikelListe() : QList<ArtikelStruct>();
    const bool smallOrder = gesamtpreis < kSmallOrderLimit;

    bool first = true;
    for (const ArtikelStruct& artikel : articles) {
        if (artikel.WGNummer != QLatin1String("0100") || !artikel.Flags.contains(QStringLiteral("V")))
            continue;
        if (artikel.Flags.contains(QStringLiteral("SAT"))) {
            // dayOfWeek counts from Monday as 1, so articles flagged SAT are offered all Thursday
            // and on Friday up to 06:59; at 07:00 they are gone.
            const bool window = weekday == 4 || (weekday == 5 && now.time().hour() < 7);
            if (!window)
                continue;
        }
        const double p = netto ? artikel.PreisNetto : artikel.Preis;
        QString text = QString(10, QLatin1Char(' ')) + locale.toString(p, 'f', 2) + QStringLiteral(" € - ")
                       + artikel.Bezeichnung;
        // The mark refers to the note below the options. A total of 39.99 gets it, 40.00 does not.
        if (!artikel.Flags.contains(QStringLiteral("NOPOST")) && smallOrder)
            text += QStringLiteral(" *");
        auto* option = new QRadioButton(text, ui->gbVersand);
        // The object name carries the article number; OrderPaint looks up the shipping article by
        // it.
        option->setObjectName(artikel.ArtNr);
        QFont font;
        font.setWeight(QFont::Bold);
        option->setFont(font);
        option->setIcon(QIcon(QStringLiteral(":/icons/icon_") + artikel.ArtNr + QStringLiteral(".svg")));
        option->setIconSize(QSize(80, 35));
        ui->gbVersand->layout()->addWidget(option);
        // The first option is checked as a fallback, and a later match with the stored choice
        // takes the check away from it, since radio buttons of one parent exclude each other. A
        // stored article that is not offered now, such as a SAT one outside its window, thus
        // leaves the first option selected.
        if (first || artikel.ArtNr == stored)
            option->setChecked(true);
        first = false;
    }
    if (smallOrder) {
        auto* note = new QLabel(QString::fromUtf8(kSmallOrderNote), ui->gbVersand);
        note->setAlignment(Qt::AlignCenter);
        ui->gbVersand->layout()->addWidget(note);
    }
}
