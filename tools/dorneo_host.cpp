// dorneo-host: loads a VST3 bundle as a DAW does, reports on it, renders audio through it.
//   dorneo-host info   [--bundle B]
//   dorneo-host render [--bundle B] [--in IN] --out OUT [--force]
//                      [--set "Name=value"]... [--seconds S] [--block N]
// Without --in, render plays a generated 20 s test programme at 48 kHz. Files go through
// the same libsndfile layer as dorneo-render: WAV, AIFF or FLAC by OUT's extension (32-bit
// float, FLAC 24-bit), aligned with the input (the latency is taken out), written to a
// hidden file and renamed at the end.
#include "DemoMix.h"
#include "HostKit.h"
#include "ParamText.h"
#include "SoundFile.h"

#include "LoudnessMeter.h"
#include "TruePeakDetector.h"

#include "CommandLine.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace
{
// Thrown by fail and caught in main, which prints the message only when the code is nonzero and
// then returns the code. A code of 0 is a quiet exit, used after the parser stops with success.
struct Failure
{
    juce::String message;
    int code;
};

constexpr int kUsage = 2;

[[noreturn]] void fail (const juce::String& message, int code = 1)
{
    // A usage error (code 2) gets a hint to run with --help appended. Other codes keep the message
    // as it is.
    throw Failure { code == kUsage ? message + " (run with --help)" : message, code };
}

// Where hosts look for VST3 bundles on Linux, in the order they look: a user's own copy
// in ~/.vst3 comes before a system-wide one, and the first bundle found is the one used.
std::vector<juce::File> vst3Folders()
{
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
             juce::File ("/usr/lib/vst3"), juce::File ("/usr/local/lib/vst3") };
}

// If no folder holds a Dorneo.vst3 directory, the path in ~/.vst3 is returned even though it does
// not exist, so loading reports its error against that path.
juce::File defaultBundle()
{
    const auto folders = vst3Folders();
    for (const auto& folder : folders)
        if (folder.getChildFile ("Dorneo.vst3").isDirectory())
            return folder.getChildFile ("Dorneo.vst3");
    return folders.front().getChildFile ("Dorneo.vst3");
}

struct Options
{
    juce::String command;
    // The default is searched for when Options is constructed, so it is searched even when
    // --bundle later replaces it.
    juce::File bundle = defaultBundle();
    juce::File in, out;
    bool force = false;
    double seconds = 20;
    int block = 512;
    std::vector<std::pair<std::string, std::string>> sets;
};

Options parse (int argc, char* argv[])
{
    // A first word that is not an option and names neither command is rejected here with a usage
    // error. A word starting with '-' is left for the parser.
    if (argc >= 2 && argv[1][0] != '-' && std::string (argv[1]) != "info" && std::string (argv[1]) != "render")
        fail ("unknown command: " + juce::String (argv[1]) + "; use info or render", kUsage);
    Options o;
    std::string bundle, in, out;
    std::vector<std::string> sets;
    CLI::App app { "Loads a VST3 bundle as a DAW does: reports on it, or renders audio through it.", "dorneo-host" };
    app.require_subcommand (1);
    const auto addBundle = [&] (CLI::App* sub) {
        sub->add_option ("--bundle", bundle,
                         "the VST3 bundle (default: the first Dorneo.vst3 in ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3, "
                         "the order hosts search)");
    };
    auto* info = app.add_subcommand ("info", "name, vendor, version, buses, latency and parameter count");
    addBundle (info);
    auto* render = app.add_subcommand ("render", "audio through the plug-in, the latency taken out");
    addBundle (render);
    render->add_option ("--in", in, "input audio (WAV, AIFF, FLAC; mono or stereo); default: a generated test programme");
    render->add_option ("--out", out, "output file; its extension (.wav, .aif, .aiff, .flac) names the format")->required();
    render->add_flag ("--force", o.force, "replace OUT if it exists");
    // Disallowing extra arguments keeps each --set to a single "Name=value" word, so further words
    // are not taken as more values.
    render->add_option ("--set", sets, "\"Name=value\" by host name (\"B Limiter Ceiling=-1\") or identifier (b_lim_ceil=-1); repeatable")
        ->allow_extra_args (false);
    render->add_option ("--seconds", o.seconds, "length of the generated programme")->check (CLI::Range (0.001, 3600.0));
    render->add_option ("--block", o.block, "block size")->check (CLI::Range (1, 65536));
    if (const auto stop = commandline::parse (app, argc, argv))
    {
        // A clean stop still has to leave main, so it is thrown as a Failure with code 0, which
        // main returns without printing.
        if (stop->code == 0)
            throw Failure { {}, 0 };
        fail (stop->message, kUsage);
    }
    // Exactly one subcommand is required, so whatever is not info is render.
    o.command = info->parsed() ? "info" : "render";
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (! bundle.empty())
        o.bundle = cwd.getChildFile (juce::String::fromUTF8 (bundle.c_str()));
    if (! in.empty())
        o.in = cwd.getChildFile (juce::String::fromUTF8 (in.c_str()));
    if (! out.empty())
        o.out = cwd.getChildFile (juce::String::fromUTF8 (out.c_str()));
    // Each --set is checked against the parameter table before any bundle is loaded, so a bad name
    // or value fails as a usage error. The stored pair keeps the identifier and the raw value
    // text, which render parses again.
    for (const auto& s : sets)
    {
        const auto eq = s.find ('=');
        if (eq == std::string::npos)
            fail ("--set needs \"Name=value\": " + juce::String (s), kUsage);
        // Only the name is trimmed, and the value text after '=' is passed on untouched.
        const auto name = juce::String (s.substr (0, eq)).trim().toStdString();
        const auto* entry = paramtext::find (name);
        if (entry == nullptr)
            fail (juce::String (paramtext::unknownParameter (name)), kUsage);
        double plain = 0;
        const auto problem = paramtext::parse (*entry, s.substr (eq + 1), plain);
        if (! problem.empty())
            fail (juce::String (problem), kUsage);
        o.sets.emplace_back (entry->id, s.substr (eq + 1));
    }
    if (o.command == "render")
    {
        soundfile::Container container;
        if (! soundfile::containerFor (o.out.getFullPathName().toStdString(), container))
            fail ("OUT must end in .wav, .aif, .aiff or .flac: " + o.out.getFullPathName(), kUsage);
        // Comparing device and inode catches the same file reached by another path, such as a link
        // or a "./" prefix, which comparing the names would miss.
        struct stat a {}, b {};
        if (o.in != juce::File() && ::stat (o.in.getFullPathName().toRawUTF8(), &a) == 0
            && ::stat (o.out.getFullPathName().toRawUTF8(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            fail ("the output would overwrite the input: " + o.out.getFullPathName(), kUsage);
        // This runs after the extension check, so a directory named like "x.wav" still reaches it.
        if (o.out.isDirectory())
            fail ("OUT is a directory: " + o.out.getFullPathName(), kUsage);
        if (o.out.exists() && ! o.force)
            fail ("output exists (use --force to replace it): " + o.out.getFullPathName(), kUsage);
    }
    return o;
}

hostkit::Loaded load (const Options& o)
{
    auto loaded = hostkit::loadVst3 (o.bundle);
    if (loaded.instance == nullptr)
        fail (loaded.error);
    return loaded;
}

// The plug-in is prepared at 48 kHz with 512-sample blocks and the message loop is run for 100 ms
// before anything is printed, so the latency shown is the one after activation.
int info (const Options& o)
{
    auto loaded = load (o);
    const auto& d = loaded.description;
    auto& p = *loaded.instance;
    // A host learns the latency when it activates the plug-in.
    p.prepareToPlay (48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    std::cout << "bundle:     " << o.bundle.getFullPathName() << "\n"
              << "name:       " << d.name << "\n"
              << "vendor:     " << d.manufacturerName << "\n"
              << "version:    " << d.version << "\n"
              << "category:   " << d.category << "\n"
              << "format:     " << d.pluginFormatName << "\n"
              << "inputs:     " << p.getBusCount (true) << " buses, main " << p.getMainBusNumInputChannels() << " channels\n"
              << "outputs:    " << p.getBusCount (false) << " buses, main " << p.getMainBusNumOutputChannels() << " channels\n"
              << "latency:    " << p.getLatencySamples() << " samples at 48 kHz\n"
              << "parameters: " << p.getParameters().size() << std::endl;
    return 0;
}

// Sample peak, true peak and integrated loudness of a programme, a frame at a time.
class Measure
{
public:
    // Each channel has its own true-peak detector, and loudness is measured on the stereo pair.
    explicit Measure (double fs)
    {
        for (auto& d : tp)
            d.prepare (fs);
        loudness.prepare (fs);
    }

    void add (float l, float r)
    {
        // Sample peak is kept as a linear magnitude and converted to dB only in text.
        samplePeak = std::max ({ samplePeak, std::abs (static_cast<double> (l)), std::abs (static_cast<double> (r)) });
        truePeak = std::max ({ truePeak, static_cast<double> (tp[0].process (l)), static_cast<double> (tp[1].process (r)) });
        loudness.process (l, r);
    }

    juce::String text()
    {
        // Feeding 300 zero frames pushes out samples still held in the detectors. Calling text
        // again feeds more zeros, which cannot raise the peak.
        for (int i = 0; i < 300; ++i) // flush the detectors' delay
            truePeak = std::max ({ truePeak, static_cast<double> (tp[0].process (0)), static_cast<double> (tp[1].process (0)) });
        return "peak " + dbfs (samplePeak) + " dBFS, true peak " + dbfs (truePeak) + " dBTP, integrated "
               + juce::String (loudness.integrated(), 1) + " LUFS";
    }

private:
    static juce::String dbfs (double v)
    {
        // A linear 0.5 gives "-6.02", and a peak of 0 (silence throughout) prints "-inf" because
        // its logarithm is undefined.
        return v > 0 ? juce::String (20 * std::log10 (v), 2) : juce::String ("-inf");
    }

    dn::TruePeakDetector tp[2];
    dn::LoudnessMeter loudness;
    double samplePeak = 0, truePeak = 0;
};

// The input a block at a time: a file, or the generated demo mix.
class Source
{
public:
    // Without --in, the generator runs at the default 48000 Hz and the length comes from --seconds
    // (20 s gives 960000 frames). With a file, --seconds plays no part.
    explicit Source (const Options& o)
    {
        if (o.in == juce::File())
        {
            generator = std::make_unique<demomix::Generator> (fs);
            frames = static_cast<int64_t> (o.seconds * fs);
            return;
        }
        const auto path = o.in.getFullPathName();
        if (o.in.isDirectory())
            fail ("cannot read audio from " + path + ": a directory");
        reader = std::make_unique<soundfile::Reader> (path.toStdString());
        if (! reader->isOpen())
            fail ("cannot read audio from " + path + " (" + juce::String (reader->error()) + ")");
        // Only 1 or 2 channels with at least one frame are accepted. Mono passes through a mono
        // layout in render.
        if (reader->channels() < 1 || reader->channels() > 2 || reader->frames() <= 0)
            fail ("unsupported audio (1 or 2 channels, non-empty): " + path);
        fs = reader->sampleRate();
        channels = reader->channels();
        frames = reader->frames();
        name = path;
    }

    // n interleaved frames; false when the file ends early.
    bool read (float* interleaved, int64_t n)
    {
        if (generator != nullptr)
        {
            generator->fill (interleaved, static_cast<size_t> (n));
            return true;
        }
        // The generator always fills n frames. A file fails the read when it delivers fewer frames
        // than its header promised.
        return reader->read (interleaved, n) == n;
    }

    double fs = 48000;
    int channels = 2;
    int64_t frames = 0;
    juce::String name;

private:
    std::unique_ptr<soundfile::Reader> reader;
    std::unique_ptr<demomix::Generator> generator;
};

// Streams the input through the plug-in into the output file a block at a time, so a
// programme of any length needs no more memory than one block.
int render (const Options& o)
{
    // The source is opened first because its sample rate and channel count decide the bus layout
    // and the preparation of the plug-in.
    Source source (o);
    const double fs = source.fs;
    const int channels = source.channels;

    auto loaded = load (o);
    auto& p = *loaded.instance;
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    // The second input bus is disabled so only the main bus carries audio.
    buses.inputBuses.add (juce::AudioChannelSet::disabled());
    buses.outputBuses.add (layout);
    if (! p.setBusesLayout (buses))
        fail ("the plug-in refused a " + juce::String (channels) + "-channel layout");

    // Values were read against the parameter table already; the bundle's parameters are
    // found by their host names.
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* param : p.getParameters())
        byName[param->getName (256)] = param;
    for (const auto& [id, text] : o.sets)
    {
        // The lookup cannot fail because parse already rejected unknown names.
        const auto& entry = *paramtext::find (id);
        auto it = byName.find (juce::String (entry.name));
        if (it == byName.end())
            fail ("the bundle has no parameter named \"" + juce::String (entry.name) + "\"");
        double plain = 0;
        paramtext::parse (entry, text, plain);
        auto* param = it->second;
        switch (entry.row->kind)
        {
            case pid::Kind::Bool: param->setValueNotifyingHost (static_cast<float> (plain)); break;
            // A choice index is normalised over its choices: index 2 of 5 choices gives 2 / 4 =
            // 0.5.
            case pid::Kind::Choice: param->setValueNotifyingHost (static_cast<float> (plain / (entry.row->numChoices - 1))); break;
            case pid::Kind::Float:
            {
                // The plug-in maps a plain number onto its own range and skew.
                char number[32];
                // to_chars writes the shortest text that reads back as the same double (-1 becomes
                // "-1"). The plug-in's own text parser then applies its range and skew.
                const auto written = std::to_chars (number, number + sizeof number, plain);
                param->setValueNotifyingHost (param->getValueForText (juce::String (number, static_cast<size_t> (written.ptr - number))));
                break;
            }
        }
        std::cout << "set " << entry.name << " = " << param->getCurrentValueAsText() << "\n";
    }

    // An offline render, as a DAW's export: the host says so through the process mode.
    p.setNonRealtime (true);
    // Preparation comes after the non-realtime flag and after the parameter values, so the plug-in
    // starts up with both in place.
    p.prepareToPlay (fs, o.block);
    // A latency change reaches the host through the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    // The latency is read only after the message loop has run, since a change in latency arrives
    // through that loop.
    const int latency = p.getLatencySamples();

    const auto outPath = o.out.getFullPathName().toStdString();
    soundfile::Container container {};
    // The result is ignored here because parse already rejected an unknown extension.
    soundfile::containerFor (outPath, container);
    soundfile::TempFile file (outPath);
    if (! file.isOpen())
        fail (juce::String (file.error()));
    // FLAC is written as 24-bit integer; WAV and AIFF as 32-bit float.
    const auto depth = container == soundfile::Container::Flac ? soundfile::Depth::Int24 : soundfile::Depth::Float32;
    // The declared length is the input's, because the latency is trimmed and the output is exactly
    // as long as the input.
    soundfile::Writer writer (file.takeDescriptor(), container, depth, static_cast<int> (fs), channels, source.frames);
    const auto cannotWrite = [&] {
        fail ("cannot write " + o.out.getFullPathName() + (writer.error().empty() ? "" : ": " + juce::String (writer.error())));
    };
    if (! writer.isOpen())
        cannotWrite();

    Measure in (fs), out (fs);
    juce::AudioBuffer<float> block (channels, o.block);
    std::vector<float> inFrames (static_cast<size_t> (o.block * channels)), outFrames (static_cast<size_t> (o.block * channels));
    juce::MidiBuffer midi;
    // Processing runs latency frames past the input's end to flush the delayed tail: 960000 frames
    // with a latency of 64 means 960064 frames go through the plug-in.
    const int64_t total = source.frames + latency;
    double processing = 0;
    for (int64_t pos = 0; pos < total; pos += o.block)
    {
        const int n = static_cast<int> (std::min<int64_t> (o.block, total - pos));
        // This is how many frames of the block still come from the input. With 960000 frames, a
        // latency of 64 and blocks of 512, the block at 959744 has n = 320, of which 256 come from
        // the input and 64 are zero padding.
        const auto fromInput = static_cast<int> (std::clamp<int64_t> (source.frames - pos, 0, n));
        if (fromInput > 0 && ! source.read (inFrames.data(), fromInput))
            fail ("cannot read audio from " + source.name);
        // Resizing without keeping content and without reallocating lets the last, shorter block
        // reuse the buffer. Every sample is then set by the loop below.
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, i < fromInput ? inFrames[static_cast<size_t> (i * channels + c)] : 0.0f);
        // For mono input, channels - 1 is 0, so the meter gets the same channel as left and right.
        // Padding is not measured.
        for (int i = 0; i < fromInput; ++i)
            in.add (block.getSample (0, i), block.getSample (channels - 1, i));

        const auto start = std::chrono::steady_clock::now();
        p.processBlock (block, midi);
        processing += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        // Drop the plug-in's latency so the output lines up with the input.
        int kept = 0;
        for (int i = 0; i < n; ++i)
        {
            // k is the input frame this output sample lines up with. The first latency samples are
            // dropped (k < 0), and so is anything past the input's length.
            const int64_t k = pos + i - latency;
            if (k < 0 || k >= source.frames)
                continue;
            for (int c = 0; c < channels; ++c)
                outFrames[static_cast<size_t> (kept * channels + c)] = block.getSample (c, i);
            out.add (block.getSample (0, i), block.getSample (channels - 1, i));
            ++kept;
        }
        // Only the aligned frames are written, so the first blocks may write fewer than n frames
        // or none at all.
        if (kept > 0 && ! writer.write (outFrames.data(), kept))
            cannotWrite();
    }
    p.releaseResources();
    if (! writer.close())
        cannotWrite();
    if (! file.moveIntoPlace())
        fail (juce::String (file.error()));

    // The speed is seconds of audio per second spent in processBlock: 20 s processed in 0.5 s
    // prints 40.0x. The max guards against a zero time.
    std::cout << "rendered " << source.frames << " samples at " << fs << " Hz through " << loaded.description.name << " (latency "
              << latency << ", " << juce::String (static_cast<double> (source.frames) / fs / std::max (processing, 1e-9), 1)
              << "x realtime)\n"
              << "input:  " << in.text() << "\n"
              << "output: " << out.text() << "\n"
              << "wrote " << o.out.getFullPathName() << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // The JUCE initialiser spans the whole of main, the catch block included, so the message
    // manager used by info and render exists throughout.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    try
    {
        const auto options = parse (argc, argv);
        return options.command == "info" ? info (options) : render (options);
    }
    catch (const Failure& f)
    {
        if (f.code != 0)
            std::cerr << "dorneo-host: " << f.message << std::endl;
        return f.code;
    }
}
