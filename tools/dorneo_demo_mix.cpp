// dorneo-demo-mix: writes the repo's synthetic test mix, the main job's input.
//   dorneo-demo-mix OUT [--seconds S] [--rate HZ] [--force]
#include "DemoMix.h"
#include "SoundFile.h"

#include "CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <unistd.h>

// Exit codes are 0 when the file is written or the parser stops the run cleanly, 2 when the
// command line or OUT's extension is rejected or OUT exists without --force, and 1 when the file
// cannot be opened or written.
int main (int argc, char** argv)
{
    std::string out;
    double seconds = 20;
    int rate = 48000;
    bool force = false;
    CLI::App app { "Writes a synthetic stereo test mix (24-bit) for trying Dorneo.", "dorneo-demo-mix" };
    app.add_option ("OUT", out, "output file (.wav, .aif, .aiff or .flac)")->required();
    app.add_option ("--seconds", seconds, "length")->check (CLI::Range (0.1, 3600.0));
    app.add_option ("--rate", rate, "sample rate in Hz")->check (CLI::Range (8000, 384000));
    app.add_flag ("--force", force, "replace OUT if it exists");
    // A returned stop ends the run here: a stop with code 0 exits quietly with success, and any
    // other code is printed before being returned.
    if (const auto stop = commandline::parse (app, argc, argv))
    {
        if (stop->code != 0)
            std::cerr << "dorneo-demo-mix: " << stop->message << std::endl;
        return stop->code;
    }

    soundfile::Container container {};
    if (! soundfile::containerFor (out, container))
    {
        std::cerr << "dorneo-demo-mix: OUT must end in .wav, .aif, .aiff or .flac: " << out << std::endl;
        return 2;
    }
    // Written beside OUT and renamed at the end: an existing file (with --force) stays
    // whole until the new one is, and a failed run leaves nothing.
    if (! force && ::access (out.c_str(), F_OK) == 0)
    {
        std::cerr << "dorneo-demo-mix: cannot write " << out << ": it exists (use --force to replace it)" << std::endl;
        return 2;
    }
    soundfile::TempFile file (out);
    if (! file.isOpen())
    {
        std::cerr << "dorneo-demo-mix: " << file.error() << std::endl;
        return 1;
    }
    // The frame count is truncated: 20 s at 48000 Hz gives 960000 frames, and 0.1 s at 44100 Hz
    // gives 4410.
    const auto total = static_cast<int64_t> (seconds * rate);
    soundfile::Writer writer (file.takeDescriptor(), container, soundfile::Depth::Int24, rate, 2, total);
    demomix::Generator generator (rate);
    constexpr int64_t kBlock = 8192;
    std::vector<float> frames (2 * kBlock);
    bool written = writer.isOpen();
    // The loop ends at the first failed write, and the last block is short: 960000 frames is 117
    // full blocks (958464 frames) and then one block of 1536.
    for (int64_t done = 0; written && done < total; done += kBlock)
    {
        const auto n = std::min (kBlock, total - done);
        generator.fill (frames.data(), static_cast<size_t> (n));
        written = writer.write (frames.data(), n);
    }
    // Each step runs only if the one before it succeeded, so close and moveIntoPlace are never
    // reached after a failed write.
    if (! written || ! writer.close() || ! file.moveIntoPlace())
    {
        // A file error is reported before a writer error, and the message has no trailing colon
        // when both are empty.
        const auto why = ! file.error().empty() ? file.error() : writer.error();
        std::cerr << "dorneo-demo-mix: cannot write " << out << (why.empty() ? "" : ": " + why) << std::endl;
        return 1;
    }
    std::cout << "wrote " << out << " (" << seconds << " s at " << rate << " Hz)" << std::endl;
    return 0;
}
