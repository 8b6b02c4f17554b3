#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QString wholeFileText(const char* text)
{
    return QCoreApplication::translate("WholeFile", text);
}

} // namespace

QString kvfile::writeFailureText(const QString& path, QFileDevice::FileError cause, const QString& systemText)
{
    QString why;
    if (QFileInfo(path).isDir()) {
        // Neither a missing right nor a full disk: the name is taken.
        return wholeFileText("Die Datei „%1“ konnte nicht gespeichert werden (%2): An ihrer Stelle liegt ein Ordner "
                             "gleichen Namens.")
            .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    }
    switch (cause) {
    case QFileDevice::ResourceError:
        why = wholeFileText("Auf dem Datenträger ist nicht genug Platz.");
        break;
    case QFileDevice::PermissionsError:
    case QFileDevice::OpenError: {
        // The folder may well take files: then it is the file itself.
        const FileBar bar = folderTakesFiles(QFileInfo(path).absolutePath()) ? barOf(path) : FileBar();
        if (bar.kind == FileBar::Kind::OtherOwner)
            why = wholeFileText("Die Datei gehört einem anderen Benutzer („%1“). Bitte machen Sie Ihr Benutzerkonto "
                                "wieder zu ihrem Besitzer oder wenden Sie sich an Ihren Administrator.")
                      .arg(bar.owner);
        else if (bar.kind == FileBar::Kind::Protected)
            why = wholeFileText("Die Datei ist schreibgeschützt. Bitte heben Sie den Schreibschutz der Datei auf (in "
                                "ihren Eigenschaften).");
        else
            why = wholeFileText("Der Ordner ist schreibgeschützt oder nicht erreichbar.");
        break;
    }
    default:
        why = systemText.isEmpty() ? wholeFileText("Auf dem Datenträger ist nicht genug Platz.") : systemText;
        break;
    }
    return wholeFileText("Die Datei „%1“ konnte nicht gespeichert werden (%2). %3")
        .arg(QFileInfo(path).fileName(), QDir::toNativeSeparators(QFileInfo(path).absolutePath()), why);
}

bool kvfile::folderTakesFiles(const QString& folder)
{
#if defined(Q_OS_UNIX)
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
#else
    return QFileInfo(folder).isWritable();
#endif
}

kvfile::FileBar kvfile::barOf(const QString& path)
{
    FileBar bar;
    const QFileInfo file(path);
    if (!file.exists() || file.isDir())
        return bar;
#if defined(Q_OS_UNIX)
    // Opened for writing as a write would open it (without waiting on a
    // pipe): the rights of this process, whatever the file's bits say (an
    // administrator's rights pass over them, a read-only mount does not).
    const int handle = ::open(QFile::encodeName(file.absoluteFilePath()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle >= 0) {
        ::close(handle);
        return bar;
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS)
        return bar;
    const bool foreign = errno != EROFS && file.ownerId() != ::geteuid();
#else
    if (file.isWritable())
        return bar;
    const bool foreign = false;
#endif
    if (foreign) {
        bar.kind = FileBar::Kind::OtherOwner;
        bar.owner = file.owner().isEmpty() ? QString::number(file.ownerId()) : file.owner();
    } else {
        bar.kind = FileBar::Kind::Protected;
    }
    return bar;
}

bool kvfile::writeWholeFile(const QString& path, const QByteArray& bytes, QString* error,
                            const WriteOptions& options, QFileDevice::FileError* cause)
{
    const auto fail = [&](QFileDevice::FileError what, const QString& systemText) {
        if (error)
            *error = writeFailureText(path, what, systemText);
        if (cause)
            *cause = what;
        return false;
    };
    if (options.makeFolder && !QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QFileDevice::OpenError, QString());
    // A folder of the file's name: no write can take its place.
    if (QFileInfo(path).isDir())
        return fail(QFileDevice::OpenError, QString());
    QSaveFile file(path);
    // Unbuffered: every byte goes to the disk in the write below, and its
    // count tells whether all of them arrived. Buffered bytes would reach
    // the disk only in commit(), which does not see that fail.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // No temporary file beside the target, or an existing target that
        // may not be written: the folder or the file is write-protected.
        const QFileDevice::FileError what = file.error() == QFileDevice::ResourceError
            ? QFileDevice::ResourceError
            : QFileDevice::PermissionsError;
        return fail(what, file.errorString());
    }
    if (options.permissions != QFileDevice::Permissions())
        file.setPermissions(options.permissions);
    // A short count without an error is what a full disk gives.
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        const QFileDevice::FileError what =
            file.error() == QFileDevice::NoError ? QFileDevice::ResourceError : file.error();
        const QString text = file.errorString();
        file.cancelWriting();
        return fail(what, text);
    }
    if (!file.commit())
        return fail(file.error() == QFileDevice::NoError ? QFileDevice::ResourceError : file.error(),
                    file.errorString());
    return true;
}
