// dorneo-demo-mix: writes the repo's synthetic test mix, the main job's input.
//   dorneo-demo-mix OUT [--seconds S] [--rate HZ] [--force]
#include "DemoMix.h"
#include "SoundFile.h"

#include "CommandLine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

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
    const int fd = ::open (out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | (force ? 0 : O_EXCL), 0666);
    if (fd < 0)
    {
        std::cerr << "dorneo-demo-mix: cannot write " << out << ": "
                  << (errno == EEXIST ? "it exists (use --force to replace it)" : std::strerror (errno)) << std::endl;
        return errno == EEXIST ? 2 : 1;
    }
    const auto mix = demomix::make (rate, seconds);
    soundfile::Writer writer (fd, container, soundfile::Depth::Int24, rate, 2);
    std::vector<float> frames (mix.left.size() * 2);
    for (size_t i = 0; i < mix.left.size(); ++i)
    {
        frames[2 * i] = mix.left[i];
        frames[2 * i + 1] = mix.right[i];
    }
    if (! writer.isOpen() || ! writer.write (frames.data(), static_cast<int64_t> (mix.left.size())) || ! writer.close())
    {
        ::unlink (out.c_str());
        std::cerr << "dorneo-demo-mix: cannot write " << out << std::endl;
        return 1;
    }
    std::cout << "wrote " << out << " (" << seconds << " s at " << rate << " Hz)" << std::endl;
    return 0;
}
