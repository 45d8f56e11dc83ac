// dorneo-render: runs audio files through Dorneo's own processor the way a DAW's
// offline bounce does (latency compensated, tail flushed) and reports what the
// plug-in's meters measured, as an open editor would have shown it.
#include "RenderMeters.h"
#include "RenderValues.h"
#include "SoundFile.h"

#include "dsp/LoudnessMeter.h"
#include "processor/PluginProcessor.h"
#include "state/Presets.h"

#include "CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Failure
{
    std::string message;
    int code;
};

constexpr int kUsage = 2;

[[noreturn]] void fail (const std::string& message, int code)
{
    throw Failure { code == kUsage ? message + " (run with --help)" : message, code };
}

constexpr int kRuntime = 1;
constexpr int kBlock = 512;
constexpr int kMaxPasses = 8;
constexpr double kTargetTolerance = 0.05; // aim well inside the promised 0.1 LU
constexpr double kMaxLimiterGain = 24.0;

volatile std::sig_atomic_t interrupted = 0;
extern "C" void onSignal (int) { interrupted = 1; }

struct Options
{
    std::string in, out, preset, sidechain, bits, dither, ditherShape;
    std::vector<std::string> sets;
    bool json = false, force = false, quiet = false, analyze = false;
    std::optional<double> targetLufs;
};

const char* const kDitherNames[] = { "off", "16 bit", "24 bit" };

// ---------------------------------------------------------------- files

bool statOf (const std::string& path, struct stat& st)
{
    return ! path.empty() && ::stat (path.c_str(), &st) == 0;
}

bool sameFile (const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return statOf (a, sa) && statOf (b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

struct Input
{
    std::unique_ptr<soundfile::Reader> reader;
    std::string path;
};

Input openAudio (const std::string& path, const char* what)
{
    struct stat st {};
    if (! statOf (path, st))
        fail (std::string (what) + " " + path + ": " + std::strerror (errno), kRuntime);
    if (S_ISDIR (st.st_mode))
        fail (std::string (what) + " " + path + " is a directory", kRuntime);
    auto reader = std::make_unique<soundfile::Reader> (path);
    if (! reader->isOpen())
        fail (std::string (what) + " " + path + " is not audio that can be read (" + reader->error() + ")", kRuntime);
    if (reader->channels() < 1 || reader->channels() > 2)
        fail (std::string (what) + " " + path + " has " + std::to_string (reader->channels())
                  + " channels; only mono and stereo are supported",
              kRuntime);
    if (reader->sampleRate() < 8000 || reader->sampleRate() > 384000)
        fail (std::string (what) + " " + path + " is at " + std::to_string (reader->sampleRate())
                  + " Hz; 8000 to 384000 Hz are supported",
              kRuntime);
    return { std::move (reader), path };
}

// ---------------------------------------------------------------- progress

class Progress
{
public:
    explicit Progress (bool quiet) : enabled (! quiet && ::isatty (STDERR_FILENO) == 1) {}
    ~Progress() { clear(); }

    void show (const std::string& label, double fraction)
    {
        if (! enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        // Short runs stay quiet; longer ones redraw ten times a second.
        if (now - start < std::chrono::seconds (1) || now - lastDraw < std::chrono::milliseconds (100))
            return;
        lastDraw = now;
        constexpr int width = 30;
        const int filled = static_cast<int> (std::clamp (fraction, 0.0, 1.0) * width);
        std::fprintf (stderr, "\r%s [%s%s] %3d%%", label.c_str(), std::string (static_cast<size_t> (filled), '#').c_str(),
                      std::string (static_cast<size_t> (width - filled), '.').c_str(), static_cast<int> (fraction * 100));
        std::fflush (stderr);
        drawn = true;
    }

    void clear()
    {
        if (drawn)
            std::fprintf (stderr, "\r\033[K");
        drawn = false;
    }

private:
    bool enabled;
    bool drawn = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now(), lastDraw {};
};

// ---------------------------------------------------------------- rendering

struct Job
{
    Options options;
    Input in, sidechain;
    std::vector<rendervalues::Resolved> values;
    soundfile::Container container = soundfile::Container::Wav;
    soundfile::Depth depth = soundfile::Depth::Float32;
    std::string dither;
    int ditherShape = 0;
    std::string ditherShapeText; // the shape's name, and whether this rate has it
    std::optional<soundfile::Metadata> metadata;
};

// The dither as the report's text names it: the shape only where there is dither.
std::string ditherText (const Job& job)
{
    return job.dither == kDitherNames[0] ? job.dither : job.dither + ", " + job.ditherShapeText;
}

// What the plug-in's meters showed over a pass, with the file meters beside them.
struct Readings
{
    double integrated = -100;
    std::optional<double> maxShortTerm, maxMomentary, range; // full windows; loudness range
    double truePeak = 0, samplePeak = 0; // linear
    double grA = 0, grB = 0, safety = 0, liftA = 0, liftB = 0;
};

// The input as libebur128 reads it (mono as dual mono, as the plug-in meters it).
struct InputReadings
{
    std::optional<double> integrated, range;
    double samplePeak = 0, truePeak = 0; // linear
};

struct Pass
{
    double limiterGain = 0;
    Readings readings;
    int latency = 0;
    double realtimeFactor = 0;
    int64_t clipped = 0;
    std::unique_ptr<soundfile::TempFile> file; // none with --analyze
};

juce::File absolute (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// A processor set up as the user asked: preset (as the editor's preset menu loads it),
// then the --set values, then the searched limiter gain.
std::unique_ptr<DorneoAudioProcessor> makeProcessor (const Job& job, const std::optional<rendervalues::Resolved>& gain)
{
    auto p = std::make_unique<DorneoAudioProcessor>();
    if (! job.options.preset.empty() && ! presets::loadPreset (*p, absolute (job.options.preset)))
        fail ("cannot load preset " + job.options.preset + ": not a Dorneo preset, or damaged", kRuntime);
    auto values = job.values;
    if (gain)
        values.push_back (*gain);
    for (const auto& v : values)
        if (auto* parameter = p->apvts.getParameter (v.id))
            parameter->setValueNotifyingHost (v.normalised);
    p->setDitherShape (job.ditherShape);
    return p;
}

float rawValue (DorneoAudioProcessor& p, const char* id)
{
    const auto* v = p.apvts.getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}

// Float files may hold NaN or infinities; the processor zeroes them, so must its input meter.
float finiteOrZero (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}

double seen (double reading)
{
    return std::isfinite (reading) && reading > -99.9 ? reading : -100.0;
}

Pass render (Job& job, const std::optional<rendervalues::Resolved>& gain, const std::string& label,
             Progress& progress, InputReadings* inputReadings)
{
    auto processor = makeProcessor (job, gain);
    auto& p = *processor;
    auto& in = *job.in.reader;
    auto* sc = job.sidechain.reader.get();
    const int channels = in.channels();
    const int scChannels = sc != nullptr ? sc->channels() : 0;
    const double fs = in.sampleRate();
    const int64_t frames = in.frames();

    const auto set = [] (int n) { return n == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo(); };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set (channels));
    layout.inputBuses.add (sc != nullptr ? set (scChannels) : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (set (channels));
    if (! p.setBusesLayout (layout))
        fail ("the plug-in refused a " + std::to_string (channels) + "-channel layout", kRuntime);

    // As a host exporting offline: rate and block size, then prepare; the meters run
    // as they do with an editor open.
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (fs, kBlock);
    p.prepareToPlay (fs, kBlock);
    p.openEditors = 1;
    const int latency = p.getLatencySamples();

    Pass pass;
    pass.latency = latency;
    std::unique_ptr<soundfile::Writer> writer;
    if (! job.options.analyze)
    {
        pass.file = std::make_unique<soundfile::TempFile> (job.options.out);
        if (! pass.file->isOpen())
            fail (pass.file->error(), kRuntime);
        writer = std::make_unique<soundfile::Writer> (pass.file->takeDescriptor(), job.container, job.depth, static_cast<int> (fs),
                                                      channels, frames);
        if (! writer->isOpen())
            fail ("cannot write " + job.options.out + ": " + writer->error(), kRuntime);
        if (job.metadata && ! writer->copyMetadata (*job.metadata))
            std::cerr << "dorneo-render: warning: some of IN's metadata could not be copied to OUT" << std::endl;
    }
    if (! in.rewind() || (sc != nullptr && ! sc->rewind()))
        fail ("cannot read " + job.in.path + " again", kRuntime);

    std::optional<rendermeters::Ebur> inputMeter;
    if (inputReadings != nullptr)
        inputMeter.emplace (channels, static_cast<int> (fs), true);
    rendermeters::Ebur outputMeter (channels, static_cast<int> (fs), false);
    rendermeters::WindowMaxima outputMaxima (fs);

    // The latency is dropped at the start and flushed at the end; one more block lets
    // the true-peak meter see the last samples through its own delay.
    const int64_t total = frames + latency + kBlock;
    juce::AudioBuffer<float> buffer (channels + scChannels, kBlock);
    std::vector<float> inFrames (static_cast<size_t> (kBlock * channels)), scFrames (static_cast<size_t> (kBlock * std::max (1, scChannels)));
    std::vector<float> outFrames (static_cast<size_t> (kBlock * channels));
    juce::MidiBuffer midi;
    Readings& r = pass.readings;
    double processing = 0;
    int64_t inputLeft = frames, sidechainLeft = sc != nullptr ? sc->frames() : 0;

    for (int64_t pos = 0; pos < total; pos += kBlock)
    {
        if (interrupted)
            fail ("interrupted", 130);
        const int n = static_cast<int> (std::min<int64_t> (kBlock, total - pos));
        buffer.setSize (channels + scChannels, n, false, false, true);

        const auto want = std::min<int64_t> (n, inputLeft);
        if (want > 0 && in.read (inFrames.data(), want) != want)
            fail ("cannot read " + job.in.path + " after " + std::to_string (frames - inputLeft) + " frames", kRuntime);
        inputLeft -= want;
        for (int c = 0; c < channels; ++c)
        {
            auto* d = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                d[i] = i < want ? inFrames[static_cast<size_t> (i * channels + c)] : 0.0f;
        }
        if (inputMeter && want > 0)
        {
            for (size_t i = 0; i < static_cast<size_t> (want * channels); ++i)
                inFrames[i] = finiteOrZero (inFrames[i]);
            inputMeter->add (inFrames.data(), static_cast<size_t> (want));
        }
        if (sc != nullptr)
        {
            // A shorter sidechain goes on as silence.
            const auto got = sidechainLeft > 0 ? sc->read (scFrames.data(), std::min<int64_t> (n, sidechainLeft)) : 0;
            sidechainLeft -= got;
            for (int c = 0; c < scChannels; ++c)
            {
                auto* d = buffer.getWritePointer (channels + c);
                for (int i = 0; i < n; ++i)
                    d[i] = i < got ? scFrames[static_cast<size_t> (i * scChannels + c)] : 0.0f;
            }
        }

        const auto t0 = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        processing += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();

        r.truePeak = std::max (r.truePeak, static_cast<double> (p.outputTruePeak.exchange (0)));
        r.samplePeak = std::max ({ r.samplePeak, static_cast<double> (p.outputPeakLeft.exchange (0)),
                                   static_cast<double> (p.outputPeakRight.exchange (0)) });
        r.grA = std::min (r.grA, static_cast<double> (p.gainReductionA.exchange (0)));
        r.grB = std::min (r.grB, static_cast<double> (p.gainReductionB.exchange (0)));
        r.safety = std::min (r.safety, static_cast<double> (p.safetyGainReduction.exchange (0)));
        r.liftA = std::max (r.liftA, static_cast<double> (p.liftA.exchange (0)));
        r.liftB = std::max (r.liftB, static_cast<double> (p.liftB.exchange (0)));

        // Output samples pos + i stand for input samples pos + i - latency.
        const int64_t first = std::max<int64_t> (0, latency - pos);
        const int64_t last = std::min<int64_t> (n, frames + latency - pos);
        if (last > first)
        {
            for (int c = 0; c < channels; ++c)
            {
                const auto* d = buffer.getReadPointer (c);
                for (auto i = first; i < last; ++i)
                    outFrames[static_cast<size_t> ((i - first) * channels + c)] = d[i];
            }
            for (int64_t i = 0; i < last - first; ++i)
            {
                const auto at = static_cast<size_t> (i * channels);
                outputMaxima.process (outFrames[at], outFrames[at + static_cast<size_t> (channels - 1)]);
            }
            outputMeter.add (outFrames.data(), static_cast<size_t> (last - first));
            if (writer != nullptr && ! writer->write (outFrames.data(), last - first))
                fail ("cannot write " + job.options.out + ": " + std::strerror (errno), kRuntime);
        }
        progress.show (label, static_cast<double> (pos + n) / static_cast<double> (total));
    }
    r.integrated = seen (p.loudnessIntegrated.load());
    r.maxMomentary = outputMaxima.maxMomentary();
    r.maxShortTerm = outputMaxima.maxShortTerm();
    r.range = outputMeter.range();
    if (writer != nullptr)
    {
        pass.clipped = writer->clippedSamples();
        if (! writer->close())
            fail ("cannot write " + job.options.out + ": " + std::strerror (errno), kRuntime);
    }
    if (inputMeter)
        *inputReadings = { inputMeter->integrated(), inputMeter->range(), inputMeter->samplePeak(), inputMeter->truePeak() };
    pass.realtimeFactor = processing > 0 ? static_cast<double> (total) / fs / processing : 0;
    p.releaseResources();
    return pass;
}

// ---------------------------------------------------------------- target loudness

struct Target
{
    double lufs = 0;
    double gain = 0;
    int passes = 0;
    bool reached = false;
    std::string unreachable; // "", "ceiling" or "floor"
};

// The limiter gain that brings the output's integrated loudness to the target:
// secant steps (loudness rises about 1:1 with gain until the limiter works hard),
// kept inside the bracket found so far and bisecting it when a step stalls.
Pass searchTarget (Job& job, juce::RangedAudioParameter& gainParameter, double startGain, Progress& progress,
                   InputReadings& input, Target& target)
{
    const auto gainValue = [&] (double dB) {
        return rendervalues::Resolved { gainParameter.paramID, gainParameter.convertTo0to1 (static_cast<float> (dB)) };
    };

    double lo = 0, hi = kMaxLimiterGain;
    std::optional<double> loudAtLo, loudAtHi;
    std::optional<std::pair<double, double>> previous;
    std::optional<Pass> best;
    double gain = std::clamp (startGain, lo, hi);

    for (int passNumber = 1; passNumber <= kMaxPasses; ++passNumber)
    {
        // The parameter snaps to its 0.1 dB steps; measure what was really used.
        gain = static_cast<double> (gainParameter.convertFrom0to1 (gainParameter.convertTo0to1 (static_cast<float> (gain))));
        auto pass = render (job, gainValue (gain), "pass " + std::to_string (passNumber), progress,
                            passNumber == 1 ? &input : nullptr);
        pass.limiterGain = gain;
        target.passes = passNumber;
        const double loud = pass.readings.integrated;
        if (loud <= -99.9)
            fail ("the output has no measurable loudness; there is nothing to aim at", kRuntime);
        const double error = target.lufs - loud;
        if (! best || std::abs (error) < std::abs (target.lufs - best->readings.integrated))
            best = std::move (pass);
        if (std::abs (error) <= kTargetTolerance)
            break;

        if (error > 0)
        {
            lo = gain;
            loudAtLo = loud;
            if (gain >= kMaxLimiterGain)
            {
                target.unreachable = "ceiling";
                break;
            }
        }
        else
        {
            hi = gain;
            loudAtHi = loud;
            if (gain <= 0)
            {
                target.unreachable = "floor";
                break;
            }
        }

        double slope = 1.0;
        if (previous && std::abs (gain - previous->first) > 1e-6)
            slope = std::clamp ((loud - previous->second) / (gain - previous->first), 0.05, 1.5);
        previous = { gain, loud };
        double next = gain + error / slope;
        if (loudAtLo && loudAtHi)
        {
            const double secant = lo + (target.lufs - *loudAtLo) * (hi - lo) / (*loudAtHi - *loudAtLo);
            next = std::isfinite (secant) ? secant : next;
            if (! (next > lo + 0.05 * (hi - lo) && next < hi - 0.05 * (hi - lo)))
                next = 0.5 * (lo + hi);
        }
        next = std::clamp (next, lo, hi);
        if (hi - lo < 0.1) // the gain's own steps cannot split it further
            break;
        gain = next;
    }
    target.gain = best->limiterGain;
    target.reached = std::abs (target.lufs - best->readings.integrated) <= 0.1;
    if (target.reached)
        target.unreachable.clear();
    return std::move (*best);
}

// ---------------------------------------------------------------- report

std::string fixed (double v, int decimals)
{
    if (std::abs (v) < 0.5 * std::pow (10.0, -decimals))
        v = 0; // no "-0.0"
    char text[64];
    std::snprintf (text, sizeof text, "%.*f", decimals, v);
    return text;
}

class JsonObject
{
public:
    explicit JsonObject (std::string indentation = {}) : indent (std::move (indentation)) {}
    void raw (const std::string& key, const std::string& value)
    {
        body += (body.empty() ? "" : ",\n") + indent + "  \"" + key + "\": " + value;
    }
    void text (const std::string& key, const std::string& value)
    {
        raw (key, "\"" + juce::JSON::escapeString (juce::String (value)).toStdString() + "\"");
    }
    // A level in dB, or null when the meter had no reading.
    void level (const std::string& key, double value)
    {
        raw (key, value > -99.9 && std::isfinite (value) ? fixed (value, 2) : std::string ("null"));
    }
    std::string str() const { return "{\n" + body + "\n" + indent + "}"; }

private:
    std::string indent, body;
};

std::string lufsText (double v)
{
    return v > -99.9 ? fixed (v, 1) + " LUFS" : std::string ("no reading");
}

std::string lufsText (const std::optional<double>& v)
{
    return lufsText (v.value_or (-100.0));
}

std::string rangeText (const std::optional<double>& v)
{
    return v ? fixed (*v, 1) + " LU" : std::string ("no reading");
}

std::string peakText (double linear, const char* unit)
{
    return linear > 0 ? fixed (rendermeters::toDb (linear), 2) + " " + unit : std::string ("silent");
}

const char* const kToolVersion = DORNEO_TOOL_VERSION;
const char* const kPluginVersion = JucePlugin_VersionString;

// Every parameter whose value differs from its default, as the plug-in shows it: the
// settings the render used, whether they came from the preset or from --set.
std::vector<std::pair<std::string, std::string>> settingsUsed (DorneoAudioProcessor& p)
{
    std::vector<std::pair<std::string, std::string>> used;
    for (auto* a : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (a); r != nullptr && r->getValue() != r->getDefaultValue())
        {
            const auto label = r->getLabel();
            used.emplace_back (r->paramID.toStdString(),
                               (r->getCurrentValueAsText() + (label.isEmpty() ? "" : " " + label)).toStdString());
        }
    return used;
}

void report (const Job& job, const Pass& pass, const InputReadings& input, const std::optional<Target>& target,
             const std::vector<std::pair<std::string, std::string>>& settings)
{
    const auto& r = pass.readings;
    const auto& in = *job.in.reader;
    const double seconds = static_cast<double> (in.frames()) / in.sampleRate();
    const bool mono = in.channels() == 1;
    const auto dB = [] (double linear) { return rendermeters::toDb (linear); };
    if (job.options.json)
    {
        // Written by hand: figures keep their two decimals instead of a binary expansion.
        JsonObject o;
        o.text ("version", kToolVersion);
        o.text ("plugin_version", kPluginVersion);
        o.text ("input", absolute (job.options.in).getFullPathName().toStdString());
        if (job.options.analyze)
            o.raw ("output", "null");
        else
            o.text ("output", absolute (job.options.out).getFullPathName().toStdString());
        if (job.options.preset.empty())
            o.raw ("preset", "null");
        else
            o.text ("preset", absolute (job.options.preset).getFullPathName().toStdString());
        JsonObject used ("  ");
        for (const auto& [id, value] : settings)
            used.text (id, value);
        o.raw ("settings", settings.empty() ? std::string ("{}") : used.str());
        o.text ("format", std::string (soundfile::containerName (job.container)) + " " + soundfile::depthName (job.depth));
        o.text ("dither", job.dither);
        o.text ("dither_shape", job.ditherShapeText);
        o.raw ("sample_rate", std::to_string (in.sampleRate()));
        o.raw ("channels", std::to_string (in.channels()));
        if (mono)
            o.text ("mono_weighting", "dual mono");
        else
            o.raw ("mono_weighting", "null");
        o.raw ("frames", std::to_string (in.frames()));
        o.raw ("latency_samples", std::to_string (pass.latency));
        o.level ("input_integrated_lufs", input.integrated.value_or (-100.0));
        o.level ("input_loudness_range_lu", input.range.value_or (-100.0));
        o.level ("input_sample_peak_dbfs", dB (input.samplePeak));
        o.level ("input_true_peak_dbtp", dB (input.truePeak));
        o.level ("output_integrated_lufs", r.integrated);
        o.level ("output_max_short_term_lufs", r.maxShortTerm.value_or (-100.0));
        o.level ("output_max_momentary_lufs", r.maxMomentary.value_or (-100.0));
        o.level ("output_loudness_range_lu", r.range.value_or (-100.0));
        o.level ("output_sample_peak_dbfs", dB (r.samplePeak));
        o.level ("output_true_peak_dbtp", dB (r.truePeak));
        o.raw ("a_max_gain_reduction_db", fixed (r.grA, 2));
        o.raw ("b_max_gain_reduction_db", fixed (r.grB, 2));
        o.raw ("a_max_lift_db", fixed (r.liftA, 2));
        o.raw ("b_max_lift_db", fixed (r.liftB, 2));
        o.raw ("safety_max_gain_reduction_db", fixed (r.safety, 2));
        o.raw ("clipped_samples", std::to_string (pass.clipped));
        o.raw ("realtime_factor", fixed (pass.realtimeFactor, 1));
        if (target)
        {
            JsonObject t ("  ");
            t.raw ("lufs", fixed (target->lufs, 2));
            t.raw ("gain_db", fixed (target->gain, 2));
            t.raw ("passes", std::to_string (target->passes));
            t.raw ("reached", target->reached ? "true" : "false");
            if (target->unreachable.empty())
                t.raw ("unreachable", "null");
            else
                t.text ("unreachable", target->unreachable);
            o.raw ("target", t.str());
        }
        std::cout << o.str() << std::endl;
        return;
    }

    const auto line = [] (const char* label, const std::string& text) { std::cout << label << text << "\n"; };
    line ("dorneo-render:      ", std::string (kToolVersion) + ", plug-in " + kPluginVersion);
    if (! job.options.preset.empty())
        line ("preset:             ", job.options.preset);
    for (const auto& [id, value] : settings)
        line ("setting:            ", id + " = " + value);
    line ("input:              ", job.options.in + " (" + std::to_string (in.sampleRate()) + " Hz, "
                                      + (mono ? "mono, measured as dual mono" : "stereo") + ", " + fixed (seconds, 2) + " s)");
    if (job.options.analyze)
        line ("output:             ", std::string ("none written (--analyze); would be ") + soundfile::depthName (job.depth)
                                          + ", dither " + ditherText (job));
    else
        line ("output:             ", job.options.out + " (" + soundfile::depthName (job.depth) + " "
                                          + soundfile::containerName (job.container) + ", dither " + ditherText (job) + ")");
    line ("latency:            ", std::to_string (pass.latency) + " samples, compensated");
    line ("input loudness:     ", lufsText (input.integrated) + " integrated, range " + rangeText (input.range));
    line ("input peaks:        ", "sample peak " + peakText (input.samplePeak, "dBFS") + ", true peak " + peakText (input.truePeak, "dBTP"));
    line ("output loudness:    ", lufsText (r.integrated) + " integrated, " + lufsText (r.maxShortTerm) + " short-term max, "
                                      + lufsText (r.maxMomentary) + " momentary max, range " + rangeText (r.range));
    line ("output peaks:       ", "sample peak " + peakText (r.samplePeak, "dBFS") + ", true peak " + peakText (r.truePeak, "dBTP"));
    std::string gr = "A " + fixed (r.grA, 1) + " dB, B " + fixed (r.grB, 1) + " dB, safety limiter " + fixed (r.safety, 1) + " dB";
    if (r.liftA > 0 || r.liftB > 0)
        gr += " (lift: A +" + fixed (r.liftA, 1) + " dB, B +" + fixed (r.liftB, 1) + " dB)";
    line ("gain reduction:     ", gr);
    line ("realtime factor:    ", fixed (pass.realtimeFactor, 1) + "x");
    if (pass.clipped > 0)
        line ("clipped:            ", std::to_string (pass.clipped) + " samples at full scale");
    if (target)
    {
        std::string t = fixed (target->lufs, 1) + " LUFS " + (target->reached ? "reached" : "not reached") + " with limiter gain "
                        + fixed (target->gain, 1) + " dB after " + std::to_string (target->passes)
                        + (target->passes == 1 ? " pass" : " passes");
        if (target->unreachable == "ceiling")
            t += "; the ceiling holds the output below it even at the maximum gain";
        else if (target->unreachable == "floor")
            t += "; the output is louder than that even with no limiter gain";
        line ("target:             ", t);
    }
    std::cout << std::flush;
}

// ---------------------------------------------------------------- main job

// A number as C writes it, whatever the locale.
std::optional<double> readNumber (const std::string& text)
{
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars (text.data(), end, v);
    if (ec != std::errc() || ptr != end || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

struct Parsed
{
    Options options;
    bool listParams = false, version = false;
};

Parsed parse (int argc, char** argv)
{
    Parsed parsed;
    auto& o = parsed.options;
    std::string targetText;
    CLI::App app { "Runs audio files through Dorneo as a DAW's offline bounce does and reports its meters.", "dorneo-render" };
    app.add_option ("IN", o.in, "input audio file (WAV, AIFF or FLAC; mono or stereo)");
    app.add_option ("OUT", o.out, "output file; its extension (.wav, .aif, .aiff, .flac) names the format");
    app.add_option ("--preset", o.preset,
                    "a .dnpreset file, loaded as the editor's preset menu loads it; a bare NAME is NAME.dnpreset in the user's preset folder");
    app.add_option ("--set", o.sets, "ID=VALUE, by saved-state identifier (mode, b_lim_ceil, routing...); repeatable; see --list-params")
        ->allow_extra_args (false);
    app.add_option ("--sidechain", o.sidechain, "sidechain audio file at IN's sample rate");
    app.add_option ("--bits", o.bits, "output depth: 16, 24 or 32f (default 24 for FLAC, 32f otherwise)")
        ->check (CLI::IsMember ({ "16", "24", "32f" }));
    app.add_option ("--dither", o.dither, "the plug-in's dither: off, 16, 24, or auto (the output's depth)")
        ->check (CLI::IsMember ({ "auto", "off", "16", "24" }));
    app.add_option ("--dither-shape", o.ditherShape,
                    "the dither's noise shape: flat (TPDF, the default), gentle or strong (noise moved where the ear "
                    "hears least; at 44.1 and 48 kHz, flat at other rates)")
        ->check (CLI::IsMember ({ "flat", "gentle", "strong" }, CLI::ignore_case));
    app.add_flag ("--json", o.json, "print the report as JSON");
    app.add_option ("--target-lufs", targetText, "search the final limiter's gain for this integrated loudness (-70 to 0)");
    app.add_flag ("--analyze", o.analyze, "write no file: report what the render would produce (no OUT)");
    app.add_flag ("-q,--quiet", o.quiet, "no progress display");
    app.add_flag ("--force", o.force, "replace OUT if it exists");
    app.add_flag ("--list-params", parsed.listParams, "list every parameter: identifier, name, range, unit, default, choices");
    app.add_flag ("--version", parsed.version, "print the tool's and the plug-in's version");
    if (const auto stop = commandline::parse (app, argc, argv))
    {
        if (stop->code == 0)
            throw Failure { {}, 0 };
        fail (stop->message, kUsage);
    }
    if (parsed.listParams || parsed.version)
        return parsed;
    if (o.in.empty())
        fail ("IN is required", kUsage);
    if (o.analyze && ! o.out.empty())
        fail ("--analyze writes no file; give IN only", kUsage);
    if (! o.analyze && o.out.empty())
        fail ("OUT is required (or --analyze)", kUsage);
    if (! targetText.empty() || app.count ("--target-lufs") > 0)
    {
        const auto v = readNumber (targetText);
        if (! v || *v < -70.0 || *v > 0.0)
            fail ("--target-lufs takes a number from -70 to 0, not \"" + targetText + "\"", kUsage);
        o.targetLufs = *v;
    }
    return parsed;
}

void checkDestination (Job& job)
{
    const auto& o = job.options;
    if (! o.analyze && ! soundfile::containerFor (o.out, job.container))
        fail ("OUT must end in .wav, .aif, .aiff or .flac: " + o.out, kUsage);
    if (o.bits == "16")
        job.depth = soundfile::Depth::Int16;
    else if (o.bits == "24" || (o.bits.empty() && ! o.analyze && job.container == soundfile::Container::Flac))
        job.depth = soundfile::Depth::Int24;
    if (! o.analyze && job.container == soundfile::Container::Flac && job.depth == soundfile::Depth::Float32)
        fail ("FLAC holds 16 or 24 bit samples; use --bits 16 or 24", kUsage);

    struct stat st {};
    if (o.analyze || ! statOf (o.out, st))
        return;
    if (S_ISDIR (st.st_mode))
        fail ("OUT is a directory: " + o.out, kUsage);
    for (const auto& [other, what] : { std::pair { o.in, "IN" }, { o.sidechain, "the sidechain" }, { o.preset, "the preset" } })
        if (sameFile (o.out, other))
            fail ("OUT is the same file as " + std::string (what) + ": " + o.out, kUsage);
    if (! o.force)
        fail ("OUT exists (use --force to replace it): " + o.out, kUsage);
}

// --preset NAME, without a folder, means NAME.dnpreset in the user's preset folder
// unless a file of that name stands in the current folder.
std::string presetPath (const std::string& given)
{
    if (given.empty() || given.find ('/') != std::string::npos || absolute (given).existsAsFile())
        return given;
    auto name = juce::String::fromUTF8 (given.c_str());
    if (! name.endsWith (presets::kExtension))
        name += presets::kExtension;
    return DorneoAudioProcessor::userPresetFolder().getChildFile (name).getFullPathName().toStdString();
}

void resolveSettings (Job& job)
{
    DorneoAudioProcessor probe;
    for (const auto& s : job.options.sets)
    {
        const auto eq = s.find ('=');
        if (eq == std::string::npos)
            fail ("--set needs ID=VALUE: " + s, kUsage);
        const auto id = juce::String (s.substr (0, eq)).trim();
        rendervalues::Resolved value;
        const auto problem = rendervalues::resolve (probe, id, juce::String (s.substr (eq + 1)), value);
        if (problem.isNotEmpty())
            fail (problem.toStdString(), kUsage);
        if (id == "dither" && ! job.options.dither.empty())
            fail ("give the dither once: --dither or --set dither", kUsage);
        job.values.push_back (value);
    }
    for (int shape = 0; shape < dn::kNumDitherShapes; ++shape)
        if (juce::String (job.options.ditherShape).equalsIgnoreCase (DorneoAudioProcessor::kDitherShapeNames[shape]))
            job.ditherShape = shape;
    // --dither auto follows the output's depth; a float output needs none.
    const auto& d = job.options.dither;
    if (! d.empty())
    {
        const int index = d == "16" ? 1
                          : d == "24" ? 2
                          : d == "off" ? 0
                                       : (job.depth == soundfile::Depth::Int16 ? 1 : job.depth == soundfile::Depth::Int24 ? 2 : 0);
        auto* parameter = probe.apvts.getParameter ("dither");
        job.values.push_back ({ "dither", parameter->convertTo0to1 (static_cast<float> (index)) });
    }
}

// A preset leaves the bypass, safety-limiter, dither and delta switches alone, as the
// editor's preset menu does; say so when the preset holds other values than the render uses.
void noteSkippedSwitches (const Job& job, DorneoAudioProcessor& configured)
{
    if (job.options.preset.empty())
        return;
    const auto tree = presets::readPreset (configured, absolute (job.options.preset));
    for (auto* a : configured.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (a);
        if (r == nullptr || ! DorneoAudioProcessor::presetSkips (r->paramID))
            continue;
        const auto child = tree.getChildWithProperty ("id", r->paramID);
        if (! child.isValid() || ! child.hasProperty ("value"))
            continue;
        const float stored = r->convertTo0to1 (static_cast<float> (static_cast<double> (child["value"])));
        if (std::abs (stored - r->getValue()) > 1e-6f)
            std::cerr << "dorneo-render: note: the preset has " << r->paramID << " = " << r->getText (stored, 64)
                      << ", the render uses " << r->getCurrentValueAsText()
                      << " (presets leave bypass, guard, dither and delta alone; use --set)" << std::endl;
    }
}

void warnAboutDither (const Job& job, DorneoAudioProcessor& configured)
{
    if (job.depth == soundfile::Depth::Float32)
        return;
    const int dither = static_cast<int> (rawValue (configured, "dither"));
    const int wanted = job.depth == soundfile::Depth::Int16 ? 1 : 2;
    if (dither == wanted)
        return;
    std::cerr << "dorneo-render: warning: " << soundfile::depthName (job.depth) << " output with the plug-in's dither "
              << kDitherNames[std::clamp (dither, 0, 2)] << ": "
              << (dither == 0 ? "samples are rounded without dither" : "the dither does not match the output's depth")
              << " (--dither auto sets it to the output's depth)" << std::endl;
}

void listParameters()
{
    for (const auto& line : rendervalues::describeAll())
        std::cout << line << "\n";
    std::cout << std::flush;
}

int run (int argc, char** argv)
{
    const auto parsed = parse (argc, argv);
    if (parsed.version)
    {
        std::cout << "dorneo-render " << kToolVersion << ", Dorneo plug-in " << kPluginVersion << std::endl;
        return 0;
    }
    if (parsed.listParams)
    {
        listParameters();
        return 0;
    }
    Job job;
    job.options = parsed.options;
    job.options.preset = presetPath (job.options.preset);
    checkDestination (job);
    resolveSettings (job);

    job.in = openAudio (job.options.in, "IN");
    if (job.in.reader->frames() <= 0)
        fail ("IN " + job.options.in + " holds no audio", kRuntime);
    if (! job.options.analyze)
        job.metadata = job.in.reader->metadata();
    if (! job.options.sidechain.empty())
    {
        job.sidechain = openAudio (job.options.sidechain, "sidechain");
        if (job.sidechain.reader->sampleRate() != job.in.reader->sampleRate())
            fail ("the sidechain is at " + std::to_string (job.sidechain.reader->sampleRate()) + " Hz, IN at "
                      + std::to_string (job.in.reader->sampleRate()) + " Hz; they must match",
                  kRuntime);
    }
    if (! job.options.preset.empty() && ! absolute (job.options.preset).existsAsFile())
        fail ("preset " + job.options.preset + ": no such file", kRuntime);

    // The settings as the passes will see them: decides what the target search may turn.
    const auto configured = makeProcessor (job, std::nullopt);
    const int routing = static_cast<int> (rawValue (*configured, "routing"));
    job.dither = kDitherNames[std::clamp (static_cast<int> (rawValue (*configured, "dither")), 0, 2)];
    job.ditherShapeText = std::string (DorneoAudioProcessor::kDitherShapeNames[job.ditherShape]) + " shape";
    if (job.ditherShape != 0 && ! dn::ditherShapeActive (job.ditherShape, job.in.reader->sampleRate()))
        job.ditherShapeText += " (flat at " + std::to_string (job.in.reader->sampleRate()) + " Hz: shaping is made for 44.1 and 48 kHz)";
    const char* gainId = nullptr;
    if (routing == 1 && static_cast<int> (rawValue (*configured, "b_mode")) == 6)
        gainId = "b_lim_gain";
    else if (routing == 0 && static_cast<int> (rawValue (*configured, "mode")) == 6)
        gainId = "lim_gain";
    if (job.options.targetLufs && gainId == nullptr)
        fail ("--target-lufs needs a chain that ends in a limiter (Series with B Limiter, or Single with A Limiter)", kUsage);
    if (job.sidechain.reader != nullptr && rawValue (*configured, "ext_sc") < 0.5f && rawValue (*configured, "b_ext_sc") < 0.5f)
        std::cerr << "dorneo-render: note: neither module listens to the sidechain (ext_sc, b_ext_sc are off)" << std::endl;
    noteSkippedSwitches (job, *configured);
    warnAboutDither (job, *configured);

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    Progress progress (job.options.quiet);
    InputReadings input;
    std::optional<Target> target;
    Pass pass;
    if (job.options.targetLufs)
    {
        target = Target {};
        target->lufs = *job.options.targetLufs;
        pass = searchTarget (job, *configured->apvts.getParameter (gainId), rawValue (*configured, gainId), progress, input, *target);
    }
    else
    {
        pass = render (job, std::nullopt, job.options.analyze ? "analysing" : "rendering", progress, &input);
    }
    progress.clear();
    if (interrupted)
        fail ("interrupted", 130);
    if (pass.file != nullptr && ! pass.file->moveIntoPlace())
        fail (pass.file->error(), kRuntime);
    if (target)
    {
        // The settings used include the gain the search settled on.
        auto* gain = configured->apvts.getParameter (gainId);
        gain->setValueNotifyingHost (gain->convertTo0to1 (static_cast<float> (target->gain)));
    }
    report (job, pass, input, target, settingsUsed (*configured));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    try
    {
        return run (argc, argv);
    }
    catch (const Failure& f)
    {
        if (f.code != 0)
            std::cerr << "dorneo-render: " << f.message << std::endl;
        return f.code;
    }
}
