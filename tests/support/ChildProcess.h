#pragma once
// Programs a test starts die with the test: CTest waits until the test's output pipe closes, so a child left
// behind by a crashed test would turn the crash into a silent wait until the time limit.
#include <QProcess>

#include <sys/prctl.h>

#include <csignal>

namespace Kestova::Testing {

inline void DieWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace Kestova::Testing
