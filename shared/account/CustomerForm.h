// The customer page that the account dialog and the cart's wizard share:
// salutation, billing address, delivery address or parcel station, and the
// switches between them. Both forms give their widgets the same names, so
// of() collects them from either form's generated class.
#pragma once

#include <QList>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
namespace kvsettings {
class Settings;
}
class QStackedWidget;

struct CustomerForm
{
    QRadioButton* herr = nullptr;
    QRadioButton* frau = nullptr;
    QLineEdit* vorname = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* firma = nullptr;
    QLineEdit* steuernummer = nullptr;
    QLineEdit* strasse = nullptr;
    QLineEdit* hausnummer = nullptr;
    QLineEdit* plz = nullptr;
    QLineEdit* ort = nullptr;
    QComboBox* land = nullptr;
    QLineEdit* telefon = nullptr;
    QLineEdit* mail = nullptr;
    QCheckBox* statusmails = nullptr;
    QCheckBox* lieferanschrift = nullptr;
    QCheckBox* packstation = nullptr;
    QLineEdit* packVorname = nullptr;
    QLineEdit* packName = nullptr;
    QLineEdit* postnummer = nullptr;
    QLineEdit* packstationNr = nullptr;
    QLineEdit* packPlz = nullptr;
    QLineEdit* packOrt = nullptr;
    QLineEdit* liVorname = nullptr;
    QLineEdit* liName = nullptr;
    QLineEdit* liFirma = nullptr;
    QLineEdit* liStrasse = nullptr;
    QLineEdit* liHausnummer = nullptr;
    QLineEdit* liPlz = nullptr;
    QLineEdit* liOrt = nullptr;
    QComboBox* liLand = nullptr;
    // Pages 0 delivery address, 1 parcel station, 2 pickup, 3 none.
    QStackedWidget* addressPages = nullptr;

    template <class Ui>
    static CustomerForm of(Ui* ui)
    {
        CustomerForm f;
        f.herr = ui->rbHerr;
        f.frau = ui->rbFrau;
        f.vorname = ui->edVorname;
        f.name = ui->edName;
        f.firma = ui->edFirma;
        f.steuernummer = ui->edSteuernummer;
        f.strasse = ui->edStrasse;
        f.hausnummer = ui->edHausnummer;
        f.plz = ui->edPLZ;
        f.ort = ui->edOrt;
        f.land = ui->cbLand;
        f.telefon = ui->edTel;
        f.mail = ui->edMail;
        f.statusmails = ui->cbStatusmails;
        f.lieferanschrift = ui->cbLieferanschrift;
        f.packstation = ui->cbPackstation;
        f.packVorname = ui->edPackVorname;
        f.packName = ui->edPackName;
        f.postnummer = ui->edPostnummer;
        f.packstationNr = ui->edPackstationNR;
        f.packPlz = ui->edPackPLZ;
        f.packOrt = ui->edPackOrt;
        f.liVorname = ui->edLiVorname;
        f.liName = ui->edLiName;
        f.liFirma = ui->edLiFirma;
        f.liStrasse = ui->edLiStrasse;
        f.liHausnummer = ui->edLiHausnummer;
        f.liPlz = ui->edLiPLZ;
        f.liOrt = ui->edLiOrt;
        f.liLand = ui->cbLiLand;
        f.addressPages = ui->stackedWidget_2;
        return f;
    }

    // The address text fields, billing first.
    QList<QLineEdit*> addressFields() const;

    // "rechnungsadresse" of the form. The account dialog leaves "anrede"
    // out when no salutation is chosen; the cart sends it empty.
    enum class Salutation { OmitWhenNone, AlwaysPresent };
    QVariantMap billing(Salutation salutation) const;
    // "lieferadresse" of the form: the parcel station ("strasse"
    // "Packstation", "land" "Deutschland") when it is checked, else the
    // delivery address.
    QVariantMap delivery() const;
    // Marks every empty mandatory field (billing; with a delivery address
    // also its fields, with a parcel station exactly the six station
    // fields); true when none is empty.
    bool mandatoryComplete() const;

    // A login reply's billing address: stored as the settings group
    // "Rechnungsadresse" and shown in the form.
    void takeBilling(kvsettings::Settings& settings, const QVariantMap& address, bool mails) const;
    // A login reply's delivery object: an object naming "vorname", "name",
    // "firma" or "plz" checks the delivery box, fills the parcel station
    // (when "strasse" is "Packstation") or the delivery address and stores
    // its group; otherwise both groups are removed. True when it held an
    // address.
    bool takeDelivery(kvsettings::Settings& settings, const QVariantMap& delivery) const;
    // The form's addresses as the settings keep them: "Rechnungsadresse"
    // (with "anrede") and the one delivery group of the form, the other
    // removed (both without a delivery address).
    void storeAddresses(kvsettings::Settings& settings) const;
    // Logout: "Herr", every address field empty, both delivery boxes off.
    void clear() const;

    // Start state: both delivery boxes off, disabled and collapsed; "Herr".
    void setUp() const;
    // The switches of shipping, pickup, delivery address and parcel station.
    void shippingChosen() const;
    void pickupChosen() const;
    void deliveryToggled(bool checked) const;
    void parcelStationToggled(bool checked) const;
};
