#pragma once

// Names, in a data-channel benchmark's context, the sctp plugin the run loaded: figures taken with Debian's
// plugin and with the console's rebuilt one are not comparable.

#include "transport/rtc/RtcLoop.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace Kestova::Bench {

// The plugin's folder and the stamp of its build (package version and the hash of its patches); called
// before the benchmarks run.
inline void NoteSctpPlugin()
{
    const std::string folder = Tarnivex::Transport::Native::RtcLoop::SctpPluginFolder();
    if (folder.empty()) {
        benchmark::AddCustomContext("sctp_plugin", "Debian's own (no rebuilt plugin found)");
        return;
    }
    std::string stamp;
    std::getline(std::ifstream(folder + "/.stamp"), stamp);
    benchmark::AddCustomContext("sctp_plugin", folder + (stamp.empty() ? "" : " (" + stamp + ")"));
}

} // namespace Kestova::Bench
