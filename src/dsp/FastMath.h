// Logarithms and exponentials for the per-sample dB work, cheaper than libm's
// but within a few units in the last place of it: the detectors turn every
// sample into dB and back, and libm's general-purpose log10/exp were a good
// part of a compressor's cost.
//
// log: x = 2^e * m, ln m = ln c + ln(1 + r) with c from a table of 128
//      mantissa intervals and r = m / c - 1, |r| < 1/128, as its series up
//      to r^7 (truncation below 2e-18).
// exp: e^x = 2^(n/64) * e^r, n = round(64 x / ln 2), |r| <= ln(2) / 128,
//      2^(n/64) from a table of 64 and e^r as its series up to r^5
//      (truncation below 4e-17 relative).
// Arguments outside the fast path's range (zero, negative, subnormal, huge,
// infinite, NaN) go to libm, so the edge cases behave exactly as there.
//
// Plain inline code: two constant tables, no state, safe on the audio thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h> // SSE2, part of every x86-64

namespace dn::fast
{

namespace detail
{
constexpr double kLn2 = 0.693147180559945309417232121458176568;
constexpr double kLog2e = 1.44269504088896340735992468100189214;
// 1.5 * 2^52: adding and subtracting it rounds a double of magnitude below
// 2^51 to the nearest integer in the default rounding mode.
constexpr double kRoundMagic = 6755399441055744.0;

inline std::uint64_t bits (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline double fromBits (std::uint64_t b)
{
    double x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// For the 128 mantissa intervals [1 + j/128, 1 + (j+1)/128): 1/c rounded,
// with c the interval's centre (1 and 2 for the end ones, where the
// reduction is then exact), and -ln(that 1/c), less ln 2 from j = 53 on,
// where the mantissa counts as m / 2 of the next octave so that values just
// below 1 keep their small logarithm to full relative precision.
struct LogEntry
{
    double invC, logC;
};
inline constexpr LogEntry kLogTable[128] = {
    { 0x1.0000000000000p+0, 0x0.0p+0 }, { 0x1.fa11caa01fa12p-1, 0x1.7dc475f810a69p-7 },
    { 0x1.f6310aca0dbb5p-1, 0x1.3cea44346a584p-6 }, { 0x1.f25f644230ab5p-1, 0x1.b9fc027af919ap-6 },
    { 0x1.ee9c7f8458e02p-1, 0x1.1b0d98923d97fp-5 }, { 0x1.eae807aba01ebp-1, 0x1.58a5bafc8e4d3p-5 },
    { 0x1.e741aa59750e4p-1, 0x1.95c830ec8e3f2p-5 }, { 0x1.e3a9179dc1a73p-1, 0x1.d276b8adb0b56p-5 },
    { 0x1.e01e01e01e01ep-1, 0x1.075983598e471p-4 }, { 0x1.dca01dca01dcap-1, 0x1.253f62f0a1417p-4 },
    { 0x1.d92f2231e7f8ap-1, 0x1.42edcbea646eep-4 }, { 0x1.d5cac807572b2p-1, 0x1.60658a93750c4p-4 },
    { 0x1.d272ca3fc5b1ap-1, 0x1.7da766d7b12d0p-4 }, { 0x1.cf26e5c44bfc6p-1, 0x1.9ab42462033aep-4 },
    { 0x1.cbe6d9601cbe7p-1, 0x1.b78c82bb0eda0p-4 }, { 0x1.c8b265afb8a42p-1, 0x1.d4313d66cb35dp-4 },
    { 0x1.c5894d10d4986p-1, 0x1.f0a30c01162a4p-4 }, { 0x1.c26b5392ea01cp-1, 0x1.0671512ca596fp-3 },
    { 0x1.bf583ee868d8bp-1, 0x1.14785846742acp-3 }, { 0x1.bc4fd65883e7bp-1, 0x1.2266f190a5acdp-3 },
    { 0x1.b951e2b18ff23p-1, 0x1.303d718e47fd5p-3 }, { 0x1.b65e2e3beee05p-1, 0x1.3dfc2b0ecc62ap-3 },
    { 0x1.b37484ad806cep-1, 0x1.4ba36f39a55e5p-3 }, { 0x1.b094b31d922a4p-1, 0x1.59338d9982085p-3 },
    { 0x1.adbe87f94905ep-1, 0x1.66acd4272ad51p-3 }, { 0x1.aaf1d2f87ebfdp-1, 0x1.740f8f54037a3p-3 },
    { 0x1.a82e65130e159p-1, 0x1.815c0a14357e9p-3 }, { 0x1.a574107688a4ap-1, 0x1.8e928de886d41p-3 },
    { 0x1.a2c2a87c51ca0p-1, 0x1.9bb362e7dfb85p-3 }, { 0x1.a01a01a01a01ap-1, 0x1.a8becfc882f19p-3 },
    { 0x1.9d79f176b682dp-1, 0x1.b5b519e8fb5a6p-3 }, { 0x1.9ae24ea5510dap-1, 0x1.c2968558c18c2p-3 },
    { 0x1.9852f0d8ec0ffp-1, 0x1.cf6354e09c5ddp-3 }, { 0x1.95cbb0be377aep-1, 0x1.dc1bca0abec7bp-3 },
    { 0x1.934c67f9b2ce6p-1, 0x1.e8c0252aa5a60p-3 }, { 0x1.90d4f120190d5p-1, 0x1.f550a564b7b37p-3 },
    { 0x1.8e6527af1373fp-1, 0x1.00e6c45ad501dp-2 }, { 0x1.8bfce8062ff3ap-1, 0x1.071b85fcd590dp-2 },
    { 0x1.899c0f601899cp-1, 0x1.0d46b579ab74bp-2 }, { 0x1.87427bcc092b9p-1, 0x1.136870293a8b0p-2 },
    { 0x1.84f00c2780614p-1, 0x1.1980d2dd4236fp-2 }, { 0x1.82a4a0182a4a0p-1, 0x1.1f8ff9e48a2f3p-2 },
    { 0x1.8060180601806p-1, 0x1.2596010df763ap-2 }, { 0x1.7e225515a4f1dp-1, 0x1.2b9303ab89d25p-2 },
    { 0x1.7beb3922e017cp-1, 0x1.31871c9544185p-2 }, { 0x1.79baa6bb6398bp-1, 0x1.3772662bfd85cp-2 },
    { 0x1.77908119ac60dp-1, 0x1.3d54fa5c1f710p-2 }, { 0x1.756cac201756dp-1, 0x1.432ef2a04e813p-2 },
    { 0x1.734f0c541fe8dp-1, 0x1.49006804009d0p-2 }, { 0x1.713786d9c7c09p-1, 0x1.4ec9732600269p-2 },
    { 0x1.6f26016f26017p-1, 0x1.548a2c3add263p-2 }, { 0x1.6d1a62681c861p-1, 0x1.5a42ab0f4cfe2p-2 },
    { 0x1.6b1490aa31a3dp-1, 0x1.5ff3070a793d4p-2 }, { 0x1.691473a88d0c0p-1, -0x1.602d08af091ecp-2 },
    { 0x1.6719f3601671ap-1, -0x1.5a8cadbbedfa1p-2 }, { 0x1.6524f853b4aa3p-1, -0x1.54f431b7be1a8p-2 },
    { 0x1.63356b88ac0dep-1, -0x1.4f637ebba9810p-2 }, { 0x1.614b36831ae94p-1, -0x1.49da7f3bcc420p-2 },
    { 0x1.5f66434292dfcp-1, -0x1.44591e0539f49p-2 }, { 0x1.5d867c3ece2a5p-1, -0x1.3edf463c1683ep-2 },
    { 0x1.5babcc647fa91p-1, -0x1.396ce359bbf53p-2 }, { 0x1.59d61f123ccaap-1, -0x1.3401e12aecba0p-2 },
    { 0x1.5805601580560p-1, -0x1.2e9e2bce12286p-2 }, { 0x1.56397ba7c52e2p-1, -0x1.2941afb186b7cp-2 },
    { 0x1.54725e6bb82fep-1, -0x1.23ec5991eba49p-2 }, { 0x1.52aff56a8054bp-1, -0x1.1e9e1678899f5p-2 },
    { 0x1.50f22e111c4c5p-1, -0x1.1956d3b9bc2f9p-2 }, { 0x1.4f38f62dd4c9bp-1, -0x1.14167ef367784p-2 },
    { 0x1.4d843bedc2c4cp-1, -0x1.0edd060b78082p-2 }, { 0x1.4bd3edda68fe1p-1, -0x1.09aa572e6c6d4p-2 },
    { 0x1.4a27fad76014ap-1, -0x1.047e60cde83b7p-2 }, { 0x1.4880522014880p-1, -0x1.feb2233ea07cbp-3 },
    { 0x1.46dce34596066p-1, -0x1.f474b134df228p-3 }, { 0x1.453d9e2c776cap-1, -0x1.ea4449f04aaf5p-3 },
    { 0x1.43a2730abee4dp-1, -0x1.e020cc6235ab5p-3 }, { 0x1.420b5265e5951p-1, -0x1.d60a17f903514p-3 },
    { 0x1.40782d10e6566p-1, -0x1.cc000c9db3c52p-3 }, { 0x1.3ee8f42a5af07p-1, -0x1.c2028ab17f9b5p-3 },
    { 0x1.3d5d991aa75c6p-1, -0x1.b811730b823d4p-3 }, { 0x1.3bd60d9232955p-1, -0x1.ae2ca6f672bd8p-3 },
    { 0x1.3a524387ac822p-1, -0x1.a454082e6ab03p-3 }, { 0x1.38d22d366088ep-1, -0x1.9a8778debaa3ap-3 },
    { 0x1.3755bd1c945eep-1, -0x1.90c6db9fcbcdbp-3 }, { 0x1.35dce5f9f2af8p-1, -0x1.871213750e994p-3 },
    { 0x1.34679ace01346p-1, -0x1.7d6903caf5acdp-3 }, { 0x1.32f5ced6a1dfap-1, -0x1.73cb9074fd14dp-3 },
    { 0x1.3187758e9ebb6p-1, -0x1.6a399dabbd383p-3 }, { 0x1.301c82ac40260p-1, -0x1.60b3100b09474p-3 },
    { 0x1.2eb4ea1fed14bp-1, -0x1.5737cc9018cddp-3 }, { 0x1.2d50a012d50a0p-1, -0x1.4dc7b897bc1c7p-3 },
    { 0x1.2bef98e5a3711p-1, -0x1.4462b9dc9b3dcp-3 }, { 0x1.2a91c92f3c105p-1, -0x1.3b08b6757f2a7p-3 },
    { 0x1.293725bb804a5p-1, -0x1.31b994d3a4f86p-3 }, { 0x1.27dfa38a1ce4dp-1, -0x1.28753bc11aba2p-3 },
    { 0x1.268b37cd60127p-1, -0x1.1f3b925f25d44p-3 }, { 0x1.2539d7e9177b2p-1, -0x1.160c8024b27b0p-3 },
    { 0x1.23eb79717605bp-1, -0x1.0ce7ecdccc28bp-3 }, { 0x1.22a0122a0122ap-1, -0x1.03cdc0a51ec0dp-3 },
    { 0x1.21579804855e6p-1, -0x1.f57bc7d9005dbp-4 }, { 0x1.2012012012012p-1, -0x1.e3707ee30487bp-4 },
    { 0x1.1ecf43c7fb84cp-1, -0x1.d179788219362p-4 }, { 0x1.1d8f5672e4abdp-1, -0x1.bf968769fca18p-4 },
    { 0x1.1c522fc1ce059p-1, -0x1.adc77ee5aea8ep-4 }, { 0x1.1b17c67f2bae3p-1, -0x1.9c0c32d4d254dp-4 },
    { 0x1.19e0119e0119ep-1, -0x1.8a6477a91dc29p-4 }, { 0x1.18ab083902bdbp-1, -0x1.78d02263d82d7p-4 },
    { 0x1.1778a191bd684p-1, -0x1.674f089365a78p-4 }, { 0x1.1648d50fc3201p-1, -0x1.55e10050e0382p-4 },
    { 0x1.151b9a3fdd5c9p-1, -0x1.4485e03dbdfb0p-4 }, { 0x1.13f0e8d344724p-1, -0x1.333d7f8183f4ap-4 },
    { 0x1.12c8b89edc0acp-1, -0x1.2207b5c7854a1p-4 }, { 0x1.11a3019a74826p-1, -0x1.10e45b3cae829p-4 },
    { 0x1.107fbbe011080p-1, -0x1.ffa6911ab9309p-5 }, { 0x1.0f5edfab325a2p-1, -0x1.dda8adc67ee59p-5 },
    { 0x1.0e40655826011p-1, -0x1.bbcebfc68f424p-5 }, { 0x1.0d24456359e3ap-1, -0x1.9a187b573de81p-5 },
    { 0x1.0c0a7868b4171p-1, -0x1.788595a3577c8p-5 }, { 0x1.0af2f722eecb5p-1, -0x1.5715c4c03cee1p-5 },
    { 0x1.09ddba6af8360p-1, -0x1.35c8bfaa13069p-5 }, { 0x1.08cabb37565e2p-1, -0x1.149e3e4005a8dp-5 },
    { 0x1.07b9f29b8eae2p-1, -0x1.e72bf2813ce6ap-6 }, { 0x1.06ab59c7912fbp-1, -0x1.a55f548c5c427p-6 },
    { 0x1.059eea0727586p-1, -0x1.63d6178690bbep-6 }, { 0x1.04949cc1664c5p-1, -0x1.228fb1fea2e0ap-6 },
    { 0x1.038c6b78247fcp-1, -0x1.c317384c75f0dp-7 }, { 0x1.02864fc7729e9p-1, -0x1.41929f968330cp-7 },
    { 0x1.0182436517a37p-1, -0x1.8121214586b02p-8 }, { 0x1.0000000000000p-1, 0x0.0p+0 }
};

// Splits a positive normal finite x into e and ln m, x = 2^e * m, with
// m in [1, 1.4140625) or [0.70703125, 1).
inline void lnParts (double x, double& e, double& lnM)
{
    const std::uint64_t b = bits (x);
    const auto j = static_cast<unsigned> ((b >> 45) & 127);
    const double m = fromBits ((b & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    const LogEntry& entry = kLogTable[j];
    // |r| < 1/128; ln(1 + r) to r^7 (truncation below 2e-18).
    const double r = m * entry.invC - 1;
    // Estrin's scheme rather than Horner's: the terms are worked out side by side,
    // so a caller that waits for the result waits half as long.
    const double r2 = r * r;
    const double low = -1.0 / 2 + r * (1.0 / 3);
    const double mid = -1.0 / 4 + r * (1.0 / 5);
    const double high = -1.0 / 6 + r * (1.0 / 7);
    const double q = low + r2 * (mid + r2 * high);
    e = static_cast<int> ((b >> 52) & 0x7ff) - 1023 + (j >= 53 ? 1 : 0);
    lnM = entry.logC + (r + r2 * q);
}

inline bool logFastPath (double x)
{
    return x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308;
}

// 2^(j/64) for j = 0 .. 63, rounded.
inline constexpr double kExp2Table[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0
};

// 2^(n/64) * e^r for an integral n with |n / 64| <= 1020 and |r| <= ln(2) / 128;
// e^r to r^5 (truncation below 4e-17).
inline double scaledExp (double n, double r)
{
    // Estrin's scheme, as in lnParts.
    const double r2 = r * r;
    const double low = 1.0 / 2 + r * (1.0 / 6);
    const double high = 1.0 / 24 + r * (1.0 / 120);
    const double p = (1 + r) + r2 * (low + r2 * high);
    const auto i = static_cast<std::int64_t> (n);
    const std::int64_t j = i & 63;
    // The whole octaves go straight into the table entry's exponent field.
    const std::uint64_t octaves = static_cast<std::uint64_t> ((i - j) / 64) << 52;
    return p * fromBits (bits (kExp2Table[j]) + octaves);
}

inline double roundToInteger (double x)
{
    return (x + kRoundMagic) - kRoundMagic;
}

// e^x for |x| < 700: ln(2) / 64 in two parts keeps x - n ln(2) / 64 exact
// to the last bits.
constexpr double kLn2By64High = 0x1.62e42fef00000p-7; // 33 significant bits: n * kLn2By64High is exact
constexpr double kLn2By64Low = 0x1.473de6af278edp-40; // ln(2) / 64 - kLn2By64High

inline double expCore (double x)
{
    const double n = roundToInteger (x * (64 * kLog2e));
    const double r = (x - n * kLn2By64High) - n * kLn2By64Low;
    return scaledExp (n, r);
}
} // namespace detail

// Natural logarithm.
inline double ln (double x)
{
    if (! detail::logFastPath (x))
        return std::log (x);
    double e, lnM;
    detail::lnParts (x, e, lnM);
    return e * detail::kLn2 + lnM;
}

// Base-2 logarithm.
inline double log2 (double x)
{
    if (! detail::logFastPath (x))
        return std::log2 (x);
    double e, lnM;
    detail::lnParts (x, e, lnM);
    return e + lnM * detail::kLog2e;
}

// 20 log10(gain): a linear gain or level in dB.
inline double gainToDb (double gain)
{
    constexpr double kDbPerOctave = 6.02059991327962390427477789448986; // 20 log10(2)
    constexpr double kDbPerNeper = 8.68588963806503655302257837833211;  // 20 / ln(10)
    if (! detail::logFastPath (gain))
        return 20 * std::log10 (gain);
    double e, lnM;
    detail::lnParts (gain, e, lnM);
    return e * kDbPerOctave + lnM * kDbPerNeper;
}

// 2^x.
inline double exp2 (double x)
{
    if (! (std::abs (x) < 1020))
        return std::exp2 (x);
    const double n = detail::roundToInteger (64 * x);
    return detail::scaledExp (n, (x - n / 64) * detail::kLn2);
}

// e^x.
inline double exp (double x)
{
    if (! (std::abs (x) < 700))
        return std::exp (x);
    return detail::expCore (x);
}

// 10^(dB / 20): a level in dB as a linear gain; 0 dB gives exactly 1.
inline double dbToGain (double db)
{
    return fast::exp (db * 0.11512925464970228420); // ln(10) / 20
}

// Two lanes at once, for stereo work that runs the same maths on both
// channels: each lane gives the same bits as the one-lane function, the same
// operations in the same order, only side by side.

// A pair of doubles as a 16-byte aligned constant.
struct alignas (16) Lanes
{
    double v[2];
};

inline __m128d load (const Lanes& l)
{
    return _mm_load_pd (l.v);
}

// The same constants through a pointer the optimiser cannot see through:
// knowing their values, it would build each pair from a scalar with two
// instructions rather than take the pair from memory as an operand.
template <typename Constants>
inline const Constants& opaque (const Constants& constants)
{
    const Constants* p = &constants;
    asm ("" : "+r"(p));
    return *p;
}

namespace detail
{
// The two-lane functions' constants, both lanes alike.
struct PairConstants
{
    Lanes roundMagic, log2e64, ln2By64High, ln2By64Low;                    // exp's reduction
    Lanes half, sixth, twentyFourth, oneHundredTwentieth, one;             // e^r
    Lanes third, minusHalf, fifth, minusQuarter, seventh, minusSixth, ln2; // ln(1 + r)
};
inline constexpr PairConstants kPairConstants {
    { { kRoundMagic, kRoundMagic } }, { { 64 * kLog2e, 64 * kLog2e } },
    { { kLn2By64High, kLn2By64High } }, { { kLn2By64Low, kLn2By64Low } },
    { { 1.0 / 2, 1.0 / 2 } }, { { 1.0 / 6, 1.0 / 6 } }, { { 1.0 / 24, 1.0 / 24 } }, { { 1.0 / 120, 1.0 / 120 } },
    { { 1.0, 1.0 } },
    { { 1.0 / 3, 1.0 / 3 } }, { { -1.0 / 2, -1.0 / 2 } }, { { 1.0 / 5, 1.0 / 5 } }, { { -1.0 / 4, -1.0 / 4 } },
    { { 1.0 / 7, 1.0 / 7 } }, { { -1.0 / 6, -1.0 / 6 } }, { { kLn2, kLn2 } },
};
} // namespace detail

// fast::exp of both lanes; both must be within |x| < 700 (fast::exp's own
// range; the caller checks and takes the one-lane path otherwise).
inline __m128d expPair (__m128d x)
{
    using namespace detail;
    const PairConstants& c = opaque (kPairConstants);
    const __m128d magic = load (c.roundMagic);
    // t = n + 1.5 * 2^52 holds n in its low bits: bits(t) - bits(magic) is n as an integer.
    const __m128d t = _mm_add_pd (_mm_mul_pd (x, load (c.log2e64)), magic);
    const __m128d n = _mm_sub_pd (t, magic);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, load (c.ln2By64High))), _mm_mul_pd (n, load (c.ln2By64Low)));
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d low = _mm_add_pd (load (c.half), _mm_mul_pd (r, load (c.sixth)));
    const __m128d high = _mm_add_pd (load (c.twentyFourth), _mm_mul_pd (r, load (c.oneHundredTwentieth)));
    const __m128d p = _mm_add_pd (_mm_add_pd (load (c.one), r), _mm_mul_pd (r2, _mm_add_pd (low, _mm_mul_pd (r2, high))));
    const __m128i i = _mm_sub_epi64 (_mm_castpd_si128 (t), _mm_castpd_si128 (magic));
    const __m128i j = _mm_and_si128 (i, _mm_set1_epi64x (63));
    // (i - j) / 64 << 52, the division exact.
    const __m128i octaves = _mm_slli_epi64 (_mm_sub_epi64 (i, j), 46);
    const auto j0 = _mm_cvtsi128_si64 (j);
    const auto j1 = _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (j, j));
    const __m128d table = _mm_set_pd (kExp2Table[j1], kExp2Table[j0]);
    return _mm_mul_pd (p, _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (table), octaves)));
}

// fast::ln of both lanes; both must be positive, normal and finite
// (fast::ln's own range; outside it the one-lane function goes to libm).
inline __m128d lnPair (__m128d x)
{
    using namespace detail;
    const PairConstants& c = opaque (kPairConstants);
    const __m128i b = _mm_castpd_si128 (x);
    const __m128i j = _mm_and_si128 (_mm_srli_epi64 (b, 45), _mm_set1_epi64x (127));
    const __m128d m = _mm_castsi128_pd (
        _mm_or_si128 (_mm_and_si128 (b, _mm_set1_epi64x (0x000fffffffffffffll)), _mm_set1_epi64x (0x3ff0000000000000ll)));
    static_assert (sizeof (LogEntry) == 2 * sizeof (double));
    const __m128d entry0 = _mm_loadu_pd (&kLogTable[_mm_cvtsi128_si64 (j)].invC);
    const __m128d entry1 = _mm_loadu_pd (&kLogTable[_mm_cvtsi128_si64 (_mm_unpackhi_epi64 (j, j))].invC);
    const __m128d invC = _mm_unpacklo_pd (entry0, entry1);
    const __m128d logC = _mm_unpackhi_pd (entry0, entry1);
    const __m128d r = _mm_sub_pd (_mm_mul_pd (m, invC), load (c.one));
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d low = _mm_add_pd (load (c.minusHalf), _mm_mul_pd (r, load (c.third)));
    const __m128d mid = _mm_add_pd (load (c.minusQuarter), _mm_mul_pd (r, load (c.fifth)));
    const __m128d high = _mm_add_pd (load (c.minusSixth), _mm_mul_pd (r, load (c.seventh)));
    const __m128d q = _mm_add_pd (low, _mm_mul_pd (r2, _mm_add_pd (mid, _mm_mul_pd (r2, high))));
    const __m128d lnM = _mm_add_pd (logC, _mm_add_pd (r, _mm_mul_pd (r2, q)));
    // e = exponent - 1023, one more from j = 53 on; small integers, worked in
    // the low 32 bits of each lane and then gathered for the conversion.
    const __m128i exponent = _mm_and_si128 (_mm_srli_epi64 (b, 52), _mm_set1_epi64x (0x7ff));
    const __m128i upper = _mm_cmpgt_epi32 (j, _mm_set1_epi32 (52)); // -1 where j >= 53
    const __m128i e = _mm_sub_epi32 (_mm_sub_epi32 (exponent, upper), _mm_set1_epi32 (1023));
    const __m128d eDouble = _mm_cvtepi32_pd (_mm_shuffle_epi32 (e, _MM_SHUFFLE (3, 1, 2, 0)));
    return _mm_add_pd (_mm_mul_pd (eDouble, load (c.ln2)), lnM);
}

} // namespace dn::fast
