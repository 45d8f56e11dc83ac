// One pass of the input through Dorneo's own processor, as a DAW's offline bounce runs
// it: latency compensated, tail flushed, the meters read as an open editor would.
#pragma once

#include "RenderJob.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace renderjob
{
// A bar on stderr for runs longer than a second, when stderr is a terminal.
class Progress
{
public:
    explicit Progress (bool quiet);
    ~Progress() { clear(); }

    void show (const std::string& label, double fraction);
    void clear();

private:
    bool enabled;
    bool drawn = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), lastDraw {};
};

// Opens an audio input and checks what the processor takes; what names it in errors.
Input openAudio (const std::string& path, const char* what);

// A processor set up as the user asked: preset (as the editor's preset menu loads it),
// then the --set values, then the searched limiter gain.
std::unique_ptr<DorneoAudioProcessor> makeProcessor (const Job& job, const std::optional<rendervalues::Resolved>& gain);

// Renders IN once (into a temporary file beside OUT unless --analyze); fills
// inputReadings when given.
Pass render (Job& job, const std::optional<rendervalues::Resolved>& gain, const std::string& label, Progress& progress,
             InputReadings* inputReadings);
} // namespace renderjob
