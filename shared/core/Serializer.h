// Reader and writer of QVariant trees (see JsonSerializer).
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class Serializable;

class Serializer
{
public:
    virtual ~Serializer() = default;

    // Write the tree to the file; true when the file now holds it.
    virtual bool save(const Serializable& serializable, const QString& filepath,
                      const QString& rootName) = 0;
    virtual bool saveVariant(const QVariant& variant, const QString& filepath,
                             const QString& rootName) = 0;
    // Append the tree's text to *bytes.
    virtual void saveVariantByteArray(const QVariant& variant, QByteArray* bytes,
                                      const QString& rootName) = 0;
    // Read a tree; a missing or broken source gives an invalid QVariant.
    virtual void load(Serializable& serializable, const QString& filepath) = 0;
    virtual void loadVariant(QVariant& variant, const QString& filepath) = 0;
    virtual void loadVariantByteArray(QVariant& variant, QByteArray* bytes) = 0;
};
