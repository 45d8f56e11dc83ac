// --target-lufs: the final limiter's gain that brings the output to a loudness.
#pragma once

#include "RenderPass.h"

namespace renderjob
{
// Renders until the output's integrated loudness is within reach of target.lufs, or the
// gain range runs out; returns the pass closest to it and fills target.
Pass searchTarget (Job& job, juce::RangedAudioParameter& gainParameter, double startGain, Progress& progress,
                   InputReadings& input, Target& target);
} // namespace renderjob
