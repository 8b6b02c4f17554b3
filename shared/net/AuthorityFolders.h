// The temporary folders that keep authorities under hashed names for a TLS
// library that looks them up so (the picture upload makes them for a
// libcurl on another OpenSSL whose store is one file, UploadTrust).
//
// One base folder per process in the temporary folder:
// "kalvora-authorities-" and six letters or digits, readable by its owner
// only. Beside it, the lock of the same name with ".lock" (QLockFile) is
// taken before the folder is made and held while the process lives. The
// process removes both at its end; what a process left behind when it ended
// otherwise (a crash), the next start removes (removeLeftovers()): folders
// of that very name whose lock no running process holds, never one in use,
// nor anything another name, a link or another user's.
#pragma once

#include <QDir>
#include <QString>

#include <memory>

class QLockFile;

class AuthorityFolders
{
public:
    // Makes the base folder in tempDir; path() is empty when it cannot.
    explicit AuthorityFolders(const QString& tempDir = QDir::tempPath());
    // Removes the base folder with what it holds, then lets go of its lock.
    ~AuthorityFolders();
    AuthorityFolders(const AuthorityFolders&) = delete;
    AuthorityFolders& operator=(const AuthorityFolders&) = delete;

    QString path() const { return base; }

    // Whether name is one of a base folder or of its lock.
    static bool isOwnName(const QString& name);
    // Removes in tempDir the base folders (and their locks) of processes
    // that have ended; the number of folders removed. Any thread.
    static int removeLeftovers(const QString& tempDir = QDir::tempPath());
    // The same for the temporary folder, beside the calling thread.
    static void removeLeftoversBeside();

private:
    std::unique_ptr<QLockFile> lock;
    QString base;
};
