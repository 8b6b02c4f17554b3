// A record that can turn itself into a QVariant tree and back.
#pragma once

#include <QVariant>

class Serializable
{
public:
    virtual ~Serializable() = default;
    virtual QVariant toVariant() const = 0;
    virtual void fromVariant(const QVariant& value) = 0;
};
