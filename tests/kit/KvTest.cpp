#include "KvTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QByteArray>

#include <cstdlib>
#include <unistd.h>

#include "KalvoraConfig.h"

namespace kvtest {

namespace {
QString g_home;

void removeHome()
{
    if (!g_home.isEmpty() && qEnvironmentVariableIsEmpty("KV_KEEP_TEST_HOME"))
        QDir(g_home).removeRecursively();
}
} // namespace

QString isolateEnvironment()
{
    if (!g_home.isEmpty())
        return g_home;
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray templ = base + "/kvtest-XXXXXX";
    if (!mkdtemp(templ.data()))
        qFatal("cannot create the temporary test home below %s", base.constData());
    g_home = QString::fromLocal8Bit(templ);

    const QDir home(g_home);
    const char* dirs[][2] = {{"XDG_CONFIG_HOME", ".config"},
                             {"XDG_DATA_HOME", ".local/share"},
                             {"XDG_CACHE_HOME", ".cache"},
                             {"XDG_RUNTIME_DIR", ".runtime"}};
    qputenv("HOME", templ);
    for (const auto& d : dirs) {
        const QString path = home.filePath(QString::fromLatin1(d[1]));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(d[0], QFile::encodeName(path));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::atexit(removeHome);
    return g_home;
}

QString testHome()
{
    return g_home;
}

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brisoma"));
    QCoreApplication::setApplicationName(QStringLiteral("KalvoraV5"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_APP_VERSION));
}

} // namespace kvtest
