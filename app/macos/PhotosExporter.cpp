/*
 * Exports assets one at a time as a chain of main-thread calls: run queues step, step requests the
 * image data of one asset, finishAsset writes the file and queues the next step. The progress of a
 * run lives in a shared RunState that is passed along the chain. Each queued call checks a
 * QPointer first, so deleting the exporter ends the chain. An asset that fails is added to the
 * errors and the run goes on; finished comes once, after the last asset.
 */
#include "PhotosExporter.h"

#include "PhotosPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace MacPhotosKit {

// State of one run, kept alive by the callbacks that hold it. index is the asset being worked on;
// the run is over when it reaches total.
struct Exporter::RunState
{
    QStringList ids;
    int total = 0;
    int index = 0;
    QStringList filePaths;
    QStringList errors;
    QString folder;
};

Exporter::Exporter(QObject* parent)
    : QObject(parent)
{
}

Exporter::~Exporter()
{
    // 0 means that no request is open. A result already queued is dropped by its guard.
    if (m_currentRequest != 0)
        MacPlatform::photoLibrary().cancelImageRequest(m_currentRequest);
}

void Exporter::run(const QStringList& ids, const QString& folder)
{
    auto state = std::make_shared<RunState>();
    state->ids = ids;
    state->total = int(ids.size());
    state->folder = folder;
    QDir().mkpath(folder); // a folder that cannot be made shows up as write errors
    const QPointer<Exporter> guard(this);
    // Even the first step is queued, so run itself emits nothing. An empty id list leads to
    // finished with two empty lists.
    MacPlatform::dispatchMain([guard, state] {
        if (guard)
            guard->step(state);
    });
}

void Exporter::step(const std::shared_ptr<RunState>& state)
{
    if (state->index >= state->total) {
        emit finished(state->filePaths, state->errors);
        return;
    }
    const int index = state->index;
    const QString id = state->ids.at(index);
    const QList<MacPlatform::PhotoAsset> found = MacPlatform::photoLibrary().fetchAssetsWithLocalIdentifiers({id});
    const bool exists = !found.isEmpty();
    const QString name = exists && !found.constFirst().filename.isEmpty()
                             ? found.constFirst().filename
                             : QStringLiteral("Foto_%1.jpg").arg(index + 1);
    // index counts the assets already dealt with, so the first one reports 0 of total.
    emit progress(index, state->total, name);

    const QPointer<Exporter> guard(this);
    if (!exists) {
        state->errors.append(name + QStringLiteral(" (nicht gefunden)"));
        state->index++;
        // Queued instead of called directly, so that a long row of missing assets does not nest
        // calls.
        MacPlatform::dispatchMain([guard, state] {
            if (guard)
                guard->step(state);
        });
        return;
    }
    m_currentRequest = MacPlatform::photoLibrary().requestImageData(
        found.constFirst(), [guard, state, index, name](const MacPlatform::ImageDataResult& result) {
            // Handled on the GUI thread, where the exporter may be checked.
            MacPlatform::dispatchMain([guard, state, index, name, result] {
                if (guard)
                    guard->finishAsset(state, index, name, result.data, result.typeIdentifier,
                                       result.errorDescription);
            });
        });
}

void Exporter::finishAsset(const std::shared_ptr<RunState>& state, int index, const QString& name,
                           const QByteArray& data, const QString& typeIdentifier, const QString& errorDescription)
{
    m_currentRequest = 0;
    QByteArray bytes;
    QString extension;
    if (!data.isNull()) {
        if (typeIdentifier == QLatin1String("public.jpeg") || typeIdentifier == QLatin1String("public.jpg")) {
            bytes = data;
            extension = QStringLiteral("jpg");
        } else if (MacPlatform::convertToJpeg(data, 0.92, &bytes)) {
            // JPEG data is written unchanged. If a conversion fails, the original bytes are kept
            // under the extension "img" instead of losing the picture.
            extension = QStringLiteral("jpg");
        } else {
            bytes = data;
            extension = QStringLiteral("img");
        }
    }
    if (!bytes.isEmpty()) {
        // Only the last extension is cut: "IMG_1.edit.HEIC" gives "IMG_1.edit". A name such as
        // ".jpg" leaves nothing, hence the fallback.
        QString base = QFileInfo(name).completeBaseName();
        if (base.isEmpty())
            base = QStringLiteral("Foto_%1").arg(index + 1);
        // The leading number keeps equal names apart: the first asset becomes
        // "001_IMG_1.edit.jpg". base and extension are filled in by one arg call, so a "%3" inside
        // a picture's name is not taken for a placeholder.
        const QString fileName = QStringLiteral("%1_%2.%3")
                                     .arg(index + 1, 3, 10, QLatin1Char('0'))
                                     .arg(base, extension);
        const QString path = QDir(state->folder).filePath(fileName);
        QFile file(path);
        const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // flush is part of the test because a write may only fill the buffer, and close() reports
        // no error.
        const bool written = opened && file.write(bytes) == bytes.size() && file.flush();
        file.close();
        if (written) {
            state->filePaths.append(path);
        } else {
            if (opened)
                file.remove(); // never leave half a picture behind (full disk)
            state->errors.append(name + QStringLiteral(" (Schreibfehler)"));
        }
    } else {
        const QString reason = errorDescription.isEmpty() ? QStringLiteral("kein Bild") : errorDescription;
        state->errors.append(name + QStringLiteral(" (") + reason + QStringLiteral(")"));
    }
    state->index++;
    const QPointer<Exporter> guard(this);
    MacPlatform::dispatchMain([guard, state] {
        if (guard)
            guard->step(state);
    });
}

} // namespace MacPhotosKit
