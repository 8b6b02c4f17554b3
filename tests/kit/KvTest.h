// Test entry point of every test executable.
//
// KV_TEST_MAIN(TestClass) replaces QTEST_MAIN: before the application object
// exists it gives the process its own temporary HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_CACHE_HOME (removed at exit unless KV_KEEP_TEST_HOME
// is set), runs headless unless a platform was chosen, and names the
// application like the program so that QSettings and QStandardPaths resolve
// to the same places as in KalvoraV5.
#pragma once

#include "PictureLimits.h"
#include "SettingsFormat.h"

#include <QApplication>
#include <QImageReader>
#include <QString>
#include <QtTest/QtTest>

namespace kvtest {

// Creates and exports the isolated folders; returns the temporary HOME.
QString isolateEnvironment();
// The temporary HOME of this process (empty before isolateEnvironment()).
QString testHome();
// Names the application as KalvoraV5 does (organisation, name, version).
void nameApplication();

} // namespace kvtest

#define KV_TEST_MAIN(TestObject)                                   \
    int main(int argc, char** argv)                                \
    {                                                              \
        kvtest::isolateEnvironment();                              \
        QApplication app(argc, argv);                              \
        /* the program's picture size limit, see PictureLimits.h */ \
        QImageReader::setAllocationLimit(pictureLimits::kAllocationLimitMb); \
        kvtest::nameApplication();                                 \
        kvsettings::useCheckedFormat();                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                   \
        TestObject tc;                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                 \
        return QTest::qExec(&tc, argc, argv);                      \
    }
