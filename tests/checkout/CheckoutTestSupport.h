// Shared pieces of the checkout tests: the sample price plugin, a price
// list with articles of the test's own on top of it, order files in
// "Orders" (also of real pictures), an unsettled transfer as an earlier run
// left it, a cart dialog started the way the plugin starts it and its order
// placed up to the upload of its pictures; the lab of the tests that run
// the cart on its own.
#pragma once

#include "ArtikelStruct.h"
#include "BuildPaths.h"
#include "CartDialog.h"
#include "Fixtures.h"
#include "HttpPutWorker.h"
#include "JsonSerializer.h"
#include "KvKit.h"
#include "ModalAnswerer.h"
#include "OrderApi.h"
#include "OrderApiLab.h"
#include "OrderItem.h"
#include "OrderSubmissionLab.h"
#include "OrderTransfer.h"
#include "PictureHash.h"
#include "PreisInterface.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "TransferOwner.h"
#include "TransferSeed.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QPluginLoader>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>
#include <QWidget>

#include <optional>

// The tests' view of what the cart keeps to itself: the order data the
// pages fill and the customer's login.
struct CartDialogTestAccess
{
    static QVariantMap& orderMap(CartDialog* dialog) { return dialog->orderMap; }
    static QString& aid(CartDialog* dialog) { return dialog->aid; }
    static QString& token(CartDialog* dialog) { return dialog->token; }
    static QString& user(CartDialog* dialog) { return dialog->user; }
    static QString& knr(CartDialog* dialog) { return dialog->knr; }
    // The page as the transfer owner shows it.
    static TransferView* view(CartDialog* dialog) { return dialog; }
};

namespace checkout {

using orderlab::kAuftragNeu;
using orderlab::kFinish;
using orderlab::kListe;
using orderlab::kStorno;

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

// What the owner runs ends as it does when the program ends (the main window
// goes): a transfer one test left running (it failed half-way) sends nothing
// into the next. The owner itself stays, as in the program.
inline void endOwnersRun()
{
    {
        QWidget mainWindow;
        transferOwner()->setContext(&mainWindow, nullptr);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

// The file or folder of that name in the data folder.
inline QString appData(const QString& name)
{
    return QDir(dataPath()).filePath(name);
}

inline QString ordersPath()
{
    return QDir(dataPath()).filePath(QStringLiteral("Orders"));
}

// The local order history's entries of that order id.
inline int historyEntries(const QString& aid)
{
    QFile file(QDir(dataPath()).filePath(QStringLiteral("history/history.db")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    const QVariantList items =
        QJsonDocument::fromJson(file.readAll()).toVariant().toMap().value(QStringLiteral("Items")).toList();
    for (const QVariant& item : items)
        count += item.toMap().value(QStringLiteral("AID")).toString() == aid ? 1 : 0;
    return count;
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

// Order file "Orders/<fileName>" of real pictures: one line of article 1001
// per quantity given, each line a picture of its own (made in fixtures)
// with its working copy in "Images" as the editors leave it. Returns the
// names the upload sends the pictures under; empty when something could not
// be written.
inline QStringList writePictureOrder(kvtest::FixtureDir& fixtures, PreisInterface* preis, const QString& fileName,
                                     const QList<int>& quantities, const QVariantMap& extra = {})
{
    // Every picture of the test program differs from the others.
    static int made = 0;
    const QDir images(QDir(dataPath()).filePath(QStringLiteral("Images")));
    if (!images.mkpath(QStringLiteral(".")))
        return {};
    QVariantList lines;
    QStringList names;
    for (int quantity : quantities) {
        ++made;
        const QString picture =
            fixtures.jpeg(QStringLiteral("bild_%1.jpg").arg(made), QSize(64 + made % 400, 48 + made / 400));
        const QString hash = picture.isEmpty() ? QString() : QString::fromLatin1(pictureHash(picture));
        if (!isValidPictureHash(hash) || !QFile::copy(picture, images.filePath(hash + QStringLiteral(".jpg"))))
            return {};
        QVariantMap line = orderLine(preis, QStringLiteral("1001"), quantity, QString());
        line.insert(QStringLiteral("Hash"), hash);
        line.insert(QStringLiteral("FilePath"), picture);
        lines.append(line);
        names.append(hash + QStringLiteral(".jpg"));
    }
    return writeOrderFile(fileName, lines, extra) ? names : QStringList();
}

// An order document as the summary page leaves it, reduced to what the
// order road reads: the payment, the charge and the pictures the order
// server must hold before it confirms the order ("intFileName").
inline QVariantMap pictureDocument(const QStringList& pictures, const QString& paymenttyp = QStringLiteral("rechnung"),
                                   double summe = 12.5)
{
    QVariantList orders;
    for (const QString& name : pictures)
        orders.append(QVariantMap{{QStringLiteral("intFileName"), name}});
    return QVariantMap{{QStringLiteral("paymenttyp"), paymenttyp},
                       {QStringLiteral("summe"), summe},
                       {QStringLiteral("Orders"), orders}};
}

// The record beside a seeded marker: whole, cut in the middle, the record of
// another order, or gone; or gone with a marker that names no order files,
// as an earlier program wrote it.
enum class SeededRecord { Whole, Cut, OtherOrder, Missing, MissingWithoutFiles };

// An unsettled transfer as an earlier run left it: the record with the
// document sent, the moment it was placed and the order files it carries
// (by their content now; a name of no file is carried without content),
// then the marker; the record then damaged as asked. False when something
// could not be written.
inline bool seedTransfer(const QString& aid, const QVariantMap& document, const QStringList& carried,
                         SeededRecord record = SeededRecord::Whole, qint64 placedAt = 0)
{
    QMap<QString, QString> files;
    for (const QString& name : carried)
        files.insert(name, TransferMarker::fingerprint(QDir(ordersPath()).filePath(name)));
    const QString recordOf = record == SeededRecord::OtherOrder ? aid + QStringLiteral("9") : QString();
    if (!kvtest::seedTransfer(aid, document, files, placedAt, recordOf))
        return false;
    QFile file(QDir(dataPath()).filePath(QStringLiteral("Auftrag.json")));
    switch (record) {
    case SeededRecord::Whole:
    case SeededRecord::OtherOrder:
        return true;
    case SeededRecord::Cut:
        return file.open(QIODevice::ReadWrite) && file.resize(file.size() / 2);
    case SeededRecord::Missing:
        return file.remove();
    case SeededRecord::MissingWithoutFiles:
        kvsettings::Settings().remove(QStringLiteral("Auftrag/Dateien"));
        return file.remove();
    }
    return false;
}

// A cart dialog made and started as the plugin does it.
inline CartDialog* startDialog(QWidget* parent, PreisInterface* preis, bool fortsetzen = false)
{
    transferOwner()->setContext(parent, preis);
    auto* dialog = new CartDialog(parent, transferOwner());
    dialog->initialize(parent, preis, fortsetzen);
    return dialog;
}

// The transfer the owner runs now, among its children: the one not
// stopped (a transfer that ends is stopped and goes); null before the first.
inline OrderTransfer* currentTransfer(const TransferOwner* owner)
{
    for (OrderTransfer* transfer : owner->findChildren<OrderTransfer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!transfer->stopped())
            return transfer;
    }
    return nullptr;
}

// The upload worker of the transfer, among its children: the one it made
// last (a worker of an upload before it may wait there for its deletion);
// null before its first upload.
inline HttpPutWorker* uploadWorkerOf(const OrderTransfer* transfer)
{
    const QList<HttpPutWorker*> workers =
        transfer ? transfer->findChildren<HttpPutWorker*>(QString(), Qt::FindDirectChildrenOnly) : QList<HttpPutWorker*>();
    return workers.isEmpty() ? nullptr : workers.constLast();
}

// "zahlungspflichtig bestellen" on the summary of the open cart with the
// order document given; true once the transfer sends the order's pictures.
// What the upload lab was scripted with before decides what follows: a
// stall or a held answer keeps the transfer in the upload, a scripted
// failure ends it.
inline bool orderToUpload(CartDialog* dialog, const QVariantMap& document, int timeoutMs = 30000)
{
    TransferOwner* owner = dialog->transferOwner();
    const OrderTransfer* before = currentTransfer(owner);
    orderMapOf(dialog).insert(QStringLiteral("data"), document);
    auto* pages = dialog->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    auto* next = dialog->findChild<QPushButton*>(QStringLiteral("ButtonNext"));
    if (!pages || !next)
        return false;
    pages->setCurrentIndex(4);
    next->click();
    return QTest::qWaitFor(
        [owner, before] {
            const OrderTransfer* transfer = currentTransfer(owner);
            return transfer && transfer != before && uploadWorkerOf(transfer);
        },
        timeoutMs);
}

// The lab of the tests that run the cart on its own, with the sample price
// plugin.
class CartLabFixture
{
protected:
    // Once per test program: the lab started as the program's order server,
    // the price plugin loaded.
    void startCartLab()
    {
        QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
        preis = samplePreis();
        QVERIFY2(preis, "sample price plugin not built");
        OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    }
    // Per row: empty settings and data, a new order server that knows the
    // customer, every box answered "OK" unless the row says otherwise.
    void resetCartLab(const OrderApiLab::Customer& customer)
    {
        kvsettings::Settings().clear();
        QDir(dataPath()).removeRecursively();
        api.emplace(lab);
        api->addCustomer(customer);
        answerer.emplace();
        answerer->answerAll(QStringLiteral("OK"));
    }

    TestLab lab;
    PreisInterface* preis = nullptr;
    // The pictures of the orders the rows send.
    kvtest::FixtureDir fixtures;
    std::optional<OrderApiLab> api;
    std::optional<kvtest::ModalAnswerer> answerer;
};

} // namespace checkout
