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
// and why (a full disk, a missing right, or the system's words). A missing
// right is told as what it is: a folder that takes no file, or a file there
// that this process may not replace (it belongs to another user, or it is
// write-protected).
QString writeFailureText(const QString& path, QFileDevice::FileError cause, const QString& systemText);

// What keeps this process from replacing the existing file at path.
struct FileBar
{
    enum class Kind {
        None,       // no file there, or one this process may write
        OtherOwner, // the file belongs to another user
        Protected   // the file is write-protected (by its rights or its mount)
    };
    Kind kind = Kind::None;
    // The other owner's name (its number where it has none).
    QString owner;
};
FileBar barOf(const QString& path);
// Whether this process may make files in folder (and so replace one there).
bool folderTakesFiles(const QString& folder);

} // namespace kvfile
