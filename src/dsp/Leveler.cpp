#include "Leveler.h"

#include "CpuFeatures.h"
#include "FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace dn
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kMinus12Db = 0.063095734448019324943; // 10^(-12 / 10), a power ratio

double smoothstep (double x)
{
    x = std::clamp (x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// One one-pole step that snaps onto the target once within 1e-9. A settled
// value (the usual case) stays as it is without the arithmetic.
double smoothTowards (double value, double target, double coeff)
{
    if (value == target)
        return value;
    value += coeff * (target - value);
    return std::abs (target - value) < 1e-9 ? target : value;
}

// Detector inputs come from the host's sidechain too: never let a NaN, an
// infinity or an absurd level into the filter states, they would stay there.
using Pair = Leveler::Pair;
using Quad = double __attribute__ ((vector_size (32))); // only in the AVX copy of a run

// The lane selects below are SSE2 (part of every x86-64) min / max / mask
// operations rather than vector ternaries, which the compiler spells out lane
// by lane.
Pair finiteOrZero (Pair x)
{
    // x - x is 0 for a finite x and NaN for an infinity or a NaN
    return _mm_and_pd (x, _mm_cmpeq_pd (x - x, _mm_setzero_pd()));
}

// Non-finite first: the clamp would turn a NaN into -1000, an infinity into 1000.
Pair sanitise (Pair x)
{
    return _mm_min_pd (_mm_max_pd (finiteOrZero (x), _mm_set1_pd (-1000.0)), _mm_set1_pd (1000.0));
}

Pair magnitude (Pair x)
{
    return _mm_andnot_pd (_mm_set1_pd (-0.0), x);
}

// Four-lane vectors pass only between functions inlined into the AVX copy of a
// run, so no call ever crosses the ABI that GCC warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

// The same selects for four lanes, spelt as vector ternaries, which AVX does
// at once; each picks as the SSE2 instruction does (max: x unless x > bound
// fails, also for a NaN).
using QuadMask = long long __attribute__ ((vector_size (32)));
inline __attribute__ ((always_inline)) void sanitise (Quad& x)
{
    const Quad zero {}, low = zero - 1000.0, high = zero + 1000.0;
    const Quad finite = (Quad) ((QuadMask) x & (x - x == zero));
    const Quad raised = finite > low ? finite : low;
    x = raised < high ? raised : high;
}

// Vectors of two or four lanes read from and written to lane arrays.
template <typename V>
inline __attribute__ ((always_inline)) V lanes (const double* p)
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
inline __attribute__ ((always_inline)) void setLanes (double* p, const V& v)
{
    std::memcpy (p, &v, sizeof v);
}

// The detector high-pass (a one-pole low-pass subtracted; coeff 0 = off).
template <typename V>
inline __attribute__ ((always_inline)) V highPass (const V& x, double* low, double coeff)
{
    const V l = lanes<V> (low) + coeff * (x - lanes<V> (low));
    setLanes (low, l);
    return coeff > 0 ? x - l : x;
}

void inAllLanes (double (&lane)[4], double value)
{
    for (double& x : lane)
        x = value;
}

Leveler::LaneBiquad inAllLanes (const KWeighting::Biquad& q)
{
    Leveler::LaneBiquad b;
    inAllLanes (b.b0, q.b0);
    inAllLanes (b.b1, q.b1);
    inAllLanes (b.b2, q.b2);
    inAllLanes (b.a1, q.a1);
    inAllLanes (b.a2, q.a2);
    return b;
}

// One transposed direct form II biquad step on lanes (the states s1, s2 from the same lane on).
template <typename V>
inline __attribute__ ((always_inline)) V biquadStep (const Leveler::LaneBiquad& q, double* s1, double* s2, const V& x)
{
    const V y = lanes<V> (q.b0) * x + lanes<V> (s1);
    setLanes (s1, lanes<V> (q.b1) * x - lanes<V> (q.a1) * y + lanes<V> (s2));
    setLanes (s2, lanes<V> (q.b2) * x - lanes<V> (q.a2) * y);
    return y;
}

// K-weighting of the lanes from `lane` on, the same steps as KWeighting::process.
template <typename V>
inline __attribute__ ((always_inline)) V weigh (const Leveler& k, Leveler::WeightingState& s, int lane, const V& x)
{
    const V y1 = biquadStep (k.weightingShelf, s.shelf1 + lane, s.shelf2 + lane, x);
    return biquadStep (k.weightingHighPass, s.highPass1 + lane, s.highPass2 + lane, y1);
}

// 10 log10 is half of 20 log10; halving is exact.
double powerDb (double p) { return 0.5 * fast::gainToDb (p); }

// A level in dB taken from its linear source at the first call only; the
// source must be final by then. scale: 1 for 20 log10, 0.5 for 10 log10.
struct LevelOnce
{
    NearDb& toDb;
    const double& source;
    double scale;
    double value = 0;
    bool taken = false;

    inline __attribute__ ((always_inline)) double operator()()
    {
        if (! taken)
        {
            value = scale * toDb (source);
            taken = true;
        }
        return value;
    }
};
} // namespace

void Leveler::prepare (double fs)
{
    sampleRate = fs;
    smoothCoeff = onePoleCoeff (20, fs);
    floorDecay = 3.0 / fs;
    gateCoeff = onePoleCoeff (5, fs);
    brakeReleaseCoeff = onePoleCoeff (60, fs);
    tailsCoeff = onePoleCoeff (7, fs);
    unmaskRiseCoeff = onePoleCoeff (10, fs);
    unmaskFallCoeff = onePoleCoeff (50, fs);
    unmaskSlowCoeff = onePoleCoeff (300, fs);
    unmaskFastCoeff = onePoleCoeff (10, fs);

    // Tilt 2 (s + w1) / (s + w2), w1 at 500 Hz, w2 at 2 kHz: -6 dB low, +6 dB high, 0 dB near 1 kHz.
    const double k1 = std::tan (kPi * 500.0 / fs);
    const double k2 = std::tan (kPi * 2000.0 / fs);
    tiltB0 = 2.0 * (1.0 + k1) / (1.0 + k2);
    tiltB1 = 2.0 * (k1 - 1.0) / (1.0 + k2);
    tiltA1 = (k2 - 1.0) / (k2 + 1.0);

    KWeighting kWeighting;
    kWeighting.prepare (fs);
    weightingShelf = inAllLanes (kWeighting.shelf);
    weightingHighPass = inAllLanes (kWeighting.highPass);
    reset();
    configure (settings); // sane coefficients until the chain configures
    smoothedOutputGain = -1; // ... which then sets the smoothed values without a ramp
}

void Leveler::configure (const LevelerSettings& s, double sidechainHighPass)
{
    settings = s;
    const double fs = sampleRate;

    // The floor powers follow the floor setting, which the chain may shift, so
    // they are refreshed here rather than only at prepare.
    floorMinus6 = std::pow (10.0, (s.floor - 6.0) / 10.0);
    floorMinus3 = std::pow (10.0, (s.floor - 3.0) / 10.0);
    floorMinus12 = std::pow (10.0, (s.floor - 12.0) / 10.0);
    sidechainHpCoeff = sidechainHighPass > 20.5 ? 1.0 - std::exp (-2.0 * kPi * sidechainHighPass / fs) : 0.0;

    const int response = (s.response >= 0 && s.response <= 2) ? s.response
                                                              : static_cast<int> (LevelerResponse::Natural);
    const LevelerTimes& t = kLevelerTimes[response];

    liftTop = std::min (s.compress, s.liftFrom);
    liftSpan = 1.0 / std::max (24.0, 1.875 * s.lift);
    slowCoeff = onePoleCoeff (t.slowAverage, fs);
    fastCoeff = onePoleCoeff (t.fastTracker, fs);
    jumpCoeff = std::max (onePoleCoeff (2, fs), fastCoeff);
    attackCoeff = onePoleCoeff (s.attack, fs);
    brakeAttackCoeff = onePoleCoeff (0.5, fs);
    brakeCoeff = std::max (onePoleCoeff (15, fs), attackCoeff);
    releaseCoeff = onePoleCoeff (s.release, fs);
    liftRate = t.liftRateCap / fs;
    holdSamples = t.hold * fs / 1000.0;
    gateSamples = 0.03 * fs;
    targetOutputGain = std::pow (10.0, s.output / 20.0);

    // Linear images of dB thresholds, so the per-sample path can skip a log10
    // whose result could only land in a clamped or zero region.
    compressPeak = std::pow (10.0, s.compress / 20.0);
    compressPeakAtFullLift = std::pow (10.0, (s.compress - std::max (0.0, s.lift)) / 20.0);
    const auto threshold = [] (double db, double power) {
        return Threshold { power * (1.0 - 1e-9), power * (1.0 + 1e-9), db };
    };
    floorAt = threshold (s.floor, std::pow (10.0, s.floor / 10.0));
    floorPlus3At = threshold (s.floor + 3.0, std::pow (10.0, (s.floor + 3.0) / 10.0));
    floorPlus6At = threshold (s.floor + 6.0, std::pow (10.0, (s.floor + 6.0) / 10.0));
    floorMinus6At = threshold (s.floor - 6.0, floorMinus6);
    liftTopAt = threshold (liftTop, std::pow (10.0, liftTop / 10.0));
    const double fullLiftDb = liftTop - std::max (24.0, 1.875 * s.lift);
    fullLiftAt = threshold (fullLiftDb, std::pow (10.0, fullLiftDb / 10.0));

    if (smoothedOutputGain < 0)
    {
        smoothedOutputGain = targetOutputGain;
        smoothedMix = s.mix;
        smoothedDetail = s.detail;
    }
}

void Leveler::reset()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        liftGain[ch] = 1;
        tameGain[ch] = 1;
        liftPart[ch] = 0;
        liftFromDb[ch] = tameFromDb[ch] = NearGain();
        detectors[ch] = Detector();
    }
    weighting = WeightingState();
    inAllLanes (hpLow, 0.0);
    tiltState = Pair {};
    netReading = liftReading = tameReading = 0;
    smoothedOutputGain = -1;
}

// Lift that a program at this level would get (no floor fade).
inline __attribute__ ((always_inline)) double Leveler::allowedLift (double levelDb) const
{
    if (levelDb >= liftTop || settings.lift <= 0)
        return 0;
    return settings.lift * smoothstep ((liftTop - levelDb) * liftSpan);
}

// Tame target for a peak at this level: soft 4 dB knee, 6:1 above it at 100 %.
inline __attribute__ ((always_inline)) double Leveler::tameTarget (double peakDb_) const
{
    const double over = peakDb_ - settings.compress;
    if (over <= 0)
        return 0;
    const double knee = over < 4.0 ? over * over / 8.0 : over - 2.0;
    return -(5.0 / 6.0) * settings.tame * knee;
}

// legend (Detector):
//   slow1, slow   program loudness power, two one-poles on the clamped input
//   fast          fast loudness tracker (g)          raw1, raw   same as slow, unclamped
//   lift          lift in dB before brake / scaling  tame        tame in dB (<= 0)
//   floorCount    samples below the floor (hold)     quietCount  samples g spent below floor - 6
//   gate          smoothed gate 0..1                 gateOpen    its target
//   brake         dB off the lift in transients      brakeMemory recent shortfall, speeds the brake
//   transientCount samples in the transient state    peak        linear peak envelope
//   tailsFactor / unmaskFactor   lift scalers 0..1   unmaskPower smoothed sidechain power
//   liftOut       lift applied (dB)
inline __attribute__ ((always_inline)) void Leveler::advance (Detector& d, double a, double b, double c) const
{
    const LevelerSettings& s = settings;
    const double previousFast = d.fast;

    // 20 log10(peak) is wanted by up to three steps below; d.peak is final
    // after step 6, so it is taken at most once, and only when asked for.
    // The peak is clamped to 1e-30 (-600 dB) before its log, as before.
    double peakClamped = 0;
    LevelOnce peakLevelDb { d.peakDb, peakClamped, 1.0 };

    // 1. fast tracker, jumping after a rise of more than ~4.8 dB
    d.fast += (a > 3.0 * d.fast ? jumpCoeff : fastCoeff) * (a - d.fast);
    const double g = d.fast;

    // 2-3. program loudness: a short transient may push it at most 6 dB above itself
    const double fed = d.transientCount <= holdSamples ? std::min (a, 4.0 * std::max (floorMinus6, d.slow)) : a;
    d.slow1 += slowCoeff * (fed - d.slow1);
    d.slow += slowCoeff * (d.slow1 - d.slow);
    d.raw1 += slowCoeff * (a - d.raw1);
    d.raw += slowCoeff * (d.raw1 - d.raw);

    // The program loudness L in dB is taken only when a decision or a value
    // depends on it: a power clearly (1e-9, far above rounding) on one side of
    // a threshold's power decides the comparison without the log.
    LevelOnce L { d.slowDb, d.slow, 0.5 };
    const auto programBelow = [&] (const Threshold& t) {
        if (d.slow < t.below)
            return true;
        return d.slow <= t.above && L() < t.db;
    };
    const auto programAbove = [&] (const Threshold& t) {
        if (d.slow > t.above)
            return true;
        return d.slow >= t.below && L() > t.db;
    };

    // 4. gate with hysteresis between floor - 6 / - 12 (close) and floor - 3 (open)
    if (g < floorMinus6)
    {
        d.quietCount += 1;
        if (d.quietCount >= gateSamples || g < floorMinus12)
            d.gateOpen = false;
    }
    else
    {
        d.quietCount = 0;
        if (g > floorMinus3)
            d.gateOpen = true;
    }
    d.gate = smoothTowards (d.gate, d.gateOpen ? 1.0 : 0.0, gateCoeff);

    // 5. floor state, 3 dB hysteresis
    if (programBelow (floorAt))
    {
        if (! d.belowFloor)
            d.floorCount = 0;
        d.belowFloor = true;
    }
    else if (programAbove (floorPlus3At))
    {
        d.belowFloor = false;
    }

    // 6. peak envelope
    if (b > d.peak)
        d.peak = b;
    else
        d.peak += releaseCoeff * (b - d.peak);
    peakClamped = std::max (d.peak, 1e-30);

    // 7. target lift, faded in over floor - 6 .. floor + 6; 0 at or above
    // liftTop and at or below floor - 6, and both curves flat at their tops
    double T = 0;
    if (s.lift > 0 && programBelow (liftTopAt) && programAbove (floorMinus6At))
    {
        const double R = programBelow (fullLiftAt) ? s.lift : allowedLift (L());
        const double F = programAbove (floorPlus6At) ? 1.0 : smoothstep ((L() - (s.floor - 6.0)) / 12.0);
        T = R * F;
    }

    // 8. lift tracking: rises with the release (rate capped), falls with the attack
    if (d.belowFloor)
    {
        if (d.floorCount < holdSamples)
            d.floorCount += 1;
        else
            d.lift = std::max (0.0, d.lift - floorDecay);
    }
    else if (T < d.lift)
    {
        d.lift += attackCoeff * (T - d.lift);
    }
    else
    {
        d.lift += std::min (liftRate, releaseCoeff * (T - d.lift));
    }

    // 9. transient state and brake target
    if (g > 4.0 * d.slow)
        d.inTransient = true;
    else if (g < 2.0 * d.slow)
        d.inTransient = false;

    bool runBrake = true;
    double M = 0;
    if (! d.inTransient)
    {
        if (d.transientCount > holdSamples)
        {
            // a long "transient" is a new program level: keep what the brake held back out
            d.lift = std::max (0.0, d.lift - d.brake);
            d.brake = 0;
            d.transientCount = 0;
            runBrake = false;
        }
        else
        {
            d.transientCount = 0;
        }
    }
    else
    {
        if (a > previousFast)
        {
            const double O = std::max (peakLevelDb(), powerDb (g));
            const double R = allowedLift (O);
            double S = 0;
            if (s.tame > 0)
            {
                // lift the tamer would absorb anyway
                const double p = peakLevelDb();
                const double V = tameTarget (p);
                const double X = V - tameTarget (p + T);
                S = std::min (std::max (0.0, V - d.tame + 1.5), X);
            }
            M = std::max (0.0, d.lift - std::max (R, S));
        }
        d.transientCount += 1;
    }

    // 10. brake tracking
    if (runBrake)
    {
        if (d.brake < M)
            d.brake += std::min (brakeAttackCoeff, brakeCoeff * d.brakeMemory * d.brakeMemory + attackCoeff) * (M - d.brake);
        else
            d.brake += brakeReleaseCoeff * (M - d.brake);
        d.brakeMemory = std::max ((1.0 - attackCoeff) * d.brakeMemory, M - d.brake);
    }

    // 11. without tame nothing else catches a sharp peak: brake at once
    if (s.tame <= 0 && b * b > d.slow * 63.0957344480193)
        d.brake = std::max (d.brake, std::max (0.0, d.lift - allowedLift (peakLevelDb())));

    // 12. tame from the lifted peak level, faster the further behind it is
    if (s.tame > 0 || d.tame < 0)
    {
        // A peak clearly below the threshold, even after the largest lift it
        // can carry, has a target of exactly 0: no log needed. The 1e-9 margin
        // keeps the shortcut far from where rounding could decide.
        const double peakLimit = d.liftOut <= 0 ? compressPeak
                                : d.liftOut <= s.lift ? compressPeakAtFullLift
                                                      : 0.0;
        const double D = d.peak < peakLimit * (1.0 - 1e-9) ? 0.0 : tameTarget (peakLevelDb() + d.liftOut);
        if (D < d.tame)
        {
            const double shortfall = d.tame - D;
            double k = attackCoeff;
            if (shortfall > 6.0)
            {
                const double e = (shortfall - 6.0) / 6.0;
                k = attackCoeff * (1.0 + e * e);
            }
            k = std::min (k, brakeAttackCoeff);
            d.tame += k * (D - d.tame);
        }
        else
        {
            d.tame += releaseCoeff * (D - d.tame);
        }
    }

    // 13.
    if (! (d.lift >= 1e-9) || ! std::isfinite (d.lift))
        d.lift = 0;

    // 14. tails: hold the lift back while the program is in an onset
    if (g > 1.58 * d.raw)
        d.inOnset = true;
    else if (g < 1.26 * d.raw)
        d.inOnset = false;
    d.tailsFactor = smoothTowards (d.tailsFactor, d.inOnset ? 1.0 - s.tails : 1.0, tailsCoeff);

    // 15. unmask: back the lift off while the sidechain source is near the program's loudness
    double unmaskTarget = 1.0;
    if (s.unmask > 0)
    {
        d.unmaskPower += (c > d.unmaskPower ? unmaskRiseCoeff : unmaskFallCoeff) * (c - d.unmaskPower);
        // Q ramps over the 12 dB below the program loudness; outside that
        // band (with a margin far above rounding) smoothstep is clamped and
        // the log is not needed.
        double Q = 0;
        if (d.unmaskPower > floorMinus6)
        {
            if (d.unmaskPower > d.slow * (1.0 + 1e-9))
                Q = s.unmask;
            else if (d.unmaskPower >= d.slow * (kMinus12Db * (1.0 - 1e-9)))
                Q = s.unmask * smoothstep ((powerDb (d.unmaskPower) - (L() - 12.0)) / 12.0);
        }
        unmaskTarget = 1.0 - Q;
    }
    d.unmaskFactor = smoothTowards (d.unmaskFactor, unmaskTarget,
                                    unmaskTarget < d.unmaskFactor ? unmaskFastCoeff : unmaskSlowCoeff);

    // 16.
    d.liftOut = std::max (0.0, d.lift - d.brake) * d.gate * d.tailsFactor * d.unmaskFactor;

    // 17.
    if (d.tame > -1e-9)
        d.tame = 0;
}

void Leveler::envelope (Detector& d, double a, double b, double c) const
{
    advance (d, a, b, c);
}

// legend (process):
//   smoothedOutputGain / smoothedMix / smoothedDetail   20 ms smoothed settings
//   hpLow         low-passed part of the detector / sidechain high-pass
//   weighting     K-weighting states, detector and unmask reference, both channels
//   tiltState     state of the detail tilt filter, both channels
//   liftGain, tameGain, liftPart   this sample's per-channel gains and added signal
//
// Linked, only the left detector and gains are worked on; the right ones are
// their copies, made once at the end of a call (linkRight), as nothing within
// a run reads them. Always inlined, so that each run (the AVX copy too)
// compiles the steps as its own.
template <bool Linked, bool Wide>
inline __attribute__ ((always_inline)) void Leveler::step (double& left, double& right, double scL, double scR,
                                                           bool smoothing)
{
    // 1. (a run whose smoothed values start on their targets keeps them there)
    if (smoothing)
    {
        smoothedOutputGain = smoothTowards (smoothedOutputGain, targetOutputGain, smoothCoeff);
        smoothedMix = smoothTowards (smoothedMix, settings.mix, smoothCoeff);
        smoothedDetail = smoothTowards (smoothedDetail, settings.detail, smoothCoeff);
    }

    // 2-3. detector signals and the unmask reference; loudness power and peak per channel
    const bool external = settings.externalSidechain;
    const bool unmaskReference = external && settings.unmask > 0;
    const double hp = sidechainHpCoeff;
    const Pair input = { left, right };
    Pair a, b, c {};
    const auto inPairs = [&] () __attribute__ ((always_inline)) {
        if (unmaskReference)
        {
            const Pair sc = highPass (sanitise (Pair { scL, scR }), hpLow + kUnmaskLanes, hp);
            const Pair y = weigh (*this, weighting, kUnmaskLanes, sc);
            c = 2.0 * y * y + 1e-30;
        }
        const Pair v = highPass (sanitise (external && ! unmaskReference ? Pair { scL, scR } : input),
                                 hpLow + kDetectorLanes, hp);
        b = magnitude (v);
        const Pair y = weigh (*this, weighting, kDetectorLanes, v);
        a = 2.0 * y * y + 1e-30;
    };
    if constexpr (Wide)
    {
        if (unmaskReference)
        {
            // the detector's lanes and the unmask reference's in one vector
            Quad x { left, right, scL, scR };
            sanitise (x);
            const Quad v = highPass (x, hpLow, hp);
            const Quad y = weigh (*this, weighting, kDetectorLanes, v);
            const Quad p = 2.0 * y * y + 1e-30;
            a = Pair { p[0], p[1] };
            c = Pair { p[2], p[3] };
            b = magnitude (Pair { v[0], v[1] });
        }
        else
        {
            inPairs();
        }
    }
    else
    {
        inPairs();
    }

    // 4. stereo link
    const double link = settings.link;
    const double meanA = 0.5 * (a[0] + a[1]);
    const double maxB = std::max (b[0], b[1]);
    const double meanC = 0.5 * (c[0] + c[1]);
    if (Linked)
    {
        advance (detectors[0], meanA, maxB, meanC);
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
            advance (detectors[ch],
                     a[ch] + link * (meanA - a[ch]),
                     b[ch] + link * (maxB - b[ch]),
                     c[ch] + link * (meanC - c[ch]));
    }

    // 5. gains
    for (int ch = 0; ch < (Linked ? 1 : 2); ++ch)
    {
        const Detector& d = detectors[ch];
        liftGain[ch] = liftFromDb[ch] (d.liftOut);
        tameGain[ch] = tameFromDb[ch] (d.tame);
    }
    constexpr int right_ = Linked ? 0 : 1; // where the right channel's gains and detector are

    // 6. output, both channels at once
    const double detail = smoothedDetail;
    const Pair liftScale = Pair { liftGain[0], liftGain[right_] } - 1.0;
    Pair lifted;
    if (detail > 0)
    {
        const Pair t = tiltB0 * input + tiltState;
        tiltState = finiteOrZero (tiltB1 * input - tiltA1 * t);
        lifted = (input + detail * (t - input)) * liftScale;
    }
    else
    {
        tiltState = Pair {};
        lifted = liftScale * input;
    }
    const Pair wet = (input + lifted) * Pair { tameGain[0], tameGain[right_] };
    const Pair out = input + smoothedMix * (smoothedOutputGain * wet - input);
    liftPart[0] = lifted[0];
    liftPart[1] = lifted[1];
    left = out[0];
    right = out[1];

    // 7. readings
    const Detector& l = detectors[0];
    const Detector& r = detectors[right_];
    liftReading = std::max (l.liftOut, r.liftOut);
    tameReading = std::min (l.tame, r.tame);
    const double netL = l.liftOut + l.tame;
    const double netR = r.liftOut + r.tame;
    netReading = std::abs (netR) > std::abs (netL) ? netR : netL;
}

void Leveler::linkRight()
{
    detectors[1] = detectors[0];
    liftGain[1] = liftGain[0];
    tameGain[1] = tameGain[0];
    liftFromDb[1] = liftFromDb[0];
    tameFromDb[1] = tameFromDb[0];
}

bool Leveler::linked() const
{
    return settings.link > 0.999;
}

double Leveler::process (double& left, double& right, double scL, double scR)
{
    if (linked())
    {
        step<true, false> (left, right, scL, scR, true);
        linkRight();
    }
    else
    {
        step<false, false> (left, right, scL, scR, true);
    }
    return netReading;
}

template <bool Linked, bool Wide>
inline __attribute__ ((always_inline)) void Leveler::run (double* left, double* right, const double* scL,
                                                          const double* scR, int count, double& deepestTame,
                                                          double& highestLift)
{
    double deepest = deepestTame, highest = highestLift;
    const bool smoothing = ! (smoothedOutputGain == targetOutputGain && smoothedMix == settings.mix
                              && smoothedDetail == settings.detail);
    for (int k = 0; k < count; ++k)
    {
        step<Linked, Wide> (left[k], right[k], scL[k], scR[k], smoothing);
        deepest = std::min (deepest, tameReading);
        highest = std::max (highest, liftReading);
    }
    if (Linked)
        linkRight();
    deepestTame = deepest;
    highestLift = highest;
}

// The same run compiled for AVX as well, where the processor has it: its
// three-operand instructions save most of the register copies. No FMA: the
// products and sums round exactly as in the plain copy.
#if defined(__GNUC__) && defined(__x86_64__)
namespace
{
const bool kCpuHasAvx = cpu::hasAvx();
} // namespace

__attribute__ ((target ("avx"))) void Leveler::runAvx (double* left, double* right, const double* scL,
                                                        const double* scR, int count, double& deepestTame,
                                                        double& highestLift)
{
    if (linked())
        run<true, true> (left, right, scL, scR, count, deepestTame, highestLift);
    else
        run<false, true> (left, right, scL, scR, count, deepestTame, highestLift);
}
#else
constexpr bool kCpuHasAvx = false;
void Leveler::runAvx (double*, double*, const double*, const double*, int, double&, double&) {}
#endif

void Leveler::process (double* left, double* right, const double* scL, const double* scR, int count,
                       double& deepestTame, double& highestLift)
{
    if (kCpuHasAvx)
        runAvx (left, right, scL, scR, count, deepestTame, highestLift);
    else if (linked())
        run<true, false> (left, right, scL, scR, count, deepestTame, highestLift);
    else
        run<false, false> (left, right, scL, scR, count, deepestTame, highestLift);
}

} // namespace dn
