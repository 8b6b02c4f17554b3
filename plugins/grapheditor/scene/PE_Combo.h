#pragma once

#include <QComboBox>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>

// Binds a control widget to a named property of a target object. Both are
// guarded: once either is destroyed the binding does nothing.
template <typename Control>
class PE_TypeControl : public QObject
{
public:
    PE_TypeControl(Control* control, QObject* target, const char* property, QObject* parent)
        : QObject(parent)
        , m_control(control)
        , m_target(target)
    {
        const int index =
            target && property ? target->metaObject()->indexOfProperty(property) : -1;
        if (index >= 0)
            m_property = target->metaObject()->property(index);
        else
            qWarning("PE_TypeControl: target has no property '%s'", property ? property : "NULL");
    }

protected:
    QPointer<Control> m_control;
    QPointer<QObject> m_target;
    QMetaProperty m_property;
};

// Keeps a combo box's current index and an int property in step, both ways.
class PE_Combo : public PE_TypeControl<QComboBox>
{
    Q_OBJECT

public:
    PE_Combo(QComboBox* combo, QObject* target, const char* property, QObject* parent);

private slots:
    void slotComboChanged(int index);
    void slotPropertyChanged();

private:
    bool isIntProperty() const;
};
