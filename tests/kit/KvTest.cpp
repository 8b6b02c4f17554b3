/*
 * Prepares the process of a test and, in a program of several tests, picks the one to run.
 * ProgramTest objects fill a table before main, and runProgramTest() looks up the name the program
 * was started under. isolateEnvironment() must run before the application object and anything else
 * that reads the home or platform variables. Exit handlers run in reverse order of registration,
 * so keepCryptoToTheEnd() comes first to have its check run last.
 */
#include "KvTest.h"

#include "CryptoLifetime.h"

#include <QCoreApplication>
#include <QDir>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "KalvoraConfig.h"

namespace kvtest {

namespace {
QString g_home;

// The last of the exit handlers (registered first): OpenSSL is still set
// up, as the program leaves it.
void checkCryptoKept()
{
    if (!cryptolifetime::cleanedUp())
        return;
    std::fprintf(stderr, "OpenSSL was cleaned up as the process ended, while threads that used it may still "
                         "clean up their own: set it up with cryptolifetime::keepToTheEnd() first.\n");
    std::fflush(stderr);
    // The process is already exiting, where a second exit() is not allowed. _exit() replaces the
    // test's own result with 3.
    _exit(3);
}

void removeHome()
{
    if (!g_home.isEmpty() && qEnvironmentVariableIsEmpty("KV_KEEP_TEST_HOME"))
        QDir(g_home).removeRecursively();
}

// The tests of this program by name (filled before main).
std::map<std::string, TestRun>& programTests()
{
    // Built on first use, so test objects in other source files can register whatever the order of
    // their static initialisation.
    static std::map<std::string, TestRun> tests;
    return tests;
}
} // namespace

ProgramTest::ProgramTest(const char* name, TestRun run)
{
    // emplace() keeps the first entry and reports false for a duplicate name.
    if (!programTests().emplace(name, run).second) {
        std::fprintf(stderr, "Two tests of this program are named %s\n", name);
        std::abort();
    }
}

int runProgramTest(int argc, char** argv)
{
    const char* path = argc > 0 ? argv[0] : "";
    const char* slash = std::strrchr(path, '/');
    // "/build/tests/prices" gives "prices"; a path without a slash is taken whole.
    const std::string name = slash ? slash + 1 : path;
    const auto test = programTests().find(name);
    if (test != programTests().end())
        return test->second(argc, argv);
    std::fprintf(stderr, "This program holds no test named \"%s\"; start it as one of:\n", name.c_str());
    for (const auto& known : programTests())
        std::fprintf(stderr, "  %s\n", known.first.c_str());
    return 2;
}

void keepCryptoToTheEnd()
{
    static bool kept = false;
    if (kept)
        return;
    kept = true;
    // Before OpenSSL's own handler, where it registers one: that one then
    // runs first.
    std::atexit(checkCryptoKept);
    cryptolifetime::keepToTheEnd();
}

QString isolateEnvironment()
{
    // Later calls keep the first home, so a process has one folder and one removal handler.
    if (!g_home.isEmpty())
        return g_home;
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray templ = base + "/kvtest-XXXXXX";
    // mkdtemp() writes the final name over the X's in templ, so templ is the real path from here
    // on.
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
        // Owner-only access is what XDG_RUNTIME_DIR calls for; the other folders get the same.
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
