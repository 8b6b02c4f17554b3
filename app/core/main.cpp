// KalvoraV5: entry point with the command-line tool modes.
//
//   KalvoraV5 --encrypt-token TEXT   prints TEXT encrypted with the token key
//   KalvoraV5 --decrypt-token        prints the built-in content-server token
//   KalvoraV5 --strapi-dump [SCOPE]  refreshes the content cache and reports
//   KalvoraV5 --show-page NAME       shows one cached content page
//   KalvoraV5 --update-check         installs a newer release without a window
//   KalvoraV5                        the main window

#include "AppStart.h"
#include "AppUpdater.h"
#include "AuthorityFolders.h"
#include "Crypto.h"
#include "CryptoLifetime.h"
#include "KalvoraConfig.h"
#include "MainWindow.h"
#include "PictureLimits.h"
#include "materialicons.h"

#include <QApplication>
#include <QImageReader>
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
    AppStart::restoreSettings();
    MaterialIcons::load();
    AppStart::addExtraCaCertificates(appentry::extraCaFile());
    // What an earlier run of the picture upload left in the temporary
    // folder when it ended without removing it.
    AuthorityFolders::removeLeftoversBeside();

    const QStringList arguments = QCoreApplication::arguments();
    const int count = int(arguments.size());
    if (count >= 2 && arguments.at(1) == QLatin1String("--strapi-dump")) {
        const QString scope = count >= 3 ? arguments.at(2) : QStringLiteral("win");
        return AppStart::runStrapiDump(appentry::contentHost(), scope);
    }

    QTranslator translator;
    AppStart::installGermanTranslation(translator);

    if (count == 3 && arguments.at(1) == QLatin1String("--show-page"))
        return AppStart::runShowPage(arguments.at(2));
    if (count == 2 && arguments.at(1) == QLatin1String("--update-check"))
        return kalvoraUpdateCheck(app);

    MainWindow window;
    if (window.startupFailed())
        return 1;
    window.show();
    return app.exec();
}
