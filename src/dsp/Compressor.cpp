#include "Compressor.h"
#include "CpuFeatures.h"
#include "FastMath.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <type_traits>

namespace dn
{

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kLn2 = 0.69314718055994530941723212145818;

// Smoothed values land exactly on their target once closer than this, so mix 0
// gives the dry signal bit for bit and the ramps never crawl into denormals.
constexpr double kSnap = 1e-9;

// Detector signals beyond +120 dBFS are clamped and non-finite ones read as
// silence, so a broken sidechain cannot poison the envelopes.
constexpr double kDetectorLimit = 1e6;


// The channel's gain in force as a linear factor. The feedback detector of the
// next sample asks for the same value the output used, and a settled or linked
// channel repeats it, so the exp runs only when the dB value moved.
inline double channelGain (Compressor::Channel& ch)
{
    if (ch.gainReduction != ch.lastGainDb)
    {
        ch.lastGain = fast::dbToGain (ch.gainReduction);
        ch.lastGainDb = ch.gainReduction;
    }
    return ch.lastGain;
}

inline double smoothStep (double value, double target, double coeff)
{
    value += coeff * (target - value);
    return std::abs (target - value) < kSnap ? target : value;
}

inline double sanitiseDetector (double d)
{
    if (std::abs (d) <= kDetectorLimit) // the usual case, in one test
        return d;
    if (! std::isfinite (d))
        return 0;
    return std::clamp (d, -kDetectorLimit, kDetectorLimit);
}

// Derivative of one knee stage of dn::curveGr (same regions as the curve).
inline double kneeSlope (double slope, double d, double width)
{
    if (2 * d <= -width)
        return 0;
    if (2 * d < width)
        return slope * (d + width / 2) / width;
    return slope;
}


// ln cosh z without overflow.
inline double lnCosh (double z)
{
    const double a = std::abs (z);
    // exp(-2a) is in (0, 1], where ln(1 + y) is as exact as log1p in absolute terms.
    return a + fast::ln (1 + fast::exp (-2 * a)) - kLn2;
}

// Antiderivative of the saturator's non-linear part, tanh(D v) / D - v.
inline double nonLinearAntiderivative (double v, double drive)
{
    return lnCosh (drive * v) / (drive * drive) - 0.5 * v * v;
}

// The colour stage's constants in lane pairs.
struct LaneConstants
{
    fast::Lanes one, half, minusTwo, expLimit, minMove, ln2, signBit;
};
constexpr LaneConstants kLaneConstants { { { 1.0, 1.0 } },   { { 0.5, 0.5 } },     { { -2.0, -2.0 } },
                                         { { 700.0, 700.0 } }, { { 1e-5, 1e-5 } }, { { kLn2, kLn2 } },
                                         { { -0.0, -0.0 } } };
} // namespace

// dn::curveGr of the settings in force, with its stage slopes taken from configure.
inline double Compressor::curveAt (double x) const
{
    double g = kneeStage (stageSlope, x - settings.threshold, settings.knee);
    if (secondStage)
        g += kneeStage (secondStageSlope, x - settings.threshold2, settings.knee2);
    return g;
}

// Derivative of curveAt (same regions as the curve).
inline double Compressor::curveSlopeAt (double x) const
{
    double g = kneeSlope (stageSlope, x - settings.threshold, settings.knee);
    if (secondStage)
        g += kneeSlope (secondStageSlope, x - settings.threshold2, settings.knee2);
    return g;
}

void Compressor::setCurve()
{
    stageSlope = 1 / settings.ratio - 1;
    secondStage = settings.ratio2 > settings.ratio;
    secondStageSlope = secondStage ? 1 / settings.ratio2 - 1 / settings.ratio : 0;
    // Up to the brickwall's 1000:1 the single stage's output curve rises
    // steeply enough for its direct solution; beyond, and for two stages,
    // Newton's method with its floor on the slope.
    directSolve = ! secondStage && stageSlope >= 1.0 / 1000 - 1;
}

// The input r whose static output r + curveGr(r) is x, for a single stage.
// The output curve is r itself below the knee, a parabola in it and a line
// above it, rising throughout, so x alone says which piece holds r.
inline double Compressor::singleStageInput (double x) const
{
    const double threshold = settings.threshold, width = settings.knee, slope = stageSlope;
    const double kneeStart = threshold - 0.5 * width;
    if (x <= kneeStart)
        return x;
    if (x >= threshold + 0.5 * width * (1 + slope))
        return (x + slope * threshold) / (1 + slope);
    // kneeStart + e + slope e^2 / (2 width) = x, the root without cancellation;
    // the square root's argument is at least (1 + slope)^2 over the knee.
    const double c = x - kneeStart;
    return kneeStart + 2 * c / (1 + std::sqrt (1 + 2 * slope * c / width));
}

void Compressor::prepare (double fs)
{
    // The caller guards the sample rate; should it slip through anyway, keep
    // every coefficient finite rather than run an unstable filter.
    assert (fs > 0);
    sampleRate = fs > 0 ? fs : 48000.0;
    smoothCoeff = onePoleCoeff (20, sampleRate);
    dcCoeff = onePoleCoeff (30, sampleRate);
    lowCoeff = 1 - std::exp (-kTwoPi * 150 / sampleRate);

    // Coefficients from the settings in force, so a process before the first
    // configure still runs a sane compressor.
    attackCoeff = onePoleCoeff (settings.attack, sampleRate);
    releaseCoeff = onePoleCoeff (settings.release, sampleRate);
    slowAttackCoeff = onePoleCoeff (std::max (20 * settings.attack, 50.0), sampleRate);
    slowReleaseCoeff = onePoleCoeff (settings.slowRelease, sampleRate);
    rmsCoeff = onePoleCoeff (settings.rmsWindow, sampleRate);
    sidechainHpCoeff = 0;
    targetInputGain = dbToGain (settings.inputGain);
    targetOutputGain = dbToGain (settings.outputGain);
    setCurve();

    reset();
}

void Compressor::reset()
{
    channels[0] = Channel {};
    channels[1] = Channel {};
    colourSteady = false;
    inputGainSmooth = -1;
    outputGainSmooth = -1;
    mixSmooth = -1;
    driveSmooth = -1;
    smoothingSettled = false;
}

bool Compressor::smoothedOnTarget() const
{
    return inputGainSmooth == targetInputGain && outputGainSmooth == targetOutputGain && mixSmooth == settings.mix
        && driveSmooth == settings.drive && lowEmphasisSmooth == settings.lowEmphasis
        && asymmetrySmooth == settings.asymmetry && driveTrackingSmooth == settings.driveTracking;
}

void Compressor::advanceSmoothing()
{
    if (inputGainSmooth < 0) // used before any configure
        snapSmoothed();

    const double c = smoothCoeff;
    inputGainSmooth = smoothStep (inputGainSmooth, targetInputGain, c);
    outputGainSmooth = smoothStep (outputGainSmooth, targetOutputGain, c);
    mixSmooth = smoothStep (mixSmooth, settings.mix, c);
    driveSmooth = smoothStep (driveSmooth, settings.drive, c);
    lowEmphasisSmooth = smoothStep (lowEmphasisSmooth, settings.lowEmphasis, c);
    asymmetrySmooth = smoothStep (asymmetrySmooth, settings.asymmetry, c);
    driveTrackingSmooth = smoothStep (driveTrackingSmooth, settings.driveTracking, c);
    smoothingSettled = smoothedOnTarget();
}

void Compressor::snapSmoothed()
{
    smoothingSettled = true;
    inputGainSmooth = targetInputGain;
    outputGainSmooth = targetOutputGain;
    mixSmooth = settings.mix;
    driveSmooth = settings.drive;
    lowEmphasisSmooth = settings.lowEmphasis;
    asymmetrySmooth = settings.asymmetry;
    driveTrackingSmooth = settings.driveTracking;
}

void Compressor::configure (const Settings& s, double inputGainDb, double outputGainDb, double sidechainHighPassHz)
{
    // Switching between single- and two-stage release restarts both envelopes
    // from the gain in force, so the switch itself causes no jump.
    if ((s.slowRelease > 0) != (settings.slowRelease > 0))
        for (auto& ch : channels)
            ch.fastEnvelope = ch.slowEnvelope = ch.gainReduction;

    settings = s;
    settings.inputGain = inputGainDb;
    settings.outputGain = outputGainDb;
    setCurve();

    attackCoeff = onePoleCoeff (s.attack, sampleRate);
    releaseCoeff = onePoleCoeff (s.release, sampleRate);
    slowAttackCoeff = onePoleCoeff (std::max (20 * s.attack, 50.0), sampleRate);
    slowReleaseCoeff = onePoleCoeff (s.slowRelease, sampleRate);
    rmsCoeff = onePoleCoeff (s.rmsWindow, sampleRate);

    targetInputGain = dbToGain (inputGainDb);
    targetOutputGain = dbToGain (outputGainDb);

    if (inputGainSmooth < 0)
        snapSmoothed();
    // A step toward a value already reached leaves it as it is, so settled
    // values need no step until a target moves.
    smoothingSettled = smoothedOnTarget();

    // Below the lower knee's start the static curve is 0 whatever the level,
    // so the detector needs no logarithm there. The margin keeps every level
    // taken as quiet clear of the knee after the dB conversion's rounding.
    double kneeStart = s.threshold - 0.5 * s.knee;
    if (s.ratio2 > s.ratio)
        kneeStart = std::min (kneeStart, s.threshold2 - 0.5 * s.knee2);
    quietLevel = kneeStart > -179 ? dbToGain (kneeStart) * (1 - 1e-9) : 0;

    // The knob's lowest value, 20 Hz, means off; up to 20.5 Hz it shows as OFF.
    sidechainHpCoeff = sidechainHighPassHz > 20.5 ? 1 - std::exp (-kTwoPi * sidechainHighPassHz / sampleRate) : 0;
}

/* Legend, per sample:
 *   inputGainSmooth, outputGainSmooth  linear gains, 20 ms one-pole toward the targets
 *   mixSmooth, driveSmooth, ...        colour and mix amounts, same ramp
 *   x                                  input after input gain; the untouched input is the dry signal
 *   d                                  detector signal: sidechain, previous output (feedback) or x
 *   ch.sidechainLow                    one-pole low-pass subtracted from d when the high-pass is on
 *   ch.meanSquare                      RMS state; sqrt(2 ms) so a sine reads its peak
 *   ch.fast/slowEnvelope, gainReduction  envelope(); gainReduction is the gain in force (dB)
 *   y                                  x after gain reduction, optionally coloured
 */
double Compressor::process (double& left, double& right, double sidechainLeft, double sidechainRight)
{
    return processPair (left, right, sidechainLeft, sidechainRight);
}

// Both channels' colour stages in lane pairs, for colourSideBySide. While the
// stage runs steady (settled smoothing, one drive for both channels without
// tracking, the last sample taken side by side with this drive and bias) a
// run keeps it from pair to pair instead of in the channels; the right
// channel's bias offset then equals the left one's, kept or copied.
struct Compressor::ColourLanes
{
    __m128d preLow, lastDriveInput, lastAntiderivative, postLow, dcState;
    __m128d lowCoeff, lowEmphasis, drive, driveSquared, bias, biasOffset, norm, postWeight, outDivisor, dcCoeff;

    // One pair through the colour stage; false, with nothing changed, where
    // colourSideBySide would leave it to colour().
    inline __attribute__ ((always_inline)) bool step (double& yL, double& yR)
    {
        const LaneConstants& c = fast::opaque (kLaneConstants);
        const __m128d one = fast::load (c.one);
        const __m128d y = _mm_set_pd (yR, yL);
        const __m128d pre = _mm_add_pd (preLow, _mm_mul_pd (lowCoeff, _mm_sub_pd (y, preLow)));
        const __m128d u = _mm_add_pd (_mm_add_pd (y, _mm_mul_pd (lowEmphasis, pre)), bias);
        const __m128d du = _mm_sub_pd (u, lastDriveInput);

        const __m128d signBit = fast::load (c.signBit);
        const __m128d z = _mm_andnot_pd (signBit, _mm_mul_pd (drive, u));
        const __m128d expArgument = _mm_mul_pd (fast::load (c.minusTwo), z);
        const __m128d inRange = _mm_and_pd (_mm_cmpgt_pd (_mm_andnot_pd (signBit, du), fast::load (c.minMove)),
                                            _mm_cmplt_pd (_mm_andnot_pd (signBit, expArgument), fast::load (c.expLimit)));
        if (_mm_movemask_pd (inRange) != 3)
            return false;

        const __m128d lnCosh = _mm_sub_pd (
            _mm_add_pd (z, fast::lnPair (_mm_add_pd (one, fast::expPair (expArgument)))), fast::load (c.ln2));
        const __m128d Fu = _mm_sub_pd (_mm_div_pd (lnCosh, driveSquared), _mm_mul_pd (_mm_mul_pd (fast::load (c.half), u), u));
        const __m128d a = _mm_add_pd (_mm_div_pd (_mm_sub_pd (Fu, lastAntiderivative), du), u);
        const __m128d n = _mm_mul_pd (_mm_sub_pd (a, biasOffset), norm);
        const __m128d out = _mm_div_pd (_mm_sub_pd (n, _mm_mul_pd (postWeight, postLow)), outDivisor);
        postLow = _mm_add_pd (postLow, _mm_mul_pd (lowCoeff, _mm_sub_pd (out, postLow)));
        dcState = _mm_add_pd (dcState, _mm_mul_pd (dcCoeff, _mm_sub_pd (out, dcState)));
        const __m128d result = _mm_sub_pd (out, dcState);
        preLow = pre;
        lastDriveInput = u;
        lastAntiderivative = Fu;
        _mm_storel_pd (&yL, result);
        _mm_storeh_pd (&yR, result);
        return true;
    }
};

// True, with s filled in, when the next pair's colour stage runs steady (see ColourLanes).
inline __attribute__ ((always_inline)) bool Compressor::loadSteadyColour (ColourLanes& s) const
{
    const double drive = driveSmooth, bias = 0.125 * asymmetrySmooth;
    if (! (smoothingSettled && drive > 0.001 && ! (driveTrackingSmooth > 1e-4) && drive == normDrive && colourSteady
           && drive == steadyDrive && bias == steadyBias))
        return false;
    loadColourLanes (s, drive, drive, lowEmphasisSmooth, bias, normValue, channels[1].lastBiasOffset);
    return true;
}

// The colour state of both channels and the constants of one pair in s; the
// right channel's bias offset as given.
inline __attribute__ ((always_inline)) void Compressor::loadColourLanes (ColourLanes& s, double driveL, double driveR,
                                                                        double lowEmphasis, double bias, double norm,
                                                                        double rightBiasOffset) const
{
    const Channel& chL = channels[0];
    const Channel& chR = channels[1];
    const auto pair = [] (double left, double right) { return _mm_set_pd (right, left); };
    const __m128d one = _mm_set1_pd (1.0);
    s.preLow = pair (chL.preLow, chR.preLow);
    s.lastDriveInput = pair (chL.lastDriveInput, chR.lastDriveInput);
    s.lastAntiderivative = pair (chL.lastAntiderivative, chR.lastAntiderivative);
    s.postLow = pair (chL.postLow, chR.postLow);
    s.dcState = pair (chL.dcState, chR.dcState);
    s.lowCoeff = _mm_set1_pd (lowCoeff);
    s.lowEmphasis = _mm_set1_pd (lowEmphasis);
    s.drive = pair (driveL, driveR);
    s.driveSquared = _mm_mul_pd (s.drive, s.drive);
    s.bias = _mm_set1_pd (bias);
    s.biasOffset = pair (chL.lastBiasOffset, rightBiasOffset);
    s.norm = _mm_set1_pd (norm);
    s.postWeight = _mm_mul_pd (s.lowEmphasis, _mm_sub_pd (one, s.lowCoeff));
    s.outDivisor = _mm_add_pd (one, _mm_mul_pd (s.lowCoeff, s.lowEmphasis));
    s.dcCoeff = _mm_set1_pd (dcCoeff);
}

inline __attribute__ ((always_inline)) void Compressor::storeColourLanes (const ColourLanes& s)
{
    Channel& chL = channels[0];
    Channel& chR = channels[1];
    const auto store = [] (__m128d v, double& left, double& right)
    {
        _mm_storel_pd (&left, v);
        _mm_storeh_pd (&right, v);
    };
    store (s.preLow, chL.preLow, chR.preLow);
    store (s.lastDriveInput, chL.lastDriveInput, chR.lastDriveInput);
    store (s.lastAntiderivative, chL.lastAntiderivative, chR.lastAntiderivative);
    store (s.postLow, chL.postLow, chR.postLow);
    store (s.dcState, chL.dcState, chR.dcState);
}

inline __attribute__ ((always_inline)) double Compressor::runPairs (double* left, double* right, const double* sidechainLeft,
                                                                     const double* sidechainRight, int count, double& deepest)
{
    // The run works on a copy the buffers cannot alias, so the compiler may
    // keep its state in registers from pair to pair. The copy is made on the audio
    // thread, so it must stay a plain copy of bytes that allocates nothing.
    static_assert (std::is_trivially_copyable_v<Compressor>);
    Compressor run = *this;
    double gr = 0;
    if (run.smoothingSettled && ! (run.driveSmooth > 0.001) && ! (run.settings.feedback && ! run.settings.externalSidechain))
    {
        gr = run.feedForwardRun (left, right, sidechainLeft, sidechainRight, count, deepest);
        *this = run;
        return gr;
    }
    // Without colour, or with a drive that follows the gain reduction, the
    // colour stage never runs steady (see loadSteadyColour): no need to ask.
    const bool canBeSteady = run.driveSmooth > 0.001 && ! (run.driveTrackingSmooth > 1e-4);

    // While the colour stage runs steady its state stays in lane pairs from
    // pair to pair; any other pair takes the full path on the state in memory.
    ColourLanes steady {};
    bool isSteady = canBeSteady && run.loadSteadyColour (steady);
    for (int k = 0; k < count; ++k)
    {
        if (! isSteady)
        {
            gr = run.processPair (left[k], right[k], sidechainLeft[k], sidechainRight[k]);
            isSteady = canBeSteady && run.loadSteadyColour (steady);
        }
        else
        {
            const double dryL = left[k], dryR = right[k];
            double yL, yR;
            run.reducePair (dryL, dryR, sidechainLeft[k], sidechainRight[k], yL, yR);
            if (! steady.step (yL, yR))
            {
                run.storeColourLanes (steady);
                run.colourPair (yL, yR);
                isSteady = run.loadSteadyColour (steady);
            }
            gr = run.mixPair (left[k], right[k], dryL, dryR, yL, yR);
        }
        deepest = std::min (deepest, gr);
    }
    if (isSteady)
        run.storeColourLanes (steady);
    *this = run;
    return gr;
}

// kneeStage with every region worked out and the right one picked: the same value,
// without a branch the level would often send the wrong way.
inline double kneeStageSelect (double slope, double d, double width)
{
    const double e = d + width / 2;
    const double inKnee = slope * e * e / (2 * width);
    const double above = slope * d;
    const double g = 2 * d < width ? inKnee : above;
    return 2 * d <= -width ? 0.0 : g;
}

// processPair for a run where the detector does not hear the output, there is no colour
// stage and the smoothed values stand at their targets: the same arithmetic per pair in
// the same order, in passes over up to 64 pairs. Only the envelopes carry a value from
// pair to pair; the logarithms and exponentials of a pass depend on nothing before them,
// so the processor works on several pairs' at once.
inline __attribute__ ((always_inline)) double Compressor::feedForwardRun (double* left, double* right,
                                                                          const double* sidechainLeft,
                                                                          const double* sidechainRight, int count,
                                                                          double& deepest)
{
    constexpr int kChunk = 64;
    if (count <= 0)
        return 0;
    Channel* const ch[2] = { &channels[0], &channels[1] };
    // What colourPair does with the drive off.
    ch[0]->colourPrimed = ch[1]->colourPrimed = false;
    colourSteady = false;

    const double inGain = inputGainSmooth, outGain = outputGainSmooth, mix = mixSmooth;
    const double link = settings.link;
    const bool linked = link > 0.999;
    const int envelopes = linked ? 1 : 2;
    const bool external = settings.externalSidechain;
    const double hp = sidechainHpCoeff;
    const bool rms = settings.rmsWindow > 0;
    const bool twoStage = settings.slowRelease > 0;
    const double quiet = quietLevel;
    for (int start = 0; start < count; start += kChunk)
    {
        const int m = std::min (kChunk, count - start);
        double* const l = left + start;
        double* const r = right + start;
        double levels[2][kChunk], reductions[2][kChunk], gains[2][kChunk];

        // The detector levels, as reducePair takes them.
        for (int k = 0; k < m; ++k)
        {
            double d[2] = { inGain * l[k], inGain * r[k] };
            if (external)
            {
                d[0] = sidechainLeft[start + k];
                d[1] = sidechainRight[start + k];
            }
            double level[2];
            for (int c = 0; c < 2; ++c)
            {
                d[c] = sanitiseDetector (d[c]);
                if (hp > 0)
                {
                    ch[c]->sidechainLow += hp * (d[c] - ch[c]->sidechainLow);
                    d[c] -= ch[c]->sidechainLow;
                }
                if (rms)
                {
                    ch[c]->meanSquare += rmsCoeff * (d[c] * d[c] - ch[c]->meanSquare);
                    level[c] = std::sqrt (2 * ch[c]->meanSquare);
                }
                else
                {
                    ch[c]->meanSquare = 0.5 * d[c] * d[c];
                    level[c] = std::abs (d[c]);
                }
            }
            const double loudest = std::max (level[0], level[1]);
            for (int c = 0; c < envelopes; ++c)
                levels[c][k] = level[c] + link * (loudest - level[c]);
        }

        // The static curve (envelopeStep's target; a feed-forward step has slope 1).
        for (int c = 0; c < envelopes; ++c)
            for (int k = 0; k < m; ++k)
            {
                double level = levels[c][k];
                if (! (level > 1e-9)) // also catches NaN
                    level = 1e-9;
                level = std::min (level, 2 * kDetectorLimit);
                const double x = fast::gainToDb (level) - settings.threshold;
                double g = kneeStageSelect (stageSlope, x, settings.knee);
                if (secondStage)
                    g += kneeStageSelect (secondStageSlope, fast::gainToDb (level) - settings.threshold2, settings.knee2);
                levels[c][k] = level <= quiet ? 0.0 : g;
            }

        // The envelopes, pair by pair.
        for (int c = 0; c < envelopes; ++c)
        {
            Channel& e = *ch[c];
            double fastEnvelope = e.fastEnvelope, slowEnvelope = e.slowEnvelope, reduction = e.gainReduction;
            for (int k = 0; k < m; ++k)
            {
                const double g = levels[c][k];
                const double a = fastEnvelope > g ? attackCoeff : releaseCoeff;
                fastEnvelope += std::min (1.0, a) * (g - fastEnvelope);
                reduction = fastEnvelope;
                if (twoStage)
                {
                    const double a2 = slowEnvelope > g ? slowAttackCoeff : slowReleaseCoeff;
                    slowEnvelope += std::min (1.0, a2) * (g - slowEnvelope);
                    reduction = 0.5 * (fastEnvelope + slowEnvelope);
                }
                reductions[c][k] = reduction;
            }
            e.fastEnvelope = fastEnvelope;
            e.slowEnvelope = slowEnvelope;
            e.gainReduction = reduction;
        }
        if (linked)
        {
            ch[1]->fastEnvelope = ch[0]->fastEnvelope;
            ch[1]->slowEnvelope = ch[0]->slowEnvelope;
            ch[1]->gainReduction = ch[0]->gainReduction;
        }

        // The linear gains: channelGain's value for each pair, the exponential worked out
        // for every pair unless the whole run keeps the gain in force.
        for (int c = 0; c < envelopes; ++c)
        {
            Channel& e = *ch[c];
            bool moved = false;
            for (int k = 0; k < m; ++k)
                moved = moved || reductions[c][k] != e.lastGainDb;
            if (moved)
            {
                for (int k = 0; k < m; ++k)
                    gains[c][k] = fast::dbToGain (reductions[c][k]);
                e.lastGainDb = reductions[c][m - 1];
                e.lastGain = gains[c][m - 1];
            }
            else
            {
                std::fill (gains[c], gains[c] + m, e.lastGain);
            }
        }
        if (linked)
        {
            ch[1]->lastGain = ch[0]->lastGain;
            ch[1]->lastGainDb = ch[0]->lastGainDb;
        }
        const double* const gainR = gains[linked ? 0 : 1];
        const double* const reductionR = reductions[linked ? 0 : 1];

        // Output gain and the wet share, as mixPair.
        for (int k = 0; k < m; ++k)
        {
            const double dryL = l[k], dryR = r[k];
            const double yL = inGain * dryL * gains[0][k];
            const double yR = inGain * dryR * gainR[k];
            l[k] = dryL + mix * (yL * outGain - dryL);
            r[k] = dryR + mix * (yR * outGain - dryR);
            deepest = std::min (deepest, std::min (reductions[0][k], reductionR[k]));
        }
    }
    return std::min (ch[0]->gainReduction, ch[1]->gainReduction);
}

// The same run compiled for AVX as well, where the processor has it: its
// three-operand instructions save most of the register copies. No FMA: the
// products and sums round exactly as in the plain copy, so both give the
// same bits.
#if defined(__GNUC__) && defined(__x86_64__)
static const bool kCpuHasAvx = cpu::hasAvx();

__attribute__ ((target ("avx"))) double Compressor::runAvx (double* left, double* right, const double* sidechainLeft,
                                                            const double* sidechainRight, int count, double& deepest)
{
    return runPairs (left, right, sidechainLeft, sidechainRight, count, deepest);
}
#else
static constexpr bool kCpuHasAvx = false;
double Compressor::runAvx (double*, double*, const double*, const double*, int, double&) { return 0; }
#endif

double Compressor::process (double* left, double* right, const double* sidechainLeft, const double* sidechainRight,
                            int count, double& deepest)
{
    if (kCpuHasAvx)
        return runAvx (left, right, sidechainLeft, sidechainRight, count, deepest);
    return runPairs (left, right, sidechainLeft, sidechainRight, count, deepest);
}

inline __attribute__ ((always_inline)) double Compressor::processPair (double& left, double& right, double sidechainLeft,
                                                                      double sidechainRight)
{
    if (! smoothingSettled)
        advanceSmoothing();

    const double dryL = left, dryR = right;
    double yL, yR;
    reducePair (dryL, dryR, sidechainLeft, sidechainRight, yL, yR);
    colourPair (yL, yR);
    return mixPair (left, right, dryL, dryR, yL, yR);
}

// Input gain, detector, envelopes and the gain in force: y is the dry pair
// after gain reduction.
inline __attribute__ ((always_inline)) void Compressor::reducePair (double dryL, double dryR, double sidechainLeft,
                                                                     double sidechainRight, double& yL, double& yR)
{
    Channel& chL = channels[0];
    Channel& chR = channels[1];

    const double xL = inputGainSmooth * dryL;
    const double xR = inputGainSmooth * dryR;

    double dL, dR;
    if (settings.externalSidechain)
    {
        dL = sidechainLeft;
        dR = sidechainRight;
    }
    else if (settings.feedback)
    {
        dL = xL * channelGain (chL);
        dR = xR * channelGain (chR);
    }
    else
    {
        dL = xL;
        dR = xR;
    }
    dL = sanitiseDetector (dL);
    dR = sanitiseDetector (dR);

    // With the high-pass off its state would take a step of 0: none is taken.
    const double hp = sidechainHpCoeff;
    if (hp > 0)
    {
        chL.sidechainLow += hp * (dL - chL.sidechainLow);
        chR.sidechainLow += hp * (dR - chR.sidechainLow);
        dL -= chL.sidechainLow;
        dR -= chR.sidechainLow;
    }

    double levelL, levelR;
    if (settings.rmsWindow > 0)
    {
        chL.meanSquare += rmsCoeff * (dL * dL - chL.meanSquare);
        chR.meanSquare += rmsCoeff * (dR * dR - chR.meanSquare);
        levelL = std::sqrt (2 * chL.meanSquare);
        levelR = std::sqrt (2 * chR.meanSquare);
    }
    else
    {
        chL.meanSquare = 0.5 * dL * dL;
        chR.meanSquare = 0.5 * dR * dR;
        levelL = std::abs (dL);
        levelR = std::abs (dR);
    }

    const double link = settings.link;
    const double m = std::max (levelL, levelR);
    const bool feedback = settings.feedback && ! settings.externalSidechain;
    envelopeStep (chL, levelL + link * (m - levelL), feedback);
    if (link > 0.999)
    {
        chR.fastEnvelope = chL.fastEnvelope;
        chR.slowEnvelope = chL.slowEnvelope;
        chR.gainReduction = chL.gainReduction;
    }
    else
    {
        envelopeStep (chR, levelR + link * (m - levelR), feedback);
    }

    yL = xL * channelGain (chL);
    if (link > 0.999) // the same dB value: share its linear gain
    {
        chR.lastGain = chL.lastGain;
        chR.lastGainDb = chL.lastGainDb;
    }
    yR = xR * channelGain (chR);
}

// The colour stage of both channels, or its reset while the drive is off.
inline __attribute__ ((always_inline)) void Compressor::colourPair (double& yL, double& yR)
{
    const Channel& chL = channels[0];
    const Channel& chR = channels[1];
    const double drive = driveSmooth;
    if (drive > 0.001)
    {
        const double le = lowEmphasisSmooth;
        const double bias = 0.125 * asymmetrySmooth;
        const double tracking = driveTrackingSmooth;
        if (drive != normDrive)
        {
            normValue = (0.125 * drive) / std::tanh (0.125 * drive);
            normDrive = drive;
        }
        const double norm = normValue;
        // More gain reduction drives the stage harder. Linked channels carry
        // the same reduction, so they share the drive and its bias offset.
        const double driveL = tracking > 1e-4 ? drive * fast::dbToGain (-chL.gainReduction * tracking) : drive;
        const double driveR = chR.gainReduction == chL.gainReduction || ! (tracking > 1e-4)
                                  ? driveL
                                  : drive * fast::dbToGain (-chR.gainReduction * tracking);
        colourBoth (yL, yR, driveL, driveR, le, bias, norm);
    }
    else
    {
        channels[0].colourPrimed = false;
        channels[1].colourPrimed = false;
        colourSteady = false;
    }
}

// Output gain and the wet share; returns the lower gain change.
inline __attribute__ ((always_inline)) double Compressor::mixPair (double& left, double& right, double dryL, double dryR,
                                                                  double yL, double yR) const
{
    const double g = outputGainSmooth;
    const double mix = mixSmooth;
    left = dryL + mix * (yL * g - dryL);
    right = dryR + mix * (yR * g - dryR);

    return std::min (channels[0].gainReduction, channels[1].gainReduction);
}

double Compressor::envelope (Channel& ch, double level, bool feedback) const
{
    return envelopeStep (ch, level, feedback);
}

// Inlined into process, where the link runs it once or twice per sample.
inline __attribute__ ((always_inline)) double Compressor::envelopeStep (Channel& ch, double level, bool feedback) const
{
    if (! (level > 1e-9)) // also catches NaN
        level = 1e-9;
    level = std::min (level, 2 * kDetectorLimit);

    double g, s, h;
    if (level <= quietLevel)
    {
        // Curve 0; in feedback r = x solves r + curveGr(r) = x exactly, slope 1.
        g = 0;
        s = 1;
        h = feedback ? 0.5 : 1;
    }
    else if (! feedback)
    {
        g = curveAt (fast::gainToDb (level));
        s = 1;
        h = 1;
    }
    else
    {
        const double x = fast::gainToDb (level);
        // The detector saw the output: find the input r whose static output
        // r + curveGr(r) is x, then drive the envelope toward curveGr(r).
        double r;
        if (directSolve)
        {
            r = singleStageInput (x);
            g = curveAt (r);
        }
        else
        {
            r = std::max (x, x - ch.gainReduction);
            g = curveAt (r);
            for (int i = 0; i < 4; ++i)
            {
                const double f = r + g - x;
                if (std::abs (f) < 1e-6)
                    break;
                r -= f / std::max (1 + curveSlopeAt (r), 0.001);
                g = curveAt (r);
            }
        }
        // Local slope of the output curve; the loop slows as it compresses harder.
        const double w = std::max (1 + curveSlopeAt (r), 0.0);
        s = std::sqrt (w);
        h = 0.5 * w;
    }

    const double k = ch.fastEnvelope > g ? attackCoeff : releaseCoeff;
    ch.fastEnvelope += std::min (h, k * s) * (g - ch.fastEnvelope);
    ch.gainReduction = ch.fastEnvelope;

    if (settings.slowRelease > 0)
    {
        const double k2 = ch.slowEnvelope > g ? slowAttackCoeff : slowReleaseCoeff;
        ch.slowEnvelope += std::min (h, k2 * s) * (g - ch.slowEnvelope);
        ch.gainReduction = 0.5 * (ch.fastEnvelope + ch.slowEnvelope);
    }
    return ch.gainReduction;
}

// Low-emphasised, biased tanh saturator with first-order antiderivative
// anti-aliasing on its non-linear part, exact de-emphasis and a DC blocker.
inline __attribute__ ((always_inline)) double Compressor::colour (Channel& ch, double y, double D, double lowEmphasis, double bias,
                                                                double norm) const
{
    const double k = lowCoeff;
    if (! ch.colourPrimed)
        ch.preLow = ch.postLow = y;
    ch.preLow += k * (y - ch.preLow);

    const double u = y + lowEmphasis * ch.preLow + bias;

    // F(p, D) is last sample's F(u, D) whenever D has not moved.
    const bool sameDrive = D == ch.lastDrive;
    bool antiderivativeValid = false;
    double Fu = 0;
    double a;
    if (! ch.colourPrimed)
    {
        a = std::tanh (D * u) / D;
    }
    else
    {
        const double p = ch.lastDriveInput;
        const double du = u - p;
        if (std::abs (du) > 1e-5)
        {
            Fu = nonLinearAntiderivative (u, D);
            const double Fp = sameDrive && ch.antiderivativeValid ? ch.lastAntiderivative
                                                                  : nonLinearAntiderivative (p, D);
            antiderivativeValid = true;
            a = (Fu - Fp) / du + u;
        }
        else
        {
            a = std::tanh (D * 0.5 * (u + p)) / D;
        }
    }

    if (! (D == ch.lastBiasDrive && bias == ch.lastBias))
    {
        ch.lastBiasOffset = std::tanh (D * bias) / D;
        ch.lastBiasDrive = D;
        ch.lastBias = bias;
    }
    ch.lastDrive = D;
    ch.lastAntiderivative = Fu;
    ch.antiderivativeValid = antiderivativeValid;

    const double n = (a - ch.lastBiasOffset) * norm;
    const double out = (n - lowEmphasis * (1 - k) * ch.postLow) / (1 + k * lowEmphasis);
    ch.postLow += k * (out - ch.postLow);
    ch.lastDriveInput = u;
    ch.colourPrimed = true;

    ch.dcState += dcCoeff * (out - ch.dcState);
    return out - ch.dcState;
}

// The right channel's colour stage takes the left one's bias and its offset.
inline __attribute__ ((always_inline)) void Compressor::rightTakesLeftBias()
{
    channels[1].lastBiasDrive = channels[0].lastBiasDrive;
    channels[1].lastBias = channels[0].lastBias;
    channels[1].lastBiasOffset = channels[0].lastBiasOffset;
}

// Both channels' colour stages: side by side where both take colour()'s usual
// path, else one after the other.
inline __attribute__ ((always_inline)) void Compressor::colourBoth (double& yL, double& yR, double driveL, double driveR,
                                                                   double lowEmphasis, double bias, double norm)
{
    Channel& chL = channels[0];
    Channel& chR = channels[1];
    if (colourSideBySide (yL, yR, driveL, driveR, lowEmphasis, bias, norm))
        return;
    colourSteady = false;
    yL = colour (chL, yL, driveL, lowEmphasis, bias, norm);
    // Linked channels carry the same reduction, so they share the drive and its bias offset.
    if (chR.gainReduction == chL.gainReduction)
        rightTakesLeftBias();
    yR = colour (chR, yR, driveR, lowEmphasis, bias, norm);
}

// colour() for both channels at once, the same operations lane by lane, so the
// same bits. Only for its usual path: both primed, the drive and bias as last
// sample (so F(p, D) and the bias offset are kept), the input moved by more
// than 1e-5 and within fast::exp's range; otherwise returns false with
// nothing changed.
inline __attribute__ ((always_inline)) bool Compressor::colourSideBySide (double& yL, double& yR, double driveL, double driveR,
                                                                         double lowEmphasis, double bias, double norm)
{
    Channel& chL = channels[0];
    Channel& chR = channels[1];
    const auto usual = [bias] (const Channel& ch, double D)
    {
        return ch.colourPrimed && ch.antiderivativeValid && D == ch.lastDrive && D == ch.lastBiasDrive && bias == ch.lastBias;
    };
    // A linked right channel takes the left one's bias offset (see colourBoth).
    const bool rightShares = chR.gainReduction == chL.gainReduction;
    // After a sample taken here with one drive for both channels, everything
    // both keep belongs to that drive and bias, so the same again needs no
    // closer look.
    const bool steady = colourSteady && driveL == steadyDrive && driveR == steadyDrive && bias == steadyBias;
    if (! steady
        && ! (usual (chL, driveL)
              && (rightShares ? chR.colourPrimed && chR.antiderivativeValid && driveR == chR.lastDrive : usual (chR, driveR))))
        return false;

    ColourLanes lanes;
    loadColourLanes (lanes, driveL, driveR, lowEmphasis, bias, norm, rightShares ? chL.lastBiasOffset : chR.lastBiasOffset);
    if (! lanes.step (yL, yR))
        return false;

    if (rightShares)
        rightTakesLeftBias();
    storeColourLanes (lanes);
    // lastDrive, antiderivativeValid and colourPrimed hold as they were.
    colourSteady = driveL == driveR;
    steadyDrive = driveL;
    steadyBias = bias;
    return true;
}

} // namespace dn
