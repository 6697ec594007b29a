// The engine's four-wide log10f and exp10f must give the C library's bits for every input the
// engine can hand them, so they are checked against the library on all of those inputs.
#include "Dynamics.h"
#include "ExactMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#if KRONVALD_EXACT_MATH
namespace
{
namespace dyn = kronvald::dynamics;
namespace exact = kronvald::exactmath;

struct Slice
{
    std::uint32_t first, last; // bit patterns, inclusive
};

template <typename Fast, typename Reference>
std::int64_t countDifferences (Slice slice, Fast fast, Reference reference)
{
    std::int64_t differences = 0;
    alignas (16) float in[4], out[4];
    for (std::uint64_t bits = slice.first; bits <= slice.last; bits += 4)
    {
        for (std::uint64_t lane = 0; lane < 4; ++lane)
            in[lane] = std::bit_cast<float> (static_cast<std::uint32_t> (std::min<std::uint64_t> (bits + lane, slice.last)));
        _mm_store_ps (out, fast (_mm_load_ps (in)));
        for (int lane = 0; lane < 4; ++lane)
            differences += std::bit_cast<std::uint32_t> (out[lane]) != std::bit_cast<std::uint32_t> (reference (in[lane]));
    }
    return differences;
}

// Slices of the inputs, so that CTest can spread the sweep over the cores.
std::vector<Slice> slices (std::uint32_t first, std::uint32_t last, int count)
{
    std::vector<Slice> result;
    const std::uint64_t span = (std::uint64_t (last) - first + 1 + std::uint64_t (count) - 1) / std::uint64_t (count);
    for (std::uint64_t start = first; start <= last; start += span)
        result.push_back ({ static_cast<std::uint32_t> (start), static_cast<std::uint32_t> (std::min<std::uint64_t> (start + span - 1, last)) });
    return result;
}

std::string sliceName (const testing::TestParamInfo<Slice>& info)
{
    return "from_" + std::to_string (info.param.first);
}

class EveryPeak : public testing::TestWithParam<Slice> {};
class EveryGainExponent : public testing::TestWithParam<Slice> {};
} // namespace

TEST (ExactMath, IsUsedWithThisCLibrary)
{
    EXPECT_TRUE (exact::agreesWithTheCLibrary());
}

// Every peak from under the -100 dB floor (2^-21) up to +infinity; the ones below and the
// non-positive ones give the floor by construction, and a few of them are checked as well.
TEST_P (EveryPeak, HasTheLevelOfTheLibrarysLog10f)
{
    EXPECT_EQ (countDifferences (GetParam(), exact::levelDb4, dyn::levelDb), 0);
}
INSTANTIATE_TEST_SUITE_P (ExactMath, EveryPeak,
                          testing::ValuesIn ([] {
                              auto all = slices (0x35000000u, 0x7f800000u, 8);
                              all.push_back ({ 0u, 0x00800000u });          // zero, subnormal, smallest normal
                              all.push_back ({ 0x7f800001u, 0x7f800400u }); // NaNs
                              all.push_back ({ 0x80000000u, 0x80000400u }); // negative zero and beyond
                              return all;
                          }()),
                          sliceName);

// Every exponent the engine hands exp10f: -0.05 times a gain reduction in (0, 100) dB.
TEST_P (EveryGainExponent, HasTheLibrarysExp10f)
{
    EXPECT_EQ (countDifferences (GetParam(), exact::exp10x4, dyn::exp10), 0);
}
INSTANTIATE_TEST_SUITE_P (ExactMath, EveryGainExponent, testing::ValuesIn (slices (0x80000000u, 0xc0a00000u, 4)), sliceName);

// Doubles that round to float within a few units of a tie are the ones the library's FMA variant
// may round the other way; they must be found in either half of the register and in no other lane.
TEST (ExactMath, FindsValuesNearARoundingTie)
{
    const auto withLowBits = [] (std::int64_t low) {
        return std::bit_cast<double> ((std::bit_cast<std::uint64_t> (0.3) & ~std::uint64_t (0x1fffffff)) | std::uint64_t (low));
    };
    constexpr std::int64_t tie = 0x10000000, margin = exact::detail::tieMargin;
    struct Case { std::int64_t low; bool near; };
    const Case cases[] = {
        { tie, true }, { tie - margin + 1, true }, { tie + margin - 1, true }, { tie - margin, true },
        { tie + margin, false }, { tie - margin - 1, false }, { 0, false }, { 0x1fffffff, false }, { 0x0fffffff - margin, false },
    };
    for (const auto& c : cases)
        for (int lane = 0; lane < 4; ++lane)
        {
            double v[4] = { withLowBits (0), withLowBits (0), withLowBits (0), withLowBits (0) };
            v[lane] = withLowBits (c.low);
            const int found = exact::detail::nearTies (_mm_setr_pd (v[0], v[1]), _mm_setr_pd (v[2], v[3]));
            EXPECT_EQ (found, c.near ? 1 << lane : 0) << "low bits " << c.low << ", lane " << lane;
        }
}
#endif
