#include "SlowFile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvtest {

namespace {

// A writing end of the pipe, or -1 while nobody has it open for reading.
int openWriter(const QByteArray& name)
{
    return ::open(name.constData(), O_WRONLY | O_NONBLOCK);
}

} // namespace

SlowFile::SlowFile(const QString& path, QByteArray text, int timeoutMs)
{
    made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (made)
        writer = std::thread([this, path, text, timeoutMs] { write(path, text, timeoutMs); });
}

SlowFile::~SlowFile()
{
    release();
    if (writer.joinable())
        writer.join();
}

void SlowFile::write(const QString& path, const QByteArray& text, int timeoutMs)
{
    const QByteArray name = QFile::encodeName(path);
    QDeadlineTimer deadline(timeoutMs);
    int fd = -1;
    while ((fd = openWriter(name)) < 0 && !deadline.hasExpired())
        QThread::msleep(10);
    if (fd < 0)
        return;
    // Kept open: the reader sees the end of the file only when this closes.
    seen = true;
    deadline.setRemainingTime(timeoutMs);
    while (!released && !deadline.hasExpired())
        QThread::msleep(10);
    sending = true;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (written <= 0)
            break;
        done += written;
    }
    ::close(fd);
}

} // namespace kvtest
