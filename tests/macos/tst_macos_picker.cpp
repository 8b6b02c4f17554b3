// The Photos picker: loading, grid, tooltips, selection, thumbnails only
// near the visible band, export results and Escape during an export.

#include "KvKit.h"

#include "PhotosExporter.h"
#include "PhotosPickerDialog.h"
#include "PhotosTestLibrary.h"
#include "PhotosThumbLoader.h"
#include "PicturePool.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThreadPool>

using kvtest::PhotosTestLibrary;
using kvtest::TestAsset;

namespace {

// The search uses no object name, so the status label has to be the first QLabel it meets in the
// dialog.
QLabel* statusLabel(QDialog& dialog)
{
    return dialog.findChild<QLabel*>();
}

// Matches by prefix because the accept button's text gains a count, as in "Übernehmen (3)".
// Returns nullptr when no button fits.
QPushButton* button(QDialog& dialog, const QString& prefix)
{
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text().startsWith(prefix))
            return candidate;
    }
    return nullptr;
}

QListWidget* grid(QDialog& dialog)
{
    return dialog.findChild<QListWidget*>();
}

// The set drops order and duplicates, so results compare directly with the ids found in the band.
// Without a loader it is empty, which lets a caller poll until requests appear.
QSet<QString> requested(QDialog& dialog)
{
    auto* loader = dialog.findChild<MacPhotosKit::ThumbLoader*>();
    const QStringList ids = loader ? loader->requestedIds() : QStringList();
    return QSet<QString>(ids.begin(), ids.end());
}

} // namespace

class TestPhotosPicker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsAfterFirstPaint();
    void tooltipsAndEdge();
    void selectionLabelsButton();
    void emptyLibrary();
    void thumbnailsNearVisibleBand();
    void exportAccepted();
    void exportAllFailRejects();
    void escapeDuringExportRejects();
};

// Each test starts without a library file. emptyLibrary() relies on this, as it writes none
// itself.
void TestPhotosPicker::init()
{
    PhotosTestLibrary::remove();
}

void TestPhotosPicker::cleanup()
{
    // Jobs in the shared pool can outlive a test's dialog. Waiting first and then processing
    // events delivers their queued results before the next test begins.
    picturePool()->waitForDone(5000);
    QCoreApplication::processEvents();
}

void TestPhotosPicker::loadsAfterFirstPaint()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(4)));
    PhotosPickerDialog dialog(nullptr, kvtest::testHome() + QStringLiteral("/import"));
    dialog.show();
    // Must directly follow show(): no events have been processed yet, so the loading text and the
    // empty grid can still be seen.
    QCOMPARE(statusLabel(dialog)->text(), QStringLiteral("Lade Fotos-Mediathek…"));
    QCOMPARE(grid(dialog)->count(), 0);
    QTRY_COMPARE(grid(dialog)->count(), 4);
    QCOMPARE(statusLabel(dialog)->text(), QStringLiteral("4 Foto(s) in der Mediathek. Auswählen und „Übernehmen“."));
    QCOMPARE(grid(dialog)->item(0)->data(Qt::UserRole).toString(), QStringLiteral("P04")); // newest first

    // A second show does not read the library again.
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(6)));
    // The file now holds six pictures while the grid shows four, so a second read would show up as
    // a changed count within the 50 ms below.
    dialog.hide();
    dialog.show();
    QTest::qWait(50);
    QCOMPARE(grid(dialog)->count(), 4);
}

void TestPhotosPicker::tooltipsAndEdge()
{
    QList<TestAsset> assets = PhotosTestLibrary::pictures(2, QSize(64, 48));
    // An invalid date puts P01 last, in row 1, and leaves the date part of its tooltip empty while
    // the separator stays.
    assets[0].created = QDateTime();
    QVERIFY(PhotosTestLibrary::write(assets));
    PhotosPickerDialog dialog(nullptr, kvtest::testHome() + QStringLiteral("/import"));
    dialog.show();
    QTRY_COMPARE(grid(dialog)->count(), 2);
    const QString date = QLocale().toString(assets[1].created.toLocalTime(), QLocale::ShortFormat);
    QCOMPARE(grid(dialog)->item(0)->toolTip(), QStringLiteral("P02.jpg\n%1 · 64×48").arg(date));
    QCOMPARE(grid(dialog)->item(1)->toolTip(), QStringLiteral("P01.jpg\n · 64×48"));
    QCOMPARE(grid(dialog)->item(0)->sizeHint(), QSize(176, 176));
    QCOMPARE(dialog.devicePixelRatioF(), 1.0);
    auto* loader = dialog.findChild<MacPhotosKit::ThumbLoader*>();
    QVERIFY(loader);
    // Even at a pixel ratio of 1.0 the loader asks for 336 pixels, twice the 168 pixel icon edge
    // used below.
    QCOMPARE(loader->edgePixels(), 336);
    // Thumbnails replace the grey placeholder.
    const QImage placeholder = grid(dialog)->item(0)->icon().pixmap(168, 168).toImage();
    QTRY_VERIFY(grid(dialog)->item(0)->icon().pixmap(168, 168).toImage() != placeholder);
}

void TestPhotosPicker::selectionLabelsButton()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(5)));
    PhotosPickerDialog dialog(nullptr, kvtest::testHome() + QStringLiteral("/import"));
    dialog.show();
    QTRY_COMPARE(grid(dialog)->count(), 5);
    // Looked up once and kept, so the later checks follow the same button while its text changes.
    QPushButton* accept = button(dialog, QStringLiteral("Übernehmen"));
    QVERIFY(accept);
    QVERIFY(!accept->isEnabled());
    for (int row : {0, 2, 4})
        grid(dialog)->item(row)->setSelected(true);
    QCOMPARE(accept->text(), QStringLiteral("Übernehmen (3)"));
    QVERIFY(accept->isEnabled());
    grid(dialog)->clearSelection();
    QCOMPARE(accept->text(), QStringLiteral("Übernehmen"));
    QVERIFY(!accept->isEnabled());
}

void TestPhotosPicker::emptyLibrary()
{
    PhotosPickerDialog dialog(nullptr, kvtest::testHome() + QStringLiteral("/import"));
    dialog.show();
    // Both causes share one message, since an empty result does not tell them apart.
    QTRY_COMPARE(statusLabel(dialog)->text(),
                 QStringLiteral("Die Fotos-Mediathek enthält keine Bilder – oder der Zugriff wurde auf eine leere "
                                "Auswahl beschränkt."));
    QCOMPARE(grid(dialog)->count(), 0);
    QVERIFY(!button(dialog, QStringLiteral("Übernehmen"))->isEnabled());
}

void TestPhotosPicker::thumbnailsNearVisibleBand()
{
    // Enough rows that the oldest pictures lie well beyond the band at the top scroll position.
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(150)));
    PhotosPickerDialog dialog(nullptr, kvtest::testHome() + QStringLiteral("/import"));
    dialog.show();
    QListWidget* list = grid(dialog);
    QTRY_COMPARE(list->count(), 150);
    QTRY_VERIFY(!requested(dialog).isEmpty());

    // visualItemRect() is relative to the viewport, so the result depends on the scroll position
    // at the time of the call. The band reaches 600 pixels past both edges: a viewport 400 high
    // gives -600 to 1000.
    auto inBand = [list] {
        const QRect viewport = list->viewport()->rect();
        const QRect band(0, -600, viewport.width(), viewport.height() + 1200);
        QSet<QString> ids;
        for (int row = 0; row < list->count(); ++row) {
            const QRect rect = list->visualItemRect(list->item(row));
            if (!rect.isNull() && rect.intersects(band))
                ids.insert(list->item(row)->data(Qt::UserRole).toString());
        }
        return ids;
    };
    const QSet<QString> top = inBand();
    // Equality checks both directions: no picture in the band is left out and none outside it is
    // requested.
    QCOMPARE(requested(dialog), top);
    QVERIFY(top.contains(QStringLiteral("P150")));
    QVERIFY(!top.contains(QStringLiteral("P01"))); // the oldest lies far below

    // Scrolling through: nothing until 60 ms after the last movement.
    QScrollBar* bar = list->verticalScrollBar();
    // The loop never returns to the event loop, so no timer can fire between the steps and the
    // four intermediate positions must not cause requests.
    for (int step = 1; step <= 5; ++step)
        bar->setValue(bar->maximum() * step / 5);
    QCOMPARE(requested(dialog), top);
    QTRY_VERIFY(requested(dialog).contains(QStringLiteral("P01")));
    const QSet<QString> bottom = inBand();
    // requestedIds() accumulates, so the ids from the first position are still there after
    // scrolling.
    QCOMPARE(requested(dialog), top + bottom);
    QVERIFY(requested(dialog).size() < 150); // the middle was never asked for
}

void TestPhotosPicker::exportAccepted()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(3)));
    const QString folder = kvtest::testHome() + QStringLiteral("/import-ok");
    PhotosPickerDialog dialog(nullptr, folder);
    // Created before the dialog opens so that no finished signal can be missed.
    QSignalSpy finished(&dialog, &QDialog::finished);
    // open() returns at once, unlike exec(), so the test can go on to operate the dialog.
    dialog.open();
    QTRY_COMPARE(grid(dialog)->count(), 3);
    // With the newest first, rows 0 and 2 of three pictures are P03 and P01.
    grid(dialog)->item(0)->setSelected(true);
    grid(dialog)->item(2)->setSelected(true);
    QTest::mouseClick(button(dialog, QStringLiteral("Übernehmen")), Qt::LeftButton);
    // Checked before events run again: the click itself has to lock the controls, or the selection
    // could change during the export.
    QVERIFY(!button(dialog, QStringLiteral("Abbrechen"))->isEnabled());
    QVERIFY(!grid(dialog)->isEnabled());
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    // The number in front counts the exported pictures in grid order and is unrelated to the id,
    // hence 001 for P03 and 002 for P01.
    QCOMPARE(dialog.exportedFiles(),
             QStringList({folder + QStringLiteral("/001_P03.jpg"), folder + QStringLiteral("/002_P01.jpg")}));
    QVERIFY(QFile::exists(folder + QStringLiteral("/002_P01.jpg")));
}

void TestPhotosPicker::exportAllFailRejects()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(3)));
    const QString folder = kvtest::testHome() + QStringLiteral("/import-blocked");
    QFile blocker(folder); // a file where the folder should be: every write fails
    // Opening for writing creates the file, which then occupies the folder's path.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PhotosPickerDialog dialog(nullptr, folder);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    QTRY_COMPARE(grid(dialog)->count(), 3);
    grid(dialog)->selectAll();
    QTest::mouseClick(button(dialog, QStringLiteral("Übernehmen")), Qt::LeftButton);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    // The number in brackets counts the failed pictures, here all three.
    QCOMPARE(statusLabel(dialog)->text(), QStringLiteral("Übernahme fehlgeschlagen (3)."));
    QVERIFY(dialog.exportedFiles().isEmpty());
}

void TestPhotosPicker::escapeDuringExportRejects()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(3)));
    // Declared before the guard that holds its address, so it is destroyed after the guard.
    kvtest::RecordingPhotoLibrary library;
    library.holdData = true; // the export waits for the first picture
    kvtest::PhotoLibraryGuard guard(&library);
    const QString folder = kvtest::testHome() + QStringLiteral("/import-escape");
    // On the heap because the test deletes the dialog while the export is still held.
    auto* dialog = new PhotosPickerDialog(nullptr, folder);
    QSignalSpy finished(dialog, &QDialog::finished);
    dialog->open();
    QTRY_COMPARE(grid(*dialog)->count(), 3);
    grid(*dialog)->selectAll();
    QTest::mouseClick(button(*dialog, QStringLiteral("Übernehmen")), Qt::LeftButton);
    // Three pictures are selected but only one request is open, so the pictures are fetched one
    // after the other.
    QTRY_COMPARE(library.dataRequests().size(), 1);
    QVERIFY(!button(*dialog, QStringLiteral("Abbrechen"))->isEnabled());
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape has to finish the dialog within the key event; the test does not wait for the held
    // picture.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    QVERIFY(dialog->exportedFiles().isEmpty());
    // Deleted before the data is released, so the late answer arrives when its dialog no longer
    // exists.
    delete dialog;
    library.releaseHeld();
    picturePool()->waitForDone(5000);
    // Gives late results time to arrive through the event loop before the folder is checked. A
    // folder that was never created also counts as zero files.
    QTest::qWait(100);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);
}

KV_TEST_MAIN(TestPhotosPicker)
#include "tst_macos_picker.moc"
