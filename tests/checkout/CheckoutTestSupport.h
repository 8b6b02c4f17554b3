// Shared pieces of the checkout tests: the sample price plugin, a price
// list with articles of the test's own on top of it, order files in
// "Orders" and a cart dialog started the way the plugin starts it.
#pragma once

#include "ArtikelStruct.h"
#include "BuildPaths.h"
#include "CartDialog.h"
#include "JsonSerializer.h"
#include "OrderItem.h"
#include "PreisInterface.h"
#include "TransferOwner.h"

#include <QDir>
#include <QMap>
#include <QPluginLoader>
#include <QApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QVariantMap>

// The tests' view of what the cart keeps to itself: the order data the
// pages fill and the customer's login.
struct CartDialogTestAccess
{
    static QVariantMap& orderMap(CartDialog* dialog) { return dialog->orderMap; }
    static QString& aid(CartDialog* dialog) { return dialog->aid; }
    static QString& token(CartDialog* dialog) { return dialog->token; }
    static QString& user(CartDialog* dialog) { return dialog->user; }
    static QString& knr(CartDialog* dialog) { return dialog->knr; }
};

namespace checkout {

inline QVariantMap& orderMapOf(CartDialog* dialog)
{
    return CartDialogTestAccess::orderMap(dialog);
}
inline QString& aidOf(CartDialog* dialog)
{
    return CartDialogTestAccess::aid(dialog);
}
inline QString& tokenOf(CartDialog* dialog)
{
    return CartDialogTestAccess::token(dialog);
}
inline QString& userOf(CartDialog* dialog)
{
    return CartDialogTestAccess::user(dialog);
}
inline QString& knrOf(CartDialog* dialog)
{
    return CartDialogTestAccess::knr(dialog);
}

// The transfer owner of the test program, as the cart plugin's root holds
// one for the running program.
inline TransferOwner* transferOwner()
{
    static TransferOwner* owner = new TransferOwner(qApp);
    return owner;
}

// The sample catalogue's price plugin from the program's plugin folder.
inline PreisInterface* samplePreis()
{
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    return qobject_cast<PreisInterface*>(loader.instance());
}

// The sample catalogue with articles replaced or added by the test.
class OverlayPreis : public PreisInterface
{
public:
    explicit OverlayPreis(PreisInterface* base)
        : base(base)
    {
    }
    QMap<QString, ArtikelStruct> overrides;

    QList<ArtikelStruct> GetArtikelListe() override
    {
        QList<ArtikelStruct> list = base->GetArtikelListe();
        for (ArtikelStruct& a : list) {
            if (overrides.contains(a.ArtNr))
                a = overrides.value(a.ArtNr);
        }
        for (const ArtikelStruct& a : overrides) {
            if (base->GetArtikel(a.ArtNr).ArtNr.isEmpty())
                list.append(a);
        }
        return list;
    }
    ArtikelStruct GetArtikel(QString artNr) override
    {
        return overrides.contains(artNr) ? overrides.value(artNr) : base->GetArtikel(artNr);
    }
    QString GetWarengruppe(QString nr) override { return base->GetWarengruppe(nr); }
    void SetUserdata(QString, QString, QString) override {}
    bool GetNetto() override { return false; }

private:
    PreisInterface* base;
};

inline QString dataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

inline QString ordersPath()
{
    return QDir(dataPath()).filePath(QStringLiteral("Orders"));
}

// One order line of `artNr` with `menge` pieces; `aid` empty leaves the
// line without "AID".
inline QVariantMap orderLine(PreisInterface* preis, const QString& artNr, int menge, const QString& aid)
{
    OrderItem line(preis->GetArtikelListe());
    line.Artikel = preis->GetArtikel(artNr);
    line.Menge = menge;
    line.AID = aid;
    line.CurrentOberflaeche = QStringLiteral("glänzend");
    line.FilePath = QStringLiteral("/pictures/p.jpg");
    QVariantMap map = line.toVariant().toMap();
    if (aid.isEmpty())
        map.remove(QStringLiteral("AID"));
    return map;
}

// Writes "Orders/<fileName>" holding the given lines and extra keys.
inline bool writeOrderFile(const QString& fileName, const QVariantList& lines, const QVariantMap& extra = {})
{
    QDir().mkpath(ordersPath());
    QVariantMap document = extra;
    document.insert(QStringLiteral("orders"), lines);
    if (!document.contains(QStringLiteral("OrderTitel")))
        document.insert(QStringLiteral("OrderTitel"), QStringLiteral("Meine Bestellung"));
    JsonSerializer serializer;
    return serializer.saveVariant(document, QDir(ordersPath()).filePath(fileName), QString());
}

// A cart dialog made and started as the plugin does it.
inline CartDialog* startDialog(QWidget* parent, PreisInterface* preis, bool fortsetzen = false)
{
    transferOwner()->setContext(parent, preis);
    auto* dialog = new CartDialog(parent, transferOwner());
    dialog->initialize(parent, preis, fortsetzen);
    return dialog;
}

} // namespace checkout
