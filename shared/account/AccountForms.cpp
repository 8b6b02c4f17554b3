/*
 * Gives account dialogs their common placement, field marking and messages, and keeps the
 * customer's login, addresses and payment data in named settings groups. A login reply runs
 * through storeLoginRecord, which writes the account values itself and hands the address maps to
 * the store functions for billing, parcel station or delivery address. Of the groups "Packstation"
 * and "Lieferadresse" at most one should exist, so storing one removes the other. The individual
 * store functions leave file permissions alone; storeLoginRecord and removeBankData finish with
 * protectSettingsFile.
 */
#include "AccountForms.h"

#include "OrderApi.h"
#include "SettingsAccess.h"
#include "SettingsGroupNames.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

namespace AccountForms {

namespace {

// Finds the widget that dialogs are laid over, or returns null when there is no parent or no
// match; placeOnCentralArea then uses a fixed size.
QWidget* centralArea(QWidget* parent)
{
    if (!parent)
        return nullptr;
    // From the main window the search has to go down to its children, because the loop below only
    // climbs.
    if (parent->objectName() == QLatin1String("MainWindow")) {
        if (auto* central = parent->findChild<QWidget*>(QStringLiteral("centralWidget")))
            return central;
    }
    // The climb starts at the parent itself, so passing the central widget directly works too. A
    // "centralWidget" without a parent of its own is skipped.
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("centralWidget") && w->parentWidget())
            return w;
    }
    return nullptr;
}

} // namespace

// Sizes the dialog to 95 percent of the central area in each direction, cut down to whole pixels:
// an area of 1000 x 800 gives 950 x 760.
void placeOnCentralArea(QDialog* dialog, QWidget* parent)
{
    QWidget* central = centralArea(parent);
    if (!central) {
        dialog->resize(800, 600);
    } else {
        const QSize area = central->size();
        const QSize size(int(area.width() * 0.95), int(area.height() * 0.95));
        dialog->resize(size);
        const QPoint origin = central->mapToGlobal(central->pos());
        dialog->move(origin.x() + area.width() / 2 - size.width() / 2,
                     origin.y() + area.height() / 2 - size.height() / 2);
    }
    // This holds for both branches and must come after the resize, since it freezes whatever size
    // the dialog has by then.
    dialog->setFixedSize(dialog->size());
}

// Returns true when the field is empty and has just been coloured. A filled field keeps its
// palette, so a mark set earlier is not taken back here. Text of spaces alone counts as filled.
bool markIfEmpty(QLineEdit* field)
{
    if (!field->text().isEmpty())
        return false;
    QPalette palette;
    palette.setColor(QPalette::All, QPalette::Base, QColor(255, 120, 120));
    palette.setColor(QPalette::All, QPalette::Text, Qt::white);
    field->setPalette(palette);
    return true;
}

// The mark is stored nowhere but in the palette, so this colour must stay equal to the one set in
// markIfEmpty.
bool isMarked(const QLineEdit* field)
{
    return field->palette().color(QPalette::Active, QPalette::Base) == QColor(255, 120, 120);
}

// The texts are translated at the time of the call, so a later call picks up the translators
// installed by then.
void nameSettingsGroups()
{
    kvsettings::nameGroup(QStringLiteral("Userdata"), QCoreApplication::translate("AccountForms", "Ihre Anmeldung"));
    kvsettings::nameGroup(QStringLiteral("Rechnungsadresse"),
                          QCoreApplication::translate("AccountForms", "Ihre Rechnungsadresse"));
    kvsettings::nameGroup(QStringLiteral("Lieferadresse"),
                          QCoreApplication::translate("AccountForms", "Ihre Lieferadresse"));
    kvsettings::nameGroup(QStringLiteral("Packstation"), QCoreApplication::translate("AccountForms", "Ihre Packstation"));
    kvsettings::nameGroup(QStringLiteral("Payment"), QCoreApplication::translate("AccountForms", "die Zahlungsart"));
}

// Keys absent from the map are written as empty strings, so the old value of such a field does not
// survive.
void storeBilling(kvsettings::Settings& settings, const QVariantMap& a, bool statusmails)
{
    nameSettingsGroups();
    settings.beginGroup(QStringLiteral("Rechnungsadresse"));
    settings.setValue(QStringLiteral("Anrede"), a.value(QStringLiteral("anrede")).toString());
    settings.setValue(QStringLiteral("Vorname"), a.value(QStringLiteral("vorname")).toString());
    settings.setValue(QStringLiteral("Name"), a.value(QStringLiteral("name")).toString());
    settings.setValue(QStringLiteral("Firma"), a.value(QStringLiteral("firma")).toString());
    settings.setValue(QStringLiteral("Steuernummer"), a.value(QStringLiteral("stnr")).toString());
    settings.setValue(QStringLiteral("Strasse"), a.value(QStringLiteral("strasse")).toString());
    settings.setValue(QStringLiteral("HNR"), a.value(QStringLiteral("hnr")).toString());
    settings.setValue(QStringLiteral("PLZ"), a.value(QStringLiteral("plz")).toString());
    settings.setValue(QStringLiteral("Ort"), a.value(QStringLiteral("ort")).toString());
    settings.setValue(QStringLiteral("Land"), a.value(QStringLiteral("land")).toString());
    settings.setValue(QStringLiteral("Telefon"), a.value(QStringLiteral("telefon")).toString());
    settings.setValue(QStringLiteral("Mail"), a.value(QStringLiteral("email")).toString());
    settings.setValue(QStringLiteral("Statusmails"), statusmails);
    settings.endGroup();
}

// In a parcel station record the map's "firma" carries the Postnummer and "hnr" the station
// number. Street and country are not stored.
void storeParcelStation(kvsettings::Settings& settings, const QVariantMap& d)
{
    nameSettingsGroups();
    // Removed before beginGroup, while the key still names a top-level group.
    settings.remove(QStringLiteral("Lieferadresse"));
    settings.beginGroup(QStringLiteral("Packstation"));
    settings.setValue(QStringLiteral("Vorname"), d.value(QStringLiteral("vorname")).toString());
    settings.setValue(QStringLiteral("Name"), d.value(QStringLiteral("name")).toString());
    settings.setValue(QStringLiteral("Postnummer"), d.value(QStringLiteral("firma")).toString());
    settings.setValue(QStringLiteral("PackstationNR"), d.value(QStringLiteral("hnr")).toString());
    settings.setValue(QStringLiteral("PLZ"), d.value(QStringLiteral("plz")).toString());
    settings.setValue(QStringLiteral("Ort"), d.value(QStringLiteral("ort")).toString());
    settings.endGroup();
}

void storeDeliveryAddress(kvsettings::Settings& settings, const QVariantMap& d)
{
    nameSettingsGroups();
    settings.remove(QStringLiteral("Packstation"));
    settings.beginGroup(QStringLiteral("Lieferadresse"));
    settings.setValue(QStringLiteral("Vorname"), d.value(QStringLiteral("vorname")).toString());
    settings.setValue(QStringLiteral("Name"), d.value(QStringLiteral("name")).toString());
    settings.setValue(QStringLiteral("Firma"), d.value(QStringLiteral("firma")).toString());
    settings.setValue(QStringLiteral("Strasse"), d.value(QStringLiteral("strasse")).toString());
    settings.setValue(QStringLiteral("HNR"), d.value(QStringLiteral("hnr")).toString());
    settings.setValue(QStringLiteral("PLZ"), d.value(QStringLiteral("plz")).toString());
    settings.setValue(QStringLiteral("Ort"), d.value(QStringLiteral("ort")).toString());
    settings.setValue(QStringLiteral("Land"), d.value(QStringLiteral("land")).toString());
    settings.endGroup();
}

// The user name, password and token pass through toStoredForm, while knr and gast are written as
// they are. Code reading the three values back has to expect that form.
void storeUserdata(kvsettings::Settings& settings, const QString& knr, const QString& user, const QString& pass,
                   const QString& token, bool gast)
{
    nameSettingsGroups();
    settings.beginGroup(QStringLiteral("Userdata"));
    settings.setValue(QStringLiteral("knr"), knr);
    settings.setValue(QStringLiteral("user"), OrderApiCrypto::toStoredForm(user));
    settings.setValue(QStringLiteral("pass"), OrderApiCrypto::toStoredForm(pass));
    settings.setValue(QStringLiteral("token"), OrderApiCrypto::toStoredForm(token));
    settings.setValue(QStringLiteral("gast"), gast);
    settings.endGroup();
}

// Updates knr, token and netto only; user, pass and gast in the same group stay as storeUserdata
// left them.
void storeLoginRecord(const QVariantMap& reply, const QString& token)
{
    kvsettings::Settings settings;
    const int group = reply.value(QStringLiteral("kundengruppe")).toInt();
    settings.beginGroup(QStringLiteral("Userdata"));
    settings.setValue(QStringLiteral("knr"), reply.value(QStringLiteral("knr")).toString());
    settings.setValue(QStringLiteral("token"), OrderApiCrypto::toStoredForm(token));
    // True for customer groups 2 and 4. A missing or non-numeric group becomes 0 and so gives
    // false.
    settings.setValue(QStringLiteral("netto"), group == 2 || group == 4);
    // Closed here because the address functions below open groups of their own on the same
    // settings object.
    settings.endGroup();

    const QVariantMap billing = reply.value(QStringLiteral("rechnungsadresse")).toMap();
    // An empty billing address leaves the stored one untouched, whereas an empty delivery address
    // below clears both delivery groups.
    if (!billing.isEmpty())
        storeBilling(settings, billing, reply.value(QStringLiteral("statusmails")).toBool());
    const QVariantMap delivery = reply.value(QStringLiteral("lieferadresse")).toMap();
    if (delivery.isEmpty()) {
        settings.remove(QStringLiteral("Lieferadresse"));
        settings.remove(QStringLiteral("Packstation"));
    } else if (delivery.value(QStringLiteral("strasse")).toString() == QLatin1String("Packstation")) {
        storeParcelStation(settings, delivery);
    } else {
        storeDeliveryAddress(settings, delivery);
    }
    protectSettingsFile(settings);
}

// Status 2 means locked and shows the reason; other values, including a missing status read as 0,
// give the inactive message.
void showRefusedAccount(QWidget* parent, const QVariantMap& status)
{
    QMessageBox box(QMessageBox::Warning, QObject::tr("Account gesperrt"), QString(), QMessageBox::Ok, parent);
    if (status.value(QStringLiteral("status")).toInt() == 2) {
        // Rich text is needed for the line break, so the reason from the reply is escaped to
        // appear as plain characters.
        box.setTextFormat(Qt::RichText);
        box.setText(QObject::tr("Ihr Benutzerkonto wurde gesperrt. Bitte wenden sie sich an unseren Support.<br>Grund: ")
                    + status.value(QStringLiteral("grund")).toString().toHtmlEscaped());
    } else {
        box.setTextFormat(Qt::PlainText);
        box.setText(QObject::tr("Ihr Benutzerkonto ist nicht aktiv, bitte wenden Sie sich an unseren Support."));
    }
    box.exec();
}

void showLoginFrame(QFrame* frame, bool shown)
{
    // A fixed cap below what the rows need would squeeze the lowest row.
    QSizePolicy policy = frame->sizePolicy();
    // With Maximum the size hint is the upper limit, so the shown frame takes no spare height even
    // though its cap is lifted.
    policy.setVerticalPolicy(QSizePolicy::Maximum);
    frame->setSizePolicy(policy);
    // Hiding works by a height of 0, not by the visible flag, so isVisible does not tell whether
    // the frame is open.
    frame->setMaximumHeight(shown ? QWIDGETSIZE_MAX : 0);
}

// Removes the account details in any case, but the payment type only if it is SEPA, so another
// chosen type is kept.
void removeBankData(kvsettings::Settings& settings)
{
    nameSettingsGroups();
    settings.beginGroup(QStringLiteral("Payment"));
    if (settings.value(QStringLiteral("Typ")).toString() == QLatin1String("SEPA"))
        settings.remove(QStringLiteral("Typ"));
    settings.remove(QStringLiteral("IBAN"));
    settings.remove(QStringLiteral("BIC"));
    settings.remove(QStringLiteral("Inhaber"));
    settings.endGroup();
    protectSettingsFile(settings);
}

// Syncs first so that pending values are written out and the file is there when its permissions
// are set to read and write for the owner alone.
void protectSettingsFile(kvsettings::Settings& settings)
{
    settings.sync();
    QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace AccountForms
