#include "Chain.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace dn
{

namespace
{
constexpr int kLimiter = static_cast<int> (Mode::Limiter);
constexpr int kLeveler = static_cast<int> (Mode::Leveler);
constexpr int kSingle = static_cast<int> (Routing::Single);
constexpr int kSeries = static_cast<int> (Routing::Series);
constexpr int kParallel = static_cast<int> (Routing::Parallel);

bool isCompressorMode (int mode) { return mode >= 0 && mode < kLimiter; }

// Pairs per run when the chain takes a block: the buffers go on the stack.
constexpr int kRun = 64;

// One-pole step that lands on its target instead of creeping towards it forever.
double fadeTowards (double value, double target, double coeff)
{
    value += coeff * (target - value);
    return std::abs (target - value) < 1e-9 ? target : value;
}
} // namespace

void StereoDelay::resize (int n)
{
    length = std::max (1, n);
    bufferLeft.assign (static_cast<size_t> (length), 0.0);
    bufferRight.assign (static_cast<size_t> (length), 0.0);
    index = 0;
}

void StereoDelay::write (const double* left, const double* right, int count)
{
    assert (count <= length);
    const int first = std::min (count, length - index);
    std::copy (left, left + first, bufferLeft.begin() + index);
    std::copy (right, right + first, bufferRight.begin() + index);
    std::copy (left + first, left + count, bufferLeft.begin());
    std::copy (right + first, right + count, bufferRight.begin());
    index = (index + count) % length;
}

void StereoDelay::read (double* left, double* right, int count, int delay) const
{
    assert (count + delay <= length);
    int at = index - count - delay;
    if (at < 0)
        at += length;
    const int first = std::min (count, length - at);
    std::copy (bufferLeft.begin() + at, bufferLeft.begin() + at + first, left);
    std::copy (bufferRight.begin() + at, bufferRight.begin() + at + first, right);
    std::copy (bufferLeft.begin(), bufferLeft.begin() + (count - first), left + first);
    std::copy (bufferRight.begin(), bufferRight.begin() + (count - first), right + first);
}

void StereoDelay::fill (double left, double right)
{
    std::fill (bufferLeft.begin(), bufferLeft.end(), left);
    std::fill (bufferRight.begin(), bufferRight.end(), right);
}

void StereoDelay::clear()
{
    std::fill (bufferLeft.begin(), bufferLeft.end(), 0.0);
    std::fill (bufferRight.begin(), bufferRight.end(), 0.0);
}

void Chain::prepare (double fs)
{
    assert (fs > 0);
    for (auto& slot : slots)
    {
        slot.compressor.prepare (fs);
        slot.limiter.prepare (fs, 8.0);
        slot.leveler.prepare (fs);
    }
    limiterLatency = slots[0].limiter.latency();

    match.prepare (fs);
    safetyLimiter.prepare (fs, 1.5);
    // 0 dBFS ceiling, 100 ms release, fully linked; 1.5 ms asks for the whole lookahead.
    safetyLimiter.configure (0.0, 0.0, 100.0, 1.5, 1.0);

    for (auto& slot : slots)
    {
        slot.alignDelay.resize (limiterLatency + 1);
        slot.deltaDelay.resize (limiterLatency + 1);
        // Series with two limiters: A's gains come out two limiter latencies later.
        slot.gainLine.resize (2 * limiterLatency + 1);
    }
    deltaAlignDelay.resize (limiterLatency + 1);
    // Room for a whole run on top of the longest delay, so that a run can be written before it is read.
    dryDelay.resize (2 * limiterLatency + safetyLatency() + kRun);

    fadeStep = 1.0 / (0.005 * fs);
    deltaCoeff = onePoleCoeff (20.0, fs);
    blendCoeff = onePoleCoeff (20.0, fs);
    ditherState = 2654435769u;
    sampleRate = fs;
    for (auto& shaper : shapers)
        shaper.reset();
    // A fresh start has nothing to hide: the lines are silent until the latency has passed.
    structureFade = 1;
    initialised = false;
    refreshDerived();
}

int Chain::structureKey (int routingValue, int modeA, int modeB)
{
    const bool bRuns = routingValue != kSingle;
    return routingValue * 16 + 8 * (modeA == kLimiter) + 4 * (modeB == kLimiter && bRuns) + 2 * (modeA == kLeveler)
         + (modeB == kLeveler && bRuns);
}

void Chain::update (const ChainSettings& settings)
{
    if (settings.loudnessMatch && ! pending.loudnessMatch)
        match.start();
    pending = settings;
    if (! initialised)
    {
        initialise();
        return;
    }
    if (structureKey (pending.routing, pending.slots[0].mode, pending.slots[1].mode) == structureKey (routing, modes[0], modes[1]))
    {
        applyPending = false; // a change undone during its fade-out is abandoned
        modes[0] = pending.slots[0].mode;
        modes[1] = pending.slots[1].mode;
        configure();
    }
    else
    {
        applyPending = true;
    }
    refreshDerived();
}

void Chain::initialise()
{
    apply();
    initialised = true;
    applyPending = false;
    bypassFade = pending.bypass ? 1 : 0;
    deltaFade = pending.delta ? 1 : 0;
    const int requested = requestedDeltaSlot();
    deltaSlot = requested >= 0 ? requested : 0;
    deltaMix = deltaLevel = requested >= 0 ? 1 : 0;
}

void Chain::apply()
{
    routing = pending.routing;
    modes[0] = pending.slots[0].mode;
    modes[1] = pending.slots[1].mode;
    for (auto& slot : slots)
    {
        slot.compressor.reset();
        slot.limiter.reset();
        slot.leveler.reset();
        slot.alignDelay.clear();
        slot.deltaDelay.clear();
        slot.deltaLeft = slot.deltaRight = 0;
    }
    deltaAlignDelay.clear();
    wholeLinesPrimed = false;
    blend = -1;
    refreshDerived();
    settleCountdown = latency();
    configure();
}

int Chain::slotLatency (int slot) const
{
    if (modes[slot] != kLimiter)
        return 0;
    return (slot == 0 || routing != kSingle) ? limiterLatency : 0;
}

void Chain::refreshDerived()
{
    currentLatency = computeLatency();
    currentRequest = computeRequest();
}

int Chain::computeLatency() const
{
    const int a = slotLatency (0);
    const int b = slotLatency (1);
    const int chain = routing == kSeries ? a + b : routing == kParallel ? std::max (a, b) : a;
    return safetyLatency() + chain;
}

int Chain::computeRequest() const
{
    auto asks = [this] (int slot)
    {
        const auto& s = pending.slots[slot];
        return modes[slot] == kLeveler ? s.levelerDelta != static_cast<int> (LevelerDelta::Off) : s.moduleDelta;
    };
    if (asks (0))
        return 0;
    if (routing != kSingle && asks (1))
        return 1;
    return -1;
}

void Chain::configure()
{
    if (blend < 0)
        blend = pending.blend;
    for (auto& shaper : shapers)
        shaper.configure (pending.ditherShape, sampleRate);

    for (int i = 0; i < 2; ++i)
    {
        const auto& s = pending.slots[i];
        auto& slot = slots[i];
        const int mode = modes[i];
        if (isCompressorMode (mode))
            slot.compressor.configure (s.comp, s.comp.inputGain, s.comp.outputGain, s.sidechainHighPass);
        else if (mode == kLimiter)
            slot.limiter.configure (s.limiterGain, s.limiterCeiling, s.limiterRelease, s.limiterLookahead, s.limiterLink);
        else
            slot.leveler.configure (s.leveler, s.sidechainHighPass);
    }
}

Chain::SlotGains Chain::gainsInForce (int index) const
{
    const auto& slot = slots[index];
    if (modes[index] == kLimiter)
        return { slot.limiter.inputGainInForce(), 1 };
    if (modes[index] == kLeveler)
        return { slot.leveler.smoothedOutputGain, slot.leveler.smoothedMix };
    return { slot.compressor.appliedGain(), slot.compressor.appliedMix() };
}

Chain::SlotGains Chain::gainsAt (int index, int age) const
{
    SlotGains g;
    slots[index].gainLine.peek (g.gain, g.mix, age);
    return g;
}

void Chain::recordGains (int index)
{
    const auto g = gainsInForce (index);
    slots[index].gainLine.push (g.gain, g.mix);
}

// The lines start from the gains in force: until they have filled, the pairs
// still coming out are taken to have been made with those.
void Chain::primeWholeLines()
{
    for (int i = 0; i < 2; ++i)
    {
        const auto g = gainsInForce (i);
        slots[i].gainLine.fill (g.gain, g.mix);
        slots[i].differenceTilt[0] = slots[i].differenceTilt[1] = 0;
    }
    wholeLinesPrimed = true;
}

// A compressor's or leveler's gains act on its wet part only: out = in + mix x
// (C x wet - in), with C the product of its gains. Without them the same
// dynamics give in + mix x (wet - in) = (out + (C - 1)(1 - mix) in) / C. A
// limiter has no mix: its output without gain is out / C. For mid or side
// processing only the processed component carries the gains. `gains` are the
// ones the output pair was made with.
void Chain::leaveGainsOut (int index, SlotGains gains, double& left, double& right, double inLeft, double inRight) const
{
    const int mode = modes[index];
    const double gain = gains.gain;
    const double mix = mode == kLimiter ? 1.0 : gains.mix;
    if (! (gain > 0)) // not configured yet: nothing to take out
        return;
    const double k = (gain - 1) * (1 - mix);
    auto without = [gain, k] (double out, double in) { return (out + k * in) / gain; };

    const int channels = mode == kLimiter ? static_cast<int> (ChannelMode::Stereo) : pending.slots[index].channels;
    if (channels == static_cast<int> (ChannelMode::Stereo))
    {
        left = without (left, inLeft);
        right = without (right, inRight);
        return;
    }
    const double inMid = 0.5 * (inLeft + inRight), inSide = 0.5 * (inLeft - inRight);
    if (channels == static_cast<int> (ChannelMode::Mid))
    {
        const double mid = without (0.5 * (left + right), inMid);
        left = mid + inSide;
        right = mid - inSide;
    }
    else
    {
        const double side = without (0.5 * (left - right), inSide);
        left = inMid + side;
        right = inMid - side;
    }
}

// The whole-plug-in delta of this sample: the routing's output with every gain
// of the chain left out, minus the input aligned with it. outA and outB are the
// slots' outputs as the routing combined them (Series: A's before B ran). A
// slot's gains are the ones its output pair was made with, however many pairs
// of latency ago.
void Chain::wholeDelta (double& left, double& right, const double* outA, const double* outB)
{
    double inLeft, inRight; // the input, aligned with the routing's output
    dryDelay.peek (inLeft, inRight, latency() - safetyLatency());
    const int a = slotLatency (0), b = slotLatency (1);
    if (routing == kSingle)
    {
        leaveGainsOut (0, gainsAt (0, a), left, right, inLeft, inRight);
    }
    else if (routing == kSeries)
    {
        seriesWithoutGains (left, right, outA, inLeft, inRight);
    }
    else
    {
        const int m = std::max (a, b);
        double aLeft = outA[0], aRight = outA[1], bLeft = outB[0], bRight = outB[1];
        leaveGainsOut (0, gainsAt (0, m), aLeft, aRight, inLeft, inRight);
        leaveGainsOut (1, gainsAt (1, m), bLeft, bRight, inLeft, inRight);
        left = aLeft + blend * (bLeft - aLeft);
        right = aRight + blend * (bRight - aRight);
    }
    left -= inLeft;
    right -= inRight;
}

// Series: B's output (left, right) without any gain of the chain. A without its
// gains gives s where B was given x; B's dynamics then act on s as they acted on x:
// - a limiter's gain falls on s as it leaves the limiter's line;
// - a leveler's lift, tame and detail tilt are linear in its input, so s gives
//   B'(x) + B'(s - x), B' being B without its gains, the tilt running on the difference;
// - a compressor's colour is not linear: the part of s that is x scaled per channel
//   as A's gains scale it (kx) takes B'(x) scaled alike, colour included, and only
//   the rest, s - kx (where A works on mid or side, or colours below full mix),
//   passes B's gain reduction and wet share alone.
void Chain::seriesWithoutGains (double& left, double& right, const double* outA, double inLeft, double inRight)
{
    const int a = slotLatency (0), b = slotLatency (1);
    auto& slotB = slots[1];
    const bool limiterB = modes[1] == kLimiter;
    const double xLeft = limiterB ? slotB.limiterInput[0] : outA[0];
    const double xRight = limiterB ? slotB.limiterInput[1] : outA[1];
    double sLeft = xLeft, sRight = xRight;
    leaveGainsOut (0, gainsAt (0, a + b), sLeft, sRight, inLeft, inRight);
    if (limiterB)
    {
        left = sLeft * slotB.limiter.appliedGain[0];
        right = sRight * slotB.limiter.appliedGain[1];
        return;
    }

    leaveGainsOut (1, gainsAt (1, 0), left, right, xLeft, xRight);
    const int channels = pending.slots[1].channels;
    const bool stereo = channels == static_cast<int> (ChannelMode::Stereo);
    const bool isMid = channels == static_cast<int> (ChannelMode::Mid);
    // The component B works on, and the one it leaves alone.
    auto part = [isMid] (double l, double r) { return isMid ? 0.5 * (l + r) : 0.5 * (l - r); };
    auto rest = [isMid] (double l, double r) { return isMid ? 0.5 * (l - r) : 0.5 * (l + r); };
    auto rebuild = [isMid, &left, &right] (double worked, double other)
    {
        left = isMid ? worked + other : other + worked;
        right = isMid ? worked - other : other - worked;
    };

    if (modes[1] == kLeveler)
    {
        const auto& lev = slotB.leveler;
        const double mix = lev.smoothedMix, detail = lev.smoothedDetail;
        auto through = [&lev, &slotB, mix, detail] (double d, int lane)
        {
            double& tilt = slotB.differenceTilt[lane];
            double lifted = d;
            if (detail > 0)
            {
                const double t = lev.tiltB0 * d + tilt;
                tilt = lev.tiltB1 * d - lev.tiltA1 * t;
                lifted = d + detail * (t - d);
            }
            else
            {
                tilt = 0;
            }
            lifted *= lev.liftGain[lane] - 1;
            return (1 - mix) * d + mix * lev.tameGain[lane] * (d + lifted);
        };
        if (stereo)
        {
            left += through (sLeft - xLeft, 0);
            right += through (sRight - xRight, 1);
        }
        else
        {
            rebuild (part (left, right) + through (part (sLeft, sRight) - part (xLeft, xRight), 0), rest (sLeft, sRight));
        }
        return;
    }

    // How A's gains scale its output per channel: its output over its gain-free output
    // when its dynamics act as gains h (gain reduction, or lift and tame).
    double kLeft = 1, kRight = 1;
    if (modes[0] == kLimiter)
    {
        const double g = gainsAt (0, a).gain;
        if (g > 0)
            kLeft = kRight = 1 / g;
    }
    else if (pending.slots[0].channels == static_cast<int> (ChannelMode::Stereo))
    {
        const auto g = gainsAt (0, 0);
        if (g.gain > 0)
        {
            const auto& slotA = slots[0];
            const bool leveler = modes[0] == kLeveler;
            auto scale = [g] (double h)
            {
                const double made = 1 - g.mix + g.mix * g.gain * h;
                return made > 0 ? (1 - g.mix + g.mix * h) / made : 1.0;
            };
            kLeft = scale (leveler ? slotA.leveler.liftGain[0] * slotA.leveler.tameGain[0]
                                   : slotA.compressor.channel (0).lastGain);
            kRight = scale (leveler ? slotA.leveler.liftGain[1] * slotA.leveler.tameGain[1]
                                    : slotA.compressor.channel (1).lastGain);
        }
    }
    const double mix = slotB.compressor.appliedMix();
    auto through = [mix] (double d, double h) { return d * (1 - mix + mix * h); };
    const double hLeft = slotB.compressor.channel (0).lastGain, hRight = slotB.compressor.channel (1).lastGain;
    if (stereo)
    {
        left = kLeft * left + through (sLeft - kLeft * xLeft, hLeft);
        right = kRight * right + through (sRight - kRight * xRight, hRight);
    }
    else
    {
        const double k = 0.5 * (kLeft + kRight);
        rebuild (k * part (left, right) + through (part (sLeft, sRight) - k * part (xLeft, xRight), hLeft),
                 rest (sLeft, sRight));
    }
}

double Chain::run (int index, double& left, double& right, double scLeft, double scRight)
{
    auto& slot = slots[index];
    const auto& s = pending.slots[index];
    const int mode = modes[index];
    const double inLeft = left, inRight = right;

    if (isCompressorMode (mode))
    {
        if (deltaCapture)
        {
            double dl = left, dr = right;
            slot.deltaDelay.step (dl, dr, 0);
        }
        double gr;
        if (s.channels == static_cast<int> (ChannelMode::Stereo))
        {
            gr = slot.compressor.process (left, right, scLeft, scRight);
        }
        else
        {
            const double mid = 0.5 * (left + right), side = 0.5 * (left - right);
            const bool isMid = s.channels == static_cast<int> (ChannelMode::Mid);
            double x = isMid ? mid : side, copy = x;
            const double sc = isMid ? 0.5 * (scLeft + scRight) : 0.5 * (scLeft - scRight);
            gr = slot.compressor.process (x, copy, sc, sc);
            left = isMid ? x + side : mid + x;
            right = isMid ? x - side : mid - x;
        }
        if (deltaCapture)
        {
            double l = left, r = right;
            leaveGainsOut (index, gainsInForce (index), l, r, inLeft, inRight);
            slot.deltaLeft = l - inLeft;
            slot.deltaRight = r - inRight;
        }
        moduleReading[index] = gr;
        return gr;
    }

    if (mode == kLimiter)
    {
        double dl = left, dr = right;
        slot.deltaDelay.step (dl, dr, (index == 0 || routing != kSingle) ? limiterLatency : 0);
        slot.limiterInput[0] = dl;
        slot.limiterInput[1] = dr;
        const double gr = slot.limiter.process (left, right, false);
        // The limiter's gain reduction on its input as it was before the gain.
        slot.deltaLeft = dl * (slot.limiter.appliedGain[0] - 1);
        slot.deltaRight = dr * (slot.limiter.appliedGain[1] - 1);
        moduleReading[index] = gr;
        return gr;
    }

    // Leveler: keep the delta kind while a delta fades out.
    if (s.levelerDelta != static_cast<int> (LevelerDelta::Off))
        slot.levelerDeltaKind = s.levelerDelta;
    auto& lev = slot.leveler;
    const bool lift = slot.levelerDeltaKind == static_cast<int> (LevelerDelta::Lift);
    double result;
    if (s.channels == static_cast<int> (ChannelMode::Stereo))
    {
        result = lev.process (left, right, scLeft, scRight);
        const double mix = lev.smoothedMix;
        slot.deltaLeft = lift ? lev.liftPart[0] * mix : (inLeft + lev.liftPart[0]) * mix * (lev.tameGain[0] - 1);
        slot.deltaRight = lift ? lev.liftPart[1] * mix : (inRight + lev.liftPart[1]) * mix * (lev.tameGain[1] - 1);
    }
    else
    {
        const double mid = 0.5 * (left + right), side = 0.5 * (left - right);
        const bool isMid = s.channels == static_cast<int> (ChannelMode::Mid);
        const double x0 = isMid ? mid : side;
        double x = x0, copy = x0;
        double scA, scB;
        if (s.leveler.unmask > 0 && s.leveler.externalSidechain)
        {
            scA = scLeft; // the unmask reference keeps both sidechain channels
            scB = scRight;
        }
        else
        {
            scA = scB = isMid ? 0.5 * (scLeft + scRight) : 0.5 * (scLeft - scRight);
        }
        result = lev.process (x, copy, scA, scB);
        left = isMid ? x + side : mid + x;
        right = isMid ? x - side : mid - x;
        const double mix = lev.smoothedMix;
        const double d = lift ? lev.liftPart[0] * mix : (x0 + lev.liftPart[0]) * mix * (lev.tameGain[0] - 1);
        slot.deltaLeft = d;
        slot.deltaRight = isMid ? d : -d;
    }
    liftReading[index] = lev.liftReading;
    moduleReading[index] = lev.tameReading;
    return result;
}

int Chain::deltaDelayFor (int slot) const
{
    if (routing == kSeries)
        return slot == 0 ? slotLatency (1) : 0;
    if (routing == kParallel)
        return std::max (slotLatency (0), slotLatency (1)) - slotLatency (slot);
    return 0;
}

void Chain::moduleDelta (double& left, double& right)
{
    const int requested = requestedDeltaSlot();
    double mixTarget = 0, levelTarget = 0;
    if (requested >= 0)
    {
        mixTarget = 1;
        if (deltaLevel == 0)
        {
            deltaSlot = requested;
            levelTarget = 1;
        }
        else
        {
            // Another slot's delta fades out first; the switch happens at 0.
            levelTarget = requested == deltaSlot ? 1 : 0;
        }
    }
    else if (deltaMix == 0 && deltaLevel == 0)
    {
        if (! deltaLinesCleared)
        {
            deltaAlignDelay.clear();
            deltaLinesCleared = true;
        }
        return;
    }
    deltaLinesCleared = false;

    const int fadingSlot = requested >= 0 ? requested : deltaSlot;
    const double coeff = modes[fadingSlot] == kLeveler ? std::min (1.0, 4 * fadeStep) : deltaCoeff;
    deltaMix = fadeTowards (deltaMix, mixTarget, coeff);
    deltaLevel = fadeTowards (deltaLevel, levelTarget, coeff);

    double dl = slots[deltaSlot].deltaLeft * deltaLevel;
    double dr = slots[deltaSlot].deltaRight * deltaLevel;
    deltaAlignDelay.step (dl, dr, deltaDelayFor (deltaSlot));

    if (deltaMix >= 1)
    {
        left = dl;
        right = dr;
    }
    else if (deltaMix > 0)
    {
        left += deltaMix * (dl - left);
        right += deltaMix * (dr - right);
    }
}

uint32_t Chain::nextRandom()
{
    uint32_t x = ditherState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ditherState = x;
    return x;
}

void Chain::dither (double& left, double& right)
{
    const double q = pending.ditherBits == 16 ? 32768.0 : 8388608.0;
    constexpr double scale = 1.0 / 4294967296.0;
    // A shape takes the same draws as flat dither.
    const bool shaped = shapers[0].shapes();
    int channel = 0;
    for (double* v : { &left, &right })
    {
        const double r1 = nextRandom();
        const double r2 = nextRandom();
        const double d = (r1 - r2) * scale;
        *v = shaped ? shapers[channel].process (*v, q, d) : std::floor (*v * q + 0.5 + d) / q;
        ++channel;
    }
}

// legend (per sample):
//   dryDelay         input aligned with the processed signal (delay = latency())
//   match            loudness match on the routing's output, before the deltas (listening aid)
//   deltaMix/Level   module delta share in the output / gain of the captured delta
//   structureFade    output gain around apply(); settleCountdown = silent samples left
//   bypassFade       0 processed .. 1 dry;  deltaFade  whole-plug-in delta 0..1
void Chain::process (double& left, double& right, double scLeft, double scRight)
{
    double dryLeft = left, dryRight = right;
    dryDelay.step (dryLeft, dryRight, latency());
    beforeSafety (left, right, scLeft, scRight);
    safetyReading = safetyLimiter.process (left, right, safetyPassThrough());
    afterSafety (left, right, dryLeft, dryRight);
}

bool Chain::safetyPassThrough() const
{
    return ! pending.safetyLimiter || (pending.delta && requestedDeltaSlot() < 0);
}

void Chain::process (double* left, double* right, const double* scLeft, const double* scRight, int count,
                     BlockReadings& readings, const OutputTap* tap)
{
    auto take = [this, &readings]
    {
        readings.module[0] = std::min (readings.module[0], moduleReading[0]);
        readings.module[1] = std::min (readings.module[1], moduleReading[1]);
        readings.lift[0] = std::max (readings.lift[0], liftReading[0]);
        readings.lift[1] = std::max (readings.lift[1], liftReading[1]);
    };
    // A structure change completes inside afterSafety() and changes what
    // beforeSafety() does from the next pair on, so while one is pending the
    // pairs go through one at a time.
    int i = 0;
    for (; i < count && applyPending; ++i)
    {
        if (tap != nullptr)
        {
            tap->safetyPeaks[i] = 0;
            tap->exact[i] = false;
        }
        process (left[i], right[i], scLeft[i], scRight[i]);
        take();
        readings.safety = std::min (readings.safety, safetyReading);
    }
    double dry[2][kRun];
    while (i < count)
    {
        const int m = std::min (kRun, count - i);
        if (slotsInTurn())
        {
            dryDelay.write (left + i, right + i, m);
            dryDelay.read (dry[0], dry[1], m, latency());
            runSlotsInTurn (left + i, right + i, scLeft + i, scRight + i, m, readings);
            if (matching())
            {
                // The input as it was when the routing's output of each pair went in.
                double in[2][kRun];
                dryDelay.read (in[0], in[1], m, latency() - safetyLatency());
                match.process (left + i, right + i, in[0], in[1], m, pending.loudnessMatch);
            }
        }
        else
        {
            // The whole-plug-in delta reads the dry line as it stands at each pair.
            for (int k = 0; k < m; ++k)
            {
                dry[0][k] = left[i + k];
                dry[1][k] = right[i + k];
                dryDelay.step (dry[0][k], dry[1][k], latency());
                beforeSafety (left[i + k], right[i + k], scLeft[i + k], scRight[i + k]);
                take();
            }
        }
        const bool passThrough = safetyPassThrough();
        Limiter::Tap safetyTap;
        if (tap != nullptr)
        {
            safetyTap.peaks = tap->safetyPeaks + i;
            safetyTap.unity = tap->exact + i;
        }
        const auto safety = safetyLimiter.process (left + i, right + i, m, passThrough, tap != nullptr ? &safetyTap : nullptr);
        safetyReading = safety.last;
        readings.safety = std::min (readings.safety, safety.deepest);
        const bool unchanged = afterSafetyChangesNothing();
        if (! unchanged)
            for (int k = 0; k < m; ++k)
                afterSafety (left[i + k], right[i + k], dry[0][k], dry[1][k]);
        if (tap != nullptr && (passThrough || ! unchanged))
            std::fill (tap->exact + i, tap->exact + i + m, false);
        i += m;
    }
}

// Faded in, not bypassed or fading, no dither: afterSafety() then leaves every pair as
// it is (a gain of 1 and a crossfade of 0 on finite audio) and stays in this state.
bool Chain::afterSafetyChangesNothing() const
{
    return ! applyPending && settleCountdown == 0 && structureFade >= 1 && bypassFade == 0 && ! pending.bypass
        && ! dithers (requestedDeltaSlot());
}

// Dither goes on the processed output only, not on a bypassed one or a delta being
// listened to (`requested` is requestedDeltaSlot() as it stood when the pair began).
bool Chain::dithers (int requested) const
{
    return (pending.ditherBits == 16 || pending.ditherBits == 24) && ! pending.bypass && ! pending.delta && requested < 0;
}

// With no delta on or fading, Single and Series are the slots one after another and
// nothing else (beforeSafety() below reduces to that), so each slot can take the run
// in turn: a limiter slot then runs its detectors across time.
bool Chain::slotsInTurn() const
{
    return routing != kParallel && ! pending.delta && deltaFade == 0 && requestedDeltaSlot() < 0 && deltaMix == 0
           && deltaLevel == 0;
}

void Chain::runSlotsInTurn (double* left, double* right, const double* scLeft, const double* scRight, int count,
                            BlockReadings& readings)
{
    deltaCapture = false;
    wholeLinesPrimed = false;
    safetyReading = 0;
    liftReading[0] = liftReading[1] = 0;
    moduleReading[0] = moduleReading[1] = 0;
    for (int index = 0; index < (routing == kSeries ? 2 : 1); ++index)
    {
        auto& slot = slots[index];
        if (modes[index] == kLimiter)
        {
            // run()'s limiter step, the limiter taking the run at once.
            if (count == 0)
                continue;
            const int delay = (index == 0 || routing != kSingle) ? limiterLatency : 0;
            slot.deltaDelay.write (left, right, count);
            double dl, dr;
            slot.deltaDelay.peek (dl, dr, delay);
            const auto gr = slot.limiter.process (left, right, count, false);
            slot.deltaLeft = dl * (slot.limiter.appliedGain[0] - 1);
            slot.deltaRight = dr * (slot.limiter.appliedGain[1] - 1);
            readings.module[index] = std::min (readings.module[index], gr.deepest);
            moduleReading[index] = gr.last;
        }
        else if (isCompressorMode (modes[index]) && pending.slots[index].channels == static_cast<int> (ChannelMode::Stereo))
        {
            // run()'s stereo compressor step without a delta to capture, in a tight loop.
            moduleReading[index] = slot.compressor.process (left, right, scLeft, scRight, count, readings.module[index]);
        }
        else if (modes[index] == kLeveler && pending.slots[index].channels == static_cast<int> (ChannelMode::Stereo))
        {
            // run()'s stereo leveler step, the leveler taking the run at once. Its delta parts are left out:
            // nothing reads them before a delta is asked for, and from then on the
            // pairs go through run() again, which works them out afresh each pair.
            auto& lev = slot.leveler;
            lev.process (left, right, scLeft, scRight, count, readings.module[index], readings.lift[index]);
            moduleReading[index] = lev.tameReading;
            liftReading[index] = lev.liftReading;
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                liftReading[index] = 0;
                moduleReading[index] = 0;
                run (index, left[k], right[k], scLeft[k], scRight[k]);
                readings.module[index] = std::min (readings.module[index], moduleReading[index]);
                readings.lift[index] = std::max (readings.lift[index], liftReading[index]);
            }
        }
    }
    // Nothing asked or fading (see slotsInTurn()): the module delta only clears its
    // lines, once, and the whole-plug-in delta's fade stays at 0, so one pair's call
    // stands for the run's.
    if (count > 0)
    {
        moduleDelta (left[0], right[0]);
        deltaFade = fadeTowards (deltaFade, 0.0, std::min (1.0, 4 * fadeStep));
    }
}

void Chain::beforeSafety (double& left, double& right, double scLeft, double scRight)
{
    safetyReading = 0;
    liftReading[0] = liftReading[1] = 0;
    moduleReading[0] = moduleReading[1] = 0;

    const int requested = requestedDeltaSlot();
    deltaCapture = requested >= 0 || deltaMix > 0 || deltaLevel > 0;

    // The whole-plug-in delta is formed beside the signal path, from the slots'
    // outputs, while it is on or fading.
    const bool whole = pending.delta || deltaFade > 0;
    if (! whole)
        wholeLinesPrimed = false;
    else if (! wholeLinesPrimed)
        primeWholeLines();
    double wholeLeft = 0, wholeRight = 0;
    if (routing == kSingle)
    {
        run (0, left, right, scLeft, scRight);
        if (whole)
        {
            recordGains (0);
            wholeLeft = left;
            wholeRight = right;
            wholeDelta (wholeLeft, wholeRight, nullptr, nullptr);
        }
    }
    else if (routing == kSeries)
    {
        run (0, left, right, scLeft, scRight);
        const double outA[2] = { left, right };
        run (1, left, right, scLeft, scRight);
        if (whole)
        {
            recordGains (0);
            recordGains (1);
            wholeLeft = left;
            wholeRight = right;
            wholeDelta (wholeLeft, wholeRight, outA, nullptr);
        }
    }
    else
    {
        double aLeft = left, aRight = right, bLeft = left, bRight = right;
        run (0, aLeft, aRight, scLeft, scRight);
        run (1, bLeft, bRight, scLeft, scRight);
        const int a = slotLatency (0), b = slotLatency (1), m = std::max (a, b);
        slots[0].alignDelay.step (aLeft, aRight, m - a);
        slots[1].alignDelay.step (bLeft, bRight, m - b);
        blend = fadeTowards (blend, pending.blend, blendCoeff);
        left = aLeft + blend * (bLeft - aLeft);
        right = aRight + blend * (bRight - aRight);
        if (whole)
        {
            recordGains (0);
            recordGains (1);
            const double outA[2] = { aLeft, aRight }, outB[2] = { bLeft, bRight };
            wholeDelta (wholeLeft, wholeRight, outA, outB);
        }
    }

    // The loudness match acts on the processed signal only: the whole-plug-in delta
    // was taken above and a module delta replaces the signal below, both unmatched.
    if (matching())
    {
        double inLeft, inRight;
        dryDelay.peek (inLeft, inRight, latency() - safetyLatency());
        match.process (&left, &right, &inLeft, &inRight, 1, pending.loudnessMatch);
    }

    moduleDelta (left, right);

    // The whole-plug-in delta crossfades in here, ahead of the safety limiter's
    // delay, which brings it in line with the dry signal; a module delta being
    // listened to takes precedence.
    const double c = std::min (1.0, 4 * fadeStep);
    deltaFade = fadeTowards (deltaFade, pending.delta ? 1.0 : 0.0, c);
    const double d = deltaFade * (1 - deltaMix);
    if (d > 0)
    {
        left += d * (wholeLeft - left);
        right += d * (wholeRight - right);
    }

}

void Chain::afterSafety (double& left, double& right, double dryLeft, double dryRight)
{
    const int requested = requestedDeltaSlot();
    const double c = std::min (1.0, 4 * fadeStep);
    if (applyPending)
    {
        structureFade -= fadeStep;
        if (structureFade <= 0)
        {
            structureFade = 0;
            applyPending = false;
            apply();
        }
    }
    else if (settleCountdown > 0)
    {
        --settleCountdown;
    }
    else if (structureFade < 1)
    {
        structureFade = std::min (1.0, structureFade + fadeStep);
    }

    bypassFade = fadeTowards (bypassFade, pending.bypass ? 1.0 : 0.0, c);
    left = structureFade * (left + bypassFade * (dryLeft - left));
    right = structureFade * (right + bypassFade * (dryRight - right));

    if (dithers (requested))
        dither (left, right);
}

} // namespace dn
