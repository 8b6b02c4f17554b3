// The sample content of the content server: the collections in server form
// (resources/content/sample, written by tools/make_sample.py) and the
// uploaded pictures, drawn on demand from their description in uploads.json.
// Used by the test lab's content API, the tests and the seed tool.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace SampleContent {

// Folder of the sample JSON files.
QString sampleDir();
// A collection reply in server form, e.g. "software-menues"; empty when unknown.
QJsonObject collection(const QString& name);
// Names of all collections present.
QStringList collectionNames();
// File names of all uploads.
QStringList uploadNames();
// The picture of an upload (PNG or JPEG by its extension); empty when unknown.
QByteArray renderUpload(const QString& fileName);
// MIME type of an upload by its extension.
QByteArray uploadMimeType(const QString& fileName);

} // namespace SampleContent
