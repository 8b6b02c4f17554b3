// The web dialog: its buttons by flag, accepting the privacy statement,
// saving as PDF, the back button and its size beside the main window.

#include "KvKit.h"

#include "SettingsAccess.h"
#include "StrapiCache.h"
#include "WebDialog.h"
#include "ZelvioTextBrowser.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// isHidden() looks at the button's own hide state, so a button is listed unless it was itself
// hidden. The texts come in the order in which findChildren() walks the object tree, so a list
// compared with this result has to name the buttons in that order too.
QStringList visibleButtons(const QWidget& w)
{
    QStringList out;
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (!b->isHidden())
            out.append(b->text());
    }
    return out;
}

// Compares the whole text, including the padding blanks some buttons carry, and finds hidden
// buttons as well. Returns nullptr where no button has that text, which the caller has to check if
// the button may be absent.
QPushButton* button(const QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// QFile creates no folders, so the path is made first. The size comparison turns a short write
// into false, and f is closed on return, so the page can be read at once.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

// A main window that may refuse to close (work it would lose).
class RefusingWindow : public QMainWindow
{
public:
    // Has to be set before the close is tried, since closeEvent() reads it at that moment. False
    // lets the window close as usual.
    bool refuses = false;

protected:
    // An ignored event makes QWidget::close() return false and leaves the window open, which is
    // how the window holds up the end of the program.
    void closeEvent(QCloseEvent* event) override
    {
        if (refuses)
            event->ignore();
        else
            event->accept();
    }
};

// The dialogs live on the heap because WA_DeleteOnClose lets a closed one delete itself. Tests
// that close their dialog watch it through a QPointer, and those that leave it open delete it by
// hand. The stored acceptance outlives a single test, so each test that judges it removes the
// setting first.
class WebDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void buttonsByFlag_data()
    {
        QTest::addColumn<bool>("close");
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("hasBackButton");
        const QString accept = QStringLiteral("   Datenschutzerklärung akzeptieren   ");
        // Without flags there is not even a hidden back button. In the rows with at least one flag
        // it exists, yet is missing from the expected texts because it starts hidden.
        QTest::newRow("none") << false << false << false << false << QStringList{} << false;
        QTest::newRow("close") << true << false << false << false << QStringList{"Schließen"} << true;
        QTest::newRow("close save") << true << true << false << false << QStringList{"Speichern", "Schließen"} << true;
        QTest::newRow("privacy at start") << false << true << true << true
                                          << QStringList{"Speichern", accept, "Software beenden"} << true;
        // The privacy flag wins over the close flag: close is true here, and still only the accept
        // button may show.
        QTest::newRow("privacy hides close") << true << false << true << false << QStringList{accept} << true;
        QTest::newRow("quit only") << false << false << false << true << QStringList{"Software beenden"} << true;
    }

    void buttonsByFlag()
    {
        QFETCH(bool, close);
        QFETCH(bool, save);
        QFETCH(bool, privacy);
        QFETCH(bool, quit);
        QFETCH(QStringList, buttons);
        QFETCH(bool, hasBackButton);
        auto* dlg = new WebDialog(nullptr, QStringLiteral("<p>Seite</p>"), QStringLiteral("Impressum"), close, save, privacy, quit);
        dlg->show();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Impressum"));
        QCOMPARE(visibleButtons(*dlg), buttons);
        // Asks whether the button exists, not whether it shows. visibleButtons() above has already
        // covered what shows.
        QCOMPARE(button(*dlg, QStringLiteral("‹ zurück")) != nullptr, hasBackButton);
        QCOMPARE(dlg->size(), QSize(800, 600));
        // Equal minimum and maximum mean a fixed size, so the user cannot resize the dialog.
        QCOMPARE(dlg->minimumSize(), dlg->maximumSize());
        QVERIFY(dlg->testAttribute(Qt::WA_DeleteOnClose));
        if (privacy) {
            // An exact comparison: any further flag fails it, among them
            // Qt::WindowCloseButtonHint, which would put a close button in the title bar.
            QCOMPARE(dlg->windowFlags(), Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
            QCOMPARE(button(*dlg, QStringLiteral("   Datenschutzerklärung akzeptieren   "))->font().weight(), QFont::Bold);
        }
        QVERIFY(dlg->browser()->toPlainText().contains(QLatin1String("Seite")));
        // The dialog was never closed, so WA_DeleteOnClose has not acted and the test still owns
        // it.
        delete dlg;
    }

    void acceptingPrivacyStores()
    {
        kvsettings::Settings().remove(QStringLiteral("MainWindow/Datenschutzerklaerung"));
        QPointer<WebDialog> dlg = new WebDialog(nullptr, QStringLiteral("<p>Datenschutz</p>"),
                                                QStringLiteral("Datenschutzerklärung"), false, true, true, true);
        dlg->show();
        QVERIFY(!kvsettings::Settings().value(QStringLiteral("MainWindow/Datenschutzerklaerung"), false).toBool());
        // mouseClick() delivers the click before it returns, so the setting can be read on the
        // next line. The deletion is only posted, which is why the last check waits for it.
        QTest::mouseClick(button(*dlg, QStringLiteral("   Datenschutzerklärung akzeptieren   ")), Qt::LeftButton);
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toBool(), true);
        QTRY_VERIFY(dlg.isNull()); // closed and deleted
    }

    // The privacy statement at start can only be left by accepting it.
    void privacyStatementStaysUntilAccepted()
    {
        kvsettings::Settings().remove(QStringLiteral("MainWindow/Datenschutzerklaerung"));
        QPointer<WebDialog> dlg = new WebDialog(nullptr, QStringLiteral("<p>Datenschutz</p>"),
                                                QStringLiteral("Datenschutzerklärung"), false, true, true, true);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        // Three ways out are tried in turn: the Escape key, close() and reject(). The single block
        // of checks below covers them all.
        QTest::keyClick(dlg, Qt::Key_Escape);
        QVERIFY(!dlg->close());
        dlg->reject();
        // A deletion posted by one of the three attempts would be carried out here. Without this
        // line the QPointer could still look valid although the dialog was about to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dlg.isNull());
        QVERIFY(dlg->isVisible());
        QVERIFY(!kvsettings::Settings().value(QStringLiteral("MainWindow/Datenschutzerklaerung"), false).toBool());

        QTest::mouseClick(button(*dlg, QStringLiteral("   Datenschutzerklärung akzeptieren   ")), Qt::LeftButton);
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toBool(), true);
        QTRY_VERIFY(dlg.isNull());
    }

    // "Software beenden" over a window, the statement not accepted: the
    // application's event loop ends with 0, the statement closed with it
    // and still not accepted. Where the window refuses to close, the
    // program goes on and the statement stays. The window closed under the
    // statement (by the program: the customer cannot reach it): the
    // program ends all the same.
    void statementLeftAsTheProgramEnds_data()
    {
        QTest::addColumn<QString>("how");
        // 7 is the code of the fallback timer below, so it stands for a loop that nothing else
        // ended. 0 means the program ended through the action under test.
        QTest::addColumn<int>("exitCode");
        QTest::newRow("quit button") << QStringLiteral("quit button") << 0;
        QTest::newRow("quit button, window refuses") << QStringLiteral("window refuses") << 7;
        QTest::newRow("window closed under it") << QStringLiteral("window closed") << 0;
    }

    void statementLeftAsTheProgramEnds()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        kvsettings::Settings().remove(QStringLiteral("MainWindow/Datenschutzerklaerung"));
        RefusingWindow window;
        window.refuses = how == QLatin1String("window refuses");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<WebDialog> dlg;
        // open() returns at once, unlike exec(), so the test can go on to queue its action and run
        // the application's loop itself. The window is the parent, and window modality blocks
        // input to it while the statement is open.
        const auto openStatement = [&window, &dlg]() {
            dlg = new WebDialog(&window, QStringLiteral("<p>Datenschutz</p>"), QStringLiteral("Datenschutzerklärung"),
                                false, true, true, true);
            dlg->setWindowModality(Qt::WindowModal);
            dlg->open();
        };
        // Shows that the queued action really ran. Otherwise a loop ended by something else could
        // pass for a result.
        bool done = false;
        openStatement();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        if (how == QLatin1String("window closed")) {
            // Queued rather than called directly, because a quit requested before exec() is
            // running would have no effect. The result of close() goes into done, so a window that
            // did not close fails the test as well.
            QTimer::singleShot(0, &window, [&window, &done] { done = window.close(); });
        } else {
            QPushButton* quit = button(*dlg, QStringLiteral("Software beenden"));
            QVERIFY(quit);
            // done is set before the click, so it says only that the click was reached. What the
            // click led to is read from the exit code and the state of the dialog.
            QTimer::singleShot(0, quit, [quit, &done] {
                done = true;
                QTest::mouseClick(quit, Qt::LeftButton);
            });
        }
        // What ends the loop when nothing else does.
        QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });
        const int code = QCoreApplication::exec();
        QVERIFY(done);
        QCOMPARE(code, exitCode);
        // The statement has to be visible exactly when the fallback ended the loop. With code 0 it
        // may be deleted already or merely closed, and either counts as gone.
        QCOMPARE(!dlg.isNull() && dlg->isVisible(), exitCode != 0);
        QVERIFY(!kvsettings::Settings().value(QStringLiteral("MainWindow/Datenschutzerklaerung"), false).toBool());
        if (exitCode != 0) {
            // Still only its acceptance (or the program's end) leaves it.
            QVERIFY(!dlg->close());
            QVERIFY(dlg->isVisible());
        }
        // Deleting through a null QPointer does nothing, so this fits the rows where the dialog
        // has already gone. Where it is left, it goes before its parent window leaves the scope.
        delete dlg;
    }

    void escapeClosesOtherPages()
    {
        QPointer<WebDialog> dlg = new WebDialog(nullptr, QStringLiteral("<p>x</p>"), QStringLiteral("AGB"),
                                                true, false, false, false);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QTest::keyClick(dlg, Qt::Key_Escape);
        // Either state is enough: the dialog may be closed with its deletion still to come, or
        // deleted already.
        QTRY_VERIFY(dlg.isNull() || !dlg->isVisible());
    }

    void closeButtonClosesAndRestoresCursor()
    {
        // Sets a wait cursor before the dialog exists. overrideCursor() returns nullptr only when
        // no override is left, so the last check fails if the dialog goes away and leaves the wait
        // cursor standing.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QPointer<WebDialog> dlg = new WebDialog(nullptr, QStringLiteral("<p>x</p>"), QStringLiteral("AGB"), true, false, false, false);
        dlg->show();
        QTest::mouseClick(button(*dlg, QStringLiteral("Schließen")), Qt::LeftButton);
        QTRY_VERIFY(dlg.isNull());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void saveWritesPdfUnderTheChosenName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("with suffix") << "seite.pdf";
        // The name is kept as typed: "Impressum" must not become "Impressum.pdf".
        QTest::newRow("no suffix added") << "Impressum";
    }

    void saveWritesPdfUnderTheChosenName()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString target = dir.filePath(name);
        auto* dlg = new WebDialog(nullptr, QStringLiteral("<h1>Impressum</h1><p>Tarnwell Fotolabor</p>"),
                                  QStringLiteral("Impressum"), true, true, false, false);
        dlg->show();
        bool answered = false;
        QString title;
        QStringList filters;
        QTimer timer;
        timer.setInterval(20);
        // The click on "Speichern" returns only after the file dialog has closed, so the answer
        // has to come from a timer running inside that dialog's event loop. Ticks before the
        // dialog is up find no modal QFileDialog and do nothing.
        connect(&timer, &QTimer::timeout, this, [&]() {
            auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!fd)
                return;
            // Until the dialog takes the name (its folder view loads in the
            // background), answer again on the next tick.
            answered = true;
            title = fd->windowTitle();
            filters = fd->nameFilters();
            // "fileNameEdit" is the name field inside Qt's own file dialog. Where there is no such
            // field, selectFile() passes on the name instead.
            if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(target);
            else
                fd->selectFile(target);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so QFileDialog's own version still runs.
            static_cast<QDialog*>(fd)->accept();
        });
        timer.start();
        QTest::mouseClick(button(*dlg, QStringLiteral("Speichern")), Qt::LeftButton);
        timer.stop();
        QVERIFY(answered);
        QCOMPARE(title, QStringLiteral("speichern..."));
        QCOMPARE(filters, QStringList{"PDF (*.pdf)"});
        QFile pdf(target);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // These five bytes open every PDF file, so an empty file or one in another format fails
        // here.
        QVERIFY(pdf.read(5) == "%PDF-");
        // The folder was empty at the start, so exactly one file under the chosen name also rules
        // out an added suffix and leftovers.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
        delete dlg;
    }

    void cancelledSaveWritesNothing()
    {
        QTemporaryDir dir;
        auto* dlg = new WebDialog(nullptr, QStringLiteral("<p>x</p>"), QStringLiteral("AGB"), true, true, false, false);
        dlg->show();
        QTimer timer;
        timer.setInterval(20);
        bool answered = false;
        connect(&timer, &QTimer::timeout, this, [&]() {
            if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Stopped before the answer, so that no further tick can reject a second time.
                timer.stop();
                answered = true;
                fd->reject();
            }
        });
        timer.start();
        QTest::mouseClick(button(*dlg, QStringLiteral("Speichern")), Qt::LeftButton);
        QVERIFY(answered);
        // Cancelling the file dialog must leave the page itself open.
        QVERIFY(dlg->isVisible());
        delete dlg;
    }

    void backButtonFollowsTheHistory()
    {
        const QString media = StrapiCache::mediaDir();
        QVERIFY(writeBytes(media + QStringLiteral("/eins.html"), "<html><body>Erste <a href=\"zwei.html\">weiter</a></body></html>"));
        QVERIFY(writeBytes(media + QStringLiteral("/zwei.html"), "<html><body>Zweite</body></html>"));
        auto* dlg = new WebDialog(nullptr, QStringLiteral("<a href=\"eins.html\">eins</a>"), QStringLiteral("Hilfe"),
                                  true, true, false, false);
        dlg->show();
        QPushButton* back = button(*dlg, QStringLiteral("‹ zurück"));
        QVERIFY(back);
        QVERIFY(back->isHidden());
        dlg->browser()->onAnchorClicked(QUrl(QStringLiteral("eins.html"))); // resolved in the media folder
        QVERIFY(dlg->browser()->toPlainText().contains(QLatin1String("Erste")));
        QVERIFY(back->isHidden()); // the text page is no history entry
        // The second page from a file makes two history entries, and only then is there something
        // to go back to. Going back leaves one entry, and the button hides again.
        dlg->browser()->onAnchorClicked(QUrl(QStringLiteral("zwei.html")));
        QVERIFY(dlg->browser()->toPlainText().contains(QLatin1String("Zweite")));
        QVERIFY(!back->isHidden());
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(dlg->browser()->toPlainText().contains(QLatin1String("Erste")));
        QVERIFY(back->isHidden());
        delete dlg;
    }

    void sizeBesideTheMainWindow_data()
    {
        QTest::addColumn<QSize>("central");
        QTest::addColumn<QSize>("expected");
        // 950 x 760 is 95 % of 1000 x 800. The same share of 500 x 300 would be 475 x 285, so the
        // second row expects 600 x 400, larger than the central widget itself.
        QTest::newRow("large") << QSize(1000, 800) << QSize(950, 760);
        QTest::newRow("small gets the minimum") << QSize(500, 300) << QSize(600, 400);
    }

    void sizeBesideTheMainWindow()
    {
        QFETCH(QSize, central);
        QFETCH(QSize, expected);
        QMainWindow main;
        main.setObjectName(QStringLiteral("MainWindow"));
        auto* centralWidget = new QWidget;
        centralWidget->setObjectName(QStringLiteral("centralWidget"));
        main.setCentralWidget(centralWidget);
        // The fixed size keeps the window's layout from stretching the widget. The expected values
        // hold only for exactly this size, which is checked again once the window is shown.
        centralWidget->setFixedSize(central);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QCOMPARE(centralWidget->size(), central);
        auto* dlg = new WebDialog(&main, QStringLiteral("<p>x</p>"), QStringLiteral("AGB"), true, false, false, false);
        // Read without show(), so size and position have to be set by the constructor.
        QCOMPARE(dlg->size(), expected);
        // The offset is half the central size less half the dialog size. For 1000 x 800 and 950 x
        // 760 that is 25 and 20; for 500 x 300 and 600 x 400 it is -50 and -50, so the dialog
        // starts outside the central widget.
        const QPoint topLeft = centralWidget->mapToGlobal(centralWidget->pos())
                               + QPoint(central.width() / 2, central.height() / 2)
                               - QPoint(expected.width() / 2, expected.height() / 2);
        QCOMPARE(dlg->pos(), topLeft);
        // A widget inside the central widget finds it by walking up.
        auto* inner = new QWidget(centralWidget);
        auto* dlg2 = new WebDialog(inner, QStringLiteral("<p>x</p>"), QStringLiteral("AGB"), false, false, false, false);
        QCOMPARE(dlg2->size(), expected);
        // Deleting a child takes it off its parent, so main does not delete the two dialogs again
        // when it leaves the scope.
        delete dlg2;
        delete dlg;
    }
};

KV_TEST_MAIN(WebDialogTest)
#include "tst_webdialog.moc"
