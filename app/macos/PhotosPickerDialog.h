// The picker of the Photos library: a grid of thumbnails from which the
// customer selects pictures; "Übernehmen" exports them in full resolution
// into the folder given to the constructor.
#pragma once

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTimer;

namespace MacPhotosKit {
class Exporter;
class ThumbLoader;
}

class PhotosPickerDialog : public QDialog
{
    Q_OBJECT

public:
    PhotosPickerDialog(QWidget* parent, QString exportFolder);
    ~PhotosPickerDialog() override;

    // Full paths written by the export; valid after exec() returned.
    QStringList exportedFiles() const { return m_exportedFiles; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A rejection during an export (Escape, close button) abandons the export.
    void done(int result) override;

private slots:
    void populate();
    void scheduleThumbScan();
    void scanThumbs();
    void selectionChanged();
    void startExport();
    void onThumb(const QString& localId, const QImage& img);

private:
    QString m_exportFolder;
    QStringList m_exportedFiles;
    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_scanTimer = nullptr;
    MacPhotosKit::ThumbLoader* m_loader = nullptr;
    MacPhotosKit::Exporter* m_exporter = nullptr;
    QHash<QString, QListWidgetItem*> m_items;
    QSet<QString> m_requested;
    bool m_exporting = false;
    bool m_populateScheduled = false;
};
