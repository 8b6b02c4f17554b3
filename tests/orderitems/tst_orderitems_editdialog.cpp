// Edit dialog: format change and default crop, stepping, "Abbrechen" and
// Escape, flag-bound widgets, option panel, preview task and cache, Exif
// data and the quality smiley.
#include "KvTest.h"

#include "EditDialog.h"
#include "EditLabel.h"
#include "Fixtures.h"
#include "OrderTestSupport.h"
#include "PictureHash.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>

namespace {

// Root of the two folders the tests prepare and inspect: "Products/Settings" for the option files
// and "BigThumbnails" for the cached previews.
QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Places an option file for one article. It has to run before the dialog is opened on that article
// or switched to it. The file is closed, and so fully written, when f goes out of scope.
void writeSettings(const QString& artNr, const QByteArray& json)
{
    QDir(dataDir()).mkpath("Products/Settings");
    QFile f(dataDir() + "/Products/Settings/" + artNr + ".json");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json);
}

// Removes the whole Products tree, not just the settings, so no article keeps options from an
// earlier test.
void removeSettings()
{
    QDir(dataDir() + "/Products").removeRecursively();
}

} // namespace

// Runs the dialog against a test host that owns the models and answers the format chooser. Tests
// set host.formatDialog->nextArtNr before pressing the format button, call the button slots
// directly or click the widgets, and then read the stored line back through host.lineAt(). Paths
// below "/x/" name pictures the fixture does not create; they serve tests that need order data
// only.
class TstEditDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formatChangeGivesDefaultCrop_data();
    void formatChangeGivesDefaultCrop();
    void formatButtonPreselectsShownLine();
    void stepForwardAfterFormatChange();
    void stepButtonsEnabled_data();
    void stepButtonsEnabled();
    void cancelRestoresOpeningLine();
    void cancelAfterSteppingWritesNoOtherRow();
    void cancelAfterMovedLineWritesNoOtherRow();
    void escapeAfterFormatChangeActsAsCancel_data();
    void escapeAfterFormatChangeActsAsCancel();
    void keyboard_data();
    void keyboard();
    void finishStoresAndFilesLine();
    void flagCodesEnableWidgets_data();
    void flagCodesEnableWidgets();
    void steppingKeepsOtherLinesUnchanged();
    void effectAndCropModeAreWrittenAtOnce();

    void optionPanel_data();
    void optionPanel();
    void optionPanelKeepsChoiceByTag();

    void previewSizes_data();
    void previewSizes();
    void unreadablePicture();
    void previewTurnedByOrientation();
    void cacheIsTrimmed();
    void dialogPreviewUsesAndFillsCache();
    void invalidHashNamesNoFile();
    void exifData_data();
    void exifData();
    void closingDuringPreview();
    void qualitySmiley_data();
    void qualitySmiley();

private:
    EditDialog* open(OrderTestHost& host, OrderItemModel* model, int row);
    // Holds the pictures of the current test; replaced before and dropped after each test function
    // and data row.
    std::unique_ptr<kvtest::FixtureDir> m_dir;
};

// Runs before each data row as well, so neither a cached preview nor an option file from the row
// before can influence the result.
void TstEditDialog::init()
{
    m_dir = std::make_unique<kvtest::FixtureDir>();
    QDir(dataDir() + "/BigThumbnails").removeRecursively();
    removeSettings();
}

void TstEditDialog::cleanup()
{
    QTest::qWait(0);
    // Dialogs released with deleteLater() are destroyed here, before the picture folder goes:
    // deferred deletes are not handled by an ordinary processEvents() call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dir.reset();
}

// Opens the dialog as the order window would, with the signal that files a changed line connected
// to the host. open() does not block as exec() would, so the test keeps control; the preview is
// awaited and pending events are handled before the dialog is handed back. The dialog deletes
// itself after closing, which is why callers keep it in a QPointer.
EditDialog* TstEditDialog::open(OrderTestHost& host, OrderItemModel* model, int row)
{
    auto* dlg = new EditDialog(&host, host.formatDialog, model, row, host.preis);
    connect(dlg, &EditDialog::FormatWechselSignal, &host, &OrderTestHost::FormatWechselSlot);
    dlg->open();
    dlg->waitForPreview();
    QCoreApplication::processEvents();
    return dlg;
}

// ------------------------------------------------------- format change

void TstEditDialog::formatChangeGivesDefaultCrop_data()
{
    QTest::addColumn<QString>("newArt");
    QTest::addColumn<QRect>("crop");
    // Corners are inclusive. A 3:2 print on 4000x3000 uses the full width and 4000 * 100 / 150 =
    // 2666 rows; the spare 334 are split evenly, so the crop runs from row 167 to row 2832.
    QTest::newRow("150x100 mm") << "P150" << QRect(QPoint(0, 167), QPoint(3999, 2832));
    // The upright format is laid across the landscape picture, which gives the same crop as
    // 150x100 mm.
    QTest::newRow("100x150 mm turned to the picture") << "P100H" << QRect(QPoint(0, 167), QPoint(3999, 2832));
    QTest::newRow("no print size: no crop") << "P000" << QRect();
}

void TstEditDialog::formatChangeGivesDefaultCrop()
{
    QFETCH(QString, newArt);
    QFETCH(QRect, crop);
    FakePreis preis;
    OrderTestHost host(&preis);
    // The file is only 400x300 while the line claims 4000x3000: the expected crop follows from the
    // stored ImageSize, not from the pixels on disk. The fields set below all differ from their
    // defaults, so a field that is not reset gives itself away.
    OrderItem line = host.makeLine("P300", m_dir->jpeg("a.jpg", QSize(400, 300)), QSize(4000, 3000), 3, 1234);
    line.DSC = true;
    line.WR = true;
    line.CFX = "grey";
    line.Rotate = 90;
    line.Editiert = true;
    line.AID = "1700000000123";
    line.SelectedVariantList = {QVariantMap{{"TAG", "x"}, {"BEZEICHNUNG", "Rahmen: Eiche"}}};
    OrderItemModel* model = host.addLine(line);
    QPointer<EditDialog> dlg = open(host, model, 0);
    // Changed in the box only, with no explicit store, to show that the format change takes the
    // quantity from the widget (4) and not from the opening line (3).
    dlg->findChild<QSpinBox*>("spinBoxMenge")->setValue(4);

    host.formatDialog->nextArtNr = newArt;
    host.formatDialog->nextOberflaeche = "matt";
    dlg->on_pushButton_clicked();

    const OrderItem out = host.lineAt(model, 0);
    QCOMPARE(out.Artikel.ArtNr, newArt);
    QCOMPARE(out.CurrentOberflaeche, QStringLiteral("matt"));
    QCOMPARE(out.AusschnittRect, crop);
    QCOMPARE(out.AusschnittRectOriginal, crop);
    if (!crop.isNull())
        QCOMPARE(out.AusschnittRect.size(), QSize(4000, 2666));
    // Everything that belonged to the old format is back to its default; quantity, id, file and
    // picture size below belong to the picture and survive.
    QVERIFY(!out.DSC);
    QVERIFY(!out.WR);
    QVERIFY(!out.Editiert);
    QCOMPARE(out.Rotate, 0);
    QVERIFY(out.CFX.isEmpty());
    QVERIFY(out.SelectedVariantList.isEmpty());
    QCOMPARE(out.Menge, 4);
    // The quantity can be read through its own role as well as from the line itself, and both must
    // agree.
    QCOMPARE(model->data(model->index(0, 0), MengeRole).toInt(), 4);
    QCOMPARE(out.id, 1234u);
    QCOMPARE(out.FilePath, line.FilePath);
    QCOMPARE(out.ImageSize, QSize(4000, 3000));
    QCOMPARE(dlg->findChild<QLabel*>("FormatLabel")->text(), preis.GetArtikel(newArt).Bezeichnung + " matt");
    dlg->on_pushButton_2_clicked();
}

void TstEditDialog::formatButtonPreselectsShownLine()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P300", "/x/a.jpg", QSize(4000, 3000), 1, 1000));
    QPointer<EditDialog> dlg = open(host, model, 0);
    host.formatDialog->nextArtNr.clear(); // the chooser is closed without a choice
    dlg->on_pushButton_clicked();
    // The chooser must be given the line on display, exactly once, and closing it without a choice
    // must leave the article alone.
    QCOMPARE(host.formatDialog->preselected.size(), 1);
    QCOMPARE(host.formatDialog->preselected.at(0).Artikel.ArtNr, QStringLiteral("P300"));
    QCOMPARE(host.lineAt(model, 0).Artikel.ArtNr, QStringLiteral("P300"));
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::stepForwardAfterFormatChange()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = nullptr;
    // Three lines of one article in one table, with ids 1097 to 1099 from the letter of the file
    // name.
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        model = host.addLine(host.makeLine("P300", QString("/x/") + n, QSize(4000, 3000), 1, 1000 + n[0]));
    QPointer<EditDialog> dlg = open(host, model, 0);
    host.formatDialog->nextArtNr = "P150";
    host.formatDialog->nextOberflaeche = "glänzend";
    dlg->on_pushButton_clicked();
    // The format change alone leaves a.jpg in its old table; stepping on is what files it under
    // P150.
    dlg->on_btArtikelNext_clicked();

    QCOMPARE(host.formatWechselCalls, 1);
    QCOMPARE(model->rowCount(), 2);
    OrderItemModel* moved = host.modelFor("P150");
    QVERIFY(moved);
    QCOMPARE(host.lineAt(moved, 0).FilePath, QStringLiteral("/x/a.jpg"));
    // With a.jpg gone, b.jpg has moved up to row 0. Adding one to the row would have skipped it,
    // so the row stays at 0 and only the picture changes.
    QCOMPARE(dlg->currentRow(), 0);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Bildvorschau: b.jpg"));
    // b.jpg was not changed and stays in its table, so this step counts up normally.
    dlg->on_btArtikelNext_clicked();
    QCOMPARE(dlg->currentRow(), 1);
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Bildvorschau: c.jpg"));
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::stepButtonsEnabled_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("prev");
    QTest::addColumn<bool>("next");
    // There is no wrap-around: the buttons are off at the ends, and a single line has both off.
    QTest::newRow("one line") << 1 << 0 << false << false;
    QTest::newRow("first of three") << 3 << 0 << false << true;
    QTest::newRow("middle") << 3 << 1 << true << true;
    QTest::newRow("last") << 3 << 2 << true << false;
}

void TstEditDialog::stepButtonsEnabled()
{
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(bool, prev);
    QFETCH(bool, next);
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = nullptr;
    for (int i = 0; i < rows; ++i)
        model = host.addLine(host.makeLine("P150", QString("/x/%1.jpg").arg(i), QSize(3000, 2000), 1, 1000 + i));
    QPointer<EditDialog> dlg = open(host, model, row);
    QCOMPARE(dlg->findChild<QPushButton*>("btArtikelPrev")->isEnabled(), prev);
    QCOMPARE(dlg->findChild<QPushButton*>("btArtikelNext")->isEnabled(), next);
    QCOMPARE(dlg->size(), QSize(800, 600));
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::cancelRestoresOpeningLine()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 2, 1000));
    QPointer<EditDialog> dlg = open(host, model, 0);
    QSignalSpy wechsel(dlg.data(), &EditDialog::FormatWechselSignal);
    QSignalSpy rejected(dlg.data(), &QDialog::rejected);
    dlg->findChild<QSpinBox*>("spinBoxMenge")->setValue(9);
    // Ticking the box writes the line to the model at once, so there is something for the cancel
    // below to undo.
    dlg->findChild<QCheckBox*>("cbDSC")->setChecked(true); // stores the quantity as well
    QCOMPARE(model->data(model->index(0, 0), MengeRole).toInt(), 9);
    QVERIFY(host.lineAt(model, 0).DSC);

    dlg->findChild<QPushButton*>("pushButton_3")->click();
    // Quantity role and line must both return to the state at opening, not just one of them.
    QCOMPARE(model->data(model->index(0, 0), MengeRole).toInt(), 2);
    QCOMPARE(host.lineAt(model, 0).Menge, 2);
    QVERIFY(!host.lineAt(model, 0).DSC);
    // Cancelling must not ask the host to file the line, since nothing has changed in the end.
    QCOMPARE(wechsel.count(), 0);
    QCOMPARE(rejected.count(), 1);
    QTRY_VERIFY(dlg.isNull());
}

// The state kept for cancelling belongs to a.jpg in row 0. Cancelling while row 1 is shown must
// not write it there, which the different quantities 2 and 5 would reveal.
void TstEditDialog::cancelAfterSteppingWritesNoOtherRow()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 2, 1000));
    host.addLine(host.makeLine("P150", "/x/b.jpg", QSize(3000, 2000), 5, 2000));
    QPointer<EditDialog> dlg = open(host, model, 0);
    dlg->on_btArtikelNext_clicked();
    QCOMPARE(dlg->currentRow(), 1);
    dlg->on_pushButton_3_clicked();
    QCOMPARE(host.lineAt(model, 0).FilePath, QStringLiteral("/x/a.jpg"));
    QCOMPARE(host.lineAt(model, 0).Menge, 2);
    QCOMPARE(host.lineAt(model, 1).FilePath, QStringLiteral("/x/b.jpg"));
    QCOMPARE(host.lineAt(model, 1).Menge, 5);
    QCOMPARE(model->data(model->index(1, 0), MengeRole).toInt(), 5);
}

void TstEditDialog::cancelAfterMovedLineWritesNoOtherRow()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P300", "/x/a.jpg", QSize(3000, 2000), 2, 1000));
    host.addLine(host.makeLine("P300", "/x/b.jpg", QSize(3000, 2000), 5, 2000));
    QPointer<EditDialog> dlg = open(host, model, 0);
    host.formatDialog->nextArtNr = "P150";
    host.formatDialog->nextOberflaeche = "glänzend";
    dlg->on_pushButton_clicked();
    dlg->on_btArtikelNext_clicked(); // a.jpg leaves for the P150 table, b.jpg is now row 0
    dlg->on_pushButton_3_clicked();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(host.lineAt(model, 0).FilePath, QStringLiteral("/x/b.jpg"));
    QCOMPARE(host.lineAt(model, 0).Artikel.ArtNr, QStringLiteral("P300"));
    QCOMPARE(host.lineAt(model, 0).Menge, 5);
    // Cancel does not fetch a.jpg back: once stepping has filed it under P150 it stays there.
    QCOMPARE(host.lineAt(host.modelFor("P150"), 0).FilePath, QStringLiteral("/x/a.jpg"));
}

void TstEditDialog::escapeAfterFormatChangeActsAsCancel_data()
{
    QTest::addColumn<bool>("escape"); // else the window's close button
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

void TstEditDialog::escapeAfterFormatChangeActsAsCancel()
{
    QFETCH(bool, escape);
    FakePreis preis;
    OrderTestHost host(&preis);
    host.show();
    OrderItem line = host.makeLine("P300", "/x/a.jpg", QSize(4000, 3000), 2, 1000);
    // A crop that is not the default one, so that restoring it can be told apart from calculating
    // a new default.
    line.AusschnittRect = line.AusschnittRectOriginal = QRect(10, 20, 3000, 2000);
    line.DSC = true;
    OrderItemModel* model = host.addLine(line);
    QPointer<EditDialog> dlg = open(host, model, 0);
    host.formatDialog->nextArtNr = "P150";
    host.formatDialog->nextOberflaeche = "glänzend";
    dlg->on_pushButton_clicked();
    // The new format is already in the model while the dialog is open, so leaving it has to put
    // the old line back actively.
    QCOMPARE(host.lineAt(model, 0).Artikel.ArtNr, QStringLiteral("P150"));
    QVERIFY(!host.lineAt(model, 0).DSC);
    if (escape)
        QTest::keyClick(dlg.data(), Qt::Key_Escape);
    else
        dlg->close();
    // The dialog is deleted through the event loop, so this has to wait instead of checking once.
    QTRY_VERIFY(dlg.isNull());
    QCOMPARE(host.lineAt(model, 0).Artikel.ArtNr, QStringLiteral("P300"));
    QCOMPARE(host.lineAt(model, 0).AusschnittRect, QRect(10, 20, 3000, 2000));
    QVERIFY(host.lineAt(model, 0).DSC);
    // The line never left its table, so the host must not have been asked to file it.
    QCOMPARE(host.formatWechselCalls, 0);
}

// The keyboard: Enter confirms ("Fertig"), Escape cancels, also when the
// focus stayed on a button the customer clicked before, or sits in the
// quantity box.
void TstEditDialog::keyboard_data()
{
    // Rows and steps are kept in testsupport; the column names and types set up there must match
    // the QFETCH calls in keyboard().
    testsupport::addEditDialogKeyRows();
}

void TstEditDialog::keyboard()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    testsupport::editDialogKeys(before, key);
}

void TstEditDialog::finishStoresAndFilesLine()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 2, 1000));
    host.addLine(host.makeLine("P150", "/x/b.jpg", QSize(3000, 2000), 1, 1001));
    QPointer<EditDialog> dlg = open(host, model, 1);
    QSignalSpy finished(dlg.data(), &QDialog::finished);
    dlg->findChild<QSpinBox*>("spinBoxMenge")->setValue(6);
    dlg->findChild<QPushButton*>("pushButton_2")->click();
    // The host is called even though the format is unchanged; the line then has to stay in row 1
    // and the neighbour in row 0 untouched.
    QCOMPARE(host.formatWechselCalls, 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QTRY_VERIFY(dlg.isNull());
    QCOMPARE(host.lineAt(model, 1).FilePath, QStringLiteral("/x/b.jpg"));
    QCOMPARE(host.lineAt(model, 1).Menge, 6);
    // Reads the same quantity through the map that another column hands out, so a stale copy there
    // would be noticed.
    QCOMPARE(model->data(model->index(1, 2), OrderItemRole).toMap().value("Menge").toInt(), 6);
    QCOMPARE(host.lineAt(model, 0).Menge, 2);
}

void TstEditDialog::flagCodesEnableWidgets_data()
{
    QTest::addColumn<QStringList>("flags");
    // The rows show that "4" governs cbWR and "5" governs cbDSC, while "7" and the word flags
    // enable none of the four widgets.
    QTest::addColumn<QList<bool>>("enabled"); // rbBeschnitten, rbUnbeschnitten, cbWR, cbDSC
    QTest::newRow("1 2 4 5") << QStringList{"1", "2", "4", "5"} << QList<bool>{true, true, true, true};
    QTest::newRow("without 4") << QStringList{"1", "2", "5"} << QList<bool>{true, true, false, true};
    QTest::newRow("words only") << QStringList{"SAT", "V"} << QList<bool>{false, false, false, false};
    QTest::newRow("7 and 5") << QStringList{"7", "5", "SAT"} << QList<bool>{false, false, false, true};
}

void TstEditDialog::flagCodesEnableWidgets()
{
    QFETCH(QStringList, flags);
    QFETCH(QList<bool>, enabled);
    QList<ArtikelStruct> list = testsupport::catalogue();
    // Relies on P150 being the first article of the catalogue, because the line below is made for
    // P150.
    list[0].Flags = flags;
    FakePreis preis(list);
    OrderTestHost host(&preis);
    OrderItem line = host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 1, 1000);
    // Set although some rows lack flag "4", to see what happens to a stored value whose checkbox
    // is not available.
    line.WR = true;
    OrderItemModel* model = host.addLine(line);
    QPointer<EditDialog> dlg = open(host, model, 0);
    const QList<QWidget*> widgets{dlg->findChild<QWidget*>("rbBeschnitten"), dlg->findChild<QWidget*>("rbUnbeschnitten"),
                                  dlg->findChild<QWidget*>("cbWR"), dlg->findChild<QWidget*>("cbDSC")};
    QEvent hide(QEvent::Hide);
    // Hiding switches the four widgets off and activating the window switches them on by flag. The
    // events are sent by hand so the test does not depend on a window manager.
    QApplication::sendEvent(dlg.data(), &hide);
    for (QWidget* w : widgets)
        QVERIFY(!w->isEnabled()); // until the window is activated again
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(dlg.data(), &activate);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(widgets[i]->isEnabled(), enabled[i]);
    // Without its flag the box is shown unticked even though the line has WR set; the model value
    // itself must not be touched by that.
    QCOMPARE(dlg->findChild<QCheckBox*>("cbWR")->isChecked(), enabled[2]);
    // Loading the line wrote nothing into the model.
    QVERIFY(host.lineAt(model, 0).WR);
    dlg->on_pushButton_3_clicked();
}

// Loading a line into the widgets changes their state, which must not be mistaken for input. The
// two lines differ in DSC, effect and quantity, so a value carried over from the first to the
// second, or written back, is seen.
void TstEditDialog::steppingKeepsOtherLinesUnchanged()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItem first = host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 2, 1000);
    first.DSC = true;
    OrderItem second = host.makeLine("P150", "/x/b.jpg", QSize(3000, 2000), 7, 1001);
    second.CFX = "sephia";
    OrderItemModel* model = host.addLine(first);
    host.addLine(second);
    QPointer<EditDialog> dlg = open(host, model, 0);
    dlg->on_btArtikelNext_clicked();
    QCOMPARE(host.lineAt(model, 1).Menge, 7);
    QCOMPARE(host.lineAt(model, 1).CFX, QStringLiteral("sephia"));
    QVERIFY(!host.lineAt(model, 1).DSC);
    QVERIFY(dlg->findChild<QRadioButton*>("rbSephia")->isChecked());
    QCOMPARE(dlg->findChild<QSpinBox*>("spinBoxMenge")->value(), 7);
    QVERIFY(host.lineAt(model, 0).DSC);
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::effectAndCropModeAreWrittenAtOnce()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    host.show();
    const QString pic = m_dir->jpeg("bunt.jpg", QSize(600, 400));
    OrderItemModel* model = host.addLine(host.makeLine("P150", pic, QSize(600, 400), 2, 1000));
    QPointer<EditDialog> dlg = open(host, model, 0);
    QVERIFY(QTest::qWaitForWindowExposed(dlg.data()));
    auto* canvas = dlg->findChild<EditLabel*>("EditThumb");

    // Setting a radio button from code triggers the same handling as a click, so the model is
    // expected to be up to date on the very next line.
    dlg->findChild<QRadioButton*>("rbSW")->setChecked(true);
    QCOMPARE(host.lineAt(model, 0).CFX, QStringLiteral("grey"));
    QCOMPARE(model->data(model->index(0, 0), MengeRole).toInt(), 2);
    // Lets the changed picture reach the canvas before its pixmap is read.
    QCoreApplication::processEvents();
    const QImage grey = canvas->pixmap().toImage();
    QVERIFY(!grey.isNull());
    // A quarter of the width and height lies in the middle of the top left quadrant, away from the
    // colour borders that JPEG blurs.
    const QColor g = grey.pixelColor(grey.width() / 4, grey.height() / 4); // red quadrant, now grey
    QCOMPARE(g.red(), g.green());
    QCOMPARE(g.green(), g.blue());

    dlg->findChild<QRadioButton*>("rbFarbe")->setChecked(true);
    QVERIFY(host.lineAt(model, 0).CFX.isEmpty());

    dlg->findChild<QRadioButton*>("rbUnbeschnitten")->setChecked(true);
    // Vollbild and Ausschnitt are kept as two opposite flags, so both have to change with each
    // switch, along with the mode of the canvas.
    QVERIFY(host.lineAt(model, 0).Vollbild);
    QVERIFY(!host.lineAt(model, 0).Ausschnitt);
    QVERIFY(canvas->isVollbild());
    dlg->findChild<QRadioButton*>("rbBeschnitten")->setChecked(true);
    QVERIFY(!host.lineAt(model, 0).Vollbild);
    QVERIFY(host.lineAt(model, 0).Ausschnitt);
    QVERIFY(!canvas->isVollbild());
    dlg->on_pushButton_3_clicked();
    QVERIFY(host.lineAt(model, 0).CFX.isEmpty());
}

// ---------------------------------------------------------- option panel

void TstEditDialog::optionPanel_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no settings file
    QTest::addColumn<QVariantList>("stored");
    QTest::addColumn<QStringList>("texts1"); // null list: box hidden
    QTest::addColumn<QStringList>("texts2");
    QTest::addColumn<int>("current1");
    QTest::addColumn<int>("current2");

    // The first two entries of each row are the file content and what the line had stored; the
    // rest is the expected panel, with -1 as the index of a hidden box.
    const QByteArray rahmen = R"({"BEZEICHNUNG":"Rahmen","ITEMS":[{"BEZEICHNUNG":"Eiche","TAG":"e","Tag":"e"},{"BEZEICHNUNG":"Buche","TAG":"b","Tag":"b"},{"BEZEICHNUNG":"Nuss","TAG":"n","Tag":"n"}]})";
    // The second entry has no name of its own: with ADD its text and surcharge are taken from the
    // price data, and the option name is not put in front.
    const QByteArray pp = R"({"BEZEICHNUNG":"Extras","ITEMS":[{"BEZEICHNUNG":"ohne","Tag":"o"},{"ADD":"ADD1","TAG":"pp","Tag":"pp"}]})";
    const QStringList rahmenTexts{"Rahmen: Eiche", "Rahmen: Buche", "Rahmen: Nuss"};
    const QStringList ppTexts{"Extras: ohne", "Passepartout  +2,50 €"};

    QTest::newRow("no file") << QByteArray() << QVariantList{} << QStringList() << QStringList() << -1 << -1;
    // A file with VERSION 2 is ignored as a whole. The next row shows that 1 is accepted even as
    // text, and later rows that VERSION may be absent.
    QTest::newRow("VERSION 2") << "{\"VERSION\":2,\"OPTIONS\":[" + rahmen + "]}" << QVariantList{} << QStringList()
                               << QStringList() << -1 << -1;
    QTest::newRow("VERSION text 1") << "{\"VERSION\":\"1\",\"OPTIONS\":[" + rahmen + "]}" << QVariantList{}
                                    << rahmenTexts << QStringList() << 0 << -1;
    QTest::newRow("two options") << "{\"OPTIONS\":[" + rahmen + "," + pp + "]}" << QVariantList{} << rahmenTexts
                                 << ppTexts << 0 << 0;
    // The panel has two boxes only, so a third option is dropped without affecting the first two.
    QTest::newRow("three options: two shown")
        << "{\"OPTIONS\":[" + rahmen + "," + pp + "," + rahmen + "]}" << QVariantList{} << rahmenTexts << ppTexts << 0 << 0;
    // The boxes are tied to the position of the option: when the first has no ITEMS its box is
    // hidden, and the second option still goes to box 2.
    QTest::newRow("first without ITEMS") << "{\"OPTIONS\":[{\"BEZEICHNUNG\":\"Leer\"}," + pp + "]}" << QVariantList{}
                                         << QStringList() << ppTexts << -1 << 0;
    // The stored choice is found by its TAG, "b", and not by its text, which gives index 1.
    QTest::newRow("stored TAG selects") << "{\"OPTIONS\":[" + rahmen + "]}"
                                        << QVariantList{QVariantMap{{"TAG", "b"}}} << rahmenTexts << QStringList() << 1 << -1;
    // Entries without any Tag end with the last one selected (index 2), unlike the tagged rows,
    // which start at 0.
    QTest::newRow("no Tag: last current")
        << QByteArray(R"({"OPTIONS":[{"BEZEICHNUNG":"F","ITEMS":[{"BEZEICHNUNG":"a"},{"BEZEICHNUNG":"b"},{"BEZEICHNUNG":"c"}]}]})")
        << QVariantList{} << QStringList{"F: a", "F: b", "F: c"} << QStringList() << 2 << -1;
    // Broken JSON behaves like a missing file: both boxes stay hidden.
    QTest::newRow("unparsable") << QByteArray("{\"OPTIONS\":[") << QVariantList{} << QStringList() << QStringList() << -1 << -1;
}

void TstEditDialog::optionPanel()
{
    QFETCH(QByteArray, json);
    QFETCH(QVariantList, stored);
    QFETCH(QStringList, texts1);
    QFETCH(QStringList, texts2);
    QFETCH(int, current1);
    QFETCH(int, current2);
    if (!json.isEmpty())
        writeSettings("P150", json);
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItem line = host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 1, 1000);
    line.SelectedVariantList = stored;
    OrderItemModel* model = host.addLine(line);
    QPointer<EditDialog> dlg = open(host, model, 0);

    const QList<QStringList> expected{texts1, texts2};
    const QList<int> current{current1, current2};
    QVariantList choice;
    for (int i = 0; i < 2; ++i) {
        auto* box = dlg->findChild<QComboBox*>(QString("cbOption%1").arg(i + 1));
        auto* label = dlg->findChild<QLabel*>(QString("lbOption%1").arg(i + 1));
        // isHidden() looks at the explicit hide state of the box itself, so the result does not
        // depend on whether the parent window is visible.
        QCOMPARE(box->isHidden(), expected[i].isEmpty());
        QCOMPARE(label->isHidden(), expected[i].isEmpty());
        if (expected[i].isEmpty())
            continue;
        QStringList texts;
        for (int e = 0; e < box->count(); ++e)
            texts << box->itemText(e);
        QCOMPARE(texts, expected[i]);
        QCOMPARE(box->currentIndex(), current[i]);
        // Collects the data of visible boxes only, in box order; selectedOptions() must give the
        // same list, and so must the line after finishing.
        choice << box->currentData();
    }
    QCOMPARE(dlg->selectedOptions(), choice);

    dlg->findChild<QPushButton*>("pushButton_2")->click();
    // Looked up through the host again because finishing hands the line to the host for filing.
    QCOMPARE(host.lineAt(host.modelFor("P150"), 0).SelectedVariantList, choice);
}

void TstEditDialog::optionPanelKeepsChoiceByTag()
{
    writeSettings("P150", R"({"OPTIONS":[{"BEZEICHNUNG":"Rahmen","ITEMS":[{"BEZEICHNUNG":"Eiche","Tag":"e"},{"ADD":"ADD2","Tag":"z"}]},
                              {"BEZEICHNUNG":"Extras","ITEMS":[{"BEZEICHNUNG":"ohne","Tag":"o"},{"ADD":"ADD1","Tag":"pp"}]}]})");
    // P300 gets the same options with the same tags as P150, so the choice made under one article
    // can be found again under the other.
    writeSettings("P300", R"({"OPTIONS":[{"BEZEICHNUNG":"Rahmen","ITEMS":[{"BEZEICHNUNG":"Eiche","Tag":"e"},{"ADD":"ADD2","Tag":"z"}]},
                              {"BEZEICHNUNG":"Extras","ITEMS":[{"BEZEICHNUNG":"ohne","Tag":"o"},{"ADD":"ADD1","Tag":"pp"}]}]})");
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItemModel* model = host.addLine(host.makeLine("P150", "/x/a.jpg", QSize(3000, 2000), 1, 1000));
    QPointer<EditDialog> dlg = open(host, model, 0);
    auto* box1 = dlg->findChild<QComboBox*>("cbOption1");
    auto* box2 = dlg->findChild<QComboBox*>("cbOption2");
    // The add-on price is stored only in entries of the second option.
    QVERIFY(!box1->itemData(1).toMap().contains("Preis"));
    // The price entry behind ADD2 supplies the second "Rahmen"; the first is the option name
    // placed in front of it.
    QCOMPARE(box1->itemData(1).toMap().value("BEZEICHNUNG").toString(), QStringLiteral("Rahmen: Rahmen"));
    QCOMPARE(box2->itemData(1).toMap().value("Preis").toDouble(), 2.5);
    QCOMPARE(box2->itemData(1).toMap().value("BEZEICHNUNG").toString(), QStringLiteral("Extras: PP weiß"));
    // Index 1 is not the starting selection, so finding it again after the format change shows
    // that the choice was carried over and not just reset.
    box1->setCurrentIndex(1);
    box2->setCurrentIndex(1);
    host.formatDialog->nextArtNr = "P300";
    host.formatDialog->nextOberflaeche = "glänzend";
    dlg->on_pushButton_clicked();
    QCOMPARE(box1->currentIndex(), 1);
    QCOMPARE(box2->currentIndex(), 1);
    dlg->on_pushButton_3_clicked();
}

// ------------------------------------------------- preview and picture data

void TstEditDialog::previewSizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("preview");
    // The longer side is brought to 1500 in either direction: 800x600 grows by 1.875 to 1500x1125,
    // 300x600 by 2.5 to 750x1500, and 6000x4000 shrinks by 4.
    QTest::newRow("800x600 enlarged") << QSize(800, 600) << QSize(1500, 1125);
    QTest::newRow("6000x4000 reduced") << QSize(6000, 4000) << QSize(1500, 1000);
    QTest::newRow("1500x1500 as it is") << QSize(1500, 1500) << QSize(1500, 1500);
    QTest::newRow("portrait") << QSize(300, 600) << QSize(750, 1500);
}

void TstEditDialog::previewSizes()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, preview);
    const QString path = m_dir->jpeg("p.jpg", picture);
    QCOMPARE(EditDialog::readPreview(path, 1).size(), preview);
}

void TstEditDialog::unreadablePicture()
{
    // Plain text under a .jpg name: the file exists and can be hashed but not decoded.
    const QString path = m_dir->textFile("kaputt.jpg", "kein Bild");
    QVERIFY(EditDialog::readPreview(path, 1).isNull());
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItem line = host.makeLine("P150", path, QSize(3000, 2000), 1, 1000);
    line.Hash = QString::fromLatin1(pictureHash(path));
    QPointer<EditDialog> dlg = open(host, host.addLine(line), 0);
    QVERIFY(dlg->currentPreview().isNull());
    // The hash is a real one, so this is the name a preview would have been saved under. A failed
    // read must leave no cache entry, or later openings would find it.
    QVERIFY(!QFileInfo::exists(dataDir() + "/BigThumbnails/" + line.Hash + ".jpg"));
    QCOMPARE(dlg->shownQuality(), PictureQuality::Gut); // rated from the stored crop
    QVERIFY(dlg->exifDatum().isEmpty());
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::previewTurnedByOrientation()
{
    const QString path = m_dir->jpeg("o.jpg", QSize(600, 400));
    // Values 5 and 7 swap width and height in the Exif scheme, so a size of 1500x1000 shows that
    // they are not applied; the mirrored ones are left as stored.
    const QList<int> unturned{1, 2, 4, 5, 7};
    for (int o : unturned) {
        const QImage img = EditDialog::readPreview(path, o);
        QCOMPARE(img.size(), QSize(1500, 1000));
    }
    const QImage six = EditDialog::readPreview(path, 6);
    QCOMPARE(six.size(), QSize(1000, 1500));
    // Turned clockwise: the stored bottom-left quadrant (blue) is now top left.
    const QColor tl = six.pixelColor(100, 100);
    // Limits instead of exact colours, because JPEG compression and scaling shift the values a
    // little.
    QVERIFY2(tl.blue() > 200 && tl.red() < 60, qPrintable(tl.name()));
    // A half turn keeps the size at 1500x1000, so only the colour in the corner can prove it.
    const QImage three = EditDialog::readPreview(path, 3);
    const QColor tl3 = three.pixelColor(100, 100); // bottom right (white) is now top left
    QVERIFY2(tl3.red() > 200 && tl3.green() > 200 && tl3.blue() > 200, qPrintable(tl3.name()));
}

void TstEditDialog::cacheIsTrimmed()
{
    QDir dir(dataDir());
    dir.mkpath("BigThumbnails");
    dir.cd("BigThumbnails");
    const QDateTime base = QDateTime::currentDateTime().addDays(-10);
    // Five files over the limit of 1000, each one minute newer than the one before, so f0000 to
    // f0004 are the oldest.
    for (int i = 0; i < 1005; ++i) {
        QFile f(dir.filePath(QString("f%1.jpg").arg(i, 4, 10, QChar('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        // The buffered byte has to be written before the time is set, otherwise the later write on
        // closing would renew the modification time.
        f.flush();
        f.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime);
    }
    // Opening a dialog adds its own preview after trimming.
    FakePreis preis;
    OrderTestHost host(&preis);
    const QString pic = m_dir->jpeg("neu.jpg", QSize(640, 480));
    OrderItem line = host.makeLine("P150", pic, QSize(640, 480), 1, 1000);
    line.Hash = QString::fromLatin1(pictureHash(pic));
    QPointer<EditDialog> dlg = open(host, host.addLine(line), 0);
    const QStringList files = dir.entryList(QDir::Files);
    // 1005 files are cut to 1000 and the dialog then adds its own preview, which makes 1001.
    QCOMPARE(files.size(), 1001);
    for (int i = 0; i < 5; ++i)
        QVERIFY(!files.contains(QString("f%1.jpg").arg(i, 4, 10, QChar('0'))));
    QVERIFY(files.contains("f0005.jpg"));
    QVERIFY(files.contains(line.Hash + ".jpg"));
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::dialogPreviewUsesAndFillsCache()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    const QString pic = m_dir->jpeg("a.jpg", QSize(600, 400));
    OrderItem line = host.makeLine("P150", pic, QSize(600, 400), 1, 1000);
    line.Hash = QString::fromLatin1(pictureHash(pic));
    // A cached preview is used as it is, the picture is not read again.
    QDir(dataDir()).mkpath("BigThumbnails");
    // The cached picture is 300x200, while a fresh preview of the 600x400 file would be 1500x1000,
    // so the size alone tells which source was used.
    QImage cached(300, 200, QImage::Format_RGB32);
    cached.fill(QColor(0, 200, 0));
    QVERIFY(cached.save(dataDir() + "/BigThumbnails/" + line.Hash + ".jpg"));
    OrderItemModel* model = host.addLine(line);
    QPointer<EditDialog> dlg = open(host, model, 0);
    QCOMPARE(dlg->currentPreview().size(), QSize(300, 200));
    QCOMPARE(dlg->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 0);
    QVERIFY(!dlg->findChild<QLabel*>("EditThumb")->pixmap().isNull());
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::invalidHashNamesNoFile()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    const QString pic = m_dir->jpeg("a.jpg", QSize(320, 240));
    OrderItem line = host.makeLine("P150", pic, QSize(320, 240), 1, 1000);
    // Not a hash but a relative path. It must not be used as a file name, or the preview would be
    // saved outside the cache folder.
    line.Hash = "../../escaped";
    QPointer<EditDialog> dlg = open(host, host.addLine(line), 0);
    QVERIFY(!QFileInfo::exists(dataDir() + "/escaped.jpg"));
    QVERIFY(!QFileInfo::exists(dataDir() + "/BigThumbnails/../../escaped.jpg"));
    const QStringList files = QDir(dataDir() + "/BigThumbnails").entryList(QDir::Files);
    // The preview is still cached, under the hash calculated from the picture itself, and it is
    // the only file in the folder.
    QCOMPARE(files, QStringList{QString::fromLatin1(pictureHash(pic)) + ".jpg"});
    QCOMPARE(dlg->currentPreview().size(), QSize(1500, 1125));
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::exifData_data()
{
    // 0 stands for a picture without an orientation entry and -1 for a file that is not created at
    // all; both are expected to give orientation 1.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QDateTime>("captured");
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("expectedOrientation");
    // The time has no seconds, yet the text shows ":00": the format always has all three parts.
    QTest::newRow("date and orientation 6") << 6 << QDateTime(QDate(2021, 7, 14), QTime(9, 5)) << "14.07.2021 09:05:00" << 6;
    QTest::newRow("date only") << 0 << QDateTime(QDate(2019, 12, 31), QTime(23, 59, 58)) << "31.12.2019 23:59:58" << 1;
    QTest::newRow("no exif") << 0 << QDateTime() << QString() << 1;
    QTest::newRow("missing file") << -1 << QDateTime() << QString() << 1;
}

void TstEditDialog::exifData()
{
    QFETCH(int, orientation);
    QFETCH(QDateTime, captured);
    QFETCH(QString, date);
    QFETCH(int, expectedOrientation);
    const QString path = orientation < 0 ? m_dir->filePath("nicht-da.jpg")
                                         : m_dir->jpeg("e.jpg", QSize(64, 48), orientation, captured);
    // Both results start with values no row expects, so a readExif() that returns early without
    // setting them fails the comparison.
    QString d = "old";
    int o = 9;
    EditDialog::readExif(path, &d, &o);
    QCOMPARE(d, date);
    QCOMPARE(o, expectedOrientation);

    // A missing file is tested at readExif() only; the labels of the dialog are checked for
    // pictures that exist.
    if (orientation < 0)
        return;
    FakePreis preis;
    OrderTestHost host(&preis);
    QPointer<EditDialog> dlg = open(host, host.addLine(host.makeLine("P150", path, QSize(64, 48), 1, 1000)), 0);
    QCOMPARE(dlg->exifDatum(), date);
    QCOMPARE(dlg->findChild<QLabel*>("lbDatum")->text(), "<b>Aufnahmedatum (Exif):</b> " + date);
    QCOMPARE(dlg->findChild<QLabel*>("lbDatei")->text(), "<b>Datei:</b> " + path);
    dlg->on_pushButton_3_clicked();
}

void TstEditDialog::closingDuringPreview()
{
    FakePreis preis;
    OrderTestHost host(&preis);
    host.show();
    const QString big = m_dir->jpeg("big.jpg", QSize(6000, 4000));
    OrderItemModel* model = host.addLine(host.makeLine("P150", big, QSize(6000, 4000), 1, 1000));
    // Three ways out while the preview may still be loading: Escape, closing the window and the
    // cancel button. Each must end with the dialog deleted and the line unchanged.
    for (int way = 0; way < 3; ++way) {
        // Without this a preview cached in one round could spare the next round the slow reading
        // of the large picture.
        QDir(dataDir() + "/BigThumbnails").removeRecursively();
        // Built directly and not through the open() helper, which would wait for the preview and
        // so remove the very situation under test.
        QPointer<EditDialog> dlg = new EditDialog(&host, host.formatDialog, model, 0, &preis);
        dlg->open();
        QCoreApplication::processEvents();
        if (way == 0)
            QTest::keyClick(dlg.data(), Qt::Key_Escape);
        else if (way == 1)
            dlg->close();
        else
            dlg->on_pushButton_3_clicked();
        QTRY_VERIFY(dlg.isNull());
    }
    QCOMPARE(host.lineAt(model, 0).FilePath, big);
}

void TstEditDialog::qualitySmiley_data()
{
    QTest::addColumn<QString>("artNr");
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<int>("level");
    // 150 mm are 5.91 inches and 3000 / 5.91 gives 508 dpi. The same sum gives about 152 dpi for
    // 1800 pixels on 300 mm and about 76 dpi on 600 mm, one level lower each time.
    QTest::newRow("3000 px on 150 mm: 508 dpi") << "P150" << QRect(0, 0, 3000, 2000) << 0;
    QTest::newRow("1800 px on 300 mm") << "P300" << QRect(0, 0, 1800, 1200) << 1;
    QTest::newRow("1800 px on 600 mm") << "P600" << QRect(0, 0, 1800, 1200) << 2;
    // Without a print size no resolution can be worked out, and the middle level is used.
    QTest::newRow("no print size") << "P000" << QRect(0, 0, 1800, 1200) << 1;
}

void TstEditDialog::qualitySmiley()
{
    QFETCH(QString, artNr);
    QFETCH(QRect, crop);
    QFETCH(int, level);
    FakePreis preis;
    OrderTestHost host(&preis);
    OrderItem line = host.makeLine(artNr, "/x/a.jpg", QSize(6000, 4000), 1, 1000);
    line.AusschnittRect = crop;
    QPointer<EditDialog> dlg = open(host, host.addLine(line), 0);
    QCOMPARE(int(dlg->shownQuality()), level);
    // The order has to follow the numeric levels, since the level from the data row serves as the
    // index.
    const QStringList texts{"Bildqualität sehr gut", "Bildqualität ausreichend", "Bildqualität schlecht !"};
    QCOMPARE(dlg->findChild<QLabel*>("QualiLabel")->text(), texts.at(level));
    QVERIFY(!dlg->findChild<QLabel*>("QualiIcon")->pixmap().isNull());
    // A new crop from the editor re-rates at once.
    dlg->SlotSetQualityIcon(QRect(0, 0, 100, 60));
    QCOMPARE(dlg->shownQuality(), artNr == "P000" ? PictureQuality::Ausreichend : PictureQuality::Schlecht);
    dlg->on_pushButton_3_clicked();
}

KV_TEST_MAIN(TstEditDialog)
#include "tst_orderitems_editdialog.moc"
