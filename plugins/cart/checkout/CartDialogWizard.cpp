// The wizard's navigation: step bar, Next with the checks and stored values
// of each page, Back/Close, closing, the ways back to the start page, the
// memo limit, the link labels and the reset of marked fields.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "Crypto.h"
#include "IbanValidator.h"
#include "PreisInterface.h"
#include "PwRecoverDialog.h"
#include "StrapiCache.h"
#include "TransferMarker.h"
#include "WebDialog.h"
#include "materialicons.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTextCursor>

namespace {

// One entry for each of the pages 0 to 5, in page order and in the same order as the titles. The
// loops below run to 6 over both arrays, so a new step has to be added to both and to those loops.
const char* const kStepIcons[6] = {"shopping_cart", "person", "chat_bubble", "local_shipping", "task_alt",
                                   "cloud_upload"};
const char* const kStepTitles[6] = {"Warenkorb", "Kundendaten", "Kommentar", "Zahlung & Versand",
                                    "Bestellung abschließen", "Bilder übertragen"};

const QColor kAccent(0, 160, 227);
// Counted in QString units, so a character outside the basic plane, such as many emoji, takes two.
constexpr int kMemoLimit = 500;

QIcon buttonIcon(const char* name)
{
    return MaterialIcons::icon(QString::fromLatin1(name), QColor(), 24);
}

} // namespace

bool CartDialog::event(QEvent* event)
{
    return QWidget::event(event);
}

// ---- step bar --------------------------------------------------------------

void CartDialog::buildStepNav()
{
    for (int i = 0; i < 6; ++i) {
        stepIcon[i]->setGraphicsEffect(nullptr);
        stepLabel[i]->setGraphicsEffect(nullptr);
        // The name stays on the label because setActiveStep replaces the picture by a check mark
        // and needs the original again when the user goes back.
        stepIcon[i]->setProperty("mi", QString::fromLatin1(kStepIcons[i]));
        stepIcon[i]->setFixedSize(172, 28);
        stepIcon[i]->setAlignment(Qt::AlignCenter);
        stepLabel[i]->setFixedWidth(172);
        stepLabel[i]->setAlignment(Qt::AlignCenter);
        stepLabel[i]->setTextFormat(Qt::RichText);
        ui->StepVLayout->addWidget(stepIcon[i]);
        ui->StepVLayout->addWidget(stepLabel[i]);
        ui->StepVLayout->addSpacing(13);
    }
    ui->StepVLayout->addStretch(1);
    // Must follow the loop: it draws the icons from the "mi" property set there.
    setActiveStep(0);
    ui->ButtonNext->setIcon(buttonIcon("chevron_right"));
    ui->ButtonAdd->setIcon(buttonIcon("add_circle"));
    ui->ButtonBackClose->setIcon(buttonIcon("chevron_left"));
}

// Redraws all six steps from the one index, so going back needs no undoing. With step 2, steps 0
// and 1 get the check mark, step 2 keeps its icon in the accent colour with an accent title, and 3
// to 5 are muted.
void CartDialog::setActiveStep(int step)
{
    activeStep = step;
    const QColor normal = palette().color(QPalette::WindowText);
    const QColor muted = palette().color(QPalette::Disabled, QPalette::WindowText);
    const QString tmpl = QStringLiteral(
        "<div style='line-height:118%'><span style='font-size:8pt;color:%1'>SCHRITT %2</span><br>"
        "<span style='font-size:10pt;font-weight:bold;color:%3'>%4</span></div>");
    for (int i = 0; i < 6; ++i) {
        const QString iconName = i < step ? QStringLiteral("check_circle") : stepIcon[i]->property("mi").toString();
        const QColor iconColor = i > step ? muted : kAccent;
        stepIcon[i]->setPixmap(MaterialIcons::pixmap(iconName, 26, iconColor));
        const QColor titleColor = i == step ? kAccent : (i < step ? normal : muted);
        // The titles are stored as plain UTF-8 and escaped here, which the "&" of the payment step
        // needs inside rich text.
        stepLabel[i]->setText(tmpl.arg(muted.name(), QString::number(i + 1), titleColor.name(),
                                       QString::fromUtf8(kStepTitles[i]).toHtmlEscaped()));
    }
}

// ---- pages -----------------------------------------------------------------

void CartDialog::on_stackedWidget_currentChanged(int index)
{
    // Undoes the lock that on_ButtonNext_clicked sets before it leaves a page. It has to come
    // first, as the branches for page 6 and page 0 below may take it back.
    ui->ButtonNext->setEnabled(true);
    if (index == 3) {
        // Runs on each change to this page, so also when the user comes back to it from the
        // summary.
        Login();
        GenerateZahlung();
        setActiveStep(3);
    } else if (index == 6) {
        // Page 6 has no step of its own: the bar keeps the step it showed, and there is nothing to
        // go on to.
        ui->ButtonNext->setEnabled(false);
    } else {
        setActiveStep(index);
    }
    if (index == 0)
        updateNextEnabled();
}

// The common end of a refused Next: the message box blocks until it is confirmed, then the button
// locked by on_ButtonNext_clicked is released. Callers return right after it and the page stays.
void CartDialog::hint(const QString& text)
{
    QMessageBox::information(this, QStringLiteral("Hinweis"), text, QMessageBox::Ok);
    ui->ButtonNext->setEnabled(true);
}

// On page 0 the button closes the cart, on the others it goes one page back; the text has to match
// what on_ButtonBackClose_clicked does for the same index.
void CartDialog::setBackCloseButton(int index)
{
    if (index != 0) {
        ui->ButtonBackClose->setText(QStringLiteral("Zurück"));
        ui->ButtonBackClose->setIcon(buttonIcon("chevron_left"));
    } else {
        ui->ButtonBackClose->setText(QStringLiteral("Abbrechen"));
        ui->ButtonBackClose->setIcon(buttonIcon("close"));
    }
}

// Works on the page that is being left: its block checks the input, stores it in orderMap and the
// settings, and falls through to the page change at the end. A refusal returns before that. The
// customer page and the payments by Stripe and PayPal also return without a page change and hand
// over to the method they call.
void CartDialog::on_ButtonNext_clicked()
{
    // Whether the cart's customer is a guest is decided on the customer page
    // (or by the stored record) and holds for every later page: the login
    // of the payment page and the order go as that one identity.
    const int index = ui->stackedWidget->currentIndex();
    // A cart of no line that can be ordered goes nowhere, whatever enabled
    // the button.
    if (index == 0 && !cartHasLines()) {
        updateNextEnabled();
        return;
    }
    // Locks the button against a second click while the page is handled. A path that stays on the
    // page has to enable it again, as hint() does; a page change does it in
    // on_stackedWidget_currentChanged.
    ui->ButtonNext->setEnabled(false);
    // Offered on the cart page; on_ButtonBackClose_clicked shows it again when the user is back
    // there.
    ui->ButtonAdd->hide();

    if (index == 1) {
        // Just one choice stops here: "registered" without a login. Guests and new customers go on
        // to have their data checked.
        if (!angemeldet && ui->rbRegistriert->isChecked()) {
            hint(QStringLiteral("Bitte melden sie sich an, wählen Sie \"neu Registrieren\" oder \"Bestellung als Gast\" "
                                "um mit der Bestellung fortzufahren!"));
            return;
        }
        gast = ui->rbGast->isChecked();
        RegistrierenEditieren();
        return;
    }

    if (index == 2) {
        // A copy of the inner map: the changes of this block count once it is put back into
        // orderMap at the end.
        QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
        data.insert(QStringLiteral("Memo"), ui->teMemo->toPlainText());
        data.insert(QStringLiteral("Rueckseitendruck"), ui->cRueckseitendruck->isChecked());
        settings.beginGroup(QStringLiteral("Userdata"));
        ui->ButtonGutscheinCheck->setEnabled(true);
        // 0 is pick-up, 1 delivery and 2 delivery to a separate address. Pick-up is tested first,
        // so a ticked delivery address does not matter with it. The order carries the number as
        // text, the settings as a number.
        int versandart = 1;
        if (ui->rbAbholung->isChecked()) {
            versandart = 0;
            ui->gbVersand->hide();
        } else if (ui->cbLieferanschrift->isChecked()) {
            versandart = 2;
            ui->gbVersand->show();
        } else {
            ui->gbVersand->show();
        }
        data.insert(QStringLiteral("versandart"), QString::number(versandart));
        settings.setValue(QStringLiteral("versandart"), versandart);
        // Closes the group opened above; left open, the keys written later would land under
        // "Userdata".
        settings.endGroup();
        orderMap.insert(QStringLiteral("data"), data);
    }

    if (index == 3) {
        QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
        const QVariantMap voucher = data.value(QStringLiteral("gutschein")).toMap();
        const QString code = ui->edGutscheinCode->text();
        // The typed code and the stored record must agree before the page is left. A code without
        // a record was not checked or not accepted, and a code that differs from the record was
        // changed after the check; both have to be checked again.
        if (!code.isEmpty() && voucher.isEmpty()) {
            hint(QStringLiteral("Bitte prüfen Sie den Gutschein oder entfernen Sie den Gutscheincode."));
            return;
        }
        if (code.isEmpty() && !voucher.isEmpty()) {
            // An emptied field gives the voucher up. This changes the copy, so if a later check
            // refuses the page the record is still in orderMap.
            data.remove(QStringLiteral("gutschein"));
        } else if (!code.isEmpty() && code != voucher.value(QStringLiteral("code")).toString()) {
            hint(QStringLiteral("Bitte prüfen Sie den Gutschein oder entfernen Sie den Gutscheincode."));
            return;
        }

        // Cash is not in this list on purpose of the next test: together with delivery it is
        // refused, with pick-up it passes.
        const bool anyPayment = ui->rbStripe->isChecked() || ui->rbPaypal->isChecked() || ui->rbSepa->isChecked()
                                || ui->rbSofort->isChecked() || ui->rbKaufAufRechnung->isChecked();
        if (!anyPayment && !ui->rbAbholung->isChecked()) {
            hint(QStringLiteral("Bitte wählen Sie eine Zahlvariante!"));
            return;
        }

        // The user may have come back after choosing Sofort, so its boxes, its stored amount and
        // the hidden start button are reset before the new choice is applied.
        ui->gbSofortueberweisung->hide();
        ui->gbSofortueberweisung_2->hide();
        ui->pbBackToStart->show();
        settings.remove(QStringLiteral("Versand"));
        settings.remove(QStringLiteral("SofortPayment"));

        if (ui->rbSepa->isChecked()) {
            if (ui->edBIC->text().isEmpty() || ui->edIBAN->text().isEmpty() || ui->edKontoinhaber->text().isEmpty()) {
                hint(QStringLiteral("Bitte füllen Sie alle Felder der Bankverbindung aus um SEPA Lastschrift zu wählen !"));
                return;
            }
            // The validator takes the text by reference, so it works on a copy. After the test
            // fixup brings the copy into its final form, which goes back into the field so that
            // the shown and the encrypted IBAN are the same.
            IbanValidator validator;
            QString iban = ui->edIBAN->text();
            int pos = 0;
            if (validator.validate(iban, pos) != QValidator::Acceptable) {
                hint(QStringLiteral("Die IBAN ist fehlerhaft, bitte überprüfen."));
                return;
            }
            validator.fixup(iban);
            ui->edIBAN->setText(iban);
            const QString bic = ui->edBIC->text();
            const QString inhaber = ui->edKontoinhaber->text();
            // The bank data is encrypted twice with different keys: here with the API key for the
            // order, below with the token key for the local settings. The two results are not
            // interchangeable.
            data.insert(QStringLiteral("SEPA"),
                        QVariantMap{{QStringLiteral("IBAN"), crypto->encryptAES(iban, apiKey, apiIv)},
                                    {QStringLiteral("BIC"), crypto->encryptAES(bic, apiKey, apiIv)},
                                    {QStringLiteral("Inhaber"), crypto->encryptAES(inhaber, apiKey, apiIv)}});
            data.insert(QStringLiteral("paymenttyp"), QStringLiteral("sepa"));
            settings.beginGroup(QStringLiteral("Payment"));
            settings.setValue(QStringLiteral("Typ"), QStringLiteral("SEPA"));
            settings.setValue(QStringLiteral("IBAN"), crypto->encryptAES(iban, tokenKey, tokenIv));
            settings.setValue(QStringLiteral("BIC"), crypto->encryptAES(bic, tokenKey, tokenIv));
            settings.setValue(QStringLiteral("Inhaber"), crypto->encryptAES(inhaber, tokenKey, tokenIv));
            settings.endGroup();
            // Writes the file out first, so that the permissions for the owner alone are set on a
            // file that exists and holds the new values.
            settings.sync();
            QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        } else if (ui->rbSofort->isChecked()) {
            data.insert(QStringLiteral("paymenttyp"), QStringLiteral("sofort"));
            settings.setValue(QStringLiteral("Payment/Typ"), QStringLiteral("SOFORT"));
            double versandPreis = 0.0;
            double vat = 19.0;
            if (!ui->rbAbholung->isChecked() && preis) {
                for (QRadioButton* option :
                     ui->gbVersand->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)) {
                    if (!option->isChecked())
                        continue;
                    const ArtikelStruct artikel = preis->GetArtikel(option->objectName());
                    versandPreis = artikel.Preis;
                    // The rate of the chosen shipping article is also the rate for the whole total
                    // below; 19 stands in when the article has none or nothing is chosen.
                    vat = artikel.MwSt == 0.0 ? 19.0 : artikel.MwSt;
                    break;
                }
            }
            // A net total gets the tax added before the shipping price, which goes in as it is:
            // 100.00 at 19 percent with 5.95 shipping gives 124.95. A gross total just gets the
            // shipping.
            double summe = gesamtpreis;
            if (netto)
                summe += gesamtpreis * vat / 100.0;
            summe += versandPreis;
            settings.beginGroup(QStringLiteral("SofortPayment"));
            settings.setValue(QStringLiteral("summe"), QString::number(summe, 'f', 2));
            settings.setValue(QStringLiteral("aid"), aid + QLatin1Char('-') + knr);
            settings.endGroup();
            // The payment is started by a button of its own, on_pushButton_2_clicked, so its boxes
            // appear and the way back to the start is hidden.
            ui->gbSofortueberweisung->show();
            ui->gbSofortueberweisung_2->show();
            ui->pbBackToStart->hide();
        } else if (ui->rbKaufAufRechnung->isChecked()) {
            data.insert(QStringLiteral("paymenttyp"), QStringLiteral("rechnung"));
            settings.setValue(QStringLiteral("Payment/Typ"), QStringLiteral("RECHNUNG"));
        } else if (ui->rbBar->isChecked()) {
            data.insert(QStringLiteral("paymenttyp"), QStringLiteral("bar"));
            settings.setValue(QStringLiteral("Payment/Typ"), QStringLiteral("BAR"));
        }
        // Reached when the checks of the page have passed, so a refused page leaves the order
        // unchanged. It must come before the payment launches and OrderSammeln, which would
        // otherwise run with the old order data.
        orderMap.insert(QStringLiteral("data"), data);

        if (ui->rbStripe->isChecked()) {
            settings.setValue(QStringLiteral("Payment/Typ"), QStringLiteral("STRIPE"));
            // The page is not changed here and the button stays locked while the payment is under
            // way.
            LaunchStripePayment();
            return;
        }
        if (ui->rbPaypal->isChecked()) {
            settings.setValue(QStringLiteral("Payment/Typ"), QStringLiteral("PAYPAL"));
            LaunchPaypalPayment();
            return;
        }
        // The next page is the summary, where the same button places the order. OrderSammeln comes
        // before OrderPaint, after the order data has been stored.
        ui->ButtonNext->setText(QStringLiteral("zahlungspflichtig bestellen"));
        OrderSammeln();
        OrderPaint();
    } else {
        ui->ButtonNext->setText(QStringLiteral("Weiter"));
    }

    if (index == 4) {
        // The text was set to "Weiter" just above, so a failed sending has to restore both the
        // text and the button.
        if (!SendAuftrag()) {
            // Nothing was sent: the summary stays, to be ordered again.
            ui->ButtonNext->setText(QStringLiteral("zahlungspflichtig bestellen"));
            ui->ButtonNext->setEnabled(true);
            return;
        }
        // Once the order is sent there is neither a way back to the summary nor a second order
        // from it.
        ui->ButtonBackClose->hide();
        ui->ButtonNext->hide();
    }
    // The last page stays where it is. The change runs on_stackedWidget_currentChanged, which
    // releases the button and moves the step bar.
    if (index < ui->stackedWidget->count() - 1)
        ui->stackedWidget->setCurrentIndex(index + 1);
    setBackCloseButton(ui->stackedWidget->currentIndex());
}

void CartDialog::on_ButtonBackClose_clicked()
{
    const int index = ui->stackedWidget->currentIndex();
    // Also covers -1, the index of an empty stack.
    if (index <= 0) {
        close();
        return;
    }
    ui->stackedWidget->setCurrentIndex(index - 1);
    const int now = ui->stackedWidget->currentIndex();
    setBackCloseButton(now);
    if (now == 0)
        ui->ButtonAdd->show();
    // The one button has two texts, so the step back has to set it again: from page 5 to the
    // summary it orders, from the summary to the payment page it goes on.
    ui->ButtonNext->setText(now == 4 ? QStringLiteral("zahlungspflichtig bestellen") : QStringLiteral("Weiter"));
}

// ---- leaving ---------------------------------------------------------------

void CartDialog::closeEvent(QCloseEvent* event)
{
    // The editor gets its last order back, unless the cart closes during a
    // transfer that carries that order and is not settled yet: what the
    // server holds is not changed in an editor either, so the editor starts
    // a new order, also when that order was chosen to edit.
    QString reopen = lastAID;
    const QMap<QString, QString> carried = owner->carriedFiles();
    for (auto it = carried.cbegin(); it != carried.cend(); ++it) {
        // The part of the key before the first dot is compared as a whole: "123.x" belongs to the
        // order "123" but not to "12".
        if (it.key().section(QLatin1Char('.'), 0, 0) == lastAID)
            reopen.clear();
    }
    // A transfer this cart showed and that is not settled is interrupted; it
    // stays marked for the next opening or start.
    owner->detach(this);
    // Does not reach its receivers when the cart closes through leaveToStart, which has blocked
    // the signals by then.
    emit CancelSignal(reopen, lastWarengruppe);
    // Lifts the block of leaveToStart; after an ordinary close it changes nothing.
    blockSignals(false);
    event->accept();
}

// The order of the three calls matters. The start signal has to go out before the block, and the
// block has to stand before close(), because closeEvent emits CancelSignal and the receivers would
// get both.
void CartDialog::leaveToStart()
{
    emit GotToStartSignal();
    blockSignals(true);
    close();
}

void CartDialog::on_pbBackToStart_clicked()
{
    leaveToStart();
}

void CartDialog::on_ButtonAdd_clicked()
{
    leaveToStart();
}

void CartDialog::on_pushButton_2_clicked()
{
    LaunchSofortPayment();
}

// ---- memo, links, marked fields ---------------------------------------------

void CartDialog::on_teMemo_textChanged()
{
    const QString text = ui->teMemo->toPlainText();
    if (text.size() <= kMemoLimit)
        return;
    // Setting the text calls this slot again; the second pass finds 500 units and returns. A
    // pasted text of 620 keeps its first 500. The new text puts the cursor at the start, so it is
    // moved to the end for typing to go on there.
    ui->teMemo->setPlainText(text.left(kMemoLimit));
    QTextCursor cursor = ui->teMemo->textCursor();
    cursor.movePosition(QTextCursor::End);
    ui->teMemo->setTextCursor(cursor);
}

// Common target of the link labels. An unknown page still opens a dialog, with empty content and
// the link as its title.
void CartDialog::showLinkPage(const QString& link)
{
    const kvstrapi::InfoPage page = StrapiCache::page(link);
    const QString title = page.titel.isEmpty() ? link : page.titel;
    auto* dialog = new WebDialog(this, page.valid ? page.html : QString(), title, true, true, false, false);
    dialog->open();
}

void CartDialog::on_label_4_linkActivated(QString link)
{
    showLinkPage(link);
}

void CartDialog::on_lbDatenschutz_linkActivated(QString link)
{
    showLinkPage(link);
}

void CartDialog::on_lbPasswortVergessen_linkActivated(QString)
{
    auto* dialog = new PwRecoverDialog(this, apiUrl, ui->edRegUsername->text().trimmed());
    // The dialog is opened without waiting for it and no pointer is kept, so it has to delete
    // itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void CartDialog::on_textChanged(QString)
{
    // An empty palette lets the field take its colours from its parent again, which removes the
    // mark. Called directly and not by a signal, there is no sender and nothing happens.
    if (auto* edit = qobject_cast<QLineEdit*>(sender()))
        edit->setPalette(QPalette());
}
