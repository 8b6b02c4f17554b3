// Recording stand-in of the graphic editor for the main window's tests.
#pragma once

#include "CallLog.h"
#include "GraphicInterface.h"

#include <QWidget>

// Shares the CallLog entry format with the other doubles, so tests read all of them the same way.
// The log is reached through the calls property and emptied with clearCalls.
class CollagixDouble : public QWidget, public GraphicInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GraphicInterface_iid FILE "collagix.json")
    Q_INTERFACES(GraphicInterface)
    Q_PROPERTY(QVariantList calls READ calls)

public:
    explicit CollagixDouble(QWidget* parent = nullptr);

    void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                    QVariantMap artikelMap) override;
    void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QVariantMap artikelMap,
                      QString aid) override;
    // Widget and object are the same instance, and asking for either is not logged.
    QWidget* GetWidget() override { return this; }
    QObject* getObject() override { return this; }

    QVariantList calls() const { return log.all(); }
    Q_INVOKABLE void clearCalls() { log.clear(); }

public slots:
    void GetSelection(QMimeData* mimeData) override;
    void SafeToFile(QString filename, int menge) override;
    void LoadFromFile(QString filename) override;

signals:
    // Declared for connections and for tests to emit; the double never raises it on its own.
    void OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe);

private:
    CallLog log;
};
