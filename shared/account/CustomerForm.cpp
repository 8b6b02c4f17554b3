/*
 * Moves a customer's data between the widgets of a form, maps with the reply's keys and the
 * settings. takeBilling() and takeDelivery() store a reply's address and show it; billing() and
 * delivery() read the widgets back under the same keys, and storeAddresses() saves that result.
 * The state lives in the widgets: lieferanschrift says whether a delivery address counts,
 * packstation which kind it is. The pointers must be set, as of() does, before a method runs.
 */
#include "CustomerForm.h"

#include "AccountForms.h"
#include "SettingsAccess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>

namespace {

// A missing key gives an invalid QVariant and so an empty string: callers treat "not sent" and
// "sent empty" alike.
QString text(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).toString();
}

// Chooses an entry of box only when the box offers it.
void chooseIfOffered(QComboBox* box, const QString& entry)
{
    // In an editable box setCurrentText() would write an unknown text into the edit line. With the
    // test an unknown or missing country leaves the current choice standing.
    if (box->findText(entry) >= 0)
        box->setCurrentText(entry);
}

} // namespace

QList<QLineEdit*> CustomerForm::addressFields() const
{
    // Ten billing fields, then six of the parcel station, then seven of the delivery address. The
    // country boxes are no line edits and are not in the list.
    return {vorname,   name,          firma,    steuernummer, strasse, hausnummer, plz,     ort,       telefon,
            mail,      packVorname,   packName, postnummer,   packOrt, packPlz,    packstationNr, liVorname,
            liName,    liFirma,       liStrasse, liHausnummer, liPlz,  liOrt};
}

QVariantMap CustomerForm::billing(Salutation salutation) const
{
    QVariantMap map;
    if (herr->isChecked())
        map.insert(QStringLiteral("anrede"), QStringLiteral("Herr"));
    else if (frau->isChecked())
        map.insert(QStringLiteral("anrede"), QStringLiteral("Frau"));
    else if (salutation == Salutation::AlwaysPresent)
        map.insert(QStringLiteral("anrede"), QString());
    // takeBilling() reads these same keys, so a key renamed here has to be renamed there too.
    map.insert(QStringLiteral("vorname"), vorname->text());
    map.insert(QStringLiteral("name"), name->text());
    map.insert(QStringLiteral("firma"), firma->text());
    map.insert(QStringLiteral("stnr"), steuernummer->text());
    map.insert(QStringLiteral("strasse"), strasse->text());
    map.insert(QStringLiteral("hnr"), hausnummer->text());
    map.insert(QStringLiteral("plz"), plz->text());
    map.insert(QStringLiteral("ort"), ort->text());
    map.insert(QStringLiteral("land"), land->currentText());
    map.insert(QStringLiteral("telefon"), telefon->text());
    map.insert(QStringLiteral("email"), mail->text());
    return map;
}

QVariantMap CustomerForm::delivery() const
{
    // A parcel station travels in the keys of an ordinary address: postnummer as "firma",
    // packstationNr as "hnr". The fixed "strasse" is the mark by which takeDelivery() tells the
    // two kinds apart. lieferanschrift is not looked at here; storeAddresses() asks it first.
    if (packstation->isChecked())
        return QVariantMap{{QStringLiteral("vorname"), packVorname->text()},
                           {QStringLiteral("name"), packName->text()},
                           {QStringLiteral("firma"), postnummer->text()},
                           {QStringLiteral("strasse"), QStringLiteral("Packstation")},
                           {QStringLiteral("hnr"), packstationNr->text()},
                           {QStringLiteral("plz"), packPlz->text()},
                           {QStringLiteral("ort"), packOrt->text()},
                           {QStringLiteral("land"), QStringLiteral("Deutschland")}};
    return QVariantMap{{QStringLiteral("vorname"), liVorname->text()},
                       {QStringLiteral("name"), liName->text()},
                       {QStringLiteral("firma"), liFirma->text()},
                       {QStringLiteral("strasse"), liStrasse->text()},
                       {QStringLiteral("hnr"), liHausnummer->text()},
                       {QStringLiteral("plz"), liPlz->text()},
                       {QStringLiteral("ort"), liOrt->text()},
                       {QStringLiteral("land"), liLand->currentText()}};
}

bool CustomerForm::mandatoryComplete() const
{
    QList<QLineEdit*> fields{name, vorname, strasse, hausnummer, plz, ort, mail};
    if (lieferanschrift->isChecked()) {
        if (packstation->isChecked())
            fields << packName << packVorname << packPlz << packOrt << packstationNr << postnummer;
        else
            fields << liName << liVorname << liStrasse << liHausnummer << liOrt << liPlz;
    }
    bool complete = true;
    // markIfEmpty() stands on the left of && so that it runs for each field. With complete first,
    // the short circuit would stop the marking after the first empty field.
    for (QLineEdit* field : fields)
        complete = !AccountForms::markIfEmpty(field) && complete;
    return complete;
}

void CustomerForm::takeBilling(kvsettings::Settings& settings, const QVariantMap& address, bool mails) const
{
    AccountForms::storeBilling(settings, address, mails);
    statusmails->setChecked(mails);
    const QString anrede = text(address, "anrede");
    // Any other salutation, or none, leaves the radio buttons as they were.
    if (anrede == QLatin1String("Herr"))
        herr->setChecked(true);
    else if (anrede == QLatin1String("Frau"))
        frau->setChecked(true);
    vorname->setText(text(address, "vorname"));
    name->setText(text(address, "name"));
    firma->setText(text(address, "firma"));
    steuernummer->setText(text(address, "stnr"));
    strasse->setText(text(address, "strasse"));
    hausnummer->setText(text(address, "hnr"));
    plz->setText(text(address, "plz"));
    ort->setText(text(address, "ort"));
    chooseIfOffered(land, text(address, "land"));
    telefon->setText(text(address, "telefon"));
    mail->setText(text(address, "email"));
}

bool CustomerForm::takeDelivery(kvsettings::Settings& settings, const QVariantMap& address) const
{
    bool hasAddress = false;
    // One filled key of these four is enough. A reply that holds only "ort" or "land" counts as no
    // address: both groups go and the widgets stay untouched.
    for (const char* key : {"vorname", "name", "firma", "plz"})
        hasAddress = hasAddress || !text(address, key).isEmpty();
    if (!hasAddress) {
        settings.remove(QStringLiteral("Lieferadresse"));
        settings.remove(QStringLiteral("Packstation"));
        return false;
    }
    // Checked before packstation because deliveryToggled() unchecks packstation. In a form that
    // runs it on this box's toggling, the reverse order would lose the station chosen below.
    lieferanschrift->setChecked(true);
    if (text(address, "strasse") == QLatin1String("Packstation")) {
        AccountForms::storeParcelStation(settings, address);
        packstation->setChecked(true);
        packVorname->setText(text(address, "vorname"));
        packName->setText(text(address, "name"));
        postnummer->setText(text(address, "firma"));
        packstationNr->setText(text(address, "hnr"));
        packPlz->setText(text(address, "plz"));
        packOrt->setText(text(address, "ort"));
    } else {
        AccountForms::storeDeliveryAddress(settings, address);
        liVorname->setText(text(address, "vorname"));
        liName->setText(text(address, "name"));
        liFirma->setText(text(address, "firma"));
        liStrasse->setText(text(address, "strasse"));
        liHausnummer->setText(text(address, "hnr"));
        liPlz->setText(text(address, "plz"));
        liOrt->setText(text(address, "ort"));
        chooseIfOffered(liLand, text(address, "land"));
    }
    return true;
}

void CustomerForm::storeAddresses(kvsettings::Settings& settings) const
{
    // The settings get "anrede" even when no button is checked, so the map has the key in either
    // case.
    AccountForms::storeBilling(settings, billing(Salutation::AlwaysPresent), statusmails->isChecked());
    if (!lieferanschrift->isChecked()) {
        settings.remove(QStringLiteral("Lieferadresse"));
        settings.remove(QStringLiteral("Packstation"));
    } else if (packstation->isChecked()) {
        // delivery() tests packstation again, so the map it builds has the kind this branch
        // stores.
        AccountForms::storeParcelStation(settings, delivery());
    } else {
        AccountForms::storeDeliveryAddress(settings, delivery());
    }
}

void CustomerForm::clear() const
{
    herr->setChecked(true);
    for (QLineEdit* field : {vorname, name, firma, steuernummer, strasse, hausnummer, plz, ort, telefon, mail})
        field->clear();
    lieferanschrift->setChecked(false);
    packstation->setChecked(false);
    for (QLineEdit* field : {packVorname, packName, postnummer, packOrt, packPlz, packstationNr, liVorname, liName,
                             liFirma, liStrasse, liHausnummer, liPlz, liOrt})
        field->clear();
}

void CustomerForm::setUp() const
{
    for (QCheckBox* box : {packstation, lieferanschrift}) {
        box->setChecked(false);
        // Disabled and with a maximum height of 0 the box takes no input and no room;
        // shippingChosen() and deliveryToggled() open the boxes again with a maximum of 100.
        box->setEnabled(false);
        box->setMaximumHeight(0);
    }
    herr->setChecked(true);
}

void CustomerForm::shippingChosen() const
{
    // The page is set directly because a checkbox emits toggled() only on a change: if
    // lieferanschrift is already off, unchecking it would not bring page 3.
    addressPages->setCurrentIndex(3);
    lieferanschrift->setChecked(false);
    lieferanschrift->setEnabled(true);
    lieferanschrift->setMaximumHeight(100);
}

void CustomerForm::pickupChosen() const
{
    for (QCheckBox* box : {lieferanschrift, packstation}) {
        box->setChecked(false);
        box->setEnabled(false);
        box->setMaximumHeight(0);
    }
    // Set last: unchecking the boxes can run deliveryToggled(false) or
    // parcelStationToggled(false), which choose page 3 or page 0 and would replace the pickup
    // page.
    addressPages->setCurrentIndex(2);
}

void CustomerForm::deliveryToggled(bool checked) const
{
    if (checked)
        addressPages->setCurrentIndex(0);
    // Each change of the delivery box starts with the station off, so a delivery address opens on
    // page 0 and a station choice does not outlive the box it depends on.
    packstation->setChecked(false);
    packstation->setEnabled(checked);
    packstation->setMaximumHeight(checked ? 100 : 0);
    // Has to follow the unchecking of packstation, since parcelStationToggled(false) would put
    // page 0 back.
    if (!checked)
        addressPages->setCurrentIndex(3);
}

void CustomerForm::parcelStationToggled(bool checked) const
{
    addressPages->setCurrentIndex(checked ? 1 : 0);
}
