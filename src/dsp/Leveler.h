// The leveler: lifts quiet passages (upward) and tames loud peaks (downward)
// from one K-weighted loudness detector per channel, with a floor and gate so
// that silence and noise stay down, a transient brake so hits are not lifted,
// and tails / unmask / detail shaping of the lift. One stereo pair per call,
// double precision, no allocation after prepare.
#pragma once

#include "FastMath.h"
#include "KWeighting.h"
#include "Settings.h"

#include <cmath>

namespace dn
{

// Per-response time table. attack and release are the editor's defaults for
// lev_att / lev_rel; the engine itself takes those two from the settings.
struct LevelerTimes
{
    double slowAverage;  // ms, program loudness average
    double fastTracker;  // ms, fast loudness tracker
    double attack;       // ms, default attack (editor only)
    double release;      // ms, default release (editor only)
    double liftRateCap;  // dB/s, fastest rise of the lift
    double hold;         // ms, before a long transient counts as a level change
};

constexpr LevelerTimes kLevelerTimes[3] = {
    { 300, 20, 30, 1500, 3, 800 }, // Smooth
    { 150, 10, 15, 700, 6, 400 },  // Natural
    { 50, 5, 5, 250, 15, 200 },    // Fast
};

// 20 log10 of a value that moves little from one sample to the next: a full
// log only when the value has moved more than 1/128 from the last one taken
// so, and within that a short series around that one (within 1e-13 dB of
// the full log), a quarter of its cost.
struct NearDb
{
    double anchor = 0, inverse = 0, db = 0; // inverse 0: nothing taken yet
    double operator() (double value);
};

// 10^(dB / 20) the same way: a full exp when the dB value has moved more
// than about 0.07 dB (2^-7 nepers) from the last one taken so, a short
// series within that (relative error below 1e-15); nothing when it has not moved.
struct NearGain
{
    double anchorDb = 0, anchorGain = 1, db = 0, gain = 1;
    double operator() (double newDb);
};

inline __attribute__ ((always_inline)) double NearDb::operator() (double value)
{
    const double x = value * inverse - 1.0;
    if (! (std::abs (x) < 0x1p-7)) // also a first call, a zero or a non-finite value
    {
        anchor = value;
        inverse = 1.0 / value;
        db = fast::gainToDb (value);
        return db;
    }
    // ln(1 + x) to x^6; the next term is below 3e-16
    const double ln1p = x * (1.0 + x * (-1.0 / 2 + x * (1.0 / 3 + x * (-1.0 / 4 + x * (1.0 / 5 + x * (-1.0 / 6))))));
    return db + 8.68588963806503655302257837833211 * ln1p; // 20 / ln(10)
}

inline __attribute__ ((always_inline)) double NearGain::operator() (double newDb)
{
    if (newDb == db)
        return gain;
    db = newDb;
    const double y = (newDb - anchorDb) * 0.11512925464970228420; // ln(10) / 20
    if (! (std::abs (y) < 0x1p-7) || newDb == 0) // 0 dB stays an exact 1
    {
        anchorDb = newDb;
        anchorGain = gain = fast::dbToGain (newDb);
        return gain;
    }
    // e^y - 1 to y^5; the next term is below 1e-15
    const double expm1 = y * (1.0 + y * (1.0 / 2 + y * (1.0 / 6 + y * (1.0 / 24 + y * (1.0 / 120)))));
    gain = anchorGain + anchorGain * expm1;
    return gain;
}

class Leveler
{
public:
    struct Detector
    {
        double slow1 = 1e-30, slow = 1e-30; // program loudness power (clamped input)
        double fast = 1e-30;                // fast loudness tracker
        double raw1 = 1e-30, raw = 1e-30;   // program loudness power (unclamped input)
        double lift = 0;                    // dB, before brake and scaling
        double tame = 0;                    // dB, <= 0
        double floorCount = 0;              // samples below the floor
        double gate = 0;                    // 0..1
        double liftOut = 0;                 // dB, lift applied
        double tailsFactor = 1;
        double unmaskPower = 1e-30;
        double unmaskFactor = 1;
        double brake = 0;                   // dB taken off the lift
        double transientCount = 0;
        double brakeMemory = 0;
        double peak = 0;                    // linear peak envelope
        double quietCount = 0;              // samples the fast tracker spent below floor - 6 dB
        bool belowFloor = false, inTransient = false, inOnset = false, gateOpen = false;
        NearDb peakDb, slowDb; // dB of peak and of slow (halved: 10 log10)
    };

    // Sets the fixed coefficients, clears every state.
    void prepare (double sampleRate);
    // Settings and coefficients only; the running state is kept. The detector
    // high-pass frequency is the slot's, passed alongside (20 Hz = off).
    void configure (const LevelerSettings& s, double sidechainHighPass = 20.0);
    // Back to the state after prepare: no lift, below the floor, smoothing unset.
    void reset();

    // One pair in place; returns the net gain change in dB (netReading).
    double process (double& left, double& right, double scL, double scR);
    // A run of pairs in place, the same steps (and bits) as one call of the
    // above per pair; the lowest tameReading and highest liftReading of the
    // run are folded into deepestTame and highestLift.
    void process (double* left, double* right, const double* scL, const double* scR, int count,
                  double& deepestTame, double& highestLift);

    // Advances one detector by one sample: a = loudness power, b = peak,
    // c = unmask sidechain power.
    void envelope (Detector& d, double a, double b, double c) const;

    LevelerSettings settings;

    // Prepared constants.
    double sampleRate = 48000;
    double smoothCoeff = 1;
    double floorDecay = 0;          // dB per sample
    double sidechainHpCoeff = 0;    // 0 = detector high-pass off
    double floorMinus6 = 0, floorMinus3 = 0, floorMinus12 = 0; // powers
    double gateCoeff = 1, brakeReleaseCoeff = 1, tailsCoeff = 1;
    double unmaskRiseCoeff = 1, unmaskFallCoeff = 1, unmaskSlowCoeff = 1, unmaskFastCoeff = 1;

    // Configured values.
    double liftTop = -30;
    double liftSpan = 1.0 / 24.0;
    double tiltB0 = 1, tiltB1 = 0, tiltA1 = 0;
    double slowCoeff = 1, fastCoeff = 1, jumpCoeff = 1;
    double attackCoeff = 1, brakeAttackCoeff = 1, brakeCoeff = 1, releaseCoeff = 1;
    double liftRate = 0;            // dB per sample
    double holdSamples = 0;
    double gateSamples = 0;
    double targetOutputGain = 1;
    double compressPeak = 0.25;           // 10^(compress / 20)
    double compressPeakAtFullLift = 0.25; // 10^((compress - lift) / 20)
    // A program-loudness threshold in dB and the powers just below and above
    // it (1e-9 relative, far above rounding): a loudness power outside that
    // band is on its side without the loudness in dB, which the per-sample
    // path then takes only when a decision or a value depends on it.
    struct Threshold
    {
        double below = 0, above = 0, db = 0;
    };
    Threshold floorAt, floorPlus3At, floorPlus6At, floorMinus6At, liftTopAt;
    Threshold fullLiftAt; // below this the lift curve is at its top

    // Smoothed values; a negative output gain marks them unset.
    double smoothedOutputGain = -1;
    double smoothedMix = 1;
    double smoothedDetail = 0;

    // Readings of the current sample.
    double netReading = 0;   // dB
    double liftReading = 0;  // dB, >= 0
    double tameReading = 0;  // dB, <= 0

    // Per-channel gains of the current sample (the chain forms the leveler delta from these).
    double liftGain[2] = { 1, 1 };
    double tameGain[2] = { 1, 1 };
    double liftPart[2] = { 0, 0 }; // signal added by lifting

    // Filters. Both channels run the same filter maths, so their states sit
    // side by side (lane 0 left, lane 1 right), and the unmask reference's
    // next to the detector's (lanes 2 and 3): one vector operation serves two
    // or four lanes, with the same rounding as one lane at a time.
    using Pair = double __attribute__ ((vector_size (16)));
    static constexpr int kDetectorLanes = 0, kUnmaskLanes = 2;
    struct WeightingState
    {
        double shelf1[4] {}, shelf2[4] {};       // K-weighting shelf stage, TDF-II states
        double highPass1[4] {}, highPass2[4] {}; // K-weighting high-pass stage
    };
    // The K-weighting coefficients for the rate, each in all four lanes.
    struct LaneBiquad
    {
        double b0[4], b1[4], b2[4], a1[4], a2[4];
    };
    LaneBiquad weightingShelf {}, weightingHighPass {};
    WeightingState weighting;
    double hpLow[4] {}; // low-passed part of the detector / sidechain high-pass
    Pair tiltState {};

    Detector detectors[2];

private:
    // liftGain and tameGain from liftOut and tame (dB).
    NearGain liftFromDb[2], tameFromDb[2];

    bool linked() const; // only the left detector runs, the right one is its copy
    // Wide: four-lane vectors, only in a copy compiled for AVX.
    template <bool Linked, bool Wide>
    void step (double& left, double& right, double scL, double scR, bool smoothing);
    void linkRight();
    template <bool Linked, bool Wide>
    void run (double* left, double* right, const double* scL, const double* scR, int count, double& deepestTame,
              double& highestLift);
    void runAvx (double* left, double* right, const double* scL, const double* scR, int count,
                 double& deepestTame, double& highestLift);
    void advance (Detector& d, double a, double b, double c) const;
    double allowedLift (double levelDb) const;
    double tameTarget (double peakDb) const;
};

} // namespace dn
