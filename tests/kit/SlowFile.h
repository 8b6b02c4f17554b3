// A file that takes its time: a named pipe whose text a thread of its own
// writes only when the test releases it. Who reads it blocks until then, so a
// test sees when a file is read (readerSeen()) and whether the reader waits
// for it; a test without a reader, or one that never releases, ends after
// the time-out all the same.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

namespace kvtest {

class SlowFile
{
public:
    // Makes the pipe at path (created() tells whether it could); the writer
    // waits for a reader at most timeoutMs, then for the release at most as
    // long again.
    SlowFile(const QString& path, QByteArray text, int timeoutMs = 30000);
    // Releases the text and waits for the writer (which waits for a reader
    // until the time-out).
    ~SlowFile();
    SlowFile(const SlowFile&) = delete;
    SlowFile& operator=(const SlowFile&) = delete;

    bool created() const { return made; }
    // Somebody has begun reading the file.
    bool readerSeen() const { return seen; }
    // The writer has begun writing the text (released, or its time was up):
    // no reader has had any of it before.
    bool textSent() const { return sending; }
    // The writer writes the text and closes once somebody reads the file:
    // the reader sees the end.
    void release() { released = true; }

private:
    void write(const QString& path, const QByteArray& text, int timeoutMs);

    bool made = false;
    std::atomic<bool> seen{false};
    std::atomic<bool> released{false};
    std::atomic<bool> sending{false};
    std::thread writer;
};

} // namespace kvtest
