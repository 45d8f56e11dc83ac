// Dorneo's processor against open-source peers on the same programme and the same tasks:
// Dorneo through its built VST3 bundle (safety limiter on, no editor), the peers as LV2
// plug-ins through lilv, ffmpeg's acompressor as a process of its own. Prints, per task,
// each engine's best processing time, its spread, the level change it made and the ratio
// peer time / Dorneo time (above 1: Dorneo is faster).
//
//   dorneo-peers BUNDLE [seconds] [repeats] [word]   (defaults: 60 s, best of 5, every task)
//
// With a word, only the tasks whose name holds it (e.g. "Digital"): a run for a profiler.
//
// Processing CPU only: the thread's CPU time around each process call (VST3 processBlock,
// LV2 run) is summed; loading, instantiation, parameter setting and the programme's
// copying are outside it. ffmpeg cannot be timed from inside: its user time with
// acompressor minus its user time with the pass-through filter anull on the same file.
// The runs alternate (round r runs every engine of every task once, the order reversed
// every other round) and the best of the rounds counts, so a busy machine skews each
// engine alike and the spread says how busy it was.
#include "DemoMix.h"
#include "HostKit.h"
#include "ParamText.h"
#include "SoundFile.h"

#include <juce_events/juce_events.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The same rate and block for every engine; main trims the programme to whole blocks, so no
// partial block is ever processed.
constexpr double kRate = 48000;
constexpr int kBlock = 512;

// Every setup or tool failure ends the program here with status 1, before any table is printed.
[[noreturn]] void fail (const std::string& message)
{
    std::fprintf (stderr, "dorneo-peers: %s\n", message.c_str());
    std::exit (1);
}

// CPU seconds of the calling thread alone; two readings around a call bracket that call's own
// processing.
double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1e-9 * static_cast<double> (ts.tv_nsec);
}

struct Programme
{
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

// Level of the whole programme (both channels), dB RMS.
double rmsDb (const std::vector<float>& l, const std::vector<float>& r)
{
    double sum = 0;
    for (size_t i = 0; i < l.size(); ++i)
        sum += static_cast<double> (l[i]) * l[i] + static_cast<double> (r[i]) * r[i];
    return 10 * std::log10 (std::max (1e-30, sum / (2.0 * static_cast<double> (l.size()))));
}

// One timed pass: processing CPU seconds and the level change of the output (dB).
struct Pass
{
    double seconds = 0;
    // Output RMS minus input RMS in dB; negative means the engine took level off.
    double levelChange = 0;
};

using Settings = std::vector<std::pair<std::string, double>>;

//==============================================================================
// Dorneo through its VST3 bundle, parameters by identifier as dorneo-host sets them.
Pass runDorneo (const juce::File& bundle, const Settings& settings, const Programme& prog)
{
    // A fresh instance is loaded for every pass, so each pass starts from a newly prepared state;
    // loading is outside the timed region.
    auto loaded = hostkit::loadVst3 (bundle, kRate, kBlock);
    if (loaded.instance == nullptr)
        fail ("cannot load " + bundle.getFullPathName().toStdString() + ": " + loaded.error.toStdString());
    auto& p = *loaded.instance;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (juce::AudioChannelSet::stereo());
    // A disabled second input bus leaves only the main stereo pair feeding the processor.
    buses.inputBuses.add (juce::AudioChannelSet::disabled());
    buses.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! p.setBusesLayout (buses))
        fail ("the bundle refused a stereo layout");
    // Parameters are keyed by display name: a setting goes identifier → paramtext entry → name →
    // parameter.
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* param : p.getParameters())
        byName[param->getName (256)] = param;
    for (const auto& [id, value] : settings)
    {
        const auto* entry = paramtext::find (id);
        if (entry == nullptr)
            fail (paramtext::unknownParameter (id));
        const auto it = byName.find (juce::String (entry->name));
        if (it == byName.end())
            fail ("the bundle has no parameter named \"" + entry->name + "\"");
        auto* param = it->second;
        switch (entry->row->kind)
        {
            // Bool values go straight through as 0 or 1; Choice indices are normalised over
            // numChoices − 1, so with 8 choices index 6 becomes 6/7 ≈ 0.857.
            case pid::Kind::Bool: param->setValueNotifyingHost (static_cast<float> (value)); break;
            case pid::Kind::Choice: param->setValueNotifyingHost (static_cast<float> (value / (entry->row->numChoices - 1))); break;
            case pid::Kind::Float:
            {
                // Float values go through the parameter's own text parser, so the plain value (say
                // -20 dB) is set without knowing the parameter's range. to_chars writes no
                // terminator, hence the explicit length.
                char number[32];
                const auto written = std::to_chars (number, number + sizeof number, value);
                param->setValueNotifyingHost (param->getValueForText (juce::String (number, static_cast<size_t> (written.ptr - number))));
                break;
            }
        }
    }
    // Rate and block size are set before prepareToPlay, which receives the same values.
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    std::vector<float> outL (prog.frames()), outR (prog.frames());
    double seconds = 0;
    // The programme length is a whole number of blocks, so this covers every frame.
    for (size_t start = 0; start + kBlock <= prog.frames(); start += kBlock)
    {
        std::copy_n (prog.left.data() + start, kBlock, buffer.getWritePointer (0));
        std::copy_n (prog.right.data() + start, kBlock, buffer.getWritePointer (1));
        // Only processBlock is timed; the copies in and out lie outside.
        const double t0 = threadSeconds();
        p.processBlock (buffer, midi);
        seconds += threadSeconds() - t0;
        std::copy_n (buffer.getReadPointer (0), kBlock, outL.data() + start);
        std::copy_n (buffer.getReadPointer (1), kBlock, outR.data() + start);
    }
    p.releaseResources();
    return { seconds, rmsDb (outL, outR) - rmsDb (prog.left, prog.right) };
}

//==============================================================================
// LV2 plug-ins through lilv, with the features these peers ask for (URID map, options
// with the block length).
class Lv2Host
{
public:
    // Loads every LV2 bundle lilv can find, once for the host's life. The map and unmap lambdas
    // capture nothing, so they convert to the C function pointers LV2 wants, with handle carrying
    // this. Both block-length options point at blockLength, which is 512.
    Lv2Host()
    {
        world = lilv_world_new();
        lilv_world_load_all (world);
        mapFeature.handle = this;
        mapFeature.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Host*> (h)->map (uri); };
        unmapFeature.handle = this;
        unmapFeature.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Lv2Host*> (h)->unmap (id); };
        blockLength = kBlock;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &blockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &blockLength };
        // The zeroed entry ends the options array.
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        features[0] = { LV2_URID__map, &mapFeature };
        features[1] = { LV2_URID__unmap, &unmapFeature };
        features[2] = { LV2_OPTIONS__options, options };
        features[3] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        for (int i = 0; i < 4; ++i)
            featureList[i] = &features[i];
        // The null entry ends the feature list handed to instantiate.
        featureList[4] = nullptr;
    }
    ~Lv2Host() { lilv_world_free (world); }
    // Copying is deleted because the features and options point into this object.
    Lv2Host (const Lv2Host&) = delete;
    Lv2Host& operator= (const Lv2Host&) = delete;

    const LilvPlugin* find (const std::string& uri) const
    {
        // The temporary node is freed before the check; a missing plug-in ends the program.
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        if (plugin == nullptr)
            fail ("no LV2 plug-in " + uri + " (is its package installed?)");
        return plugin;
    }

    // One pass of the programme through the plug-in; control ports at their defaults but
    // for `settings` (by symbol). Stereo in and out, or mono (two instances) where the
    // plug-in has one audio input.
    Pass run (const std::string& uri, const Settings& settings, const Programme& prog)
    {
        // Each pass instantiates, runs and frees the plug-in anew, so no state carries over
        // between rounds.
        const LilvPlugin* plugin = find (uri);
        const uint32_t ports = lilv_plugin_get_num_ports (plugin);
        LilvNode* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri (world, LV2_CORE__InputPort);
        LilvNode* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);
        std::vector<float> mins (ports), maxs (ports), defaults (ports);
        // Defaults come back as NaN for ports that declare none; those become 0 below.
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defaults.data());

        // controls is sized once and never grows, so the pointers given to connect_port stay
        // valid.
        std::vector<float> controls (ports, 0.0f);
        std::vector<std::vector<float>> audioBuffers;
        // A sequence header followed by 4096 bytes of room, so an output atom port has space for
        // events.
        struct Sequence
        {
            LV2_Atom_Sequence seq;
            uint8_t space[4096];
        };
        // Held by unique_ptr so each Sequence keeps its address as the vector grows; the inner
        // audio vectors likewise keep their data pointers when the outer vector reallocates.
        std::vector<std::unique_ptr<Sequence>> sequences;
        std::vector<int> audioIn, audioOut;
        LilvInstance* instance = lilv_plugin_instantiate (plugin, kRate, featureList);
        if (instance == nullptr)
            fail ("cannot instantiate " + uri);
        for (uint32_t i = 0; i < ports; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            const bool isInput = lilv_port_is_a (plugin, port, input);
            if (lilv_port_is_a (plugin, port, control))
            {
                // A missing default becomes 0, then any setting with this port's symbol overrides
                // it; of several matches the last wins.
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                for (const auto& [name, value] : settings)
                    if (name == symbol)
                        controls[i] = static_cast<float> (value);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, audio))
            {
                audioBuffers.emplace_back (kBlock, 0.0f);
                lilv_instance_connect_port (instance, i, audioBuffers.back().data());
                (isInput ? audioIn : audioOut).push_back (static_cast<int> (audioBuffers.size() - 1));
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                sequences.push_back (std::make_unique<Sequence>());
                auto& s = *sequences.back();
                s.seq.atom.type = map (LV2_ATOM__Sequence);
                // An input sequence carries an empty body (no events); an output sequence
                // announces its full capacity.
                s.seq.atom.size = isInput ? sizeof (LV2_Atom_Sequence_Body) : sizeof s.space;
                s.seq.body.unit = 0;
                s.seq.body.pad = 0;
                lilv_instance_connect_port (instance, i, &s.seq);
            }
            else
            {
                // Every other port kind is connected to null.
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }
        for (auto* n : { audio, control, input, atom })
            lilv_node_free (n);
        if (audioIn.empty() || audioOut.empty())
            fail (uri + " has no audio input or output");
        // Stereo needs two inputs and two outputs; otherwise only the first input gets audio, the
        // left channel.
        const bool stereo = audioIn.size() >= 2 && audioOut.size() >= 2;
        // A mono plug-in takes the left channel in one instance and the right in another: its
        // time counts twice, measured on the left channel's pass.
        lilv_instance_activate (instance);
        std::vector<float> outL (prog.frames()), outR (prog.frames());
        double seconds = 0;
        for (size_t start = 0; start + kBlock <= prog.frames(); start += kBlock)
        {
            std::copy_n (prog.left.data() + start, kBlock, audioBuffers[static_cast<size_t> (audioIn[0])].data());
            if (stereo)
                std::copy_n (prog.right.data() + start, kBlock, audioBuffers[static_cast<size_t> (audioIn[1])].data());
            // Output sequences are set back to full capacity before each run, since under the LV2
            // atom rules the plug-in writes back the size it used; inputs keep the empty-body
            // size.
            for (auto& s : sequences)
                if (s->seq.atom.size != sizeof (LV2_Atom_Sequence_Body))
                    s->seq.atom.size = sizeof s->space;
            const double t0 = threadSeconds();
            lilv_instance_run (instance, kBlock);
            seconds += threadSeconds() - t0;
            std::copy_n (audioBuffers[static_cast<size_t> (audioOut[0])].data(), kBlock, outL.data() + start);
            // In mono the single output goes into outL and outR alike.
            std::copy_n (audioBuffers[static_cast<size_t> (audioOut[stereo ? 1 : 0])].data(), kBlock, outR.data() + start);
        }
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
        if (! stereo)
        {
            // Only the left channel was processed, so the time doubles as the note above says, and
            // the level change compares left alone by passing it as both channels.
            seconds *= 2;
            return { seconds, rmsDb (outL, outL) - rmsDb (prog.left, prog.left) };
        }
        return { seconds, rmsDb (outL, outR) - rmsDb (prog.left, prog.right) };
    }

private:
    // IDs are 1-based positions in uris, so 0 is never handed out; a repeated URI returns its
    // first ID, and the first new one gets 1.
    LV2_URID map (const char* uri)
    {
        const auto it = std::find (uris.begin(), uris.end(), uri);
        if (it != uris.end())
            return static_cast<LV2_URID> (it - uris.begin() + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }
    // Returns null for 0 or any ID never handed out.
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LilvWorld* world = nullptr;
    std::vector<std::string> uris;
    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};
    int32_t blockLength = kBlock;
    LV2_Options_Option options[3] {};
    LV2_Feature features[4] {};
    const LV2_Feature* featureList[5] {};
};

//==============================================================================
// ffmpeg: user CPU seconds of one run over the programme's file with filter `af`.
double ffmpegUserSeconds (const std::string& wav, const std::string& af)
{
    // -benchmark makes ffmpeg print a line holding utime=, -f null - discards the audio, and 2>&1
    // brings stderr into the pipe with stdout. The path and filter sit in single quotes for the
    // shell.
    const std::string command = "ffmpeg -hide_banner -nostdin -nostats -benchmark -i '" + wav + "' -af '" + af + "' -f null - 2>&1";
    FILE* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        fail ("cannot run ffmpeg");
    char line[512];
    // -1 marks "no utime= line seen"; if several lines hold one, the last wins.
    double utime = -1;
    while (std::fgets (line, sizeof line, pipe) != nullptr)
        if (const char* at = std::strstr (line, "utime="); at != nullptr)
            utime = std::atof (at + 6);
    // A non-zero exit status or no utime reading both end the program.
    if (pclose (pipe) != 0 || utime < 0)
        fail ("ffmpeg failed (is it installed?) with -af " + af);
    return utime;
}

std::string writeProgramme (const Programme& prog)
{
    // mkstemps replaces the six X's and keeps the four-character ".wav" suffix, creating the file
    // and returning its descriptor.
    char path[] = "/tmp/dorneo-peers-XXXXXX.wav";
    const int fd = mkstemps (path, 4);
    if (fd < 0)
        fail (std::string ("cannot make a temporary file: ") + std::strerror (errno));
    // Written as 32-bit float stereo WAV at kRate, so ffmpeg reads the same samples the plug-ins
    // get; main unlinks the file after the last round.
    soundfile::Writer writer (fd, soundfile::Container::Wav, soundfile::Depth::Float32, static_cast<int> (kRate), 2,
                          static_cast<int64_t> (prog.frames()));
    std::vector<float> interleaved (2 * prog.frames());
    for (size_t i = 0; i < prog.frames(); ++i)
    {
        interleaved[2 * i] = prog.left[i];
        interleaved[2 * i + 1] = prog.right[i];
    }
    if (! writer.isOpen() || ! writer.write (interleaved.data(), static_cast<int64_t> (prog.frames())) || ! writer.close())
        fail ("cannot write " + std::string (path) + ": " + writer.error());
    return path;
}

//==============================================================================
struct Engine
{
    std::string name;
    std::function<Pass()> run;
    std::vector<Pass> passes;

    // Fastest pass; the 1e300 start is replaced by any pass, and main gives every engine at least
    // one because repeats is at least 1.
    double best() const
    {
        double b = 1e300;
        for (const auto& p : passes)
            b = std::min (b, p.seconds);
        return b;
    }
    // Slowest over fastest pass, less one: how much the machine's load moved it.
    double spread() const
    {
        // With passes of 1.0, 1.1 and 1.25 s, spread is 1.25 / 1.0 − 1 = 0.25, printed as 25 %.
        double worst = 0;
        for (const auto& p : passes)
            worst = std::max (worst, p.seconds);
        return worst / best() - 1;
    }
};

struct Task
{
    std::string name;
    std::vector<Engine> engines; // Dorneo first, then its peers
};
} // namespace

int main (int argc, char** argv)
{
    // No arguments exit with status 1 and --help with 0, both after printing the usage line.
    if (argc < 2 || std::strcmp (argv[1], "--help") == 0)
    {
        std::fprintf (stderr, "usage: dorneo-peers BUNDLE.vst3 [seconds] [repeats] [word]\n");
        return argc < 2 ? 1 : 0;
    }
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! bundle.exists())
        fail ("no bundle at " + bundle.getFullPathName().toStdString());
    // atof and atoi give 0 for text that is not a number, which the range check below rejects.
    const double seconds = argc > 2 ? std::atof (argv[2]) : 60.0;
    const int repeats = argc > 3 ? std::atoi (argv[3]) : 5;
    const std::string only = argc > 4 ? argv[4] : "";
    if (! (seconds >= 1 && seconds <= 3600) || repeats < 1 || repeats > 100)
        fail ("seconds must be 1 to 3600 and repeats 1 to 100");

    // JUCE stays initialised for all of main, from before the first VST3 load.
    const juce::ScopedJuceInitialiser_GUI juceInit;

    // The demo mix raised so that its sample peak is at -1 dBFS: a loud mix, as a mastering
    // chain gets it.
    Programme prog;
    {
        auto mix = demomix::make (kRate, seconds);
        prog.left = std::move (mix.left);
        prog.right = std::move (mix.right);
        // Integer division trims to whole blocks: 60 s gives 2 880 000 frames, exactly 5625
        // blocks, while 1.5 s gives 72 000 frames, trimmed to 140 blocks = 71 680.
        const size_t frames = prog.frames() / kBlock * kBlock;
        prog.left.resize (frames);
        prog.right.resize (frames);
        float peak = 0;
        for (size_t i = 0; i < frames; ++i)
            peak = std::max ({ peak, std::fabs (prog.left[i]), std::fabs (prog.right[i]) });
        // 10^(-1/20) ≈ 0.891, so a peak of 0.5 gets a gain of about 1.78; silence keeps gain 1.
        const float gain = peak > 0 ? std::pow (10.0f, -1.0f / 20) / peak : 1.0f;
        for (size_t i = 0; i < frames; ++i)
        {
            prog.left[i] *= gain;
            prog.right[i] *= gain;
        }
    }
    // Taken from the trimmed length, and used for the realtime factor.
    const double audioSeconds = static_cast<double> (prog.frames()) / kRate;
    const std::string wav = writeProgramme (prog);

    // One LV2 host serves every round, so lilv loads its world once.
    Lv2Host lv2;
    // Each factory's closure copies its settings and refers to bundle, prog and lv2, which outlive
    // the tasks; every call makes one full pass.
    auto dorneo = [&] (Settings s) { return [&bundle, &prog, s] { return runDorneo (bundle, s, prog); }; };
    auto plugin = [&] (std::string uri, Settings s) { return [&lv2, &prog, uri, s] { return lv2.run (uri, s, prog); }; };

    const std::string lsp = "http://lsp-plug.in/plugins/lv2/compressor_stereo";
    // LSP at -20 dB, 4:1, 10/100 ms: attack threshold as a gain, no makeup.
    const Settings lspComp = { { "al", 0.1 }, { "cr", 4 }, { "at", 10 }, { "rt", 100 }, { "mk", 1 } };
    // The analogue tasks all reuse one peer settings list.
    std::vector<Task> tasks;
    tasks.push_back ({ "A Limiter +12 dB, -1 dBTP",
                       { { "Dorneo Limiter", dorneo ({ { "mode", 6 }, { "lim_gain", 12 }, { "lim_ceil", -1 }, { "lim_rel", 50 } }), {} },
                         { "x42-dpl true-peak", plugin ("http://gareus.org/oss/lv2/dpl#stereo",
                                                        { { "gain", 12 }, { "threshold", -1 }, { "truepeak", 1 }, { "release", 0.05 } }),
                           {} } } });
    tasks.push_back ({ "A Digital -20 dB 4:1 10/100 ms",
                       { { "Dorneo Digital", dorneo ({ { "dig_th", -20 }, { "dig_ratio", 4 }, { "dig_att", 10 }, { "dig_rel", 100 } }), {} },
                         { "LSP compressor_stereo", plugin (lsp, lspComp), {} },
                         { "ZamCompX2", plugin ("urn:zamaudio:ZamCompX2", { { "att", 10 }, { "rel", 100 }, { "rat", 4 }, { "thr", -20 } }), {} },
                         { "ffmpeg acompressor", [&wav, &prog]
                           {
                               // Two ffmpeg runs per pass. The difference, clamped to at least 1
                               // µs, stays positive for the ratio, and the level change is left at
                               // 0.
                               const double with = ffmpegUserSeconds (wav, "acompressor=threshold=0.1:ratio=4:attack=10:release=100");
                               const double without = ffmpegUserSeconds (wav, "anull");
                               (void) prog;
                               return Pass { std::max (1e-6, with - without), 0.0 };
                           },
                           {} } } });
    // The analogue modes at settings that take off about as much level as the Digital task
    // (about 2 dB of the programme's RMS).
    tasks.push_back ({ "A Opto peak reduction 38",
                       { { "Dorneo Opto", dorneo ({ { "mode", 1 }, { "opto_pr", 38 } }), {} }, { "LSP compressor_stereo", plugin (lsp, lspComp), {} } } });
    tasks.push_back ({ "A FET 4:1 (input -8, output +8 dB)",
                       { { "Dorneo FET", dorneo ({ { "mode", 3 }, { "fet_in", -8 }, { "fet_out", 8 } }), {} },
                         { "LSP compressor_stereo", plugin (lsp, lspComp), {} } } });
    tasks.push_back ({ "A VCA -16 dB 4:1",
                       { { "Dorneo VCA", dorneo ({ { "mode", 4 }, { "vca_th", -16 }, { "vca_ratio", 1 } }), {} },
                         { "LSP compressor_stereo", plugin (lsp, lspComp), {} } } });

    // Keeps only tasks whose name holds the word as a substring: "Digital" keeps just the Digital
    // task.
    if (! only.empty())
        tasks.erase (std::remove_if (tasks.begin(), tasks.end(), [&only] (const Task& t) { return t.name.find (only) == std::string::npos; }),
                     tasks.end());
    if (tasks.empty())
        fail ("no task's name holds \"" + only + "\"");

    std::printf ("Dorneo against its peers: %.0f s of the demo mix (sample peak -1 dBFS), 48 kHz stereo, %d-sample blocks, "
                 "best of %d alternating rounds\n", audioSeconds, kBlock, repeats);
    // Each round gives every engine one pass, in task order on even rounds and reversed on odd
    // ones, so no engine always runs first.
    for (int round = 0; round < repeats; ++round)
    {
        std::vector<Engine*> order;
        for (auto& t : tasks)
            for (auto& e : t.engines)
                order.push_back (&e);
        if (round % 2 == 1)
            std::reverse (order.begin(), order.end());
        for (auto* e : order)
            e->passes.push_back (e->run());
        std::fprintf (stderr, "round %d of %d done\n", round + 1, repeats);
    }
    // Removed only after all rounds, because each round's ffmpeg passes read the file.
    unlink (wav.c_str());

    std::printf ("\n| task | engine | CPU s | x realtime | spread | level change | Dorneo / peer |\n|---|---|---|---|---|---|---|\n");
    for (const auto& t : tasks)
    {
        // The first engine of each task is the bundle's, and every ratio is taken against its best
        // time.
        const double ours = t.engines[0].best();
        for (const auto& e : t.engines)
        {
            const bool us = &e == &t.engines[0];
            char ratio[32] = "";
            if (! us)
                std::snprintf (ratio, sizeof ratio, "**%.2fx**", e.best() / ours);
            char level[32] = "(not read)";
            // The level comes from the first pass; the ffmpeg engine reports 0 there, so it prints
            // as "(not read)".
            if (e.passes.front().levelChange != 0)
                std::snprintf (level, sizeof level, "%+.1f dB", e.passes.front().levelChange);
            // The task name appears only on its first row; realtime is audio seconds over best CPU
            // seconds, so 60 s processed in 0.3 s prints 200x.
            std::printf ("| %s | %s | %.3f | %.0fx | %.0f %% | %s | %s |\n", us ? t.name.c_str() : "", e.name.c_str(), e.best(),
                         audioSeconds / e.best(), 100 * e.spread(), level, ratio);
        }
    }
    return 0;
}
