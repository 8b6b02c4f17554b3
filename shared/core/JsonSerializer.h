// Stores QVariant trees as indented JSON (sorted keys, four blanks per
// level, UTF-8) in files or byte arrays. The root name is not used.
#pragma once

#include "Serializer.h"

#include <QString>

class JsonSerializer : public Serializer
{
public:
    JsonSerializer() = default;
    ~JsonSerializer() override = default;

    // Files are replaced atomically: a failed write (no permission, full
    // disk) leaves the previous file untouched and returns false. A tree
    // that is neither a map nor a list writes an empty file.
    bool save(const Serializable& serializable, const QString& filepath,
              const QString& rootName) override;
    bool saveVariant(const QVariant& variant, const QString& filepath,
                     const QString& rootName) override;
    void saveVariantByteArray(const QVariant& variant, QByteArray* bytes,
                              const QString& rootName) override;
    void load(Serializable& serializable, const QString& filepath) override;
    void loadVariant(QVariant& variant, const QString& filepath) override;
    void loadVariantByteArray(QVariant& variant, QByteArray* bytes) override;

    // Why the last save() or saveVariant() wrote nothing: a German sentence
    // naming the file and the cause, for the customer; empty after one that
    // wrote its file.
    QString errorString() const { return m_error; }

private:
    QString m_error;
};
