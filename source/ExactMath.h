#pragma once

#include <bit>
#include <cstdint>

// Four-wide versions of the two C library calls that dominate the engine: levelDb's log10f and
// wetGain's exp10f. The engine is defined by those calls bit for bit, so these are not
// approximations: they carry out the very operations of GNU libc's float routines on x86-64 (as
// in glibc 2.36), with the library's own tables, four values at a time and without the call. Where the
// library picks an FMA variant at run time, results are rounded the same way except for values
// within a hair's breadth of a rounding tie; those few lanes are handed to the library itself.
//
// Whether the library in the process really computes what these do is checked once, at run time,
// by agreesWithTheCLibrary(); if it does not (another C library, another version), the engine
// keeps calling the library.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__SSE2__)
 #define KRONVALD_EXACT_MATH 1
 #include <emmintrin.h>
#else
 #define KRONVALD_EXACT_MATH 0
#endif

namespace kronvald::exactmath
{
/** True when the four-wide routines give the C library's bits in this process. Computed once, in
    a few milliseconds; safe to call from any thread, but first call it off the audio thread (the
    processor does so when it is created). */
bool agreesWithTheCLibrary() noexcept;

#if KRONVALD_EXACT_MATH
namespace detail
{
struct LogEntry
{
    double invc, logc;
};

constexpr double fromBits (std::uint64_t bits) noexcept { return std::bit_cast<double> (bits); }
constexpr float floatFromBits (std::uint32_t bits) noexcept { return std::bit_cast<float> (bits); }

// logf: log(x) = log1p(z/c - 1) + log(c) + k ln 2 over 16 subintervals of [0.7, 1.4).
alignas (16) inline constexpr LogEntry logTable[16] = {
    { fromBits (0x3ff661ec79f8f3beu), fromBits (0xbfd57bf7808caadeu) },
    { fromBits (0x3ff571ed4aaf883du), fromBits (0xbfd2bef0a7c06ddbu) },
    { fromBits (0x3ff49539f0f010b0u), fromBits (0xbfd01eae7f513a67u) },
    { fromBits (0x3ff3c995b0b80385u), fromBits (0xbfcb31d8a68224e9u) },
    { fromBits (0x3ff30d190c8864a5u), fromBits (0xbfc6574f0ac07758u) },
    { fromBits (0x3ff25e227b0b8ea0u), fromBits (0xbfc1aa2bc79c8100u) },
    { fromBits (0x3ff1bb4a4a1a343fu), fromBits (0xbfba4e76ce8c0e5eu) },
    { fromBits (0x3ff12358f08ae5bau), fromBits (0xbfb1973c5a611cccu) },
    { fromBits (0x3ff0953f419900a7u), fromBits (0xbfa252f438e10c1eu) },
    { fromBits (0x3ff0000000000000u), 0.0 },
    { fromBits (0x3fee608cfd9a47acu), fromBits (0x3faaa5aa5df25984u) },
    { fromBits (0x3feca4b31f026aa0u), fromBits (0x3fbc5e53aa362eb4u) },
    { fromBits (0x3feb2036576afce6u), fromBits (0x3fc526e57720db08u) },
    { fromBits (0x3fe9c2d163a1aa2du), fromBits (0x3fcbc2860d224770u) },
    { fromBits (0x3fe886e6037841edu), fromBits (0x3fd1058bc8a07ee1u) },
    { fromBits (0x3fe767dcf5534862u), fromBits (0x3fd4043057b6ee09u) },
};
inline constexpr double logLn2 = fromBits (0x3fe62e42fefa39efu);
inline constexpr double logA0 = fromBits (0xbfd00ea348b88334u);
inline constexpr double logA1 = fromBits (0x3fd5575b0be00b6au);
inline constexpr double logA2 = fromBits (0xbfdffffef20a4123u);

// log10f's split of log10(2) and 1/ln(10).
inline constexpr float log10Of2High = floatFromBits (0x3e9a2080u);
inline constexpr float log10Of2Low = floatFromBits (0x355427dbu);
inline constexpr float inverseLn10 = floatFromBits (0x3ede5bd9u);

// exp10f: 10^x = 2^(k/32) 2^(r/32) with 2^(i/32) from a table and a cubic for the rest.
alignas (16) inline constexpr std::uint64_t exp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
inline constexpr double exp10Scale = fromBits (0x405a934f0979a371u); // 32 log2(10)
inline constexpr double exp2Shift = fromBits (0x4338000000000000u);  // 1.5 * 2^52
inline constexpr double exp2C0 = fromBits (0x3ebc6af84b912394u);
inline constexpr double exp2C1 = fromBits (0x3f2ebfce50fac4f3u);
inline constexpr double exp2C2 = fromBits (0x3f962e42ff0c52d6u);

// A double whose 29 bits below float precision lie this close to a tie may round differently in
// the library's FMA variant; the distance seen between the two variants is a few units.
inline constexpr int tieMargin = 1 << 10;

inline int nearTies (__m128d a, __m128d b) noexcept
{
    const __m128i lowA = _mm_shuffle_epi32 (_mm_castpd_si128 (a), _MM_SHUFFLE (3, 1, 2, 0));
    const __m128i lowB = _mm_shuffle_epi32 (_mm_castpd_si128 (b), _MM_SHUFFLE (3, 1, 2, 0));
    const __m128i low = _mm_unpacklo_epi64 (lowA, lowB);
    const __m128i offset = _mm_add_epi32 (_mm_sub_epi32 (_mm_and_si128 (low, _mm_set1_epi32 (0x1fffffff)),
                                                         _mm_set1_epi32 (0x10000000)),
                                          _mm_set1_epi32 (tieMargin));
    const __m128i inside = _mm_andnot_si128 (_mm_cmplt_epi32 (offset, _mm_setzero_si128()),
                                             _mm_cmplt_epi32 (offset, _mm_set1_epi32 (2 * tieMargin)));
    return _mm_movemask_ps (_mm_castsi128_ps (inside));
}

inline __m128d logfCore (__m128d z, __m128d k, const LogEntry& e0, const LogEntry& e1) noexcept
{
    const __m128d a = _mm_load_pd (&e0.invc), b = _mm_load_pd (&e1.invc);
    const __m128d invc = _mm_unpacklo_pd (a, b), logc = _mm_unpackhi_pd (a, b);
    const __m128d r = _mm_sub_pd (_mm_mul_pd (z, invc), _mm_set1_pd (1.0));
    const __m128d y0 = _mm_add_pd (_mm_mul_pd (k, _mm_set1_pd (logLn2)), logc);
    const __m128d r2 = _mm_mul_pd (r, r);
    __m128d y = _mm_add_pd (_mm_mul_pd (r, _mm_set1_pd (logA1)), _mm_set1_pd (logA2));
    y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (logA0), r2), y);
    y = _mm_mul_pd (y, r2);
    return _mm_add_pd (_mm_add_pd (y0, r), y);
}

/** The library's own logf, for the lanes near a tie. */
float scalarLogf (std::int32_t bits) noexcept;

/** logf of four floats in [0.5, 2), given as bit patterns. */
inline __m128 logf4 (__m128i ix) noexcept
{
    const __m128i tmp = _mm_sub_epi32 (ix, _mm_set1_epi32 (0x3f330000));
    alignas (16) std::int32_t index[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (index), _mm_and_si128 (_mm_srli_epi32 (tmp, 19), _mm_set1_epi32 (15)));
    const __m128i k = _mm_srai_epi32 (tmp, 23);
    const __m128 z = _mm_castsi128_ps (_mm_sub_epi32 (ix, _mm_and_si128 (tmp, _mm_set1_epi32 (static_cast<int> (0xff800000u)))));

    const __m128d lo = logfCore (_mm_cvtps_pd (z), _mm_cvtepi32_pd (k), logTable[index[0]], logTable[index[1]]);
    const __m128d hi = logfCore (_mm_cvtps_pd (_mm_movehl_ps (z, z)), _mm_cvtepi32_pd (_mm_shuffle_epi32 (k, _MM_SHUFFLE (3, 2, 3, 2))),
                                 logTable[index[2]], logTable[index[3]]);
    __m128 result = _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi));

    if (const int ties = nearTies (lo, hi); ties != 0)
    {
        alignas (16) float values[4];
        alignas (16) std::int32_t bits[4];
        _mm_store_ps (values, result);
        _mm_store_si128 (reinterpret_cast<__m128i*> (bits), ix);
        for (int lane = 0; lane < 4; ++lane)
            if ((ties >> lane) & 1)
                values[lane] = scalarLogf (bits[lane]);
        result = _mm_load_ps (values);
    }
    // The library answers log(1) with an exact 0 before it looks at its table.
    const __m128 isOne = _mm_castsi128_ps (_mm_cmpeq_epi32 (ix, _mm_set1_epi32 (0x3f800000)));
    return _mm_andnot_ps (isOne, result);
}

inline __m128d exp10Core (__m128d x) noexcept
{
    const __m128d z = _mm_mul_pd (x, _mm_set1_pd (exp10Scale));
    __m128d kd = _mm_add_pd (z, _mm_set1_pd (exp2Shift));
    const __m128i ki = _mm_castpd_si128 (kd);
    kd = _mm_sub_pd (kd, _mm_set1_pd (exp2Shift));
    const __m128d r = _mm_sub_pd (z, kd);

    const int i0 = _mm_cvtsi128_si32 (ki) & 31;
    const int i1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (ki, _MM_SHUFFLE (3, 2, 3, 2))) & 31;
    const __m128i t = _mm_set_epi64x (static_cast<long long> (exp2Table[i1]), static_cast<long long> (exp2Table[i0]));
    const __m128d s = _mm_castsi128_pd (_mm_add_epi64 (t, _mm_slli_epi64 (ki, 47)));

    const __m128d y = _mm_add_pd (_mm_mul_pd (r, _mm_set1_pd (exp2C2)), _mm_set1_pd (1.0));
    const __m128d p = _mm_add_pd (_mm_mul_pd (r, _mm_set1_pd (exp2C0)), _mm_set1_pd (exp2C1));
    const __m128d r2 = _mm_mul_pd (r, r);
    return _mm_mul_pd (_mm_add_pd (_mm_mul_pd (p, r2), y), s);
}
} // namespace detail

/** kronvald::dynamics::levelDb of four peaks. */
inline __m128 levelDb4 (__m128 peak) noexcept
{
    using namespace detail;
    // Below 2^-20 (-120 dB) every level is under the floor, and a NaN or non-positive peak is the
    // floor itself, so such peaks are all computed as 2^-20; infinity reads as FLT_MAX.
    const __m128 p = _mm_min_ps (_mm_max_ps (peak, _mm_set1_ps (0x1p-20f)), _mm_set1_ps (0x1.fffffep+127f));
    const __m128i hx = _mm_castps_si128 (p);
    const __m128i k = _mm_sub_epi32 (_mm_srli_epi32 (hx, 23), _mm_set1_epi32 (127));
    const __m128i below = _mm_srli_epi32 (k, 31);
    const __m128i mantissa = _mm_or_si128 (_mm_and_si128 (hx, _mm_set1_epi32 (0x7fffff)),
                                           _mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (0x7f), below), 23));
    const __m128 y = _mm_cvtepi32_ps (_mm_add_epi32 (k, below));
    const __m128 l = logf4 (mantissa);

    const __m128 log10 = _mm_add_ps (_mm_add_ps (_mm_mul_ps (l, _mm_set1_ps (inverseLn10)), _mm_mul_ps (y, _mm_set1_ps (log10Of2Low))),
                                     _mm_mul_ps (y, _mm_set1_ps (log10Of2High)));
    return _mm_max_ps (_mm_mul_ps (log10, _mm_set1_ps (20.0f)), _mm_set1_ps (-100.0f));
}

/** kronvald::dynamics::exp10 of four values in [-36, 36]. */
inline __m128 exp10x4 (__m128 x) noexcept
{
    using namespace detail;
    const __m128d lo = exp10Core (_mm_cvtps_pd (x));
    const __m128d hi = exp10Core (_mm_cvtps_pd (_mm_movehl_ps (x, x)));
    return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi));
}
#endif
} // namespace kronvald::exactmath
