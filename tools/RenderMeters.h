// dorneo-render's file meters beside the plug-in's own: loudness maxima over full
// windows, and libebur128's loudness range, sample peak and true peak.
#pragma once

#include "dsp/KWeighting.h"

#include <ebur128.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace rendermeters
{
// The highest momentary (400 ms) and short-term (3 s) loudness over every full window,
// one window per sample position. The plug-in's display reads a meter that averages what
// has arrived so far during the first 3 s and steps in 100 ms blocks; a report of maxima
// must not count a partly filled window, nor miss a short event that straddles two blocks.
// Mono weighs as dual mono (the one channel on both sides), as the plug-in meters a mono bus.
class WindowMaxima
{
public:
    explicit WindowMaxima (double sampleRate);
    void process (double left, double right);
    // In LUFS; nullopt when no full window has passed or the programme stayed below -70 LUFS.
    std::optional<double> maxMomentary() const { return loudness (maxEnergy[0]); }
    std::optional<double> maxShortTerm() const { return loudness (maxEnergy[1]); }

private:
    static std::optional<double> loudness (double meanSquare);

    dn::KWeighting weighting[2];
    std::vector<double> ring; // the weighted power of the last 3 s, one value per sample
    size_t length[2], position = 0;
    uint64_t seen = 0;
    double sum[2] { 0, 0 }, maxEnergy[2] { -1, -1 };
};

// libebur128 over a whole programme: integrated loudness, loudness range, and the highest
// sample and true peak of any channel.
class Ebur
{
public:
    Ebur (int channels, int sampleRate, bool truePeak);
    ~Ebur();
    Ebur (const Ebur&) = delete;
    Ebur& operator= (const Ebur&) = delete;

    // Interleaved frames.
    void add (const float* interleaved, size_t frames);

    std::optional<double> integrated() const;
    std::optional<double> range() const;
    double samplePeak() const; // linear
    double truePeak() const;   // linear; 0 unless built with truePeak

private:
    ebur128_state* state = nullptr;
    int numChannels;
    bool withTruePeak;
};

// Linear to dB; -100 for silence.
double toDb (double linear);
} // namespace rendermeters
