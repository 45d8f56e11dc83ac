// The whole audio path of the plug-in: two module slots in Single, Series or
// Parallel routing, the loudness match for listening, module and whole-plug-in
// delta, the 0 dBFS safety limiter, structure fades, bypass against a
// latency-aligned dry signal, and dither.
// The processor feeds it one sample pair at a time; everything is allocated
// in prepare().
#pragma once

#include "Compressor.h"
#include "Leveler.h"
#include "Limiter.h"
#include "LoudnessMatch.h"
#include "NoiseShaper.h"
#include "Settings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dn
{

// Two equal-length lines and one write index; delay 0 returns the pair just written.
class StereoDelay
{
public:
    void resize (int length);
    void clear();

    void step (double& left, double& right, int delay)
    {
        const int n = length;
        bufferLeft[static_cast<size_t> (index)] = left;
        bufferRight[static_cast<size_t> (index)] = right;
        int read = index - delay;
        if (read < 0)
            read += n;
        left = bufferLeft[static_cast<size_t> (read)];
        right = bufferRight[static_cast<size_t> (read)];
        if (++index == n)
            index = 0;
    }

    // count steps' writes at once (count <= length).
    void write (const double* left, const double* right, int count);

    // What the last count steps would have read with this delay, oldest first: the
    // run just written, `delay` pairs back (count + delay <= length).
    void read (double* left, double* right, int count, int delay) const;

    // One step's write without a read.
    void push (double left, double right)
    {
        bufferLeft[static_cast<size_t> (index)] = left;
        bufferRight[static_cast<size_t> (index)] = right;
        if (++index == length)
            index = 0;
    }

    // Every pair in the line set to (left, right).
    void fill (double left, double right);

    // The pair written `delay` steps before the last step's (0 <= delay < length).
    void peek (double& left, double& right, int delay) const
    {
        int read = index - 1 - delay;
        if (read < 0)
            read += length;
        left = bufferLeft[static_cast<size_t> (read)];
        right = bufferRight[static_cast<size_t> (read)];
    }

private:
    std::vector<double> bufferLeft, bufferRight;
    int length = 1;
    int index = 0;
};

struct ChainSlot
{
    Compressor compressor;
    Limiter limiter;
    Leveler leveler;
    StereoDelay alignDelay;
    StereoDelay deltaDelay;
    // What the module changed, without its own gains (input, makeup, output).
    double deltaLeft = 0, deltaRight = 0;
    // For the whole-plug-in delta: the slot's gain and wet share as it applied them
    // to each input pair (a limiter's input gain and 1), so that they can be taken
    // out of the output those pairs make, however late it comes out.
    StereoDelay gainLine;
    // A limiter's input pair that its last output pair was made from.
    double limiterInput[2] = { 0, 0 };
    // A leveler's detail tilt run on the difference the whole-plug-in delta passes
    // through it in Series (see Chain::seriesWithoutGains).
    double differenceTilt[2] = { 0, 0 };
    int levelerDeltaKind = static_cast<int> (LevelerDelta::Lift);
};

class Chain
{
public:
    // Readings of the current sample.
    double safetyReading = 0;
    double liftReading[2] = { 0, 0 };
    double moduleReading[2] = { 0, 0 };

    ChainSlot slots[2];
    // On the routing's output, ahead of the deltas, the safety limiter and bypass
    // (which the deltas and the dry signal do not go through); in the path only
    // while `loudnessMatch` is set or its gain is on the way back to 0 dB.
    LoudnessMatch match;
    Limiter safetyLimiter;
    StereoDelay deltaAlignDelay;
    ChainSettings pending;
    int routing = static_cast<int> (Routing::Single);
    int modes[2] = { static_cast<int> (Mode::Digital), static_cast<int> (Mode::Limiter) };
    StereoDelay dryDelay;
    uint32_t ditherState = 2654435769u;
    NoiseShaper shapers[2];
    double sampleRate = 48000;
    int limiterLatency = 0;
    int settleCountdown = 0;
    int deltaSlot = 0;
    double deltaCoeff = 1;
    double structureFade = 1, fadeStep = 1;
    double bypassFade = 0, deltaFade = 0;
    double deltaMix = 0, deltaLevel = 0;
    // The Parallel blend in force, 20 ms behind the setting; negative until set,
    // so a fresh or reset chain starts at the setting without a ramp.
    double blend = -1, blendCoeff = 1;
    bool initialised = false;
    bool applyPending = false;
    bool deltaLinesCleared = true;
    bool deltaCapture = false;
    // The slots' gain lines are in use: they hold the gains of every pair since the
    // whole-plug-in delta came on, and before that the gains in force when it did.
    bool wholeLinesPrimed = false;

    // Sizes every line and prepares every module for fs (> 0); clears `initialised`.
    void prepare (double sampleRate);

    // Once per block: takes the new settings and either reconfigures (same
    // structure) or starts the fade towards apply() (structure changed). Runs
    // the first-time initialisation when prepare() was not followed by one.
    void update (const ChainSettings& settings);

    // First-time initialisation: apply(), fades and delta state set without ramps.
    void initialise();

    // Takes routing and modes from `pending`, resets all processing state,
    // waits the new latency before fading in, then configures.
    void apply();

    // Reconfigures both slots from `pending` without touching running state.
    // Every slot runs with its own gains, delta or not: a delta is formed beside
    // the signal path, so the slots after it see exactly what they normally see.
    void configure();

    // One pair through one slot in place; records its delta and readings.
    double run (int slot, double& left, double& right, double scLeft, double scRight);

    // One pair through the whole path (routing, module delta, safety limiter,
    // structure fade, bypass and delta crossfades, dither). `in` must be finite.
    void process (double& left, double& right, double scLeft, double scRight);

    // The block's extreme readings: the deepest module and safety readings (0 or
    // negative) and the largest lifts. Start from the default and pass to process().
    struct BlockReadings
    {
        double module[2] = { 0, 0 };
        double lift[2] = { 0, 0 };
        double safety = 0;
    };

    // count pairs in place, each exactly as the single-pair process() would, and
    // their readings folded into `readings`; the member readings are the last
    // pair's. Cheaper per pair: the safety limiter takes runs of pairs at once.
    //
    // With `tap`, also for each pair i: safetyPeaks[i], the safety limiter's true-peak
    // reading of the pair that went into it (the larger channel's), and exact[i], whether
    // output pair i is exactly the pair that went into the safety limiter safetyLatency()
    // pairs earlier (it neither limited nor passed through, and nothing after it changed
    // the pair). An output meter can then take its readings from safetyPeaks instead of
    // working them out again.
    struct OutputTap
    {
        float* safetyPeaks = nullptr;
        bool* exact = nullptr;
    };
    void process (double* left, double* right, const double* scLeft, const double* scRight, int count,
                  BlockReadings& readings, const OutputTap* tap = nullptr);

    // Total latency in samples with the routing and modes in force.
    int latency() const { return currentLatency; }
    int safetyLatency() const { return safetyLimiter.latency(); }

    // The slot whose delta is being asked for (-1 for none), from the switches
    // in `pending` and the routing and modes in force.
    int requestedDeltaSlot() const { return currentRequest; }

    static int structureKey (int routing, int modeA, int modeB);

private:
    // Both change only when the settings or the structure do, so they are
    // worked out there rather than every sample.
    int currentLatency = 0;
    int currentRequest = -1;
    void refreshDerived();
    int computeLatency() const;
    int computeRequest() const;
    bool matching() const { return pending.loudnessMatch || match.gainDb() != 0; }

    // process() in the two parts around the safety limiter.
    void beforeSafety (double& left, double& right, double scLeft, double scRight);
    void afterSafety (double& left, double& right, double dryLeft, double dryRight);
    bool afterSafetyChangesNothing() const;
    bool dithers (int requested) const;
    bool safetyPassThrough() const;
    bool slotsInTurn() const;
    void runSlotsInTurn (double* left, double* right, const double* scLeft, const double* scRight, int count,
                         BlockReadings& readings);

    int slotLatency (int slot) const;
    // A slot's gain (input x output) and wet share.
    struct SlotGains
    {
        double gain, mix;
    };
    SlotGains gainsInForce (int slot) const;
    // The gains the slot applied to the input pair that went in `age` pairs before the current one.
    SlotGains gainsAt (int slot, int age) const;
    void recordGains (int slot);
    void primeWholeLines();
    void leaveGainsOut (int slot, SlotGains gains, double& left, double& right, double inLeft, double inRight) const;
    void wholeDelta (double& left, double& right, const double* outA, const double* outB);
    void seriesWithoutGains (double& left, double& right, const double* outA, double inLeft, double inRight);
    int deltaDelayFor (int slot) const;
    void moduleDelta (double& left, double& right);
    void dither (double& left, double& right);
    uint32_t nextRandom();
};

} // namespace dn
