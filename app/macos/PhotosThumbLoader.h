// Square thumbnails of Photos library assets, loaded in the background and
// handed to the GUI thread. Used on the GUI thread.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace MacPhotosKit {

class ThumbLoader : public QObject
{
    Q_OBJECT

public:
    explicit ThumbLoader(QObject* parent = nullptr);
    ~ThumbLoader() override; // cancels every request

    // Edge of every requested thumbnail in pixels (200 until set); values of
    // 0 or less are ignored.
    void setEdgePixels(int px);
    int edgePixels() const;

    // Starts one request and returns at once; ids the library does not hold
    // are dropped silently.
    void request(const QString& localId);
    void cancelAll();

    // Ids with a request remembered (until cancelled).
    QStringList requestedIds() const;

signals:
    void ready(const QString& localId, const QImage& thumb);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace MacPhotosKit
