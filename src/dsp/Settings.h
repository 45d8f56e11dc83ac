// Plain value records that the processor builds from the parameters once per
// block, plus the static gain curve and the table-driven mode builders.
// No framework types here: the engine and its tests build without JUCE.
#pragma once

#include <cmath>

namespace dn
{

enum class Mode : int { Digital = 0, Opto, VariMu, Fet, Vca, Pwm, Limiter, Leveler };
enum class Routing : int { Single = 0, Series, Parallel };
enum class ChannelMode : int { Stereo = 0, Mid, Side };
enum class LevelerResponse : int { Smooth = 0, Natural, Fast };
enum class LevelerDelta : int { Off = 0, Lift, Tame };

constexpr int kNumModes = 8;

// One compressor module.
struct Settings
{
    double inputGain = 0;     // dB, before detection and gain reduction
    double outputGain = 0;    // dB, makeup after gain reduction and colour
    double threshold = 0;     // dB
    double ratio = 4;         // 1000 stands for a brickwall
    double knee = 0;          // dB, full width; 0 = hard
    double threshold2 = 0;    // dB, second stage
    double ratio2 = 0;        // second stage exists only when ratio2 > ratio
    double knee2 = 0;         // dB
    double attack = 10;       // ms
    double release = 100;     // ms
    double slowRelease = 0;   // ms; 0 = single-stage envelope
    double mix = 1;           // wet share 0..1
    double link = 1;          // stereo link 0..1
    bool externalSidechain = false;
    double rmsWindow = 0;     // ms; 0 = peak detector
    bool feedback = false;
    double drive = 0;         // linear; <= 0.001 switches the colour stage off
    double asymmetry = 0;     // 0.125 x this is added before saturation
    double lowEmphasis = 0;   // weight of the 150 Hz low band
    double driveTracking = 0; // drive rises by this share of the gain reduction (dB)
};

// One leveler module.
struct LevelerSettings
{
    double liftFrom = -30;  // dB
    double compress = -12;  // dB
    double lift = 0;        // dB
    double tame = 0;        // 0..1
    double floor = -60;     // dB
    double output = 0;      // dB
    double mix = 1;         // 0..1
    double link = 1;        // 0..1
    double attack = 15;     // ms
    double release = 700;   // ms
    double detail = 0;      // 0..1
    double tails = 0;       // 0..1
    double unmask = 0;      // 0..1
    int response = static_cast<int> (LevelerResponse::Natural);
    bool externalSidechain = false;
};

// Everything one module slot needs.
struct SlotSettings
{
    int mode = static_cast<int> (Mode::Digital);
    Settings comp;
    double limiterGain = 0;        // dB
    double limiterCeiling = 0;     // dB
    double limiterRelease = 50;    // ms
    double limiterLookahead = 5;   // ms
    double limiterLink = 1;        // 0..1
    LevelerSettings leveler;
    double sidechainHighPass = 20; // Hz
    int channels = static_cast<int> (ChannelMode::Stereo);
    int levelerDelta = static_cast<int> (LevelerDelta::Off);
    bool moduleDelta = false;
};

// The whole chain.
struct ChainSettings
{
    int routing = static_cast<int> (Routing::Single);
    SlotSettings slots[2];
    double blend = 0.5;       // share of module B in Parallel
    bool bypass = false;
    int ditherBits = 0;       // 0, 16 or 24
    int ditherShape = 0;      // DitherShape
    bool safetyLimiter = true;
    bool delta = false;
    // MATCH, the listening aid (not a parameter): the processed signal at the dry input's loudness.
    bool loudnessMatch = false;
};

// One knee stage of the static curve: 0 below the knee, quadratic inside it,
// linear above; slope is the stage's change of 1/ratio, d the level above its
// threshold, width the knee (dB). Inline: the compressor runs it per sample.
inline double kneeStage (double slope, double d, double width)
{
    if (2 * d <= -width)
        return 0;
    if (2 * d < width)
        return slope * (d + width / 2) * (d + width / 2) / (2 * width);
    return slope * d;
}

// Static gain change in dB (0 or negative) for a detector level x in dB.
double curveGr (const Settings& s, double x);

// The colour stage's static effect on a steady tone: its peak out over its peak in (dB)
// for a tone whose peak reaches the stage at levelDb with grDb (0 or below) of gain
// reduction, which drives the stage harder when the mode tracks it. The sampled,
// anti-aliased saturator on one cycle of a 1 kHz tone at 48 kHz (what it lets through
// when saturated grows with the tone's frequency over the rate), less the mean the DC
// blocker removes; the low emphasis is left out (a few hundredths of a dB at 1 kHz,
// up to 0.3 dB when driven hard). 0 with the stage off.
double colourGain (const Settings& s, double levelDb, double grDb);

// The module's output level (dB) for that tone: the dry tone at dryDb blended at s.mix
// with the wet one, which reaches the colour stage at stageDb with grDb of reduction and
// leaves it with makeupDb. Where the stage saturates the wet tone is no longer in phase
// with the dry one, so the blend is taken on the waveform, not on the two levels.
double blendedToneLevel (const Settings& s, double dryDb, double stageDb, double grDb, double makeupDb);

// Mode builders holding the mode's constant tables.
Settings optoSettings (double peakReduction, bool limit, double gain, bool dualSlope, double secondThreshold, double secondRatio);
Settings variMuSettings (double inputGain, double threshold, int timeConstant, double outputGain);
Settings fetSettings (double inputGain, double outputGain, double attack, double release, int ratioIndex);
Settings vcaSettings (double threshold, int ratioIndex, double attack, double release, bool autoRelease, double makeup);

// VCA time steps the editor snaps to unless free times are on.
constexpr double kVcaAttackSteps[] = { 0.1, 0.3, 1, 3, 10, 30 };
constexpr double kVcaReleaseSteps[] = { 100, 300, 600, 1200 };

// Colour constants per compressor mode, indexed by Mode (Digital .. Pwm).
struct ColourConstants
{
    double driveBase, asymmetry, lowEmphasis, driveTracking;
};
constexpr ColourConstants kColour[6] = {
    { 0, 0, 0, 0 },          // Digital: no colour stage
    { 16, 0.25, 1.0, 0 },    // Opto
    { 14, 0.35, 1.1, 0 },    // Vari-Mu
    { 18, 0.05, 0.3, 0.3 },  // FET
    { 16, 0, 0, 0.25 },      // VCA
    { 10, 0.1, 0, 0 },       // PWM
};

// Colour drive from the colour amount c (0..1 nominal) and the mode's base:
// -24 dB at 0 % rising linearly to -6 dB at 100 %, faded to 0 below 1/7.5.
double colourDrive (double c, double driveBase);

// The one-pole coefficient of a time constant in ms: 1 - exp(-1 / (0.001 T fs)); 1 when T <= 0.
double onePoleCoeff (double timeMs, double sampleRate);

// 10^(dB / 20) through exp, cheaper than pow on the per-sample path.
inline double dbToGain (double db)
{
    return db == 0.0 ? 1.0 : std::exp (db * 0.11512925464970228420); // ln(10) / 20
}

} // namespace dn
