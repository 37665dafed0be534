/*
 * Tells the pixel conversions which instruction sets they may run, by joining what the build and
 * the processor offer with one process-wide ceiling.
 */
#include "media/video/VectorCodes.h"

#include <atomic>

namespace Tarnivex::Media {
namespace {

std::atomic<VectorCode> widest{VectorCode::Avx512};

bool Allowed(VectorCode code)
{
    // The enum order is the comparison: a ceiling of Avx2 allows Sse2 and Avx2 but not Avx512.
    return widest.load(std::memory_order_relaxed) >= code;
}

} // namespace

void VectorCodes::UseAtMost(VectorCode code)
{
    widest = code;
}

#if defined(__SSE2__)
bool VectorCodes::Sse2()
{
    return Allowed(VectorCode::Sse2);
}
#else
bool VectorCodes::Sse2()
{
    return false;
}
#endif

#if defined(__x86_64__)
bool VectorCodes::Avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && Allowed(VectorCode::Avx2);
}

bool VectorCodes::Avx512()
{
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has && Allowed(VectorCode::Avx512);
}
#else
bool VectorCodes::Avx2()
{
    return false;
}

bool VectorCodes::Avx512()
{
    return false;
}
#endif

} // namespace Tarnivex::Media
