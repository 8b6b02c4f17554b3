// The built-in start content: the seed archive beside the program, unpacked
// into the application data folder whenever the archive is another than the
// one unpacked last (its fingerprint in "Data/seed_install.info").
//
// The unpacking and the fingerprint's write (with its sync to the disk) run
// on a thread of their own, so that the window is built, shown and painted
// meanwhile; it reads the content once `settled` says it is there. An
// unchanged archive costs a stat and a short read on the calling thread and
// settles at once.
//
// When the unpacking fails for want of room in the data folder (a full
// disk), the content waits for room: the free space is looked at every
// couple of seconds, and once there is room the archive is unpacked again in
// the same run. Any other failure leaves the fingerprint unwritten, so that
// the next start tries again.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QThread;
class ZipInterface;

class SeedContent : public QObject
{
    Q_OBJECT

public:
    enum class State { NotStarted, Unpacking, WaitingForRoom, Settled };

    // `archive` is unpacked into `target`; `infoPath` holds the fingerprint.
    SeedContent(ZipInterface* zip, const QString& archive, const QString& target, const QString& infoPath,
                QObject* parent = nullptr);
    // Waits for an unpacking under way.
    ~SeedContent() override;

    // Looks at the archive and starts the unpacking when it changed;
    // returns at once. Only the first call counts.
    void start();

    State state() const { return current; }
    // True while the content is being unpacked or waits for room.
    bool pending() const { return current == State::Unpacking || current == State::WaitingForRoom; }
    // True when this run unpacked the archive (the content is new).
    bool installed() const { return unpackedNow; }

    // The free space in the data folder below which a failed unpacking
    // counts as one for want of room, and above which a waiting one tries
    // again: four times the archive's size (its content is mostly pictures,
    // which the archive hardly shrinks).
    qint64 roomNeeded() const;

signals:
    // The unpacking failed for want of room; the content waits for it.
    void waitingForRoom();
    // Nothing more is done in this run: the content is there (`installed`
    // when this run unpacked it), or the archive is missing or failed for
    // another cause than room.
    void settled(bool installed);

private:
    struct Outcome
    {
        bool unpacked = false;
        bool recorded = false;
        QString error;
    };

    void unpack();
    void finished(const Outcome& outcome);
    void lookForRoom();
    qint64 freeSpace() const;
    void settle(bool installedNow);

    ZipInterface* zip = nullptr;
    QString archive;
    QString target;
    QString infoPath;
    QString fingerprint;
    qint64 archiveSize = 0;
    State current = State::NotStarted;
    bool unpackedNow = false;
    QThread* worker = nullptr;
    QTimer roomTimer;
};
