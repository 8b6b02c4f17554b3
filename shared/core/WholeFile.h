// Writing a whole file or nothing. Every file the program writes in one go
// goes through writeWholeFile(): the bytes go to a temporary file beside the
// target, every byte must be written and the commit must succeed; only then
// does the file take the target's place. On a full disk a write can come back
// short without an error and QSaveFile::commit() still succeeds, which would
// leave a cut file: the byte count is checked before the commit.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace kvfile {

struct WriteOptions
{
    // Permissions of the written file; none: the default of a new file.
    QFileDevice::Permissions permissions = {};
    // Creates the folder of the file when it is missing.
    bool makeFolder = true;
};

// Writes bytes as the whole content of path. True when every byte was
// written and committed; otherwise the file is unchanged (or absent),
// error, when given, receives a German sentence naming the file and the
// cause, for the customer, and cause, when given, the kind of the failure
// (QFileDevice::ResourceError for a full disk).
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                    const WriteOptions& options = WriteOptions(), QFileDevice::FileError* cause = nullptr);

// The German sentence for a file that could not be written: the file's name
// and why (a full disk, a missing right, or the system's words).
QString writeFailureText(const QString& path, QFileDevice::FileError cause, const QString& systemText);

} // namespace kvfile
