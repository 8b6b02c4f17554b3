// A real full disk for tests of what the customer sees when the data folder
// cannot take another file: the test process enters a mount namespace of
// its own (with a user namespace of its own, or as root without one) and
// mounts a tmpfs of a few kilobytes over a folder. Nothing of it is seen
// outside the process.
//
// Entering the namespace needs a process with a single thread, so a test
// object that needs it derives from OwnMountNamespace beside QObject: its
// beforeApplication() enters the namespace as KV_TEST_MAIN starts the test,
// before the application object (and only in the process of that test,
// where a program holds several):
//
//     class TestX : public QObject, public kvtest::OwnMountNamespace
//
// Where the system allows no such namespace, inOwnMountNamespace() is false
// and a case that needs it cannot run: KV_NEED_OWN_MOUNTS() at its start
// marks it skipped, and failed under CI=true.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

namespace kvtest {

// Enters a user and mount namespace of its own; where no user namespace can
// be made, a mount namespace alone (which needs the right to mount, as root
// has). False where neither can be made.
bool enterOwnMountNamespace();
// Whether this process entered a namespace of its own (false before).
bool inOwnMountNamespace();

// The text that a case which cannot run without mounts of its own is
// skipped (or failed) with; scripts/test.sh looks for it.
extern const char kNoOwnMounts[];

// Marks the running test function (initTestCase: the whole test) skipped
// with why, or failed where the environment says CI=true: a case that
// cannot run in this environment.
void cannotRunHere(const char* why, const char* file, int line);

// True where the process has mounts of its own. Otherwise the running test
// function (initTestCase: the whole test) is marked skipped with
// kNoOwnMounts, or failed where the environment says CI=true, so that no
// run that must show every case counts one that did not run as passed;
// the caller then returns at once. KV_NEED_OWN_MOUNTS() does both.
bool ownMountsOrSkip(const char* file, int line);

#define KV_NEED_OWN_MOUNTS()                                    \
    do {                                                        \
        if (!kvtest::ownMountsOrSkip(__FILE__, __LINE__))       \
            return;                                             \
    } while (false)

// A test object that derives from this enters the namespace in its process
// before the application starts (KV_TEST_MAIN runs a test object's static
// beforeApplication()).
struct OwnMountNamespace
{
    static void beforeApplication();
};

// Mounts a 16 KiB tmpfs (or one of kibibytes) over the (existing) folder;
// false with errno set on failure.
bool mountTinyDisk(const QString& path, int kibibytes = 16);
void unmountTinyDisk(const QString& path);

// Writes a file of that name onto the tiny disk at path so large that only
// `left` bytes stay free (a page of the disk by default); false when it is
// not written so.
bool fillTinyDisk(const QString& path, const QString& name, qint64 left = 4096);

// The bytes of the file at path, to compare what a failed write left;
// empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// Mounts the (existing) file or folder over itself: its content stays as it
// is, but its name is a mount point, which no rename replaces (the system
// says the name is busy); false with errno set on failure. Undone by
// unmountTinyDisk().
bool mountOverItself(const QString& path);

// Makes the (existing) folder read-only by mounting it over itself without
// the right to write, which holds also for a process whose rights would
// pass over folder permissions; false with errno set on failure. Undone by
// unmountTinyDisk().
bool mountReadOnly(const QString& path);

// While it lives, the (existing) folder takes no new file and loses none in
// this process: by its permissions where they bind the process, otherwise
// (root, whose rights pass over them) by a read-only mount, which needs
// mounts of its own. When it goes, the folder is writable again.
//
//     kvtest::WriteProtectedFolder locked(path);
//     if (locked.needsOwnMounts())
//         KV_NEED_OWN_MOUNTS();
//     QVERIFY2(locked.isProtected(), qPrintable(locked.errorString()));
class WriteProtectedFolder
{
public:
    explicit WriteProtectedFolder(const QString& path);
    ~WriteProtectedFolder();
    WriteProtectedFolder(const WriteProtectedFolder&) = delete;
    WriteProtectedFolder& operator=(const WriteProtectedFolder&) = delete;

    bool isProtected() const { return protectedNow; }
    // Only a mount would protect it, and the process has no mounts of its own.
    bool needsOwnMounts() const { return noOwnMounts; }
    QString errorString() const { return error; }

private:
    QString path;
    bool protectedNow = false;
    bool mounted = false;
    bool noOwnMounts = false;
    QString error;
};

// Writes a JPEG of 800 x 600 pixels of noise (or of size): its file and its
// thumbnail are far larger than the tiny disk (false when it is not written
// so). Noise hardly compresses: about 3 bytes a pixel.
bool writeNoisePicture(const QString& path, const QSize& size = QSize(800, 600));

// A tiny disk over the application data folder (`folder` empty) or one of
// its subfolders while the object lives; when it goes, the disk is
// unmounted and the data folder removed.
class TinyDataDisk
{
public:
    explicit TinyDataDisk(const QString& folder);
    ~TinyDataDisk();
    TinyDataDisk(const TinyDataDisk&) = delete;
    TinyDataDisk& operator=(const TinyDataDisk&) = delete;

    bool isMounted() const { return mounted; }
    QString errorString() const { return error; }

private:
    QString path;
    bool mounted = false;
    QString error;
};

// A tiny disk of 32 KiB (or of kibibytes) over the settings' folder while
// the object lives, holding the files the folder held (the settings file,
// the copy and the record of its keys beside it). fill()
// leaves a single page free: a write of the settings takes it for its lock
// file and finds no room for the settings file itself, which QSettings then
// leaves empty without reporting an error. When the object goes, the disk
// is unmounted and the folder shows what it held before.
class TinySettingsDisk
{
public:
    explicit TinySettingsDisk(int kibibytes = 32);
    ~TinySettingsDisk();
    TinySettingsDisk(const TinySettingsDisk&) = delete;
    TinySettingsDisk& operator=(const TinySettingsDisk&) = delete;

    bool isMounted() const { return mounted; }
    QString errorString() const { return error; }
    QString folder() const { return path; }
    // Fills the disk up to a page; false when it is not filled so.
    bool fill();
    // Fills the disk up to `left` bytes; below a page (0 or 1024) not even
    // the lock file of a settings write can be made, and Qt stops the write
    // before the settings' writer runs.
    bool fillUpTo(qint64 left);
    // Removes what fill() wrote: the disk has room again.
    bool makeRoom();

private:
    QString path;
    bool mounted = false;
    QString error;
};

// The full-disk cases as rows of the column "folder" (QString): the whole
// data folder full ("data folder": not even a thumbnail can be written) and
// only "Images" full (the thumbnail is made, the working copy is not).
void addFullDiskRows();

// What is wrong with the message shown after pictures were taken on a full
// disk: it must name the full disk of the data folder and the picture, and
// must not call the picture damaged. Empty when nothing is wrong.
QString fullDiskMessageFault(const QString& text, const QString& picture);

// The files left in the data folder's "Images" (hidden ones too).
QStringList filesInImages();

} // namespace kvtest
