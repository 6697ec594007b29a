#include "ExactMath.h"

#include "Dynamics.h"

#include <bit>
#include <cmath>
#include <vector>

namespace kronvald::exactmath
{
#if KRONVALD_EXACT_MATH
namespace detail
{
float scalarLogf (std::int32_t bits) noexcept
{
    return ::logf (std::bit_cast<float> (bits));
}
} // namespace detail

namespace
{
// Every sample of four-wide function `fast` has the bits of `reference`.
template <typename Fast, typename Reference>
bool agree (std::vector<float> inputs, Fast fast, Reference reference)
{
    while (inputs.size() % 4 != 0)
        inputs.push_back (inputs.back());
    alignas (16) float out[4];
    for (size_t i = 0; i < inputs.size(); i += 4)
    {
        _mm_store_ps (out, fast (_mm_loadu_ps (inputs.data() + i)));
        for (size_t lane = 0; lane < 4; ++lane)
            if (std::bit_cast<std::uint32_t> (out[lane]) != std::bit_cast<std::uint32_t> (reference (inputs[i + lane])))
                return false;
    }
    return true;
}

// Floats whose bit patterns run from `first` to `last` in steps of `stride`.
std::vector<float> sweep (std::uint32_t first, std::uint32_t last, std::uint32_t stride)
{
    std::vector<float> values;
    for (std::uint64_t bits = first; bits <= last; bits += stride)
        values.push_back (std::bit_cast<float> (static_cast<std::uint32_t> (bits)));
    return values;
}
} // namespace

bool agreesWithTheCLibrary() noexcept
{
    // Another C library, or another version of this one, differs from these routines on a good
    // share of all inputs, so some 30 000 values of each function across the ranges the engine
    // uses find it. Odd strides reach every mantissa bit.
    static const bool agrees = [] {
        auto peaks = sweep (0x35000000, 0x7f800000, 37847); // 2^-21 (under the floor) to infinity
        // Powers of two, where logf takes its shortcut for 1, and the non-positive peaks.
        peaks.insert (peaks.end(), { 1.0f, 0.5f, 2.0f, 1024.0f, 0x1p-16f, 0.0f, -1.0f });
        // The engine asks for 10^x with x in (-5, 0): a gain reduction under 100 dB times -0.05.
        const auto exponents = sweep (0x80000001, 0xc0a00000, 33037);
        return agree (peaks, levelDb4, dynamics::levelDb) && agree (exponents, exp10x4, dynamics::exp10);
    }();
    return agrees;
}
#else
bool agreesWithTheCLibrary() noexcept
{
    return false;
}
#endif
} // namespace kronvald::exactmath
