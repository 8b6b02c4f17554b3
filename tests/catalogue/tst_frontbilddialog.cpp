// The cover picture dialog and its crop view: template size, template
// check, quality from the real picture, the rendered cover file and the
// failures that must not record a cover.
#include "KvKit.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QThreadPool>

#include "CatalogueTestData.h"
#include "EditLabelFrontbild.h"
#include "FrontbildDialog.h"
#include "PicturePool.h"
#include "WorkingCopies.h"

using cattest::artikel;

namespace {

// Runs the cover dialog on generated pictures and a fixed price list. A test passes a map with the
// chosen article, loads a picture and waits for its preview, then presses "Weiter" and reads the
// outcome from the SetAccept signal and from the files in Images and BigThumbnails. A dialog that
// is accepted or cancelled deletes itself, so it is held in a QPointer, and a test that leaves it
// open deletes it. The last tests cover the preview task that runs in the picture pool and the
// crop view without a dialog.
QDir appData()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

// MD5 of the file's name, size, birth and modification time.
QString expectedHash(const QString& path)
{
    // Only the file name goes in, not its folder. Size and times are read at the moment of the
    // call, so a test that changes the picture must compute the hash first.
    const QFileInfo info(path);
    const QString text = info.fileName() + QString::number(info.size()) + info.birthTime().toString(Qt::ISODateWithMs)
                         + info.lastModified().toString(Qt::ISODateWithMs);
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

// Allows for the losses of JPEG and scaling. Two of the pure colours used as quadrants differ by
// 255 in at least one channel, so a limit of 60 cannot mix them up.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 60 && std::abs(a.green() - b.green()) < 60
           && std::abs(a.blue() - b.blue()) < 60;
}

} // namespace

class TestFrontbildDialog : public QObject
{
    Q_OBJECT

private:
    // Dialogs receive its address. It belongs to the test object and so outlives them.
    cattest::FakePreis preis;
    kvtest::FixtureDir fixtures;

    // The shape the dialog expects from the article page. The chosen number sits in ITEM_SELECTED
    // under MAINOPTION, and an empty FBMap means that there is no earlier cover to load.
    QVariantMap bookMap(const QString& artNr = "FB2015")
    {
        return {{"Typ", "BUCH"},
                {"ARTIKELFILTER", "FB"},
                {"MAINOPTION", QVariantMap{{"BEZEICHNUNG", "Format"}, {"ITEM_SELECTED", artNr}}},
                {"FBMap", QVariantMap()}};
    }

    // The dialog has no parent, so nobody else deletes it: it goes when it is closed or by the
    // delete at the end of a test. The QPointer shows which has happened.
    QPointer<FrontbildDialog> openDialog(const QVariantMap& map)
    {
        QPointer<FrontbildDialog> d = new FrontbildDialog(map, nullptr, &preis);
        d->show();
        return d;
    }

    // Loads a picture and waits until its preview is shown.
    bool loadAndWait(FrontbildDialog* d, const QString& path)
    {
        auto* stack = d->findChild<QStackedWidget*>("stackedWidget");
        auto* icon = d->findChild<QLabel*>("QualiLabel");
        // Emptied first, since the rating of a previous picture would end the wait below before
        // the new one is ready.
        icon->clear();
        d->loadFile(path);
        // A rating text together with page 0 marks the end of loading. This also holds for an
        // unreadable picture, which gets a rating too, so true does not mean that the picture is
        // good. After ten seconds the answer is false.
        return QTest::qWaitFor([&] { return !icon->text().isEmpty() && stack->currentIndex() == 0; }, 10000);
    }

    // Widgets are found by their object names, so a renamed widget in the dialog shows up when the
    // tests run, not when they are compiled.
    QString text(FrontbildDialog* d, const char* name) { return d->findChild<QLabel*>(name)->text(); }
    QPushButton* button(FrontbildDialog* d, const char* name) { return d->findChild<QPushButton*>(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        ArtikelStruct book = artikel("FB2015", "BUCH", "0740", "Einbände", 29.9);
        book.Bezeichnung = "Fotobuch 20x15 Querformat";
        // Millimetres at 300 dpi give the template: 200 / 25.4 x 300 = 2362.2 and 150 / 25.4 x 300
        // = 1771.7. The tests expect 2362 x 1771, so fractions are cut off, not rounded. The trim
        // set below does not enlarge this size.
        book.Breite = 200;
        book.Hoehe = 150;
        book.Aufloesung = 300;
        book.BeschnittBreite = 5;
        book.BeschnittLaenge = 5;
        // A copy, so resolution and trim stay the same and the two formats differ in number, name
        // and size.
        ArtikelStruct square = book;
        square.ArtNr = "FB3030";
        square.Bezeichnung = "Fotobuch 30x30";
        square.Breite = 300;
        square.Hoehe = 300;
        preis.liste = {book, square};
    }

    void startPageNamesTheTemplateSize()
    {
        QPointer<FrontbildDialog> d = openDialog(bookMap());
        const QString info = text(d, "lbVorInfotext");
        QVERIFY2(info.contains("2362x1771 Pixel"), qPrintable(info));
        QVERIFY(info.contains("200x150 mm bei 300 dpi"));
        QVERIFY(info.contains("Fotobuch 20x15 Querformat"));
        // Page 1 is the start page with the instructions, page 0 the one with the picture.
        QCOMPARE(d->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
        QVERIFY(!button(d, "pbWeiter")->isEnabled());
        QVERIFY(button(d, "pbAbbrechen")->isEnabled());
        QCOMPARE(d->windowTitle(), QString("Bitte wählen Sie die Datei für Ihr Frontbild"));
        // Both folders are there once the dialog is open. Previews go to the first, finished
        // covers to the second.
        QVERIFY(appData().exists("BigThumbnails"));
        QVERIFY(appData().exists("Images"));
        delete d;
    }

    void templateCheckAndQuality_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("quality");
        // The quality follows the picture's own pixels (a 1500-pixel
        // preview would rate every picture "sehr gut").
        QTest::newRow("4000x3000 fits, good") << QSize(4000, 3000) << false << "Bildqualität sehr gut";
        // The warning is about proportions, the rating about pixels: 3000 x 2000 is 1.5 to 1 where
        // the template has 1.33 to 1, yet it still has more pixels than the template both ways.
        QTest::newRow("3000x2000 does not fit") << QSize(3000, 2000) << true << "Bildqualität sehr gut";
        // Over the 200 mm of the cover, 1200 pixels make about 152 dpi. The 400 pixels of the next
        // row make about 51.
        QTest::newRow("1200x900 sufficient") << QSize(1200, 900) << false << "Bildqualität ausreichend";
        QTest::newRow("400x300 poor") << QSize(400, 300) << false << "Bildqualität schlecht !";
        // Turned to landscape this is 1200 x 900, so it gets the rating of that row and no warning
        // about its proportions.
        QTest::newRow("portrait 900x1200") << QSize(900, 1200) << false << "Bildqualität ausreichend";
    }
    void templateCheckAndQuality()
    {
        QFETCH(QSize, size);
        QFETCH(bool, warned);
        QFETCH(QString, quality);
        // The size is part of the name, which keeps the fixtures of the rows apart.
        const QString path = fixtures.jpeg(QString("q_%1x%2.jpg").arg(size.width()).arg(size.height()), size);
        QPointer<FrontbildDialog> d = openDialog(bookMap());
        QVERIFY(loadAndWait(d, path));
        QCOMPARE(text(d, "QualiLabel"), quality);
        QVERIFY(!d->findChild<QLabel*>("QualiIcon")->pixmap().isNull());
        if (warned) {
            QCOMPARE(text(d, "lbWarnText"), QString("!Achtung - Die gewählte Bilddatei entspricht nicht der Vorlage!"));
            QCOMPARE(text(d, "lbWarnText2"),
                     QString("Die Bilddatei sollte eine Größe von 2362x1771 Pixel haben (200x150mm bei 300 dpi)"));
        } else {
            QCOMPARE(text(d, "lbWarnText"), QString());
            QCOMPARE(text(d, "lbWarnText2"), QString());
        }
        // Holds in the rows with a warning or a poor rating too: both inform the customer and do
        // not block the cover.
        QVERIFY(button(d, "pbWeiter")->isEnabled());
        auto* view = d->findChild<EditLabelFrontbild*>("ImageLabel");
        // The crop is given in template pixels, so it is the same for each picture size.
        QCOMPARE(view->GetAusschnitt(), QRect(0, 0, 2362, 1771));
        // The preview shown is turned to the cover's landscape orientation.
        QVERIFY(view->pixmap().width() > view->pixmap().height());
        delete d;
    }

    void weiterWritesTheCover_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("orientation");
        // Expected colours of the cover's quadrants: top left, top right,
        // bottom left, bottom right (the fixture is red, green / blue, white).
        QTest::addColumn<QList<QColor>>("quadrants");
        QTest::newRow("landscape") << QSize(3000, 2000) << 0
                                   << QList<QColor>{Qt::red, Qt::green, Qt::blue, Qt::white};
        // A quarter turn clockwise: the bottom left corner, blue, comes to the top left, and red
        // moves from the top left to the top right.
        QTest::newRow("portrait turned") << QSize(2000, 3000) << 0
                                         << QList<QColor>{Qt::blue, Qt::red, Qt::white, Qt::green};
        // Exif orientation 3 is a half turn, so opposite corners change places: white comes to the
        // top left and red to the bottom right.
        QTest::newRow("exif 3") << QSize(3000, 2000) << 3
                                << QList<QColor>{Qt::white, Qt::blue, Qt::green, Qt::red};
        // Stored landscape, shown portrait (6): turned by 90 for the Exif
        // orientation and by 90 more for the landscape cover.
        QTest::newRow("exif 6") << QSize(3000, 2000) << 6
                                << QList<QColor>{Qt::white, Qt::blue, Qt::green, Qt::red};
        // Beyond Qt's default allocation limit of 128 MiB.
        QTest::newRow("108 megapixels") << QSize(12000, 9000) << 0
                                        << QList<QColor>{Qt::red, Qt::green, Qt::blue, Qt::white};
    }
    void weiterWritesTheCover()
    {
        QFETCH(QSize, size);
        QFETCH(int, orientation);
        QFETCH(QList<QColor>, quadrants);
        // The row name becomes part of the file name with its blanks replaced, for example
        // c_portrait_turned_0.jpg.
        const QString path =
            fixtures.jpeg(QString("c_%1_%2.jpg").arg(QTest::currentDataTag()).arg(orientation).replace(' ', '_'), size,
                          orientation);
        QVERIFY(!path.isEmpty());
        QPointer<FrontbildDialog> d = openDialog(bookMap());
        // Has to exist before the click. It keeps copies of the arguments, which can be read after
        // the dialog is gone.
        QSignalSpy accepted(d.data(), &FrontbildDialog::SetAccept);
        QVERIFY(loadAndWait(d, path));
        QTest::mouseClick(button(d, "pbWeiter"), Qt::LeftButton);
        // Checked without waiting: the cover is written and the signal sent while the click is
        // being handled.
        QCOMPARE(accepted.count(), 1);
        QTRY_VERIFY(d.isNull()); // accepted and deleted

        // The picture itself is not changed by the dialog, so the hash computed now equals the one
        // used for its preview.
        const QString hash = expectedHash(path);
        const QVariantMap option = accepted.at(0).at(0).toMap().value("MAINOPTION").toMap();
        const QString name = option.value("FB_FILENAME").toString();
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}\\.jpg$").match(name).hasMatch(), qPrintable(name));
        // The full path of the picture is kept with the cover. A reopened dialog loads the picture
        // from it again.
        QCOMPARE(option.value("FB_ORIGINAL").toString(), path);
        QCOMPARE(option.value("ITEM_SELECTED").toString(), QString("FB2015"));
        QCOMPARE(accepted.at(0).at(0).toMap().value("ARTIKELFILTER").toString(), QString("FB"));

        // Named after the cover's own bytes.
        const QString cover = appData().filePath("Images/" + name);
        QFile coverFile(cover);
        QVERIFY(coverFile.open(QIODevice::ReadOnly));
        // Covers and previews follow two naming rules: the cover is named by the MD5 of its
        // content, the preview by the hash of the file details.
        QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(coverFile.readAll(), QCryptographicHash::Md5).toHex())
                     + ".jpg",
                 name);
        QImage image(cover);
        QCOMPARE(image.size(), QSize(2362, 1771));
        // 300 dpi in dots per metre: 300 / 0.0254 = 11811.
        QCOMPARE(image.dotsPerMeterX(), 11811);
        QCOMPARE(image.dotsPerMeterY(), 11811);
        const int w = image.width(), h = image.height();
        // The middle of each quadrant, for 2362 x 1771 the points (590, 442), (1771, 442), (590,
        // 1328) and (1771, 1328). They lie far from the colour borders, so a crop at the edges
        // does not disturb them.
        const QPoint probes[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(near(image.pixelColor(probes[i]), quadrants.at(i)),
                     qPrintable(QString("quadrant %1: %2").arg(i).arg(image.pixelColor(probes[i]).name())));
        // The preview was cached under the same hash.
        QVERIFY(appData().exists("BigThumbnails/" + hash + ".jpg"));
    }

    // The cover written is in use while the dialog hands it to the book: a
    // settle that runs meanwhile leaves it (the book names it from then on).
    void coverInUseAtTheHandOver()
    {
        const QString path = fixtures.jpeg(QStringLiteral("inuse.jpg"), QSize(800, 600));
        QVERIFY(!path.isEmpty());
        QPointer<FrontbildDialog> d = openDialog(bookMap());
        QSignalSpy accepted(d.data(), &FrontbildDialog::SetAccept);
        QSet<QString> atHandOver;
        // The set must be read inside the signal. After the click the name has already been
        // released, as the last check shows.
        connect(d.data(), &FrontbildDialog::SetAccept, this, [&atHandOver]() { atHandOver = workingcopies::inUse(); });
        QVERIFY(loadAndWait(d, path));
        // Loading and previewing a picture reserves nothing. The name appears with the written
        // cover.
        QCOMPARE(workingcopies::inUse(), QSet<QString>());
        QTest::mouseClick(button(d, "pbWeiter"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QTRY_VERIFY(d.isNull());
        const QString name =
            accepted.at(0).at(0).toMap().value("MAINOPTION").toMap().value("FB_FILENAME").toString();
        QVERIFY(appData().exists("Images/" + name));
        // Exactly the new cover and nothing else, under the same name that the signal carries.
        QCOMPARE(atHandOver, QSet<QString>{name});
        QCOMPARE(workingcopies::inUse(), QSet<QString>());
    }

    // Two photo-book orders with covers cut from one picture in two formats
    // keep a cover file each.
    void coversOfOnePictureStaySeparate()
    {
        const QString path = fixtures.jpeg("ein_bild.jpg", QSize(3000, 2000));
        QStringList names;
        // The dialogs run one after the other, and the first is gone before the second opens, so
        // the second finds the cover and the cached preview of the first.
        for (const char* format : {"FB2015", "FB3030"}) {
            QPointer<FrontbildDialog> d = openDialog(bookMap(format));
            QSignalSpy accepted(d.data(), &FrontbildDialog::SetAccept);
            QVERIFY(loadAndWait(d, path));
            QTest::mouseClick(button(d, "pbWeiter"), Qt::LeftButton);
            QCOMPARE(accepted.count(), 1);
            QTRY_VERIFY(d.isNull());
            const QVariantMap option = accepted.at(0).at(0).toMap().value("MAINOPTION").toMap();
            QCOMPARE(option.value("FB_ORIGINAL").toString(), path);
            names << option.value("FB_FILENAME").toString();
        }
        // Different formats give different file contents and so different names. A name taken from
        // the picture alone would be the same for both, and the second cover would replace the
        // first.
        QVERIFY(names.at(0) != names.at(1));
        // The reader takes the size from the file header, so the covers need not be decoded.
        QCOMPARE(QImageReader(appData().filePath("Images/" + names.at(0))).size(), QSize(2362, 1771));
        // The square format has 300 mm at 300 dpi: 300 / 25.4 x 300 = 3543.3, cut to 3543.
        QCOMPARE(QImageReader(appData().filePath("Images/" + names.at(1))).size(), QSize(3543, 3543));
    }

    // The image reader would show a JPEG cut short grey where data are
    // missing: it is refused like a file without any picture.
    void unreadablePictureKeepsWeiterOff_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no picture") << "text";
        QTest::newRow("jpeg cut after 60 %") << "truncated";
        QTest::newRow("stray bytes before a restart marker") << "before restart";
    }

    void unreadablePictureKeepsWeiterOff()
    {
        QFETCH(QString, kind);
        const QString name = QStringLiteral("kaputt_%1.jpg").arg(kind);
        // The first kind is plain text under a .jpg name, so the ending must not be trusted. The
        // others are made as damaged JPEG files.
        const QString path = kind == "text" ? fixtures.textFile(name, "das ist kein Bild")
                                            : fixtures.pictureOfKind(kind, name);
        QVERIFY(!path.isEmpty());
        QPointer<FrontbildDialog> d = openDialog(bookMap());
        // The wait succeeds here too, because the refusal also sets a rating and shows page 0.
        QVERIFY(loadAndWait(d, path));
        QCOMPARE(text(d, "QualiLabel"), QString("Bildqualität schlecht !"));
        // Takes the line that otherwise gives the recommended size, so the customer reads the
        // reason where the warning would be.
        QCOMPARE(text(d, "lbWarnText2"), QString("Die Bilddatei kann nicht gelesen werden."));
        QVERIFY(!button(d, "pbWeiter")->isEnabled());
        // A good picture afterwards makes it usable.
        QVERIFY(loadAndWait(d, fixtures.jpeg("gut_" + kind + ".jpg", QSize(800, 600))));
        QVERIFY(button(d, "pbWeiter")->isEnabled());
        delete d;
    }

    void failedRenderKeepsTheDialogOpen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("picture deleted") << "removed";
        QTest::newRow("picture damaged") << "overwritten";
        QTest::newRow("picture cut short") << "truncated";
    }
    // The picture is intact when it is loaded and changes before "Weiter". The preview is fine,
    // and the failure comes up only when the cover is made from the file itself.
    void failedRenderKeepsTheDialogOpen()
    {
        QFETCH(QString, change);
        const bool removed = change == "removed";
        const QString path = fixtures.jpeg(change + ".jpg", QSize(1200, 900));
        QPointer<FrontbildDialog> d = openDialog(bookMap());
        QSignalSpy accepted(d.data(), &FrontbildDialog::SetAccept);
        QVERIFY(loadAndWait(d, path));
        // Taken before the change below, which alters size and time and would lead to another
        // hash.
        const QString hash = expectedHash(path);
        if (removed) {
            QVERIFY(QFile::remove(path));
        } else {
            QByteArray bytes("kaputt");
            if (change == "truncated") {
                QFile whole(path);
                QVERIFY(whole.open(QIODevice::ReadOnly));
                bytes = whole.readAll();
                // The first 60 % keep the beginning of the file, so it still looks like a JPEG.
                // Noticing the damage takes more than reading the header.
                bytes.truncate(bytes.size() * 6 / 10);
            }
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        // Earlier tests have left covers in this folder, so it is compared with its own state
        // before the click and not with an empty one.
        const QStringList coversBefore = QDir(appData().filePath("Images")).entryList(QDir::Files);
        kvtest::ModalAnswerer answerer;
        // The answer is prepared before the click: the message box is modal and blocks inside
        // mouseClick() until it is closed.
        answerer.answerNext(QMessageBox::Ok);
        QTest::mouseClick(button(d, "pbWeiter"), Qt::LeftButton);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QString("Fehler"));
        QVERIFY(answerer.last().text.contains(path));
        QCOMPARE(accepted.count(), 0);
        // Leaves time for a deferred deletion. Without it the next check would pass even if the
        // dialog were about to disappear.
        QTest::qWait(50);
        QVERIFY(!d.isNull());
        QVERIFY(d->isVisible());
        // The buttons must work again after the failure, so that the customer can cancel or choose
        // another picture.
        QVERIFY(button(d, "pbAbbrechen")->isEnabled());
        QVERIFY(button(d, "pbFileSelect")->isEnabled());
        QVERIFY(!appData().exists("Images/" + hash + ".jpg"));
        // No leftover of the failed attempt under any name, since a cover is named after its
        // content and not after the picture.
        QCOMPARE(QDir(appData().filePath("Images")).entryList(QDir::Files), coversBefore);
        // Cancelling emits nothing and closes the dialog.
        QTest::mouseClick(button(d, "pbAbbrechen"), Qt::LeftButton);
        QTRY_VERIFY(d.isNull());
        QCOMPARE(accepted.count(), 0);
    }

    // The keyboard: Enter goes on as "Weiter" does once a picture is shown,
    // and never runs the file chooser (also with the focus still on the
    // file button the customer clicked); Escape cancels.
    void keyboard_data()
    {
        QTest::addColumn<bool>("picture"); // a picture was chosen (through the file button)
        QTest::addColumn<int>("key");
        QTest::newRow("Enter on the start page") << false << int(Qt::Key_Return);
        QTest::newRow("Enter with a picture") << true << int(Qt::Key_Return);
        QTest::newRow("Escape with a picture") << true << int(Qt::Key_Escape);
    }
    void keyboard()
    {
        QFETCH(bool, picture);
        QFETCH(int, key);
        kvtest::ModalAnswerer answerer;
        // The dialog is opened with open() and is therefore modal itself. The answerer must leave
        // it to the test and handle just the windows that it brings up.
        answerer.leaveAlone("FrontbildDialog");
        QPointer<FrontbildDialog> d = new FrontbildDialog(bookMap(), nullptr, &preis);
        QSignalSpy accepted(d.data(), &FrontbildDialog::SetAccept);
        // Counts the closing for any reason, while the spy above counts only a cover that was
        // handed over.
        QSignalSpy finished(d.data(), &QDialog::finished);
        QVERIFY(kvtest::openForKeyboard(d, [&] { d->open(); }, button(d, "pbAbbrechen"), false));
        if (picture) {
            // The customer clicks the file button and picks a picture.
            answerer.answerNext(kvtest::ModalAnswerer::Reject);
            QTest::mouseClick(button(d, "pbFileSelect"), Qt::LeftButton);
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.last().className, QString("QFileDialog"));
            d->activateWindow(); // (the window system's part, once the chooser is gone)
            QTRY_VERIFY(d->isActiveWindow());
            // The critical starting point: Enter on a focused button of a dialog normally presses
            // that button, which would open the chooser again.
            QCOMPARE(QApplication::focusWidget(), button(d, "pbFileSelect"));
            QVERIFY(loadAndWait(d, fixtures.jpeg(QString("taste_%1.jpg").arg(key), QSize(2000, 1500))));
            QVERIFY(button(d, "pbWeiter")->isEnabled());
        }
        // Either 0 or 1, depending on whether the file button was clicked above, so the later
        // check compares with this value and not with 0.
        const int choosers = answerer.count();
        const QStringList coversBefore = QDir(appData().filePath("Images")).entryList(QDir::Files);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // With the focus there, Enter would cancel the dialog.
        QVERIFY2(focus != button(d, "pbAbbrechen"), "the keyboard focus is on Abbrechen");

        // Sent to the focused widget, as real typing would be. What that widget ignores is passed
        // on to the dialog.
        QTest::keyClick(focus, Qt::Key(key));
        QCOMPARE(answerer.count(), choosers); // no file chooser
        // Without a picture Enter has no effect at all, so the dialog stays open and the test has
        // to delete it.
        if (!picture) {
            QVERIFY(!d.isNull());
            QVERIFY(d->isVisible());
            QCOMPARE(finished.count(), 0);
            QCOMPARE(accepted.count(), 0);
            delete d;
            return;
        }
        QTRY_VERIFY(d.isNull());
        QCOMPARE(finished.count(), 1);
        // Escape must end with Rejected and leave no new file, even though a picture is ready and
        // "Weiter" is enabled.
        if (key == Qt::Key_Escape) {
            QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
            QCOMPARE(accepted.count(), 0);
            QCOMPARE(QDir(appData().filePath("Images")).entryList(QDir::Files), coversBefore);
        } else {
            QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
            QCOMPARE(accepted.count(), 1);
            const QString name =
                accepted.at(0).at(0).toMap().value("MAINOPTION").toMap().value("FB_FILENAME").toString();
            QVERIFY(appData().exists("Images/" + name));
        }
    }

    void withoutChosenArticleWeiterStaysOff()
    {
        QVariantMap map = bookMap();
        // Without the chosen article there is no template size, and so nothing to cut a picture
        // to.
        map.remove("MAINOPTION");
        QPointer<FrontbildDialog> d = openDialog(map);
        QCOMPARE(text(d, "lbVorInfotext"), QString());
        d->loadFile(fixtures.jpeg("ohne.jpg", QSize(800, 600)));
        // Nothing is expected to happen, so there is no condition to wait for. The half second
        // gives an unwanted page change time to show.
        QTest::qWait(500);
        QCOMPARE(d->findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 1);
        QVERIFY(!button(d, "pbWeiter")->isEnabled());
        delete d;
    }

    void earlierCoverIsLoadedAtOnce_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("original present") << true;
        QTest::newRow("original gone") << false;
    }
    void earlierCoverIsLoadedAtOnce()
    {
        QFETCH(bool, present);
        // The second path lies in the fixture folder, but no file is made for it.
        const QString path = present ? fixtures.jpeg("frueher.jpg", QSize(1600, 1200)) : fixtures.filePath("fehlt.jpg");
        QVariantMap map = bookMap();
        // The map of an earlier order. The test makes no file for FB_FILENAME, so the picture must
        // come from FB_ORIGINAL.
        map["FBMap"] = QVariantMap{
            {"AID", "1700000000555"},
            {"MAINOPTION", QVariantMap{{"ITEM_SELECTED", "FB2015"}, {"FB_FILENAME", "x.jpg"}, {"FB_ORIGINAL", path}}}};
        QPointer<FrontbildDialog> d = openDialog(map);
        auto* stack = d->findChild<QStackedWidget*>("stackedWidget");
        // If the original is there, the test waits until the page changes. If it is gone, it waits
        // a fixed time and expects the start page, with "Weiter" off.
        if (present)
            QTRY_COMPARE(stack->currentIndex(), 0);
        else
            QTest::qWait(300);
        QCOMPARE(stack->currentIndex(), present ? 0 : 1);
        QCOMPARE(button(d, "pbWeiter")->isEnabled(), present);
        delete d;
    }

    // The chosen picture is seen: the view takes a good part of the dialog
    // and shows the picture on a sheet of the cover's proportions, on the
    // first choice and when the dialog reopens with the earlier choice.
    void pictureIsShownLarge_data()
    {
        QTest::addColumn<QSize>("dialogSize");
        QTest::addColumn<bool>("reopen");
        QTest::newRow("800x600 chosen") << QSize(800, 600) << false;
        QTest::newRow("800x600 reopened") << QSize(800, 600) << true;
        QTest::newRow("1520x950 chosen") << QSize(1520, 950) << false;
        QTest::newRow("1520x950 reopened") << QSize(1520, 950) << true;
    }
    void pictureIsShownLarge()
    {
        QFETCH(QSize, dialogSize);
        QFETCH(bool, reopen);
        // 1.5 to 1, unlike the cover: the sheet must take its proportions from the template and
        // not from the picture.
        const QString path = fixtures.jpeg("gezeigt.jpg", QSize(1800, 1200));
        QVariantMap map = bookMap();
        if (reopen)
            map["FBMap"] = QVariantMap{{"MAINOPTION", QVariantMap{{"ITEM_SELECTED", "FB2015"},
                                                                  {"FB_FILENAME", "x.jpg"},
                                                                  {"FB_ORIGINAL", path}}}};
        QPointer<FrontbildDialog> d = new FrontbildDialog(map, nullptr, &preis);
        // Fixed before showing, so the layout cannot enlarge the dialog and make the comparison
        // with its size meaningless.
        d->setFixedSize(dialogSize);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        auto* stack = d->findChild<QStackedWidget*>("stackedWidget");
        // On reopening the dialog loads the picture by itself, so the test just waits for the
        // page. In the other case it makes the choice.
        if (reopen)
            QTRY_COMPARE(stack->currentIndex(), 0);
        else
            QVERIFY(loadAndWait(d, path));
        auto* view = d->findChild<EditLabelFrontbild*>("ImageLabel");
        QVERIFY(!view->pixmap().isNull());
        QTest::qWait(50); // the new page is laid out
        // A third of the dialog is the least allowed, about 267 pixels in a dialog 800 wide.
        QVERIFY2(view->width() >= d->width() / 3,
                 qPrintable(QString("view %1 x %2 in a dialog %3 wide")
                                .arg(view->width())
                                .arg(view->height())
                                .arg(d->width())));
        QVERIFY(view->height() >= d->height() / 3);
        // Painted: the sheet has the cover's proportions and is large.
        const QImage shot = d->grab().toImage();
        QVERIFY(!shot.isNull());
        const QRectF sheet = view->sheetRect();
        QVERIFY2(sheet.width() >= d->width() / 3.0, qPrintable(QString::number(sheet.width())));
        // The template has 2362 / 1771 = 1.334. The tolerance covers rounding to whole pixels and
        // is far too small for the 1.5 of the picture.
        QVERIFY(qAbs(sheet.width() / sheet.height() - 2362.0 / 1771.0) < 0.01);
        delete d;
    }

    void destroyingWaitsForThePreviewTask()
    {
        // Large on purpose, so the preview task is still at work when the dialog is deleted right
        // after loadFile().
        const QString path = fixtures.png("gross.png", QSize(6000, 4000));
        QVERIFY(!path.isEmpty());
        // Repeated, because a task that outlives its dialog depends on timing and may not show in
        // a single round.
        for (int i = 0; i < 3; ++i) {
            FrontbildDialog* d = new FrontbildDialog(bookMap(), nullptr, &preis);
            d->loadFile(path);
            delete d;
            // The dialog's task has ended before the dialog was gone. The
            // pool counts its thread as active for a moment after the task's
            // future has finished, so allow that moment, far shorter than
            // the preview of this picture takes.
            QTRY_COMPARE_WITH_TIMEOUT(picturePool()->activeThreadCount(), 0, 100);
            // Removes the cached preview. Otherwise later rounds could take it from the folder and
            // finish before the dialog is deleted.
            QDir(appData().filePath("BigThumbnails")).removeRecursively();
            QVERIFY(appData().mkpath("BigThumbnails"));
        }
    }

    void cropViewKeepsTheTemplateAndDrawsTheTrim_data()
    {
        QTest::addColumn<double>("trim");
        QTest::newRow("no trim") << 0.0;
        QTest::newRow("trim 5 %") << 5.0;
    }
    void cropViewKeepsTheTemplateAndDrawsTheTrim()
    {
        QFETCH(double, trim);
        EditLabelFrontbild view;
        view.setAlignment(Qt::AlignCenter);
        view.resize(500, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.sheetRect(), QRectF()); // no pixmap: a plain label

        // A portrait picture on a landscape template: the sheet stays
        // landscape and the picture covers it completely.
        QImage portrait(300, 600, QImage::Format_RGB32);
        portrait.fill(QColor(0, 0, 200));
        view.setPixmap(QPixmap::fromImage(portrait));
        const QRect t(0, 0, 2362, 1771);
        // The template is passed both as the whole area and as the crop. The same trim applies to
        // both directions.
        view.setRect(t, t, QSize(476, 476), trim, trim);
        QCOMPARE(view.GetAusschnitt(), t);
        const QImage shot = view.grab().toImage();
        const QRectF sheet = view.sheetRect();
        // The picture is twice as high as wide, so a sheet that followed it would be upright.
        QVERIFY(sheet.width() > sheet.height());
        QVERIFY(qAbs(sheet.width() / sheet.height() - 2362.0 / 1771.0) < 0.01);
        // No white border: the sheet's inner points are the picture's blue.
        const QPoint centre = sheet.center().toPoint();
        QVERIFY(near(shot.pixelColor(centre), QColor(0, 0, 200)));
        // Three pixels inside the left edge. A trim of 5 % reaches that far on any sheet wider
        // than 60 pixels, since 3 / 0.05 = 60.
        const QPoint nearLeftEdge(int(sheet.left()) + 3, centre.y());
        const QColor edge = shot.pixelColor(nearLeftEdge);
        // The trim mark is expected to add red and take away blue from the plain 0, 0, 200.
        // Without trim the limit for red is tighter than in near(), so that a faint mark is
        // noticed as well.
        if (trim > 0)
            QVERIFY2(edge.red() > 60 && edge.blue() < 190, qPrintable(edge.name()));
        else
            QVERIFY2(near(edge, QColor(0, 0, 200)) && edge.red() < 20, qPrintable(edge.name()));
    }
};

KV_TEST_MAIN(TestFrontbildDialog)
#include "tst_frontbilddialog.moc"
