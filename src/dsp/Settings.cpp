#include "Settings.h"

#include <algorithm>
#include <cmath>

namespace dn
{

double curveGr (const Settings& s, double x)
{
    const double r = s.ratio;
    double g = kneeStage (1 / r - 1, x - s.threshold, s.knee);
    if (s.ratio2 > r)
        g += kneeStage (1 / s.ratio2 - 1 / r, x - s.threshold2, s.knee2);
    return g;
}

Settings optoSettings (double peakReduction, bool limit, double gain, bool dualSlope, double secondThreshold, double secondRatio)
{
    Settings s;
    s.outputGain = gain;
    s.threshold = -0.5 * peakReduction;
    s.ratio = limit ? 10 : 3;
    s.knee = 12;
    s.attack = 10;
    s.release = 60;
    s.slowRelease = 2500;
    s.rmsWindow = 10;
    s.feedback = true;
    if (dualSlope)
    {
        // The second threshold is given relative to the first.
        s.threshold2 = s.threshold + secondThreshold;
        s.ratio2 = secondRatio;
        s.knee2 = 2;
    }
    return s;
}

Settings variMuSettings (double inputGain, double threshold, int timeConstant, double outputGain)
{
    struct Times { double attack, release, slowRelease; };
    static constexpr Times table[] = {
        { 0.2, 300, 0 }, { 0.2, 800, 0 }, { 0.4, 2000, 0 },
        { 0.8, 5000, 0 }, { 0.2, 2000, 10000 }, { 0.4, 300, 15000 },
    };
    const auto& t = table[std::clamp (timeConstant, 0, 5)];
    Settings s;
    s.inputGain = inputGain;
    s.outputGain = outputGain;
    s.threshold = threshold;
    s.ratio = 6;
    s.knee = 24;
    s.attack = t.attack;
    s.release = t.release;
    s.slowRelease = t.slowRelease;
    s.rmsWindow = 2;
    s.feedback = true;
    return s;
}

Settings fetSettings (double inputGain, double outputGain, double attack, double release, int ratioIndex)
{
    struct Ratio { double ratio, knee; };
    static constexpr Ratio table[] = { { 4, 6 }, { 8, 4 }, { 12, 3 }, { 20, 2 }, { 40, 0 } };
    const auto& r = table[std::clamp (ratioIndex, 0, 4)];
    Settings s;
    s.inputGain = inputGain;
    s.outputGain = outputGain;
    s.threshold = -18;
    s.ratio = r.ratio;
    s.knee = r.knee;
    s.attack = attack;
    s.release = release;
    s.feedback = true;
    return s;
}

Settings vcaSettings (double threshold, int ratioIndex, double attack, double release, bool autoRelease, double makeup)
{
    struct Ratio { double ratio, knee; };
    static constexpr Ratio table[] = { { 2, 6 }, { 4, 3 }, { 10, 0 } };
    const auto& r = table[std::clamp (ratioIndex, 0, 2)];
    Settings s;
    s.outputGain = makeup;
    s.threshold = threshold;
    s.ratio = r.ratio;
    s.knee = r.knee;
    s.attack = attack;
    s.release = autoRelease ? 150 : release;
    s.slowRelease = autoRelease ? 1500 : 0;
    s.rmsWindow = 3;
    return s;
}

double colourDrive (double c, double driveBase)
{
    if (c < 0)
        return 0;
    if (c > 1)
        c = 1;
    return driveBase * std::pow (10.0, -24 * (1 - 0.75 * c) / 20) * std::min (1.0, 7.5 * c);
}

double onePoleCoeff (double timeMs, double sampleRate)
{
    if (timeMs <= 0)
        return 1;
    return 1 - std::exp (-1 / (0.001 * timeMs * sampleRate));
}

namespace
{
// ln cosh z without overflow, as the colour stage computes it.
double lnCosh (double z)
{
    const double a = std::abs (z);
    return a + std::log1p (std::exp (-2 * a)) - 0.69314718055994530942;
}

// A 1 kHz tone at 48 kHz, 48 samples a cycle, taken at two sampling phases so the peak
// between samples is seen.
constexpr int kPerCycle = 48, kPhases = 2, kToneSamples = kPerCycle * kPhases;

double tonePhase (int i)
{
    return 2 * 3.14159265358979323846 * (i + 0.5) / kToneSamples;
}

// The colour stage's output for the tone of the given peak, less the mean the DC blocker
// removes. Its anti-aliasing adds the input undelayed to the half-sample average of the
// non-linear part, so once saturated the output carries half of each step of its input,
// a quarter cycle off the tone: for a hard-driven stage (FET's drive follows a deep
// reduction) several dB above tanh's own ceiling, which a memoryless tanh misses.
void colourTone (const Settings& s, double peak, double grDb, double (&shaped)[kToneSamples])
{
    const double drive = s.driveTracking > 1e-4 ? s.drive * std::pow (10.0, -std::min (grDb, 0.0) * s.driveTracking / 20) : s.drive;
    const double bias = 0.125 * s.asymmetry;
    const double norm = (0.125 * s.drive) / std::tanh (0.125 * s.drive);
    const double offset = std::tanh (drive * bias) / drive;
    double u[kToneSamples], F[kToneSamples];
    for (int i = 0; i < kToneSamples; ++i)
    {
        u[i] = peak * std::sin (tonePhase (i)) + bias;
        F[i] = lnCosh (drive * u[i]) / (drive * drive) - 0.5 * u[i] * u[i];
    }
    double mean = 0;
    for (int i = 0; i < kToneSamples; ++i)
    {
        const int previous = (i + kToneSamples - kPhases) % kToneSamples; // one sample earlier
        const double du = u[i] - u[previous];
        const double a = std::abs (du) > 1e-5 ? (F[i] - F[previous]) / du + u[i]
                                              : std::tanh (drive * 0.5 * (u[i] + u[previous])) / drive;
        shaped[i] = (a - offset) * norm;
        mean += shaped[i] / kToneSamples;
    }
    for (double& v : shaped)
        v -= mean;
}

bool colourOn (const Settings& s, double levelDb)
{
    return s.drive > 0.001 && std::isfinite (levelDb) && levelDb >= -200;
}
} // namespace

double colourGain (const Settings& s, double levelDb, double grDb)
{
    if (! colourOn (s, levelDb))
        return 0;
    const double peak = std::pow (10.0, std::min (levelDb, 40.0) / 20);
    double shaped[kToneSamples];
    colourTone (s, peak, grDb, shaped);
    double out = 0;
    for (double v : shaped)
        out = std::max (out, std::abs (v));
    return out > 0 ? 20 * std::log10 (out / peak) : 0;
}

double blendedToneLevel (const Settings& s, double dryDb, double stageDb, double grDb, double makeupDb)
{
    const double m = std::clamp (s.mix, 0.0, 1.0);
    const double dry = std::pow (10.0, std::clamp (dryDb, -300.0, 40.0) / 20);
    const double stage = std::pow (10.0, std::min (stageDb, 40.0) / 20);
    const double makeup = std::pow (10.0, std::min (makeupDb, 40.0) / 20);
    double out = 0;
    if (! colourOn (s, stageDb))
    {
        // Dry and wet in phase: the amplitudes add.
        out = (1 - m) * dry + m * makeup * stage;
    }
    else
    {
        double shaped[kToneSamples];
        colourTone (s, stage, grDb, shaped);
        for (int i = 0; i < kToneSamples; ++i)
            out = std::max (out, std::abs ((1 - m) * dry * std::sin (tonePhase (i)) + m * makeup * shaped[i]));
    }
    // Relative to the dry tone, so even a tone too quiet for a double gives a level.
    return dryDb + 20 * std::log10 (std::max (dry > 0 ? out / dry : 0.0, 1e-6));
}
} // namespace dn
