// dorneo-render: runs audio files through Dorneo's own processor the way a DAW's
// offline bounce does (latency compensated, tail flushed) and reports what the
// plug-in's meters measured, as an open editor would have shown it.
#include "RenderOptions.h"
#include "RenderPass.h"
#include "RenderReport.h"
#include "RenderTarget.h"

#include "processor/PluginProcessor.h"
#include "state/Presets.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace renderjob;

void checkDestination (Job& job)
{
    const auto& o = job.options;
    job.outputIsStream = ! o.analyze && o.out == kStandardStream;
    if (job.outputIsStream)
    {
        job.container = juce::String (o.type).equalsIgnoreCase ("flac") ? soundfile::Container::Flac : soundfile::Container::Wav;
        // Audio on a terminal is noise on the screen, as gzip refuses it.
        if (::isatty (STDOUT_FILENO) == 1)
            fail ("OUT - is a terminal: send standard output to a pipe or a file", kUsage);
    }
    else if (! o.analyze && ! soundfile::containerFor (o.out, job.container))
        fail ("OUT must end in .wav, .aif, .aiff or .flac: " + o.out, kUsage);
    if (o.bits == "16")
        job.depth = soundfile::Depth::Int16;
    else if (o.bits == "24" || (o.bits.empty() && ! o.analyze && job.container == soundfile::Container::Flac))
        job.depth = soundfile::Depth::Int24;
    if (! o.analyze && job.container == soundfile::Container::Flac && job.depth == soundfile::Depth::Float32)
        fail ("FLAC holds 16 or 24 bit samples; use --bits 16 or 24", kUsage);

    if (! o.report.empty())
    {
        struct stat st {};
        if (statOf (o.report, st) && S_ISREG (st.st_mode) && ! o.force)
            fail ("the report file exists (use --force to replace it): " + o.report, kUsage);
        if (sameFile (o.report, o.in) || sameFile (o.report, o.out))
            fail ("--report names an audio file of this run: " + o.report, kUsage);
    }
    struct stat st {};
    if (o.analyze || job.outputIsStream || ! statOf (o.out, st))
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
    const auto& tree = job.preset;
    if (! tree.isValid())
        return;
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

// A warning only where it helps: rounding to 16 bits without dither that nobody chose
// (its error sits at -96 dBFS, in reach of a quiet fade), or a dither finer than the
// output's steps, which rounds away. Not for 24 bits (-144 dBFS, below any converter), not
// for a dither the user set, not for --analyze, which writes nothing.
void warnAboutDither (Job& job, DorneoAudioProcessor& configured)
{
    if (job.depth == soundfile::Depth::Float32 || job.options.analyze)
        return;
    const int dither = static_cast<int> (rawValue (configured, "dither"));
    const bool chosen = ! job.options.dither.empty()
                        || std::any_of (job.values.begin(), job.values.end(), [] (const auto& v) { return v.id == "dither"; });
    if (job.depth == soundfile::Depth::Int16 && dither == 0 && ! chosen)
        warn (job, "16-bit output without dither: samples are rounded to 16 bits (--dither auto dithers them, --dither off says it is meant)");
    else if (job.depth == soundfile::Depth::Int16 && dither == 2)
        warn (job, "16-bit output with the plug-in's dither 24 bit: the dither is finer than the output's steps and rounds away "
                   "(--dither auto sets it to the output's depth)");
}

// The switches that put something other than the limiter's output at the plug-in's output.
std::string switchesLeavingTheLimiterOut (DorneoAudioProcessor& configured)
{
    std::string on;
    for (const char* id : { "bypass", "delta", "mod_delta", "b_mod_delta", "lev_delta", "b_lev_delta" })
        if (rawValue (configured, id) >= 0.5f)
            on += (on.empty() ? "" : ", ") + std::string (id) + " is on";
    return on;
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

    // The target search renders IN several times; a stream passes once. Said before
    // anything is read, rather than a copy of the stream kept somewhere on the side:
    // the user knows better where a file of that size belongs.
    if (job.options.targetLufs)
        for (const auto& [path, what] : { std::pair { job.options.in, "IN" }, { job.options.sidechain, "the sidechain" } })
            if (! path.empty() && soundfile::isStream (path))
                fail (std::string (what) + " " + (path == kStandardStream ? std::string ("(standard input)") : path)
                          + " is a pipe and can't be re-read for a target search (--target-lufs renders it several times); save it to a file first",
                      kUsage);
    job.in = openAudio (job.options.in, "IN");
    if (job.in.reader->frames() == 0)
        fail ("IN " + job.options.in + " holds no audio", kRuntime);
    warnAboutDamage (job, job.in, "IN");
    if (! job.options.analyze)
        job.metadata = job.in.reader->metadata();
    if (! job.options.sidechain.empty())
    {
        job.sidechain = openAudio (job.options.sidechain, "sidechain");
        warnAboutDamage (job, job.sidechain, "the sidechain");
        if (job.sidechain.reader->sampleRate() != job.in.reader->sampleRate())
            fail ("the sidechain is at " + std::to_string (job.sidechain.reader->sampleRate()) + " Hz, IN at "
                      + std::to_string (job.in.reader->sampleRate()) + " Hz; they must match",
                  kRuntime);
    }
    if (! job.options.preset.empty())
    {
        if (! absolute (job.options.preset).existsAsFile())
            fail ("preset " + job.options.preset + ": no such file", kRuntime);
        DorneoAudioProcessor reader;
        job.preset = presets::readPreset (reader, absolute (job.options.preset));
        if (! job.preset.isValid())
            fail ("cannot load preset " + job.options.preset + ": not a Dorneo preset, or damaged", kRuntime);
    }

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

    catchStopSignals();
    Progress progress (job.options.quiet);
    InputReadings input;
    std::optional<Target> target;
    Pass pass;
    if (job.options.targetLufs)
    {
        target = Target {};
        target->lufs = *job.options.targetLufs;
        target->leftOutBy = switchesLeavingTheLimiterOut (*configured);
        // Into a stream only the gain found is written: the search's passes only measure.
        job.passWrites = ! job.outputIsStream;
        pass = searchTarget (job, *configured->apvts.getParameter (gainId), rawValue (*configured, gainId), progress, input, *target);
        if (job.outputIsStream)
        {
            job.passWrites = true;
            auto written = render (job, rendervalues::Resolved { gainId, configured->apvts.getParameter (gainId)->convertTo0to1 (static_cast<float> (target->gain)) },
                                   "writing", progress, nullptr);
            written.limiterGain = pass.limiterGain;
            pass = std::move (written);
        }
    }
    else
    {
        pass = render (job, std::nullopt, job.options.analyze ? "analysing" : "rendering", progress, &input);
    }
    progress.clear();
    stopIfInterrupted();
    if (pass.inputFrames == 0)
        fail ("IN " + job.options.in + " holds no audio", kRuntime);
    if (pass.file != nullptr && ! pass.file->moveIntoPlace())
        fail (pass.file->error(), kRuntime);
    if (target)
    {
        // The settings used include the gain the search settled on.
        auto* gain = configured->apvts.getParameter (gainId);
        gain->setValueNotifyingHost (gain->convertTo0to1 (static_cast<float> (target->gain)));
    }
    // The report never shares standard output with audio.
    std::ofstream reportFile;
    if (! job.options.report.empty())
    {
        reportFile.open (job.options.report, std::ios::trunc);
        if (! reportFile)
            fail ("cannot write the report to " + job.options.report + ": " + std::strerror (errno), kRuntime);
    }
    std::ostream& reportTo = reportFile.is_open() ? reportFile : job.outputIsStream ? std::cerr : std::cout;
    report (reportTo, job, pass, input, target, settingsUsed (*configured));
    if (reportFile.is_open() && ! reportFile.flush())
        fail ("cannot write the report to " + job.options.report, kRuntime);
    // A reader of the report that went away: the output stands, the exit says so.
    if (interrupted != 0)
        return 128 + interrupted;
    if (target && ! target->reached)
    {
        std::cerr << "dorneo-render: " << fixed (target->lufs, 1) << " LUFS not reached: " << target->why << std::endl;
        return kTargetMissed;
    }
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
    catch (const renderjob::Failure& f)
    {
        if (f.code != 0)
            std::cerr << "dorneo-render: " << f.message << std::endl;
        return f.code;
    }
}
