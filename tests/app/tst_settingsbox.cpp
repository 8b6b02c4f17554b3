// The settings box names what waits as the code that writes it names its
// group: the program's own pieces and each plugin alike, so that a plugin's
// group needs no entry in the box.
#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "AccountForms.h"
#include "SettingsBox.h"
#include "SettingsFormat.h"
#include "SettingsGuard.h"
#include "TinyDisk.h"
#include "TransferSeed.h"

#include <QMessageBox>
#include <QPluginLoader>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QWidget>

namespace {

// The box over the window that is on screen, or null.
QMessageBox* visibleBox(const QWidget& window)
{
    for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

class TestSettingsBox : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void failedWrite_namesGroupsAsTheirWriters_data();
    void failedWrite_namesGroupsAsTheirWriters();
    void boxGoneUnanswered_saidAgain_data();
    void boxGoneUnanswered_saidAgain();
    void startCheck_keepsWhatAFailedWriteTold_data();
    void startCheck_keepsWhatAFailedWriteTold();
    void unwritableAtStart_oneTrueBox_data();
    void unwritableAtStart_oneTrueBox();
};

void TestSettingsBox::failedWrite_namesGroupsAsTheirWriters_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QString>("named");
    // The folder panel's plugin names its group when it is loaded.
    QTest::newRow("plugin's own group") << "ordnerix" << QStringList{QStringLiteral("FolderView")}
                                        << "Nicht gespeichert wurde: der zuletzt geöffnete Ordner.";
    // The account's writers name the groups they write.
    QTest::newRow("address written by the account forms")
        << "address" << QStringList{QStringLiteral("Rechnungsadresse"), QStringLiteral("Lieferadresse")}
        << "Nicht gespeichert wurde: Ihre Rechnungsadresse, Ihre Lieferadresse.";
    QTest::newRow("plugin's group beside the order's marker")
        << "ordnerix" << QStringList{QStringLiteral("Auftrag"), QStringLiteral("FolderView")}
        << "Nicht gespeichert wurde: der zuletzt geöffnete Ordner.";
    // A group no code named is still told.
    QTest::newRow("group nobody named") << "" << QStringList{QStringLiteral("Unbenannt")}
                                        << "Nicht gespeichert wurde: weitere Einstellungen.";
    // The order in transfer rests on its own file: no box for its marker.
    QTest::newRow("order's marker alone") << "" << QStringList{QStringLiteral("Auftrag")} << "";
}

void TestSettingsBox::failedWrite_namesGroupsAsTheirWriters()
{
    QFETCH(QString, writer);
    QFETCH(QStringList, groups);
    QFETCH(QString, named);
    QWidget window;
    window.show();
    auto* box = new SettingsBox(&window);
    Q_UNUSED(box);
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/ordnerix"));
    // The panel goes with the row, while the application is there.
    auto unload = qScopeGuard([&loader]() {
        if (loader.isLoaded())
            loader.unload();
    });
    if (writer == QLatin1String("ordnerix")) {
        QVERIFY2(loader.instance(), qPrintable(loader.errorString()));
    } else if (writer == QLatin1String("address")) {
        kvsettings::Settings settings;
        AccountForms::storeBilling(settings, {{QStringLiteral("name"), QStringLiteral("Mustermann")}}, false);
    }

    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const QString reason = QStringLiteral("Auf dem Datenträger ist nicht genug Platz.");
    emit report->failed(kvsettings::fileOf(kvsettings::Settings()), groups, reason);
    const auto shown = [&window]() -> QMessageBox* {
        const QList<QMessageBox*> boxes = window.findChildren<QMessageBox*>();
        return boxes.isEmpty() ? nullptr : boxes.first();
    };
    if (named.isEmpty()) {
        // Told or not, the report's signal is handled at once.
        QCoreApplication::processEvents();
        QVERIFY(!shown());
        return;
    }
    QTRY_VERIFY(shown());
    QCOMPARE(shown()->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    const QString text = QTextDocumentFragment::fromHtml(shown()->text()).toPlainText();
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(text.contains(named), qPrintable(text));
    QCOMPARE(window.findChildren<QMessageBox*>().size(), 1);
}

// What the box says stays said until the customer closes it: a box taken
// down without the customer's answer is shown again with the same words; one
// the customer closed is not.
void TestSettingsBox::boxGoneUnanswered_saidAgain_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("closed by the customer") << true;
    QTest::newRow("taken down unanswered") << false;
}

void TestSettingsBox::boxGoneUnanswered_saidAgain()
{
    QFETCH(bool, answered);
    QWidget window;
    window.show();
    new SettingsBox(&window);
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    emit report->failed(kvsettings::fileOf(kvsettings::Settings()), {QStringLiteral("Unbenannt")},
                        QStringLiteral("Auf dem Datenträger ist nicht genug Platz."));
    const auto shown = [&window] { return visibleBox(window); };
    QTRY_VERIFY(shown());
    QPointer<QMessageBox> first = shown();
    const QString said = first->text();
    if (answered)
        first->button(QMessageBox::Ok)->click();
    else
        delete first.data();
    QTRY_VERIFY(!first);
    if (answered) {
        QTest::qWait(300);
        QVERIFY(!shown());
        return;
    }
    QTRY_VERIFY(shown());
    QCOMPARE(shown()->text(), said);
    QCOMPARE(shown()->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
}

// The start's look at the settings comes a moment after the window: a write
// that failed before it has told what waits and why, and the look, finding
// the same full disk, leaves that said; with nothing told yet it tells.
void TestSettingsBox::startCheck_keepsWhatAFailedWriteTold_data()
{
    QTest::addColumn<bool>("writeFailedFirst");
    QTest::addColumn<QString>("says");
    QTest::newRow("nothing told yet") << false << "Was Sie einstellen, gilt bis zum Ende des Programms";
    QTest::newRow("a failed write told first") << true << "Nicht gespeichert wurde: weitere Einstellungen.";
}

void TestSettingsBox::startCheck_keepsWhatAFailedWriteTold()
{
    QFETCH(bool, writeFailedFirst);
    QFETCH(QString, says);
    KV_NEED_OWN_MOUNTS();
    // The settings of an earlier run: their new text finds no room.
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    kvsettings::Settings().sync();
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());
    QWidget window;
    window.show();
    auto* settingsBox = new SettingsBox(&window);
    const auto shown = [&window] { return visibleBox(window); };
    const auto plain = [](const QMessageBox* box) {
        return box ? QTextDocumentFragment::fromHtml(box->text()).toPlainText() : QString();
    };
    if (writeFailedFirst) {
        kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
        QVERIFY(report);
        emit report->failed(kvsettings::fileOf(kvsettings::Settings()), {QStringLiteral("Unbenannt")},
                            QStringLiteral("Auf dem Datenträger ist nicht genug Platz."));
        QTRY_VERIFY(shown());
    }
    const QString before = shown() ? shown()->text() : QString();
    settingsBox->tellUnwritableAtStart();
    QTRY_VERIFY(shown());
    QVERIFY2(plain(shown()).contains(says), qPrintable(plain(shown())));
    QCOMPARE(shown()->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    if (writeFailedFirst)
        QCOMPARE(shown()->text(), before);
    QCOMPARE(window.findChildren<QMessageBox*>().size(), 1);
}

// A settings folder the program cannot write at the start (protected, or a
// full disk): the guard's copy fails first, then the start looks at the
// settings. One box says it, from the first moment, and says it truly:
// neither the settings nor their copy are saved, what was saved stays.
void TestSettingsBox::unwritableAtStart_oneTrueBox_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("folder read-only") << false;
    QTest::newRow("disk full") << true;
}

void TestSettingsBox::unwritableAtStart_oneTrueBox()
{
    QFETCH(bool, full);
    // The settings of an earlier run, without their copy.
    delete SettingsGuard::instance(false);
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    kvsettings::Settings().sync();
    const QString file = kvsettings::fileOf(kvsettings::Settings());
    QFile::remove(SettingsGuard::copyPath(file));
    std::unique_ptr<kvtest::WriteProtectedFolder> locked;
    std::unique_ptr<kvtest::TinySettingsDisk> disk;
    if (full) {
        KV_NEED_OWN_MOUNTS();
        disk = std::make_unique<kvtest::TinySettingsDisk>();
        QVERIFY2(disk->isMounted() && disk->errorString().isEmpty(), qPrintable(disk->errorString()));
        QVERIFY(disk->fillUpTo(0));
    } else {
        locked = std::make_unique<kvtest::WriteProtectedFolder>(QFileInfo(file).absolutePath());
        if (locked->needsOwnMounts())
            KV_NEED_OWN_MOUNTS();
        QVERIFY2(locked->isProtected(), qPrintable(locked->errorString()));
    }
    auto stop = qScopeGuard([]() { delete SettingsGuard::instance(false); });

    // The start: the guard, then the window with its box.
    SettingsGuard* guard = kvtest::startSettingsAnew();
    QSignalSpy copyFailed(guard, &SettingsGuard::copyFailed);
    QWidget window;
    window.show();
    auto* settingsBox = new SettingsBox(&window);
    const auto shown = [&window] { return visibleBox(window); };
    QStringList said;
    const auto record = [&said, &shown]() {
        if (QMessageBox* box = shown()) {
            const QString now = box->windowTitle() + QStringLiteral(": ")
                + QTextDocumentFragment::fromHtml(box->text()).toPlainText();
            if (said.isEmpty() || said.constLast() != now)
                said.append(now);
        }
    };
    QVERIFY(QTest::qWaitFor([&]() {
        record();
        return !copyFailed.isEmpty() && shown();
    }, 10000));
    record();
    settingsBox->tellUnwritableAtStart();
    // The start's later steps, and the copy tried again.
    QTest::qWait(300);
    record();

    QCOMPARE(said.size(), 1);
    const QString text = said.constFirst();
    QVERIFY2(text.startsWith(QStringLiteral("Einstellungen nicht gespeichert: ")), qPrintable(text));
    QVERIFY2(text.contains(full ? QStringLiteral("Platz") : QStringLiteral("schreibgeschützt")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Was Sie einstellen, gilt bis zum Ende des Programms")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("wie sie zuletzt gespeichert wurden"))
                 && text.contains(QStringLiteral("Sicherung kann nicht geschrieben werden")),
             qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("werden gespeichert")), qPrintable(text));
    QCOMPARE(window.findChildren<QMessageBox*>().size(), 1);
    // What the guard keeps to tell says the same.
    QVERIFY2(!guard->copyTrouble().contains(QStringLiteral("werden gespeichert")), qPrintable(guard->copyTrouble()));
}

KV_TEST_MAIN(TestSettingsBox)
#include "tst_settingsbox.moc"
