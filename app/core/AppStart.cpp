/*
 * Readies the process before its first window and runs two command-line modes. The settings are
 * found by the application's identity, so nameApplication, directly or through setupApplication,
 * has to come before restoreSettings. The translation overloads each fill in one folder and end in
 * the one that searches. The dump mode signs in with the decrypted token, lets the client refresh
 * and then judges the result by what StrapiCache holds; the page mode shows one text in a dialog.
 * Both modes run an event loop of their own and return the exit code.
 */
#include "AppStart.h"

#include "Authorities.h"
#include "Crypto.h"
#include "KalvoraConfig.h"
#include "SettingsFormat.h"
#include "SettingsGuard.h"
#include "ShellLogic.h"
#include "StrapiCache.h"
#include "StrapiClient.h"
#include "TransferMarker.h"
#include "WebDialog.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>
#include <QStyleFactory>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace {

// Qt's default handler, saved by a static initialiser before main runs:
// installing no handler restores the default one and returns the handler
// that was in force, which is Qt's default at that moment.
QtMessageHandler savedHandler = qInstallMessageHandler(nullptr);

} // namespace

namespace AppStart {

// Warnings and worse pass unchanged, so the warning of installGermanTranslation still comes out,
// while a qDebug line ends here.
void messageFilter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg)
        return;
    // Null until this file's static initialiser has run, as static storage starts at zero; a
    // message that early is dropped instead of calling through a null pointer.
    if (savedHandler)
        savedHandler(type, context, message);
}

// Fills the roles in two passes: first one colour for all three colour groups, then the Disabled
// group's own. The order matters, since a later pass over all groups would overwrite the greys.
// Text, for instance, becomes 43,43,43 everywhere and then 154,154,154 in Disabled alone; Window
// gets no second colour and looks the same when disabled.
QPalette fixedPalette()
{
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setBrush(QPalette::All, role, QBrush(color, Qt::SolidPattern));
    };
    set(QPalette::Window, QColor(242, 242, 242));
    set(QPalette::WindowText, QColor(43, 43, 43));
    set(QPalette::Base, QColor(255, 255, 255));
    set(QPalette::AlternateBase, QColor(245, 247, 250));
    set(QPalette::Text, QColor(43, 43, 43));
    set(QPalette::PlaceholderText, QColor(138, 138, 138));
    set(QPalette::Button, QColor(233, 233, 233));
    set(QPalette::ButtonText, QColor(43, 43, 43));
    set(QPalette::BrightText, QColor(Qt::white));
    set(QPalette::Light, QColor(255, 255, 255));
    set(QPalette::Midlight, QColor(243, 243, 243));
    set(QPalette::Mid, QColor(201, 201, 201));
    set(QPalette::Dark, QColor(166, 166, 166));
    set(QPalette::Shadow, QColor(95, 95, 95));
    set(QPalette::Highlight, QColor(0, 160, 227));
    set(QPalette::HighlightedText, QColor(Qt::white));
    set(QPalette::ToolTipBase, QColor(255, 255, 225));
    set(QPalette::ToolTipText, QColor(43, 43, 43));
    set(QPalette::Link, QColor(0, 96, 156));
    set(QPalette::LinkVisited, QColor(90, 58, 130));
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    set(QPalette::Accent, QColor(0, 160, 227));
#endif

    // Touches the Disabled group alone; Active and Inactive keep what the first pass set.
    const auto disabled = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setBrush(QPalette::Disabled, role, QBrush(color, Qt::SolidPattern));
    };
    disabled(QPalette::Text, QColor(154, 154, 154));
    disabled(QPalette::ButtonText, QColor(154, 154, 154));
    disabled(QPalette::WindowText, QColor(154, 154, 154));
    disabled(QPalette::HighlightedText, QColor(154, 154, 154));
    disabled(QPalette::Highlight, QColor(207, 207, 207));
    disabled(QPalette::Base, QColor(240, 240, 240));
    return palette;
}

void addExtraCaCertificates(const QString& path)
{
    Authorities::readFile(path);
}

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brisoma"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(KV_ORG_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("KalvoraV5"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_APP_VERSION));
}

void setupApplication(QApplication& app)
{
    Q_UNUSED(app)
    // The whole identity before anything finds the settings by it.
    nameApplication();
    // Every settings write is checked: a failed one leaves the file as it was.
    kvsettings::useCheckedFormat();
    // QApplication takes ownership of the style object, so it is not deleted here.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(fixedPalette());
}

void restoreSettings()
{
    // Without a guard the restore is skipped, but settled transfer markers are still removed
    // below.
    if (SettingsGuard* guard = SettingsGuard::instance())
        guard->restoreAtStart();
    TransferMarker::removeSettled();
}

// Needs the application object, as applicationDirPath takes the folder from it.
bool installGermanTranslation(QTranslator& translator)
{
    return installGermanTranslation(translator, QCoreApplication::applicationDirPath());
}

bool installGermanTranslation(QTranslator& translator, const QString& programFolder)
{
    return installGermanTranslation(translator, programFolder, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

// Tries each folder with both catalogues before going on to the next, at most four loads, and
// stops at the first that succeeds. A "qtbase_de" beside the program therefore wins over a full
// "qt_de" in Qt's folder. The translator is installed by address and stays the caller's: it must
// live as long as the German texts are wanted, since its destructor takes it out again.
bool installGermanTranslation(QTranslator& translator, const QString& programFolder, const QString& qtFolder)
{
    QDir dir(programFolder);
    dir.cd(QStringLiteral("translations")); // stays at the program's folder when missing
    // The copy beside the program first; where it is missing (a build that
    // could not copy it, a moved program) Qt's own catalogues.
    QStringList folders{dir.absolutePath()};
    // An empty qtFolder is left out because QDir would take it for the current directory. Absolute
    // paths are compared so that a Qt folder that is the program's own is not searched twice.
    if (!qtFolder.isEmpty() && !folders.contains(QDir(qtFolder).absolutePath()))
        folders.append(QDir(qtFolder).absolutePath());
    // "qt_de" only loads together with every module catalogue it names; the
    // standard texts of dialogs, buttons and text fields are all in
    // "qtbase_de", which is enough where the full set is not there.
    const QStringList catalogues{QStringLiteral("qt_de"), QStringLiteral("qtbase_de")};
    for (const QString& folder : std::as_const(folders)) {
        for (const QString& catalogue : catalogues) {
            if (translator.load(catalogue, folder)) {
                QCoreApplication::installTranslator(&translator);
                return true;
            }
        }
    }
    // Reached when no load succeeded: the warning names the folders really searched, in the
    // platform's spelling.
    QStringList shown;
    for (const QString& folder : std::as_const(folders))
        shown.append(QDir::toNativeSeparators(folder));
    qWarning().noquote() << "Keine deutsche Qt-Uebersetzung geladen (" + catalogues.join(QStringLiteral(", "))
                                + ") aus" << shown.join(QStringLiteral(", "))
                         << "- die Standardtexte von Qt bleiben englisch";
    return false;
}

// Decrypts anew on each call and keeps no copy; the three inputs are string literals fixed at
// compile time.
QString contentToken()
{
    Crypto crypto;
    return crypto.decryptAES(QStringLiteral(KV_CONTENT_TOKEN_ENC), QStringLiteral(KV_TOKEN_KEY),
                             QStringLiteral(KV_TOKEN_IV));
}

// Waits in two stages on one event loop: first until the refresh reports its end or timeoutMs has
// passed, then up to settleMs more, so that work still under way in the client can finish before
// the cache is judged. With the defaults that is 94 seconds at most, 90 and then 4.
int runStrapiDump(const QString& host, const QString& scope, int timeoutMs, int settleMs)
{
    const QString token = contentToken();
    // Has no parent, so it is deleted by hand at the end, after the last use of the loop.
    auto* client = new StrapiClient(QStringLiteral("https://%1/api").arg(host), token, nullptr);
    client->platform = scope;

    QTextStream out(stdout);
    out << "Strapi-Dump (" << scope << ") -> " << StrapiCache::dir() << Qt::endl;

    bool timedOut = false;
    QEventLoop loop;
    // Declared after loop, timedOut and out, so it is destroyed before them: the handlers hold
    // references to these and are disconnected while they still exist.
    QObject guard; // ends the report and time-out handlers with this function
    QObject::connect(client, &StrapiClient::refreshFinished, &guard, [&out, &loop, scope](bool anyError) {
        out << (anyError ? "  mit Warnungen" : "  ok") << "  | menu=" << StrapiCache::menu().size()
            << " hilfe=" << StrapiCache::help().size()
            << " einstellung=" << (StrapiCache::settings().loaded ? "ja" : "nein")
            << " release=" << (StrapiCache::release(scope).valid ? "ja" : "nein") << Qt::endl;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, Qt::CoarseTimer, &guard, [&out, &loop, &timedOut]() {
        out << "  Timeout" << Qt::endl;
        timedOut = true;
        loop.quit();
    });

    client->refreshAll(true);
    loop.exec();
    QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
    loop.exec();

    // The exit code follows the cache, not the refresh's error flag: warnings or a time-out still
    // give 0 when a menu, loaded settings or a valid release for this scope is there. Help entries
    // are reported above but do not count. If all three are missing, the code is 2.
    const bool usable = !StrapiCache::menu().isEmpty() || StrapiCache::settings().loaded
                        || StrapiCache::release(scope).valid;
    int code = 0;
    if (!usable) {
        // The failure goes to stderr, apart from the report on stdout.
        QTextStream err(stderr);
        err << "  FEHLER: kein verwertbarer Strapi-Stand";
        if (timedOut)
            err << " (Timeout)";
        err << Qt::endl;
        code = 2;
    }
    delete client;
    return code;
}

int runShowPage(const QString& name)
{
    const Shell::PageText page = Shell::showPageText(name);
    auto* dialog = new WebDialog(nullptr, page.html, page.title, true, true, false, false);
    // show() returns at once; the dialog is drawn and takes input in the event loop started below.
    dialog->show();
    return QCoreApplication::exec();
}

} // namespace AppStart
