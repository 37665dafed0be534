#pragma once

namespace Tarnivex::Media {

// The instruction sets of the pixel conversions, narrowest first: Scalar is plain C++, pixel by pixel.
enum class VectorCode { Scalar, Sse2, Avx2, Avx512 };

// Which vector code the pixel conversions may run: the widest that the processor has (AVX-512 needs BW and
// VBMI), unless narrowed by UseAtMost for tests and measurements of each.
class VectorCodes {
public:
    VectorCodes() = delete;

    static void UseAtMost(VectorCode widest);
    // The processor has it and it is not narrowed away (SSE2: every x86-64 processor).
    static bool Sse2();
    static bool Avx2();
    static bool Avx512();
};

} // namespace Tarnivex::Media
