// K-weighting of ITU-R BS.1770: a high shelf of about +4 dB above ~1.7 kHz
// (the head's acoustic effect) followed by a second-order high-pass near 38 Hz.
// Shared by the leveler's detector and the loudness meter, so both read the
// same loudness. Plain C++, no allocation, one sample per call.
#pragma once

namespace dn
{

class KWeighting
{
public:
    // One biquad, transposed direct form II; a0 is normalised to 1.
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1 = 0, s2 = 0;
    };

    // Recomputes both stages for the sample rate and clears the state.
    void prepare (double sampleRate);
    void reset();

    double process (double x)
    {
        // legend: shelf / highPass = the two stages; s1, s2 = their TDF-II states
        const double y1 = shelf.b0 * x + shelf.s1;
        shelf.s1 = shelf.b1 * x - shelf.a1 * y1 + shelf.s2;
        shelf.s2 = shelf.b2 * x - shelf.a2 * y1;

        const double y2 = highPass.b0 * y1 + highPass.s1;
        highPass.s1 = highPass.b1 * y1 - highPass.a1 * y2 + highPass.s2;
        highPass.s2 = highPass.b2 * y1 - highPass.a2 * y2;
        return y2;
    }

    Biquad shelf;    // stage 1: high shelf
    Biquad highPass; // stage 2: high-pass (RLB weighting)
};

} // namespace dn
