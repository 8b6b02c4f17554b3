// Recording stand-in of the cart for the main window's tests: a hidden root
// dialog that creates a new (empty) cart dialog at every initialize(); the
// cart dialog offers the signals the main window connects and deletes itself
// when closed.
#pragma once

#include "CallLog.h"
#include "CartInterface.h"

#include <QDialog>
#include <QPointer>

class KorbixCartDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KorbixCartDialog(QWidget* parent);

signals:
    void CancelSignal(QString AID, QString Warengruppe);
    void DeleteAllSignal();
    void GotToStartSignal();
};

// The owner of the unsettled order as the main window connects it; a test
// emits its signals.
class KorbixOwner : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void holdingChanged();
    void DeleteAllSignal();
    void ordersSent(const QStringList& orderFiles);
};

class KorbixDouble : public QDialog, public CartInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CartInterface_iid FILE "korbix.json")
    Q_INTERFACES(CartInterface)
    Q_PROPERTY(QVariantList calls READ calls)

public:
    explicit KorbixDouble(QWidget* parent = nullptr);

    void initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen) override;
    void setLastAID(QString aid, QString warengruppe) override;
    QObject* getObject() override;
    void open() override;
    QObject* settleUnsettled(QWidget* parent, PreisInterface* preis, bool cancelChosen) override;
    // An unsettled order waits for the customer while the settings name one.
    CartUnsettled unsettled() override;
    // Recorded; "fortsetzen" asks for the cart to be opened.
    bool answerUnsettled(QWidget* parent, PreisInterface* preis, QString aid, bool cancel) override;
    QObject* unsettledOwner() override { return &owner; }
    bool offerSetAside(QWidget*, PreisInterface*) override { return false; }

    QVariantList calls() const { return log.all(); }
    Q_INVOKABLE void clearCalls() { log.clear(); }
    // The cart dialog of the last initialize(), null once it is closed.
    Q_INVOKABLE QObject* currentDialog() const { return dialog.data(); }
    Q_INVOKABLE QObject* currentOwner() { return &owner; }
    // While set, unsettled() says the cart settles the order; a change is
    // reported with the owner's holdingChanged().
    Q_INVOKABLE void setSettling(bool on)
    {
        settling = on;
        emit owner.holdingChanged();
    }
    // Closes the current dialog as the customer would with its window's
    // close button: reports the stored pair with CancelSignal, then closes.
    Q_INVOKABLE void closeByUser();

private:
    CallLog log;
    KorbixOwner owner;
    bool settling = false;
    QPointer<KorbixCartDialog> dialog;
    QString lastAid;
    QString lastLine;
};
