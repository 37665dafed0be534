/*
 * Reads the process's memory from the kernel's status text and its processor time from a POSIX
 * clock, afresh on each call.
 */
#include "ProcessFigures.h"

#include <ctime>
#include <fstream>
#include <string>

namespace Kestova::Bench {

namespace {

// A "<Key>:   <n> kB" line of /proc/self/status, in MiB.
double StatusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    // stod skips the blanks after the colon and stops at the unit, so 2048 kB gives 2.0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

} // namespace

double PeakResidentMiB()
{
    return StatusMiB("VmHWM");
}

double ResidentMiB()
{
    return StatusMiB("VmRSS");
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace Kestova::Bench
