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

// Several K-weighting filters side by side, one per lane of the vector type V
// (GCC vector of doubles): each step is process() above, lane by lane, to the
// bit. Load the filters, run a stretch with the state kept in registers, store.
template <typename V>
struct KWeightingLanes
{
    static constexpr int kLanes = static_cast<int> (sizeof (V) / sizeof (double));

    explicit KWeightingLanes (const KWeighting* filters)
    {
        for (int i = 0; i < kLanes; ++i)
        {
            const auto& f = filters[i];
            sb0[i] = f.shelf.b0, sb1[i] = f.shelf.b1, sb2[i] = f.shelf.b2, sa1[i] = f.shelf.a1, sa2[i] = f.shelf.a2;
            hb0[i] = f.highPass.b0, hb1[i] = f.highPass.b1, hb2[i] = f.highPass.b2;
            ha1[i] = f.highPass.a1, ha2[i] = f.highPass.a2;
            s1[i] = f.shelf.s1, s2[i] = f.shelf.s2, h1[i] = f.highPass.s1, h2[i] = f.highPass.s2;
        }
    }

    // Writes the lanes' states back into the filters they came from.
    void store (KWeighting* filters) const
    {
        for (int i = 0; i < kLanes; ++i)
        {
            filters[i].shelf.s1 = s1[i];
            filters[i].shelf.s2 = s2[i];
            filters[i].highPass.s1 = h1[i];
            filters[i].highPass.s2 = h2[i];
        }
    }

    V process (V x)
    {
        const V y1 = sb0 * x + s1;
        s1 = sb1 * x - sa1 * y1 + s2;
        s2 = sb2 * x - sa2 * y1;
        const V y2 = hb0 * y1 + h1;
        h1 = hb1 * y1 - ha1 * y2 + h2;
        h2 = hb2 * y1 - ha2 * y2;
        return y2;
    }

    V sb0 {}, sb1 {}, sb2 {}, sa1 {}, sa2 {}; // shelf coefficients
    V hb0 {}, hb1 {}, hb2 {}, ha1 {}, ha2 {}; // high-pass coefficients
    V s1 {}, s2 {}, h1 {}, h2 {};             // their states
};

} // namespace dn
