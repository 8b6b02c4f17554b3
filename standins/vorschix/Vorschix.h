// Stand-in of the outside thumbnail-view plugin: shows the pictures of a
// folder as a grid of thumbnails, made on the program's picture pool (the
// visible ones first, see ThumbnailQueue), and hands the chosen pictures to
// the current editor as "application/x-kvitemdata".
//
// The GUI thread never waits for the folder: it is listed on a thread of
// its own (FolderListing), and its rows are added a few at a time, one
// portion per pass of the event loop, while the thumbnails of the first
// rows are already being made.
#pragma once

#include <QDir>
#include <QImage>
#include <QPair>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QWidget>

#include "VorschaubildInterface.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMimeData;
class QPushButton;
class QTimer;

namespace vorschix {
class FolderListing;
class ThumbnailQueue;
}

class Vorschix : public QWidget, public VorschaubildInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VorschaubildInterface_iid FILE "vorschix.json")
    Q_INTERFACES(VorschaubildInterface)

public:
    explicit Vorschix(QWidget* parent = nullptr);
    ~Vorschix() override;

    void CloseEvent(QCloseEvent* event) override;
    QObject* getObject() override;
    QWidget* GetWidget() override;

public slots:
    // Shows the pictures of that folder (replacing the folder shown before).
    // Returns at once; the rows follow as the folder is read.
    void LeseVerzeichnisSlot(QDir dir);
    // A picture is part of the order / left it; the text is its picture hash
    // or its file path.
    void AddOrderItem(QString item);
    void RemoveOrderItem(QString item);

signals:
    void SendSelection(QMimeData* mimeData);
    void SendDebugLog(QString source, QString text);

private:
    // Rows added to the list in one pass of the event loop at most: about a
    // millisecond of the GUI thread.
    static constexpr int kRowsPerPass = 64;

    void stopThumbnails();
    // Drops the listing under way and the rows not yet added.
    void stopListing();
    void takeListing(quint64 request, int state, const QStringList& paths, bool last);
    // Adds the next rows of the listing (one pass).
    void addListedRows();
    // First and last row that the list shows now.
    QPair<int, int> visibleRows() const;
    void visibleRowsMoved();
    void applyThumbnail(int row, const QString& path, const QByteArray& hash, const QImage& image);
    void updateMark(QListWidgetItem* item);
    void updateMarks();
    bool isInOrder(const QString& path, const QByteArray& hash) const;
    void chooseSelection();
    void updateStatus();

    QLabel* m_folderLabel = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_chooseButton = nullptr;
    QString m_folder;

    QPixmap m_waiting; // placeholder while the thumbnail is made
    QPixmap m_broken;  // mark of a picture that cannot be read
    vorschix::ThumbnailQueue* m_queue = nullptr;
    QTimer* m_visibleTimer = nullptr;

    vorschix::FolderListing* m_listing = nullptr;
    quint64 m_request = 0;     // the listing of the folder shown; 0: none
    QStringList m_listed;      // paths listed, not all added yet
    int m_added = 0;           // of m_listed
    bool m_listingEnded = false; // the last piece came
    bool m_queueStarted = false;
    QTimer* m_rowsTimer = nullptr;

    QSet<QByteArray> m_orderHashes;
    QSet<QString> m_orderPaths;
};
