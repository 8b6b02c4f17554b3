// Starts of the built program beside a test's window or a profile the test
// holds: its data folder, its output, its end.
#pragma once

#include "BuildPaths.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

namespace programstarts {

// The built program.
inline QString program()
{
    return kvbuild::binDir() + QStringLiteral("/KalvoraV5");
}

inline QString appData(const QString& name = QString())
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

inline QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// The pid of the process that holds the lock at path, 0 for none.
inline qint64 holderOf(const QString& path)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!QFile::exists(path) || !QLockFile(path).getLockInfo(&pid, &host, &app))
        return 0;
    return pid;
}

// Waits with the event loop turning (the running program of a row may be
// this process) until the process ends or limitMs pass.
inline bool endsWithin(QProcess& process, int limitMs)
{
    return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, limitMs);
}

inline void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(10000);
}

// A home of its own: the program's data, settings and runtime folders in it.
inline QProcessEnvironment homeIn(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return env;
}

// A start that hands over ends well within this, also on a busy machine;
// one that runs the window does not end at all.
inline constexpr int kHandOverLimitMs = 15000;

// What the process said on its error output until it said `text` (or
// limitMs passed, or it ended), read without turning the event loop: the
// test process may be the holder that must not answer.
inline QString errorOutputUntil(QProcess& process, const QString& text, int limitMs)
{
    process.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer until(limitMs);
    QByteArray said;
    while (!QString::fromLocal8Bit(said).contains(text) && !until.hasExpired()
           && process.state() == QProcess::Running) {
        process.waitForReadyRead(200);
        said += process.readAllStandardError();
    }
    return QString::fromLocal8Bit(said + process.readAllStandardError());
}

} // namespace programstarts
