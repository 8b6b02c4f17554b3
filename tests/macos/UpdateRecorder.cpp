// Stands in for the program inside the update archives of the tests: on
// start it appends one line to the file named by KV_RECORDER_LOG, with its
// argument count and whether the process whose id stands in the file
// "<log>.pid" was still running.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

bool processRunning(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    if (!stat)
        return false;
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return false;
    return line.at(close + 2) != 'Z'; // an ended process waiting to be reaped
}

} // namespace

int main(int argc, char**)
{
    const char* log = std::getenv("KV_RECORDER_LOG");
    if (!log)
        return 1;
    std::ifstream pidFile(std::string(log) + ".pid");
    std::string oldPid;
    pidFile >> oldPid;
    std::ofstream out(log, std::ios::app);
    out << "started args=" << (argc - 1) << " oldRunning=" << (!oldPid.empty() && processRunning(oldPid) ? 1 : 0)
        << " pid=" << getpid() << "\n";
    return 0;
}
