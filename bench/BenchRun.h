// What every benchmark does around its run: it answers --help (or -h) with
// its usage before it makes anything, and it leaves nothing behind when it
// is stopped (SIGINT, SIGTERM, SIGHUP): the folders it made are removed and
// the programs it started end with it.
#pragma once

#include <QString>

class QProcess;

namespace bench {

// Whether the arguments ask for the usage (--help or -h).
bool helpAsked(int argc, char** argv);
// True when they do: the usage is printed to standard output, and the
// caller ends with 0 before it makes or starts anything.
bool answeredHelp(int argc, char** argv, const char* usage);

// Removes path (a folder of this run, with all it holds) when a signal
// stops the program; a normal end removes it as before (QTemporaryDir).
// Up to 8 folders.
void removeWhenStopped(const QString& path);

// The process, once started, ends when this program ends, however it ends
// (the kernel sends it SIGTERM). Call before process.start().
void endWithThisProgram(QProcess& process);

} // namespace bench
