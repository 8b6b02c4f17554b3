// Zip archives of update releases: packed by the release tooling and the
// test lab, unpacked by the updater. Entries keep their relative paths and
// Unix modes; entries with absolute paths, ".." parts or links are refused.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace UpdateArchive {

struct File
{
    QString path;   // relative, '/'-separated
    QByteArray data;
    int mode = 0644; // Unix permission bits
};

// The archive of files as zip bytes; empty on failure.
QByteArray pack(const QList<File>& files);

// Unpacks archivePath into target (created when missing). progress gets the
// share done (0 to 1) after each piece. Every entry is checked before
// anything is written. False with error on failure.
bool unpack(const QString& archivePath, const QString& target, const std::function<void(double)>& progress,
            QString* error);

} // namespace UpdateArchive
