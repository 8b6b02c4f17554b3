// Edit dialog of one order line of an order table: preview with crop frame,
// crop mode, order options, colour effect, article and surface, quantity,
// quality smiley, file name and recording date. Every change is written at
// once into the table's model (column 0, OrderItemRole and MengeRole);
// "Abbrechen" puts back the line the dialog was opened on.
#pragma once

#include "ClassUtilitys.h"
#include "OrderItem.h"
#include "OrderItemModel.h"
#include "PictureQuality.h"

#include <QDialog>
#include <QDir>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

class FormatSelectDialog;
class ImageFilter;
class OrderItemModel;
class PreisInterface;
namespace Ui { class EditDialog; }

class EditDialog : public QDialog
{
    Q_OBJECT

public:
    // formatDialog: the page's format chooser (a QDialog with
    // SetOrderItem(OrderItem) and the signal OrderItemSelected(OrderItem)),
    // not owned. The owner calls open(); the dialog deletes itself when
    // closed.
    template <typename Chooser,
              typename = std::enable_if_t<std::is_same_v<Chooser, FormatSelectDialog>>>
    EditDialog(QWidget* parent, Chooser* formatDialog, OrderItemModel* model, int row,
               PreisInterface* preisInterface)
        : EditDialog(parent, static_cast<QDialog*>(formatDialog),
                     [formatDialog](const OrderItem& line) {
                         if (formatDialog)
                             formatDialog->SetOrderItem(line);
                     },
                     model, row, preisInterface)
    {
    }

    // The same with the chooser given as a dialog and its preselection as a
    // function (the chooser may be null: the format button then does nothing).
    EditDialog(QWidget* parent, QDialog* formatChooser,
               std::function<void(const OrderItem&)> preselectFormat, OrderItemModel* model,
               int row, PreisInterface* preisInterface);
    ~EditDialog() override;

    // Row of the shown line.
    int currentRow() const { return row; }
    // Waits until the running preview task has finished.
    void waitForPreview();
    // The preview of the shown line (the GUI's copy).
    QImage currentPreview() const;
    // Exif data of the shown picture.
    QString exifDatum() const { return exifDate; }
    int exifOrientation() const { return orientation; }
    // The current choice of the option panel.
    QList<QVariant> selectedOptions() const;
    // Quality shown by the smiley.
    PictureQuality shownQuality() const { return m_shownQuality; }

    // Preview cache: at most this many files before a new preview is added.
    static constexpr int MaxCachedPreviews = 1000;
    // The preview of a picture file: read to fit 1500 x 1500 (enlarged when
    // smaller) and turned upright by the Exif orientation (3, 6, 8).
    static QImage readPreview(const QString& filePath, int orientation);
    // Deletes the oldest plain files of `dir` while it holds more than
    // `maxFiles`, stopping after three failed deletions.
    static void trimPreviewCache(const QDir& dir, int maxFiles);
    // Recording date ("dd.MM.yyyy hh:mm:ss", empty when unknown) and
    // orientation (1 when unknown) of a picture file, from its Exif data.
    static void readExif(const QString& path, QString* date, int* orientation);
    // The centred default crop of an article's proportions (turned to the
    // picture's orientation) in a picture; null when the article has no
    // print size or the picture no size.
    static QRect defaultCrop(const QSize& picture, int breiteMm, int hoeheMm);
    // The quality of a crop (or, for a full-picture line, of the print
    // laid around the picture) for the line's article.
    static PictureQuality qualityOf(const QRect& crop, const ArtikelStruct& artikel);

signals:
    void SetImageSignal();
    void FormatWechselSignal(int row, OrderItemModel* model);

public slots:
    void handleFinished();
    void handleStarted();
    void on_pushButton_3_clicked();
    void on_btArtikelPrev_clicked();
    void on_btArtikelNext_clicked();
    void SetImageSlot();
#ifndef KV_PHOTOBOOK
    void RadioButtonToggle();
#endif
    void OptionButtonToggle();
#ifndef KV_PHOTOBOOK
    void EffektButtonToggle();
#endif
    void on_pushButton_clicked();
    void SlotGetOrderItem(OrderItem orderitem);
    void on_pushButton_2_clicked();
    void SlotSetQualityIcon(QRect AusschnittRect);
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void SetOrderItem(OrderItem item);
    void SetWidgetsEnabled(bool on);
    void SetButtonsEnabled();
    void GenerateOptions(OrderItem item);
    void GetExif(QString path);
    void GenerateThumb(QString filePath, QString hash, int orientation);
    void setQualityIcon(PictureQuality quality);
    void CancelPreviewThread();

    void readShownLine();
    void writeShownLine();
    void writeQuantity();
    void storeShownLine();
    void showLine();
    // Exif date and file labels of the shown line.
    void showFileInfo();
    // Checks the crop-mode radio button of the line.
    void showCropMode(const OrderItem& line);
    // After stepping to another line: crop mode, arrow buttons and title.
    void showStepDone();
    void startPreview();
    void placeDialog(QWidget* parent);
    void restoreOnCancel();
    bool rowHolds(int r, const OrderItem& line) const;
    int quantityValue() const;

    std::unique_ptr<Ui::EditDialog> ui;
    QPointer<OrderItemModel> model;
    int row;
    QDir thumbDir;
    QImage previewImage;
    mutable QMutex previewMutex;
    QFuture<void> previewFuture;
    QFutureWatcher<void> previewWatcher;
    int orientation = 1;
    QString exifDate;
    ClassUtilitys utils;
    QDialog* formatDialog;
    std::function<void(const OrderItem&)> preselectFormat;
    bool allowBeschnitten = false;
    bool allowUnbeschnitten = false;
    bool allowWR = false;
    bool allowDSC = false;
    OrderItem currentItem;
    OrderItem savedItem;
    int savedRow;
    OrderItem shownItemCopy;
    bool formatChanged = false;
    bool closingDone = false;
    QDir settingsDir;
    bool netto = false;
    PreisInterface* preisInterface;
#ifndef KV_PHOTOBOOK
    std::unique_ptr<ImageFilter> imageFilter;
#endif
    PictureQuality m_shownQuality = PictureQuality::Ausreichend;
};
