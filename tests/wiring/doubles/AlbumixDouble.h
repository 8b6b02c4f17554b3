// Recording stand-in of the photo-book page for the main window's tests:
// implements the photo-book interface, records every call and offers the
// signals the main window connects by signature.
#pragma once

#include "BuchInterface.h"
#include "CallLog.h"

#include <QWidget>

// Q_INTERFACES lets qobject_cast find BuchInterface on the plugin's root object. The properties
// and the invokable let a test reach the log by name through the meta-object, without linking
// against this class.
class AlbumixDouble : public QWidget, public BuchInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BuchInterface_iid FILE "albumix.json")
    Q_INTERFACES(BuchInterface)
    Q_PROPERTY(QVariantList calls READ calls)
    Q_PROPERTY(int itemCount MEMBER itemCount)

public:
    explicit AlbumixDouble(QWidget* parent = nullptr);

    void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString subGroup,
                    QVariantMap* debugMap, QString artikelFilter, QVariantMap artikelMap) override;
    void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString aid,
                      QString subGroup, QVariantMap* debugMap, QString artikelFilter,
                      QVariantMap artikelMap) override;
    void CancelThumbThread() override;
    // GetWidget and getObject both hand out the double itself and leave no entry in the log,
    // unlike getItemCount.
    QWidget* GetWidget() override { return this; }
    QObject* getObject() override { return this; }
    int getItemCount() override;
    void SetSubGroup(QString subGroup) override;

    // Returns a copy, so a list a test has fetched stays as it was when further calls arrive or
    // the log is cleared.
    QVariantList calls() const { return log.all(); }
    Q_INVOKABLE void clearCalls() { log.clear(); }

public slots:
    void DeleteAll() override;
    void GetSelection(QMimeData* mimeData) override;
    void SafeToFile(QString filename) override;
    void LoadFromFile(QString filename) override;
    void LoadArtikelinfo(QVariantMap ArtikelMap) override;

signals:
    // No method of the double emits these signals; a test has to raise them itself to play the
    // page's part.
    void OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe);
    void SendDebugLog(QString Typ, QString Text);
    void AddOrderItemSignal(QString Hash);
    void RemoveOrderItemSignal(QString Hash);

private:
    CallLog log;
    // Writable as a property, so a test can preset what getItemCount answers; 0 stands for an
    // empty book.
    int itemCount = 0;
};
