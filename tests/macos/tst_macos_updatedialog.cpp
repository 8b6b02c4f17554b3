// The update dialog on the real updater, whose feed (KALVORA_UPDATE_FEED)
// lies in the test lab: texts, pulsing bar, busy bar, failure boxes with and
// without the manual download, relaunch and "Später erinnern".

#include "KvKit.h"

#include "AppUpdater.h"
#include "UpdateDialog.h"
#include "UpdateServer.h"

#include "KalvoraConfig.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Builds the data the dialog is opened with. The two versions only feed its labels; what the
// updater finds is decided by the release a test puts into the feed. The installer entry decides
// whether a failure box offers the manual download.
QVariantMap updateMap(const QString& installer)
{
    return {{QStringLiteral("VER_FILEVERSION"), QStringLiteral("5.3.0")},
            {QStringLiteral("VER_FILEVERSIONCURRENT"), QStringLiteral("5.2.21")},
            {QStringLiteral("html"), QStringLiteral("<h3>Neu</h3><p>Schneller hochladen.</p>")},
            {QStringLiteral("INSTALLER"), installer}};
}

// Searches the whole tree below the dialog for a widget with both this object name and type T, and
// gives null if there is none. The callers use the result unchecked, so object names in the dialog
// and in these tests have to change together.
template<typename T>
T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

// Drives the dialog by clicks and reads its widgets back by object name. The updater is one object
// for the whole process, so the tests steer it through the feed's releases and, for the last
// stages, by emitting its signals themselves.
class TestUpdateDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void texts();
    void later_closesOnlyTheDialog();
    void failure_restoresOfferedState();
    void failure_manualDownload_data();
    void failure_manualDownload();
    void install_pulsesThenBusyThenRelaunch();

private:
    TestLab m_lab;
    // Built on m_lab and declared after it, so it is destroyed before the lab.
    std::unique_ptr<UpdateServer> m_server;
};

// The feed's address goes into the environment before this file first asks for
// AppUpdater::instance(), so the updater cannot come up with another feed.
void TestUpdateDialog::initTestCase()
{
    QVERIFY(kvtest::startTrustedLab(m_lab));
    m_server = std::make_unique<UpdateServer>(m_lab);
    qputenv("KALVORA_UPDATE_FEED", m_server->feedUrl().toUtf8());
    QVERIFY2(AppUpdater::instance()->available(), "the build's bundle settings are missing");
}

// Runs before each test function and each data row. The tests compare absolute request counts,
// such as 0 or 2, which hold only if nothing is left from the test before.
void TestUpdateDialog::init()
{
    m_server->clear();
    m_lab.clearRequests();
}

void TestUpdateDialog::texts()
{
    // Made with new because WA_DeleteOnClose has the dialog delete itself when closed; on the
    // stack it would be destroyed twice.
    auto* dialog = new UpdateDialog(nullptr, updateMap(QString()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Programmaktualisierung"));
    QCOMPARE(dialog->objectName(), QStringLiteral("UpdateDialog"));
    QCOMPARE(child<QLabel>(dialog, "lbCurrentVersion")->text(), QStringLiteral("Ihre aktuelle Programmversion: 5.2.21"));
    QCOMPARE(child<QLabel>(dialog, "lbVersion")->text(), QStringLiteral("verfügbare Programmversion:5.3.0"));
    QCOMPARE(child<QPushButton>(dialog, "pushButton_2")->text(), QStringLiteral("Jetzt installieren"));
    QCOMPARE(child<QPushButton>(dialog, "pushButton")->text(), QStringLiteral("Später erinnern"));
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(dialog->isModal());
    dialog->show();
    // isHidden() asks for the bar's own hidden state, so this holds only if the dialog hid the bar
    // itself.
    QVERIFY(child<QProgressBar>(dialog, "progressBar")->isHidden());
    QVERIFY(child<QLabel>(dialog, "label")->text().contains(QStringLiteral("kurzfristig")));
    dialog->close();
}

void TestUpdateDialog::later_closesOnlyTheDialog()
{
    QWidget window;
    window.show();
    // The QPointer turns null when the dialog deletes itself, which is how the test sees the
    // deletion.
    QPointer<UpdateDialog> dialog = new UpdateDialog(&window, updateMap(QString()));
    // The caller's wiring: accepted closes the window. "Später erinnern" must therefore end in
    // rejected alone, or the program's window would go with the dialog.
    connect(dialog, &QDialog::accepted, &window, &QWidget::close);
    QSignalSpy rejected(dialog, &QDialog::rejected);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    dialog->show();
    QTest::mouseClick(child<QPushButton>(dialog, "pushButton"), Qt::LeftButton);
    QVERIFY(rejected.count() >= 1);
    QCOMPARE(accepted.count(), 0);
    // Deletion on close is deferred to the event loop, so it is waited for and not checked at
    // once.
    QTRY_VERIFY(dialog.isNull()); // deleted when closed
    QVERIFY(window.isVisible());
    // Neither opening the dialog nor declining it asks the feed.
    QCOMPARE(m_lab.requestCount(), 0);
}

void TestUpdateDialog::failure_restoresOfferedState()
{
    // The feed offers nothing newer: each try fails with exactly one box.
    UpdateServer::Release current;
    // The build's own version, so the updater finds nothing to install although the dialog's map
    // speaks of 5.3.0.
    current.version = QStringLiteral(KV_APP_VERSION);
    m_server->addRelease(current);
    kvtest::ModalAnswerer answerer;
    answerer.answerAll(QStringLiteral("OK"));
    auto* dialog = new UpdateDialog(nullptr, updateMap(QStringLiteral("maintenancetool")));
    dialog->setWindowModality(Qt::NonModal); // only the failure boxes are answered
    dialog->show();
    // The second round shows that a failed try leaves the dialog ready for another one.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTest::mouseClick(child<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
        // Checked straight after the click: the buttons have to be locked by the click itself,
        // before any answer from the feed, so that a second click cannot start a second try.
        QVERIFY(!child<QPushButton>(dialog, "pushButton")->isEnabled());
        QVERIFY(!child<QPushButton>(dialog, "pushButton_2")->isEnabled());
        QVERIFY(child<QProgressBar>(dialog, "progressBar")->isVisible());
        QVERIFY(answerer.waitForCount(attempt, 10000));
        // Leaves time for a surplus box of the same failure to appear; the count compared next
        // would then be above attempt.
        QTest::qWait(300);
        QCOMPARE(answerer.count(), attempt);
        const kvtest::ModalRecord box = answerer.last();
        QCOMPARE(box.title, QStringLiteral("Update"));
        QCOMPARE(box.text, QStringLiteral("Kein Update gefunden."));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
        // The box is recorded before the dialog has necessarily handled its answer, so the
        // buttons' return is waited for.
        QTRY_VERIFY(child<QPushButton>(dialog, "pushButton_2")->isEnabled());
        QVERIFY(child<QPushButton>(dialog, "pushButton")->isEnabled());
        QVERIFY(child<QProgressBar>(dialog, "progressBar")->isHidden());
        QCOMPARE(child<QLabel>(dialog, "label")->text(), QString());
    }
    // One feed request for each of the two clicks, and none from building or showing the dialog.
    QCOMPARE(m_lab.requestsForPath(UpdateServer::feedPath()).size(), 2);
    dialog->close();
}

// Only an https address in the map leads to an offer. The second row is the same address with
// plain http and gets none, as do a bare program name and an empty entry.
void TestUpdateDialog::failure_manualDownload_data()
{
    QTest::addColumn<QString>("installer");
    QTest::addColumn<bool>("offered");
    QTest::newRow("https address") << "https://download.tarnwell.de/KalvoraV5-5.3.0.zip" << true;
    QTest::newRow("plain http address") << "http://download.tarnwell.de/KalvoraV5-5.3.0.zip" << false;
    QTest::newRow("maintenancetool") << "maintenancetool" << false;
    QTest::newRow("none") << "" << false;
}

void TestUpdateDialog::failure_manualDownload()
{
    QFETCH(QString, installer);
    QFETCH(bool, offered);
    // The release's download is missing: the updater reports an error.
    UpdateServer::Release release;
    // Has to be above the build's version, or the updater would stop at "Kein Update gefunden."
    // and never try the download.
    release.version = QStringLiteral("9.0.0");
    release.notFound = true;
    m_server->addRelease(release);
    kvtest::BrowserRecorder browser;
    kvtest::ModalAnswerer answerer;
    // The answer is laid down before the click because the box opens while the test waits. It
    // names the button to press, so the offered rows go on to the browser.
    answerer.answerNext(offered ? QStringLiteral("Download öffnen") : QStringLiteral("OK"));
    auto* dialog = new UpdateDialog(nullptr, updateMap(installer));
    dialog->setWindowModality(Qt::NonModal); // only the failure box is answered
    dialog->show();
    QTest::mouseClick(child<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    QVERIFY(answerer.waitForCount(1, 10000));
    const kvtest::ModalRecord box = answerer.last();
    QVERIFY2(box.text.startsWith(QStringLiteral("Das Update konnte nicht geladen werden")), qPrintable(box.text));
    const QString hint = QStringLiteral("\n\nSie können die neue Version auch selbst herunterladen und per Drag & Drop "
                                        "in den Programme-Ordner installieren.");
    // Compared with offered and not merely verified, so the rows without an offer also fail if the
    // hint or the button turns up.
    QCOMPARE(box.text.endsWith(hint), offered);
    QCOMPARE(box.buttons.contains(QStringLiteral("Download öffnen")), offered);
    QTRY_VERIFY(child<QPushButton>(dialog, "pushButton_2")->isEnabled());
    if (offered) {
        QCOMPARE(browser.count(), 1);
        // The address opened is the one from the dialog's map, not one from the feed's release.
        QCOMPARE(browser.last(), QUrl(installer));
    } else {
        QCOMPARE(browser.count(), 0);
    }
    dialog->close();
}

void TestUpdateDialog::install_pulsesThenBusyThenRelaunch()
{
    // The download never answers: only the framework's own reports move on.
    UpdateServer::Release release;
    release.version = QStringLiteral("9.0.0");
    release.stallDownload = true;
    m_server->addRelease(release);
    QWidget window;
    window.show();
    QPointer<UpdateDialog> dialog = new UpdateDialog(&window, updateMap(QString()));
    connect(dialog, &QDialog::accepted, &window, &QWidget::close);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    dialog->show();
    QProgressBar* bar = child<QProgressBar>(dialog, "progressBar");
    QTest::mouseClick(child<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    QCOMPARE(bar->format(), QStringLiteral("Update wird geladen…  %p%"));
    QVERIFY(child<QLabel>(dialog, "label")->text().startsWith(QStringLiteral("Das Update wird geladen")));

    // The pulse: 2 % every 250 ms up to 92 %, where it stays. It starts at
    // 0 with the click; every step the bar takes from there is one of 2 %,
    // however many of them a busy machine lets pass before the lab has the
    // download's request.
    auto* pulse = dialog->findChild<QTimer*>();
    // The timer is found by type alone, so the first QTimer below the dialog has to be the pulse;
    // the interval checked next confirms it.
    QVERIFY(pulse && pulse->isActive());
    QCOMPARE(pulse->interval(), 250);
    // No event loop has run on purpose since the click, so no step can be due yet.
    QCOMPARE(bar->value(), 0);
    QList<int> steps;
    const QMetaObject::Connection stepping =
        connect(bar, &QProgressBar::valueChanged, &window, [&steps](int value) { steps.append(value); });
    QVERIFY(m_lab.waitForRequests(2, 10000)); // feed and download
    // At least one step has to come at the real interval before the test shortens it.
    QTRY_VERIFY(!steps.isEmpty());
    // At 250 ms the 46 steps to 92 % would take 11.5 seconds.
    pulse->setInterval(5); // shortened for the test
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 92, 20000);
    // The recording ends here, before the later stages touch the bar; the list then holds the
    // pulse's steps alone.
    disconnect(stepping);
    QStringList seen;
    for (int value : std::as_const(steps))
        seen << QString::number(value);
    // Step i must show 2 * (i + 1): 2 for the first, 4 for the second, 92 for the 46th. A skipped,
    // repeated or backward step breaks the row, and the message prints all values seen.
    for (int i = 0; i < steps.size(); ++i)
        QVERIFY2(steps.at(i) == 2 * (i + 1), qPrintable(seen.join(QLatin1Char(' '))));
    // Half of the download would be 50 %. The bar must not fall back to it: the pulse alone moves
    // it while loading.
    emit AppUpdater::instance()->progress(500, 1000, QStringLiteral("download"));
    // About 20 ticks at 5 ms, enough to show that the pulse does not climb past 92 either.
    QTest::qWait(100);
    QCOMPARE(bar->value(), 92);
    QCOMPARE(bar->maximum(), 100);

    // Leaving the download stage turns the bar into Qt's busy display, which a range of 0 to 0
    // stands for, and stops the pulse so that it no longer sets values.
    emit AppUpdater::instance()->progress(0, 0, QStringLiteral("extract"));
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(!pulse->isActive());
    QCOMPARE(child<QLabel>(dialog, "label")->text(),
             QStringLiteral("Installation läuft – die Software startet gleich neu…"));

    // Emitted on the dialog's own thread, so the dialog's accept and the window's close have
    // happened when emit returns; only the deletion needs the event loop.
    emit AppUpdater::instance()->aboutToRelaunch();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!window.isVisible()); // the caller's window closes on accepted
    QTRY_VERIFY(dialog.isNull());
}

KV_TEST_MAIN(TestUpdateDialog)
#include "tst_macos_updatedialog.moc"
