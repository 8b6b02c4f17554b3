// KalvoraV5: entry point with the command-line tool modes.
//
//   KalvoraV5 --encrypt-token TEXT   prints TEXT encrypted with the token key
//   KalvoraV5 --decrypt-token        prints the built-in content-server token
//   KalvoraV5 --strapi-dump [SCOPE]  refreshes the content cache and reports
//   KalvoraV5 --show-page NAME       shows one cached content page
//   KalvoraV5 --update-check         installs a newer release without a window
//   KalvoraV5                        the main window
//
// One program per profile (ProfileLock): a start of the window while the
// program runs for the same data folder brings the running window to the
// front and ends with 0 before it reads or removes anything, and before it
// builds its application object; the tool modes that use the data folder
// (all but the two token modes) end with 4 and do nothing while another
// process holds it. The lock is held until the application object has gone,
// and with it the settings' last write of the run.

#include "AppStart.h"
#include "AppUpdater.h"
#include "AuthorityFolders.h"
#include "Crypto.h"
#include "CryptoLifetime.h"
#include "KalvoraConfig.h"
#include "MainWindow.h"
#include "PictureLimits.h"
#include "ProfileLock.h"
#include "materialicons.h"

#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QTextStream>
#include <QTranslator>

#include <optional>

// Host of the content server and the extra certificate authority; a build
// may set them for this entry point alone (KV_APP_ENTRY_VALUES with the
// values of kv_build_values).
#ifdef KV_APP_ENTRY_VALUES
#include "AppEntryValues.h"
#else
namespace appentry {
static QString contentHost()
{
    return QStringLiteral(KV_CONTENT_HOST);
}
static QString extraCaFile()
{
    return QStringLiteral(KV_EXTRA_CA_FILE);
}
} // namespace appentry
#endif

void myCustomMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    AppStart::messageFilter(type, context, message);
}

namespace {

// The option texts of the modes that take the application object.
const char kStrapiDump[] = "--strapi-dump";
const char kShowPage[] = "--show-page";
const char kUpdateCheck[] = "--update-check";

// What the command line asks for, read as the application object leaves it
// (Qt takes its own options, such as a style, out of it).
struct Run
{
    enum class Mode { Window, StrapiDump, ShowPage, UpdateCheck };
    Mode mode = Mode::Window;
    // The dump's scope, the page's name.
    QString argument;

    bool isTool() const { return mode != Mode::Window; }
};

Run runOf(const QStringList& arguments)
{
    const qsizetype count = arguments.size();
    const QString first = count >= 2 ? arguments.at(1) : QString();
    if (count >= 2 && first == QLatin1String(kStrapiDump))
        return {Run::Mode::StrapiDump, count >= 3 ? arguments.at(2) : QStringLiteral("win")};
    if (count == 3 && first == QLatin1String(kShowPage))
        return {Run::Mode::ShowPage, arguments.at(2)};
    if (count == 2 && first == QLatin1String(kUpdateCheck))
        return {Run::Mode::UpdateCheck, QString()};
    return {};
}

// Whether the command line may ask for a tool run once the application
// object has taken Qt's options out: one that names no tool option anywhere
// starts the window, which is known before that object exists.
bool mayBeToolRun(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String(kStrapiDump) || argument == QLatin1String(kShowPage)
            || argument == QLatin1String(kUpdateCheck))
            return true;
    }
    return false;
}

// Before anything else of the process: OpenSSL's state lives until the
// process is gone, whatever thread still cleans up its own (see
// CryptoLifetime.h), and debug messages are dropped.
void prepareProcess()
{
    cryptolifetime::keepToTheEnd();
    qInstallMessageHandler(myCustomMessageHandler);
}

// The two modes that use neither a data folder nor an application object;
// their exit code, none for every other start.
std::optional<int> runTokenMode(int argc, char** argv)
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--encrypt-token")) {
        Crypto crypto;
        QTextStream out(stdout);
        out << crypto.encryptAES(QString::fromLocal8Bit(argv[2]), QStringLiteral(KV_TOKEN_KEY),
                                 QStringLiteral(KV_TOKEN_IV))
            << Qt::endl;
        return 0;
    }
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--decrypt-token")) {
        QTextStream out(stdout);
        out << AppStart::contentToken() << Qt::endl;
        return 0;
    }
    return std::nullopt;
}

// The profile held for this run (none), or the exit code of a start that
// finds it held: a tool run says so and ends with 4; a window start has
// handed over (0), tells a holder of this computer that does not answer
// (1), and offers to take over the lock of another computer (1 where the
// customer leaves it). outcome: the window's start made before the
// application object, if it was.
std::optional<int> holdProfile(ProfileLock& profile, std::optional<ProfileLock::Outcome> outcome, const Run& run)
{
    using Outcome = ProfileLock::Outcome;
    if (!outcome)
        outcome = run.isTool() ? profile.startTool() : profile.startWindow();
    if (*outcome == Outcome::Foreign && !run.isTool()) {
        outcome = profile.offerTakeOver();
        if (*outcome == Outcome::Foreign)
            return 1; // the customer left it; the box said what holds it
    }
    switch (*outcome) {
    case Outcome::Held:
    case Outcome::Unguarded:
        if (!run.isTool())
            profile.hearLaterStarts();
        return std::nullopt;
    case Outcome::HandedOver:
        return 0;
    case Outcome::Busy:
    case Outcome::Foreign:
        break;
    }
    const QString text = ProfileLock::heldText(*outcome, run.isTool());
    QTextStream(stderr) << text << Qt::endl;
    if (run.isTool())
        return 4;
    QMessageBox::warning(nullptr, QStringLiteral("KalvoraV5"), text);
    return 1;
}

// Once the profile is held, before anything else reads it: the settings
// restored and guarded, the icon font, the build's extra certificate
// authority, and what an earlier run of the picture upload left in the
// temporary folder when it ended without removing it.
void prepareProfile()
{
    AppStart::restoreSettings();
    MaterialIcons::load();
    AppStart::addExtraCaCertificates(appentry::extraCaFile());
    AuthorityFolders::removeLeftoversBeside();
}

// The main window and the event loop; the loop's result.
int runWindow(QApplication& app, ProfileLock& profile)
{
    MainWindow window;
    if (window.startupFailed())
        return 1;
    window.show();
    profile.setWindow(&window);
    return app.exec();
}

// The application object and the run the command line asks for; the exit
// code. The application object is gone when this returns: the settings'
// last write (made as it ends) is done.
int runApplication(int& argc, char** argv, ProfileLock& profile, std::optional<ProfileLock::Outcome> windowStart)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Pictures of up to about 268 megapixels (see PictureLimits.h).
    QImageReader::setAllocationLimit(pictureLimits::kAllocationLimitMb);
    AppStart::setupApplication(app);
    const Run run = runOf(QCoreApplication::arguments());

    if (const std::optional<int> ended = holdProfile(profile, windowStart, run))
        return *ended;
    prepareProfile();

    if (run.mode == Run::Mode::StrapiDump)
        return AppStart::runStrapiDump(appentry::contentHost(), run.argument);

    QTranslator translator;
    AppStart::installGermanTranslation(translator);

    switch (run.mode) {
    case Run::Mode::ShowPage:
        return AppStart::runShowPage(run.argument);
    case Run::Mode::UpdateCheck:
        return kalvoraUpdateCheck(app);
    case Run::Mode::StrapiDump:
    case Run::Mode::Window:
        break;
    }
    return runWindow(app, profile);
}

} // namespace

int main(int argc, char** argv)
{
    prepareProcess();
    if (const std::optional<int> printed = runTokenMode(argc, argv))
        return *printed;
    // The identity names the data folder, and with it the profile's lock.
    AppStart::nameApplication();
    // Held from here until after the application object has gone.
    ProfileLock profile;
    // A double click while the program runs hands over here, before
    // anything of a window is built.
    std::optional<ProfileLock::Outcome> windowStart;
    if (!mayBeToolRun(argc, argv)) {
        windowStart = profile.startWindow();
        if (*windowStart == ProfileLock::Outcome::HandedOver)
            return 0;
    }
    return runApplication(argc, argv, profile, windowStart);
}
