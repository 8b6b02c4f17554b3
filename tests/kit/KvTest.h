// Test entry point of every test.
//
// KV_TEST_MAIN(TestClass) replaces QTEST_MAIN: it runs the test class's
// static beforeApplication() where it has one; before the application object
// exists it gives the process its own temporary HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_CACHE_HOME (removed at exit unless KV_KEEP_TEST_HOME
// is set), runs headless unless a platform was chosen, and names the
// application like the program so that QSettings and QStandardPaths resolve
// to the same places as in KalvoraV5. Where one program holds the tests of
// a folder (tests/CMakeLists.txt), it registers the test under its name
// instead, and the program runs the test it was started as; each test still
// runs in a process of its own.
#pragma once

#include "PictureLimits.h"
#include "SettingsFormat.h"

#include <QApplication>
#include <QImageReader>
#include <QString>
#include <QtTest/QtTest>

#include <type_traits>

namespace kvtest {

// Creates and exports the isolated folders; returns the temporary HOME.
QString isolateEnvironment();
// The temporary HOME of this process (empty before isolateEnvironment()).
QString testHome();
// Names the application as KalvoraV5 does (organisation, name, version).
void nameApplication();
// Sets up OpenSSL as the program does, first in the process, to live until
// the process is gone (CryptoLifetime.h), and checks that at the very end:
// a test program whose OpenSSL was cleaned up as it ended (so that a
// thread still cleaning up its own could meet freed memory) ends with
// exit code 3 and says why. Called before anything else of the test.
void keepCryptoToTheEnd();

// A test object's static beforeApplication(), where it has one, runs first
// in the test's process, while the process has a single thread.
template <typename T, typename = void>
struct HasBeforeApplication : std::false_type
{
};
template <typename T>
struct HasBeforeApplication<T, std::void_t<decltype(T::beforeApplication())>> : std::true_type
{
};
template <typename T>
void beforeApplication()
{
    if constexpr (HasBeforeApplication<T>::value)
        T::beforeApplication();
}

// A test program of several tests (tests/CMakeLists.txt compiles the tests
// of a folder as one program, reached under each test's name): the program
// runs the test named like the file it was started as (argv[0]).
using TestRun = int (*)(int argc, char** argv);
struct ProgramTest
{
    ProgramTest(const char* name, TestRun run);
};
// Runs the test named by argv[0]; 2 when the program holds none of that name.
int runProgramTest(int argc, char** argv);

} // namespace kvtest

// Runs the test object TestObject as the process's test: its own
// folders, the application named like the program, then Qt Test.
#define KV_TEST_RUN(TestObject, argc, argv)                        \
    kvtest::keepCryptoToTheEnd();                                  \
    kvtest::beforeApplication<TestObject>();                       \
    kvtest::isolateEnvironment();                                  \
    QApplication app(argc, argv);                                  \
    /* the program's picture size limit, see PictureLimits.h */    \
    QImageReader::setAllocationLimit(pictureLimits::kAllocationLimitMb); \
    kvtest::nameApplication();                                     \
    kvsettings::useCheckedFormat();                                \
    app.setAttribute(Qt::AA_Use96Dpi, true);                       \
    TestObject tc;                                                 \
    QTEST_SET_MAIN_SOURCE_PATH                                     \
    return QTest::qExec(&tc, argc, argv);

#ifdef KV_TEST_PROGRAM
// One of several tests of a program: KV_TEST_MEMBER names it.
#define KV_TEST_MAIN(TestObject)                                   \
    static int kvRunTest(int argc, char** argv)                    \
    {                                                              \
        KV_TEST_RUN(TestObject, argc, argv)                        \
    }                                                              \
    static const kvtest::ProgramTest kvProgramTest(KV_TEST_MEMBER, &kvRunTest);
#else
#define KV_TEST_MAIN(TestObject)                                   \
    int main(int argc, char** argv)                                \
    {                                                              \
        KV_TEST_RUN(TestObject, argc, argv)                        \
    }
#endif
