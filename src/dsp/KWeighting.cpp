#include "KWeighting.h"

#include <cmath>

namespace dn
{

namespace
{
// Analogue prototypes of the two BS.1770 stages. The standard publishes only
// its 48 kHz coefficients; these are the analogue parameters that reproduce
// them exactly through the pre-warped bilinear transform, so other rates get
// the same curve rather than a resampled one.
constexpr double kShelfFreq = 1681.974450955533;  // Hz
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfMidExponent = 0.4996667741545416; // mid-band gain Vb = Vh^this
constexpr double kHighPassFreq = 38.13547087602444;      // Hz
constexpr double kHighPassQ = 0.5003270373238773;
constexpr double kPi = 3.14159265358979323846;
} // namespace

void KWeighting::prepare (double sampleRate)
{
    // Shelf: H(s) = (Vh s^2 + Vb/Q s + 1) / (s^2 + s/Q + 1), s normalised to the
    // pre-warped corner, so the corner lands exactly where it should at any fs.
    {
        const double k = std::tan (kPi * kShelfFreq / sampleRate);
        const double vh = std::pow (10.0, kShelfGainDb / 20.0);
        const double vb = std::pow (vh, kShelfMidExponent);
        const double a0 = 1.0 + k / kShelfQ + k * k;
        shelf.b0 = (vh + vb * k / kShelfQ + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / kShelfQ + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / kShelfQ + k * k) / a0;
    }
    // High-pass: G s^2 / (s^2 + s/Q + 1). The standard's 48 kHz table keeps the
    // numerator at 1, -2, 1, which is a pass-band gain of about +0.043 dB; G
    // carries that gain to every rate, so the meter reads the same at 44.1 or
    // 96 kHz as at 48 kHz instead of drifting by a few hundredths of a dB.
    {
        const double k48 = std::tan (kPi * kHighPassFreq / 48000.0);
        const double gain = 1.0 + k48 / kHighPassQ + k48 * k48;
        const double k = std::tan (kPi * kHighPassFreq / sampleRate);
        const double a0 = 1.0 + k / kHighPassQ + k * k;
        highPass.b0 = gain / a0;
        highPass.b1 = -2.0 * gain / a0;
        highPass.b2 = gain / a0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / kHighPassQ + k * k) / a0;
    }
    reset();
}

void KWeighting::reset()
{
    shelf.s1 = shelf.s2 = 0;
    highPass.s1 = highPass.s2 = 0;
}

} // namespace dn
