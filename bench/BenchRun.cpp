#include "BenchRun.h"

#include <QFile>
#include <QProcess>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// The folders to remove, and the names they are moved to first, kept where
// the signal handler can read them without allocating: a name once written
// is complete before it counts.
constexpr int kFolders = 8;
constexpr size_t kPathBytes = 4096;
constexpr char kMovedSuffix[] = ".stopped";
std::array<std::array<char, kPathBytes>, kFolders> folders{};
std::array<std::array<char, kPathBytes + sizeof kMovedSuffix>, kFolders> moved{};
volatile sig_atomic_t folderCount = 0;

// Only calls that are safe in a signal handler. Each folder is moved away
// first, so that the program's other threads, which go on meanwhile, put
// nothing more into it by its name; then rm removes it in a child process,
// and the signal ends the program as it would have without the handler.
void onStop(int signal)
{
    for (int i = 0; i < folderCount; ++i) {
        const char* gone = folders[size_t(i)].data();
        if (::rename(gone, moved[size_t(i)].data()) == 0)
            gone = moved[size_t(i)].data();
        const pid_t child = ::fork();
        if (child == 0) {
            const char* const arguments[] = {"rm", "-rf", "--", gone, nullptr};
            ::execv("/bin/rm", const_cast<char* const*>(arguments));
            ::execv("/usr/bin/rm", const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        if (child > 0) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void handleStops()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    struct sigaction action{};
    action.sa_handler = &onStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    // A signal the program was started to ignore (SIGINT of a program
    // started in the background) stays ignored.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before{};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

bool helpAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

bool answeredHelp(int argc, char** argv, const char* usage)
{
    if (!helpAsked(argc, argv))
        return false;
    std::fputs(usage, stdout);
    std::fflush(stdout);
    return true;
}

void removeWhenStopped(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || size_t(name.size()) >= kPathBytes || folderCount >= kFolders) {
        std::fprintf(stderr, "not removed when stopped: %s\n", name.constData());
        return;
    }
    std::memcpy(folders[size_t(folderCount)].data(), name.constData(), size_t(name.size()) + 1);
    const QByteArray movedName = name + kMovedSuffix;
    std::memcpy(moved[size_t(folderCount)].data(), movedName.constData(), size_t(movedName.size()) + 1);
    handleStops();
    folderCount = folderCount + 1;
}

void endWithThisProgram(QProcess& process)
{
    // A program that ended before the child asked is no longer its parent.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
}

} // namespace bench
