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
// front and ends with 0 before it reads or removes anything; the tool modes
// that use the data folder (all but the two token modes) end with 4 and do
// nothing while another process holds it.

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
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QTextStream>
#include <QTranslator>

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

int main(int argc, char** argv)
{
    // Before anything uses OpenSSL: its state lives until the process is
    // gone, whatever thread still cleans up its own (see CryptoLifetime.h).
    cryptolifetime::keepToTheEnd();
    qInstallMessageHandler(myCustomMessageHandler);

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

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Pictures of up to about 268 megapixels (see PictureLimits.h).
    QImageReader::setAllocationLimit(pictureLimits::kAllocationLimitMb);
    AppStart::setupApplication(app);

    const QStringList arguments = QCoreApplication::arguments();
    const int count = int(arguments.size());
    const bool strapiDump = count >= 2 && arguments.at(1) == QLatin1String("--strapi-dump");
    const bool showPage = count == 3 && arguments.at(1) == QLatin1String("--show-page");
    const bool updateCheck = count == 2 && arguments.at(1) == QLatin1String("--update-check");
    const bool toolRun = strapiDump || showPage || updateCheck;

    // Before anything of the profile is read or removed, and held until the
    // process ends.
    ProfileLock profile;
    switch (toolRun ? profile.startTool() : profile.startWindow()) {
    case ProfileLock::Outcome::Held:
    case ProfileLock::Outcome::Unguarded:
        break;
    case ProfileLock::Outcome::HandedOver:
        return 0;
    case ProfileLock::Outcome::Busy: {
        const QString folder = QDir::toNativeSeparators(QFileInfo(ProfileLock::lockPath()).absolutePath());
        if (toolRun) {
            QTextStream(stderr) << QCoreApplication::translate(
                                       "main", "KalvoraV5 läuft bereits mit Ihren Daten (%1); nichts wurde getan. "
                                               "Beenden Sie das laufende Programm und starten Sie dann erneut.")
                                       .arg(folder)
                                << Qt::endl;
            return 4;
        }
        const QString text = QCoreApplication::translate(
                                 "main", "KalvoraV5 läuft bereits mit Ihren Daten (%1), hat aber nicht geantwortet. "
                                         "Warten Sie, bis sein Fenster erscheint, oder beenden Sie es und starten "
                                         "Sie dann erneut.")
                                 .arg(folder);
        QTextStream(stderr) << text << Qt::endl;
        QMessageBox::warning(nullptr, QStringLiteral("KalvoraV5"), text);
        return 1;
    }
    }

    AppStart::restoreSettings();
    MaterialIcons::load();
    AppStart::addExtraCaCertificates(appentry::extraCaFile());
    // What an earlier run of the picture upload left in the temporary
    // folder when it ended without removing it.
    AuthorityFolders::removeLeftoversBeside();

    if (strapiDump) {
        const QString scope = count >= 3 ? arguments.at(2) : QStringLiteral("win");
        return AppStart::runStrapiDump(appentry::contentHost(), scope);
    }

    QTranslator translator;
    AppStart::installGermanTranslation(translator);

    if (showPage)
        return AppStart::runShowPage(arguments.at(2));
    if (updateCheck)
        return kalvoraUpdateCheck(app);

    MainWindow window;
    if (window.startupFailed())
        return 1;
    window.show();
    profile.setWindow(&window);
    return app.exec();
}
