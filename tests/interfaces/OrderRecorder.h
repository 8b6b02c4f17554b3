// Root object of the test plugin "kvtestplugin": a widget that implements
// OrderInterface and writes down every call it receives, so that a test can
// see what arrived on the plugin's side of the interface.
#pragma once

#include <QStringList>
#include <QWidget>

#include "OrderInterface.h"

class OrderRecorder : public QWidget, public OrderInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OrderInterface_iid)
    Q_INTERFACES(OrderInterface)
    // One entry per call, "name(arg, arg, ...)", oldest first.
    Q_PROPERTY(QStringList calls READ calls)

public:
    explicit OrderRecorder(QWidget* parent = nullptr);

    QStringList calls() const { return m_calls; }
    Q_INVOKABLE void clearCalls() { m_calls.clear(); }

    void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString subGroup,
                    QMap<QString, QVariant>* debugMap) override;
    void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString aid,
                      QString subGroup, QMap<QString, QVariant>* debugMap) override;
    QWidget* GetWidget() override;
    QObject* getObject() override;
    int getItemCount() override;
    void SetSubGroup(QString subGroup) override;

public slots:
    void CancelThumbThread() override;
    void DeleteAll() override;
    void GetSelection(QMimeData* mimeData) override;
    void SafeToFile(QString filename) override;
    void LoadFromFile(QString filename) override;
    void OrdersSent(QStringList orderFiles) override;

private:
    void record(const QString& name, const QStringList& args = {});

    QStringList m_calls;
    // Pictures received through GetSelection since the last DeleteAll.
    int m_itemCount = 0;
};
