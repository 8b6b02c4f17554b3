// Writes the full-resolution pictures of Photos library assets into a
// folder, one after the other; everything that is not JPEG is converted to
// JPEG. Used on the GUI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace MacPhotosKit {

class Exporter : public QObject
{
    Q_OBJECT

public:
    explicit Exporter(QObject* parent = nullptr);
    ~Exporter() override; // cancels the request in flight

    // Starts the export and returns at once.
    void run(const QStringList& ids, const QString& folder);

signals:
    void progress(int done, int total, const QString& currentName);
    void finished(const QStringList& filePaths, const QStringList& errors);

private:
    struct RunState;
    void step(const std::shared_ptr<RunState>& state);
    void finishAsset(const std::shared_ptr<RunState>& state, int index, const QString& name,
                     const QByteArray& data, const QString& typeIdentifier, const QString& errorDescription);

    int m_currentRequest = 0;
};

} // namespace MacPhotosKit
