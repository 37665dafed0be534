#pragma once

namespace Kestova::Bench {

// The whole process's peak resident size since it started (the kernel's high-water mark), in MiB.
double PeakResidentMiB();
// The process's resident size now, in MiB.
double ResidentMiB();
// Processor time of every thread of the process, user and system, in seconds.
double ProcessCpuSeconds();

} // namespace Kestova::Bench
