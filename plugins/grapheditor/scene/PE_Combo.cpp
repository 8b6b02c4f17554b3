/*
 * Carries a combo box's index into an int property and back. The constructor fills the combo from
 * the property before connecting either direction, so this first step writes nothing back.
 */
#include "PE_Combo.h"

#include <QMetaMethod>

PE_Combo::PE_Combo(QComboBox* combo, QObject* target, const char* property, QObject* parent)
    : PE_TypeControl<QComboBox>(combo, target, property, parent)
{
    slotPropertyChanged();
    if (m_target && m_property.hasNotifySignal()) {
        // The signal is known only at run time, so the string that SIGNAL() would produce is put
        // together here: the code digit, then the signature.
        const QByteArray signature = m_property.notifySignal().methodSignature();
        if (signature.size() <= 254)
            connect(m_target, QByteArray(QByteArray::number(QSIGNAL_CODE) + signature).constData(), this,
                    SLOT(slotPropertyChanged()));
    }
    if (combo)
        connect(combo, &QComboBox::currentIndexChanged, this, &PE_Combo::slotComboChanged);
    if (!isIntProperty())
        qWarning("PE_Combo: unhandled property '%s' of type %d", property ? property : "NULL",
                 m_property.isValid() ? m_property.metaType().id() : 0);
}

bool PE_Combo::isIntProperty() const
{
    return m_property.isValid() && m_property.metaType().id() == QMetaType::Int;
}

void PE_Combo::slotComboChanged(int index)
{
    if (!m_control || !m_target || !isIntProperty())
        return;
    m_property.write(m_target, index);
}

void PE_Combo::slotPropertyChanged()
{
    if (!m_control || !m_target || !isIntProperty())
        return;
    // currentIndexChanged is emitted only for a real change, which ends the round trip between the
    // two slots.
    m_control->setCurrentIndex(m_property.read(m_target).toInt());
}
