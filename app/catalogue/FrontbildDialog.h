// Cover picture ("Frontbild") of a photo book: the customer picks a picture
// file, sees it in the cover's proportions with the trim zone and a quality
// smiley, and "Weiter" renders the cover at the template's pixel size into
// "Images/<hash>.jpg", records it under "MAINOPTION" ("FB_FILENAME",
// "FB_ORIGINAL") and hands the map on with SetAccept. Runs modally and
// deletes itself when closed; its preview task runs on the picture pool and
// is waited for before the dialog goes.
#pragma once

#include <QDialog>
#include <QDir>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include "PictureQuality.h"
#include "WorkingCopyHolder.h"

class PreisInterface;
class Ui_FrontbildDialog;

class FrontbildDialog : public QDialog, public WorkingCopyHolder
{
    Q_OBJECT
    Q_INTERFACES(WorkingCopyHolder)
public:
    FrontbildDialog(QVariantMap artikelMap, QWidget* parent, PreisInterface* preisInterface);
    ~FrontbildDialog() override;

    // Takes a picture file: reads its orientation and starts its preview.
    void loadFile(const QString& path);

    // Hash of a picture file: MD5 of its name, size, birth and modification
    // time, lower-case hex.
    static QString GenerateHash(const QString& path);
    // The cover written for the photo book, until the dialog goes (see
    // WorkingCopyHolder).
    QStringList workingCopiesInUse(const QStringList& ordersDone) const override;

signals:
    void SetImageSignal();
    void SetAccept(QVariantMap ArtikelMap);

public slots:
    void on_pbFileSelect_clicked();
    void SetImageSlot();
    void on_pbAbbrechen_clicked();
    void on_pbWeiter_clicked();

private:
    void GetExif(QString path);
    void GenerateThumb(QString path, QString hash, int orientation, quint64 generation);
    void setQualityIcon(PictureQuality quality);
    // Renders the cover file and records it; false (with *error set) when
    // nothing could be written.
    bool EditOrderItem(QString* error);
    void setBusyCursor(bool on);

    Ui_FrontbildDialog* ui;
    PreisInterface* preisInterface;
    QString hash;
    QString path;
    QDir thumbDir;
    QImage preview;
    QDir imagesDir;
    QFuture<void> previewFuture;
    QFutureWatcher<void> previewWatcher;
    int orientation = 0;
    int dpi = 300;
    QVariantMap artikelMap;
    // The file name of the cover written, once it is.
    QString coverWritten;

    // Hand-over from the preview task: the finished preview and the
    // picture's real pixel size, tagged with the request they belong to.
    QMutex previewMutex;
    QImage finishedPreview;
    QSize finishedPictureSize;
    quint64 finishedGeneration = 0;
    quint64 generation = 0;
    QSize pictureSize;
    bool busyCursor = false;
};
