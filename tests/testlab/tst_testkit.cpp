// The test kit itself: modal auto-answerer, browser recorder and fixture pictures.

#include "KvKit.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// A dialog as the product code builds them: a label and a button box.
class SampleDialog : public QDialog
{
public:
    // The tests fix the title, the label text and both button captions as literals, so changing
    // one here means changing the expectations in answersCustomDialog, answersWindowModalDialog
    // and others.
    explicit SampleDialog(QWidget* parent = nullptr)
        : QDialog(parent)
    {
        setWindowTitle("Beispiel");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Wirklich fortfahren?", this));
        auto* buttons = new QDialogButtonBox(this);
        // The ampersand marks the mnemonic and is not part of the name that tests use: they answer
        // with "Weiter" and expect the record to list "Weiter" too.
        buttons->addButton("&Weiter", QDialogButtonBox::AcceptRole);
        buttons->addButton("Zurück", QDialogButtonBox::RejectRole);
        layout->addWidget(buttons);
        // A button box only emits signals. Without these two connections a click would leave the
        // dialog open and exec() would not return.
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
};

// Two tests of a program, as KV_TEST_MAIN registers them; each answers
// with its own number and the count of its arguments.
int runFirstProbe(int argc, char**)
{
    // The sum shows both which function ran and how many arguments reached it: called with argc 2,
    // this one returns 12 and the second one 22.
    return 10 + argc;
}
int runSecondProbe(int argc, char**)
{
    return 20 + argc;
}
// Both objects have namespace scope, so their constructors run during static initialisation,
// before any test function starts.
const kvtest::ProgramTest firstProbe("kvprobe_first", &runFirstProbe);
const kvtest::ProgramTest secondProbe("kvprobe_second", &runSecondProbe);

// Set for the process that fixturesGoWithTheProcess starts: its test ends
// the process with exit() while it holds a fixture folder.
const char kHoldAtExit[] = "KV_TESTKIT_HOLD_AT_EXIT";

// Sums the absolute differences of red, green and blue, so the result runs from 0 to 765; alpha is
// ignored. For example, (250, 10, 0) against (255, 0, 0) gives 5 + 10 + 0 = 15.
int colourDistance(QRgb a, const QColor& b)
{
    return qAbs(qRed(a) - b.red()) + qAbs(qGreen(a) - b.green()) + qAbs(qBlue(a) - b.blue());
}

} // namespace

// Qt Test runs each private slot as a test function and takes the rows for it from the slot of the
// same name with _data appended. The modal tests each build their own answerer, so counts and
// records start afresh in every row.
class TestKit : public QObject
{
    Q_OBJECT

private slots:
    void answersQuestionInEnglish()
    {
        kvtest::ModalAnswerer answerer;
        // The answer has to be queued first, because the static question() call blocks in its own
        // event loop until the box is closed.
        answerer.answerNext("No");
        const auto result = QMessageBox::question(nullptr, "Frage", "Auftrag stornieren?");
        QCOMPARE(result, QMessageBox::No);
        QCOMPARE(answerer.count(), 1);
        const kvtest::ModalRecord record = answerer.last();
        QCOMPARE(record.className, QString("QMessageBox"));
        QCOMPARE(record.title, QString("Frage"));
        QCOMPARE(record.text, QString("Auftrag stornieren?"));
        QCOMPARE(record.icon, QMessageBox::Question);
        QCOMPARE(record.answer, QString("No"));
        QVERIFY(!record.unexpected);
        QVERIFY(record.buttons.contains("Yes"));
    }

    void answersQuestionInGerman_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expected");
        QTest::newRow("Nein") << "Nein" << int(QMessageBox::No);
        QTest::newRow("Ja") << "Ja" << int(QMessageBox::Yes);
    }

    void answersQuestionInGerman()
    {
        QFETCH(QString, answer);
        QFETCH(int, expected);
        // The translation must be in place before the box is created, as the standard buttons take
        // their texts at that moment. Otherwise they would read "Yes" and "No" and the German
        // answers would match nothing.
        QVERIFY(kvtest::installGermanQtTranslation());
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(answer);
        QCOMPARE(int(QMessageBox::question(nullptr, "Achtung", "Wirklich?")), expected);
        QCOMPARE(answerer.last().buttons.size(), 2);
        QVERIFY(answerer.last().buttons.contains("Nein"));
        QVERIFY(answerer.unexpected().isEmpty());
    }

    void answersByStandardButton()
    {
        kvtest::ModalAnswerer answerer;
        // Choosing by standard button instead of caption keeps the answer independent of the
        // language of the button texts.
        answerer.answerNext(QMessageBox::Cancel);
        const auto result = QMessageBox::warning(nullptr, "Fehler", "Etwas ging schief.", QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(result, QMessageBox::Cancel);
        QCOMPARE(answerer.last().title, QString("Fehler"));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
    }

    // Enter and Escape go to the box as keys: Enter presses its default
    // button, Escape its escape button, whatever they look like.
    void answersWithKeys_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expected");
        // The expected results look crossed on purpose: the test makes Cancel the default button
        // and Ok the escape button, so Enter must give Cancel and Escape must give Ok. A key
        // handled by the usual role of a button would fail both rows.
        QTest::newRow("Enter") << kvtest::ModalAnswerer::Enter << int(QMessageBox::Cancel);
        QTest::newRow("Escape") << kvtest::ModalAnswerer::Escape << int(QMessageBox::Ok);
    }

    void answersWithKeys()
    {
        QFETCH(QString, answer);
        QFETCH(int, expected);
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(answer);
        QMessageBox box(QMessageBox::Question, "Frage", "Weiter?", QMessageBox::Ok | QMessageBox::Cancel);
        // Changing the text leaves the button's standard value alone, so standardButton() below
        // still maps the clicked "Zurück" to Cancel.
        box.button(QMessageBox::Ok)->setText("Weiter");
        box.button(QMessageBox::Cancel)->setText("Zurück");
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Ok);
        box.exec();
        QCOMPARE(int(box.standardButton(box.clickedButton())), expected);
        const kvtest::ModalRecord record = answerer.last();
        QVERIFY(!record.unexpected);
        QCOMPARE(record.defaultButton, QString("Zurück"));
        // The accept buttons follow the role, not the default: "Weiter" is listed although
        // "Zurück" is the default button.
        QCOMPARE(record.acceptButtons, QStringList{"Weiter"});
    }

    void answersQueueInOrder()
    {
        kvtest::ModalAnswerer answerer;
        // The first queued answer goes to the message box and the second to the dialog; swapped,
        // "OK" would find no button in SampleDialog.
        answerer.answerNext("OK");
        answerer.answerNext(kvtest::ModalAnswerer::Reject);
        QMessageBox::information(nullptr, "Hinweis", "Erste Meldung");
        SampleDialog dialog;
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(answerer.count(), 2);
        QCOMPARE(answerer.records()[0].text, QString("Erste Meldung"));
        // SampleDialog has no Q_OBJECT macro, so its meta-object is that of QDialog and that name
        // is recorded. Adding the macro would change the expected value.
        QCOMPARE(answerer.records()[1].className, QString("QDialog"));
        QCOMPARE(answerer.pendingAnswers(), 0);
    }

    void answersCustomDialog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("button with mnemonic") << "Weiter" << int(QDialog::Accepted);
        QTest::newRow("button with umlaut") << "Zurück" << int(QDialog::Rejected);
        QTest::newRow("accept") << kvtest::ModalAnswerer::Accept << int(QDialog::Accepted);
    }

    void answersCustomDialog()
    {
        QFETCH(QString, answer);
        QFETCH(int, result);
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(answer);
        SampleDialog dialog;
        QCOMPARE(dialog.exec(), result);
        QCOMPARE(answerer.last().title, QString("Beispiel"));
        QVERIFY(answerer.last().text.contains("Wirklich fortfahren?"));
        QCOMPARE(answerer.last().buttons, QStringList({"Weiter", "Zurück"}));
        QCOMPARE(answerer.last().acceptButtons, QStringList{"Weiter"});
    }

    void answersWindowModalDialog()
    {
        kvtest::ModalAnswerer answerer;
        answerer.answerAll("Weiter");
        QMainWindow window;
        window.show();
        // The dialog is on the heap because WA_DeleteOnClose deletes it once it closes; an object
        // on the stack would be destroyed twice.
        auto* dialog = new SampleDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The spy has to be connected before the dialog opens, and it outlives the dialog, so its
        // count can still be read after the deletion.
        QSignalSpy accepted(dialog, &QDialog::accepted);
        // Unlike exec(), open() returns at once, so the test itself must wait until the answerer
        // has dealt with the dialog.
        dialog->open();
        QVERIFY(answerer.waitForCount(1, 5000));
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(answerer.last().answer, QString("Weiter"));
    }

    void unexpectedModalIsRejectedAndRecorded()
    {
        kvtest::ModalAnswerer answerer;
        // No answer is queued here. The dialog must still be closed, by rejection, or exec() would
        // block the test run.
        SampleDialog dialog;
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(answerer.unexpected().size(), 1);

        // An answer that names no existing button counts as unexpected as well, raising the total
        // to 2, and the record keeps the text that was asked for.
        answerer.answerNext("Gibt es nicht");
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(answerer.unexpected().size(), 2);
        QCOMPARE(answerer.last().answer, QString("Gibt es nicht"));
    }

    void browserRecorder_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("https") << QUrl("https://www.paypal.com/checkoutnow?token=EC-1");
        QTest::newRow("http") << QUrl("http://example.org/agb");
        QTest::newRow("file") << QUrl::fromLocalFile("/tmp/Rechnung äöü.pdf");
        QTest::newRow("mailto") << QUrl("mailto:kundendienst@example.org?subject=Auftrag");
    }

    void browserRecorder()
    {
        QFETCH(QUrl, url);
        // The recorder must exist before openUrl() is called, since it is what receives the
        // address in this test.
        kvtest::BrowserRecorder recorder;
        QVERIFY(QDesktopServices::openUrl(url));
        QCOMPARE(recorder.count(), 1);
        QCOMPARE(recorder.last(), url);
    }

    void fixtureJpegCarriesExif_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QDateTime>("captured");
        // Every part of the date depends on o, so a mixed-up field shows. For o = 3 it is 13 March
        // 2022, 11:15:03; for o = 8 it is 18 August 2027, 16:40:08, still a valid date and time.
        for (int o = 1; o <= 8; ++o)
            QTest::newRow(qPrintable(QString("orientation %1").arg(o)))
                << o << QDateTime(QDate(2019 + o, o, 10 + o), QTime(8 + o, 5 * o, o));
        // Orientation 0 and an invalid date stand for absent values. readExif must still report ok
        // for such a picture and return the same two values.
        QTest::newRow("no Exif") << 0 << QDateTime();
    }

    void fixtureJpegCarriesExif()
    {
        QFETCH(int, orientation);
        QFETCH(QDateTime, captured);
        kvtest::FixtureDir dir;
        const QString path = dir.jpeg(kvtest::umlautFileName(), QSize(80, 40), orientation, captured);
        QVERIFY(!path.isEmpty());
        QVERIFY(path.endsWith("Größe Übersicht äöü.jpg"));

        const kvtest::ExifInfo exif = kvtest::readExif(path);
        QVERIFY(exif.ok);
        QCOMPARE(exif.orientation, orientation);
        QCOMPARE(exif.captured, captured);

        // Qt reads the same orientation: turned sides swap for 5..8.
        QImageReader reader(path);
        // Auto-transform is off by default and must be switched on before read() to have any
        // effect.
        reader.setAutoTransform(true);
        const QImage turned = reader.read();
        QVERIFY(!turned.isNull());
        QCOMPARE(turned.size(), orientation >= 5 ? QSize(40, 80) : QSize(80, 40));

        // Stored pixels: the quadrants as documented.
        const QImage stored(path);
        // Loading through the QImage constructor applies no orientation, so these are the pixels
        // as stored. The samples lie 5 pixels or so from the corners, well away from the quadrant
        // borders at x = 40 and y = 20, and the tolerance of 60 allows for lossy JPEG colours.
        QVERIFY(colourDistance(stored.pixel(5, 5), kvtest::kQuadrantColors[0]) < 60);
        QVERIFY(colourDistance(stored.pixel(75, 5), kvtest::kQuadrantColors[1]) < 60);
        QVERIFY(colourDistance(stored.pixel(5, 35), kvtest::kQuadrantColors[2]) < 60);
        QVERIFY(colourDistance(stored.pixel(75, 35), kvtest::kQuadrantColors[3]) < 60);
    }

    void fixturePngAndTruncatedJpeg()
    {
        kvtest::FixtureDir dir;
        const QString png = dir.png("bild.png", QSize(10, 6));
        QVERIFY(!png.isEmpty());
        const QImage image(png);
        QCOMPARE(image.size(), QSize(10, 6));
        // PNG is lossless, so the colours are compared exactly, here at the first and the last
        // pixel of the 10 by 6 picture.
        QCOMPARE(QColor(image.pixel(0, 0)), kvtest::kQuadrantColors[0]);
        QCOMPARE(QColor(image.pixel(9, 5)), kvtest::kQuadrantColors[3]);

        const QString cut = dir.truncatedJpeg("kaputt.jpg");
        QVERIFY(!cut.isEmpty());
        QFile file(cut);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(data.startsWith("\xff\xd8"));            // starts like a JPEG
        QVERIFY(!data.endsWith("\xff\xd9"));             // but has no end marker
        QVERIFY(data.size() > 1000);
        const QString whole = dir.jpeg("ganz.jpg", QSize(640, 480));
        QVERIFY(QFileInfo(whole).size() > 0);
    }

    void readExifOfBrokenFiles()
    {
        kvtest::FixtureDir dir;
        // filePath only supplies a name here; no file is written under it, so this covers a
        // missing file and the next line one that is not a picture.
        QVERIFY(!kvtest::readExif(dir.filePath("fehlt.jpg")).ok);
        QVERIFY(!kvtest::readExif(dir.textFile("text.jpg", "kein Bild")).ok);
    }

    // A test's fixture folders go with its process, also when the process
    // ends while the folders are held, their objects never destroyed: by
    // exit() in a test, or after Qt Test has listed the rows (-datatags,
    // as a test run in parts does first), which ends the process with
    // exit() while the test object lives on. The process runs with a
    // temporary folder of its own, which must be left empty.
    void fixturesGoWithTheProcess_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("exit in a test") << QStringList{"fixturesGoWithTheProcess"};
        QTest::newRow("rows listed") << QStringList{"-datatags"};
    }

    void fixturesGoWithTheProcess()
    {
        // This branch runs only in the child process. It must come before the rest, or the child
        // would start a further child of its own.
        if (qEnvironmentVariableIsSet(kHoldAtExit)) {
            // Allocated and never deleted, so no destructor of this object can do the cleaning up.
            auto* held = new kvtest::FixtureDir;
            QVERIFY(!held->jpeg("bild.jpg").isEmpty());
            // The parent checks for exit code 0. If the picture could not be written, the QVERIFY
            // above leaves the function early and the child ends with a failure code instead.
            std::exit(0);
        }
        QFETCH(QStringList, arguments);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // On Unix, Qt takes the temporary folder from TMPDIR. Only the copy of the environment is
        // changed, so the parent keeps its own folder.
        environment.insert("TMPDIR", temp.path());
        // The variable is set for both rows, but with -datatags no test function runs; there the
        // folder being held is m_heldFixtures.
        environment.insert(kHoldAtExit, "1");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // (argv[0] names the test that the program runs.)
        child.start(QCoreApplication::arguments().constFirst(), arguments);
        // The limit is two minutes. The call also returns false if the program could not be
        // started, and errorString() then tells why.
        QVERIFY2(child.waitForFinished(120000), qPrintable(child.errorString()));
        // Checked before the exit code, which means something only after a normal exit, not after
        // a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Hidden and system entries are included so that no kind of leftover is missed, while "."
        // and ".." must be left out or the list would never be empty.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
    }

private:
    // Held by the test object, as the ordering tests hold theirs.
    kvtest::FixtureDir m_heldFixtures;
};

KV_TEST_MAIN(TestKit)
#include "tst_testkit.moc"
