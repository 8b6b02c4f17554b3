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
    QObject* unsettledOwner() override { return nullptr; }

    QVariantList calls() const { return log.all(); }
    Q_INVOKABLE void clearCalls() { log.clear(); }
    // The cart dialog of the last initialize(), null once it is closed.
    Q_INVOKABLE QObject* currentDialog() const { return dialog.data(); }
    // Closes the current dialog as the customer would with its window's
    // close button: reports the stored pair with CancelSignal, then closes.
    Q_INVOKABLE void closeByUser();

private:
    CallLog log;
    QPointer<KorbixCartDialog> dialog;
    QString lastAid;
    QString lastLine;
};
