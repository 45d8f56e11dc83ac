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

    safetyLimiter.prepare (fs, 1.5);
    // 0 dBFS ceiling, 100 ms release, fully linked; 1.5 ms asks for the whole lookahead.
    safetyLimiter.configure (0.0, 0.0, 100.0, 1.5, 1.0);

    for (auto& slot : slots)
    {
        slot.alignDelay.resize (limiterLatency + 1);
        slot.deltaDelay.resize (limiterLatency + 1);
    }
    deltaAlignDelay.resize (limiterLatency + 1);
    dryDelay.resize (2 * limiterLatency + safetyLatency() + 1);

    fadeStep = 1.0 / (0.005 * fs);
    deltaCoeff = onePoleCoeff (20.0, fs);
    blendCoeff = onePoleCoeff (20.0, fs);
    ditherState = 2654435769u;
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
    // Which slots leave their gains out: one slot for a module delta, all of
    // them for the whole-plug-in delta.
    if (blend < 0)
        blend = pending.blend;

    bool deltaConfigured[2] = { false, false };
    bool moduleDeltaConfigured = false;
    const auto& a = pending.slots[0];
    const auto& b = pending.slots[1];
    if (modes[0] != kLeveler && a.moduleDelta)
    {
        deltaConfigured[0] = moduleDeltaConfigured = true;
    }
    else if (modes[0] == kLeveler && a.levelerDelta != static_cast<int> (LevelerDelta::Off))
    {
        // The leveler forms its own delta; slot B's switches are not looked at.
    }
    else if (routing != kSingle && modes[1] != kLeveler && b.moduleDelta)
    {
        deltaConfigured[1] = moduleDeltaConfigured = true;
    }
    if (! moduleDeltaConfigured && pending.delta)
        deltaConfigured[0] = deltaConfigured[1] = true;

    double carry = 0; // dB the next slot must still see
    for (int i = 0; i < 2; ++i)
    {
        if (i == 1 && routing != kSeries)
            carry = 0;
        const auto& s = pending.slots[i];
        auto& slot = slots[i];
        const int mode = modes[i];

        if (isCompressorMode (mode))
        {
            const double in = carry + s.comp.inputGain;
            double out = s.comp.outputGain;
            if (deltaConfigured[i])
            {
                out = -in;
                carry = in + s.comp.outputGain;
            }
            slot.compressor.configure (s.comp, in, out, s.sidechainHighPass);
        }
        else if (mode == kLimiter)
        {
            const double g = carry + s.limiterGain;
            if (deltaConfigured[i])
            {
                slot.limiter.configure (0.0, s.limiterCeiling - g, s.limiterRelease, s.limiterLookahead, s.limiterLink);
                carry = g;
            }
            else
            {
                slot.limiter.configure (g, s.limiterCeiling, s.limiterRelease, s.limiterLookahead, s.limiterLink);
            }
        }
        else
        {
            LevelerSettings l = s.leveler;
            if (carry != 0 && ! l.externalSidechain)
            {
                l.liftFrom -= carry;
                l.compress -= carry;
                l.floor -= carry;
            }
            if (deltaConfigured[i])
            {
                carry += l.output;
                l.output = 0;
            }
            slot.leveler.configure (l, s.sidechainHighPass);
        }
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
            slot.deltaLeft = left - inLeft;
            slot.deltaRight = right - inRight;
        }
        moduleReading[index] = gr;
        return gr;
    }

    if (mode == kLimiter)
    {
        double dl = left, dr = right;
        slot.deltaDelay.step (dl, dr, (index == 0 || routing != kSingle) ? limiterLatency : 0);
        const double gr = slot.limiter.process (left, right, false);
        slot.deltaLeft = left - dl;
        slot.deltaRight = right - dr;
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
    for (double* v : { &left, &right })
    {
        const double r1 = nextRandom();
        const double r2 = nextRandom();
        *v = std::floor (*v * q + 0.5 + (r1 - r2) * scale) / q;
    }
}

// legend (per sample):
//   dryDelay         input aligned with the processed signal (delay = latency())
//   deltaMix/Level   module delta share in the output / gain of the captured delta
//   structureFade    output gain around apply(); settleCountdown = silent samples left
//   bypassFade       0 processed .. 1 dry;  deltaFade  whole-plug-in delta 0..1
void Chain::process (double& left, double& right, double scLeft, double scRight)
{
    double dryLeft = left, dryRight = right;
    dryDelay.step (dryLeft, dryRight, latency());

    safetyReading = 0;
    liftReading[0] = liftReading[1] = 0;
    moduleReading[0] = moduleReading[1] = 0;

    const int requested = requestedDeltaSlot();
    deltaCapture = requested >= 0 || deltaMix > 0 || deltaLevel > 0;

    if (routing == kSingle)
    {
        run (0, left, right, scLeft, scRight);
    }
    else if (routing == kSeries)
    {
        run (0, left, right, scLeft, scRight);
        run (1, left, right, scLeft, scRight);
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
    }

    moduleDelta (left, right);

    const bool safetyPassThrough = ! pending.safetyLimiter || (pending.delta && requested < 0);
    safetyReading = safetyLimiter.process (left, right, safetyPassThrough);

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

    const double c = std::min (1.0, 4 * fadeStep);
    bypassFade = fadeTowards (bypassFade, pending.bypass ? 1.0 : 0.0, c);
    deltaFade = fadeTowards (deltaFade, pending.delta ? 1.0 : 0.0, c);
    const double d = deltaFade * (1 - deltaMix);
    const double oLeft = left - d * dryLeft;
    const double oRight = right - d * dryRight;
    left = structureFade * (oLeft + bypassFade * (dryLeft - oLeft));
    right = structureFade * (oRight + bypassFade * (dryRight - oRight));

    if ((pending.ditherBits == 16 || pending.ditherBits == 24) && ! pending.bypass && ! pending.delta && requested < 0)
        dither (left, right);
}

} // namespace dn
