#pragma once
// A fuzzer's own assertion: it stops the run where the property failed, in every build type.

namespace Kestova::Fuzz {

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace Kestova::Fuzz
