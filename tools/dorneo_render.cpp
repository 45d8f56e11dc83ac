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
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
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
}

// --dither auto follows the output's depth (each file's, in a batch); a float output needs none.
void resolveDither (Job& job)
{
    const auto& d = job.options.dither;
    if (d.empty())
        return;
    const int index = d == "16" ? 1
                      : d == "24" ? 2
                      : d == "off" ? 0
                                   : (job.depth == soundfile::Depth::Int16 ? 1 : job.depth == soundfile::Depth::Int24 ? 2 : 0);
    DorneoAudioProcessor probe;
    auto* parameter = probe.apvts.getParameter ("dither");
    job.values.push_back ({ "dither", parameter->convertTo0to1 (static_cast<float> (index)) });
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

// The target search renders IN several times; a stream passes once. Said before
// anything is read, rather than a copy of the stream kept somewhere on the side:
// the user knows better where a file of that size belongs.
void refusePipeForTarget (const Job& job, const std::string& path, const char* what)
{
    if (job.options.targetLufs && ! path.empty() && soundfile::isStream (path))
        fail (std::string (what) + " " + (path == kStandardStream ? std::string ("(standard input)") : path)
                  + " is a pipe and can't be re-read for a target search (--target-lufs renders it several times); save it to a file first",
              kUsage);
}

// The preset and the sidechain, read once for every pass, every file and the report.
void readShared (Job& job)
{
    refusePipeForTarget (job, job.options.sidechain, "the sidechain");
    if (! job.options.sidechain.empty())
    {
        job.sidechain = openAudio (job.options.sidechain, "sidechain");
        warnAboutDamage (job, job.sidechain, "the sidechain");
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
}

// Renders (or analyses) job.options.in into job.options.out and writes its report; the
// summary row comes back in row. Returns the exit code: 0, kTargetMissed, or 128+signal
// when the report's reader went away. Errors throw.
int renderOne (Job& job, std::ostream& reportTo, FileSummary& row, bool shared)
{
    refusePipeForTarget (job, job.options.in, "IN");
    job.in = openAudio (job.options.in, "IN");
    if (job.in.reader->frames() == 0)
        fail ("IN " + job.options.in + " holds no audio", kRuntime);
    warnAboutDamage (job, job.in, "IN");
    if (! job.options.analyze)
        job.metadata = job.in.reader->metadata();
    if (! shared)
        readShared (job);
    if (job.sidechain.reader != nullptr && job.sidechain.reader->sampleRate() != job.in.reader->sampleRate())
        fail ("the sidechain is at " + std::to_string (job.sidechain.reader->sampleRate()) + " Hz, IN at "
                  + std::to_string (job.in.reader->sampleRate()) + " Hz; they must match",
              kRuntime);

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
    report (reportTo, job, pass, input, target, settingsUsed (*configured));

    row.integrated = pass.readings.integrated;
    row.truePeak = pass.readings.truePeak;
    if (gainId != nullptr)
        row.gain = rawValue (*configured, gainId);
    if (target)
        row.target = target->reached ? "reached" : target->unreachable;
    // A reader of the report that went away: the output stands, the exit says so.
    if (interrupted != 0)
        return 128 + interrupted;
    if (target && ! target->reached)
    {
        std::cerr << "dorneo-render: " << (job.options.batch ? job.options.in + ": " : std::string()) << fixed (target->lufs, 1)
                  << " LUFS not reached: " << target->why << std::endl;
        return kTargetMissed;
    }
    return 0;
}

// Opens --report FILE, or says where the report goes instead.
std::ostream& reportStream (const Job& job, std::ofstream& reportFile)
{
    if (! job.options.report.empty())
    {
        reportFile.open (job.options.report, std::ios::trunc);
        if (! reportFile)
            fail ("cannot write the report to " + job.options.report + ": " + std::strerror (errno), kRuntime);
    }
    return reportFile.is_open() ? reportFile : job.outputIsStream ? std::cerr : std::cout;
}

int runOne (Job& job)
{
    checkDestination (job);
    resolveSettings (job);
    resolveDither (job);
    // The report is written after the render, so a failed render leaves no report either.
    std::ostringstream text;
    FileSummary row;
    const int code = renderOne (job, text, row, false);
    std::ofstream reportFile;
    auto& reportTo = reportStream (job, reportFile);
    reportTo << text.str() << std::flush;
    if (reportFile.is_open() && ! reportFile.flush())
        fail ("cannot write the report to " + job.options.report, kRuntime);
    // A reader of the report that went away: the output stands, the exit says so.
    return interrupted != 0 ? 128 + interrupted : code;
}

// Which of two exit codes is worse: a signal, then usage, then a file's failure, then a missed target.
int worse (int a, int b)
{
    const auto rank = [] (int code) { return code >= 128 ? 4 : code == kUsage ? 3 : code == kRuntime ? 2 : code == kTargetMissed ? 1 : 0; };
    return rank (b) > rank (a) ? b : a;
}

// Each input's output: its base name in the folder, in the format --type names or its own.
std::string outputFor (const Options& o, const std::string& input)
{
    auto name = juce::File::createFileWithoutCheckingPath (absolute (input).getFullPathName()).getFileName();
    if (! o.type.empty())
        name = name.upToLastOccurrenceOf (".", false, false) + "." + juce::String (o.type).toLowerCase();
    return (std::filesystem::path (o.outputDir) / name.toStdString()).string();
}

// Everything a batch can refuse before it renders: one line each, then exit 2 with nothing written.
void checkBatch (Job& job)
{
    auto& o = job.options;
    std::vector<std::string> problems;
    struct stat st {};
    const bool folder = o.analyze || (statOf (o.outputDir, st) && S_ISDIR (st.st_mode));
    if (! folder)
        problems.push_back ("the output folder does not exist (it is not created): " + o.outputDir);
    std::vector<std::string> outputs;
    for (const auto& in : o.inputs)
    {
        if (in == kStandardStream)
        {
            problems.push_back ("- (standard input) is for a single IN, not one of several");
            continue;
        }
        if (! statOf (in, st))
            problems.push_back ("IN " + in + ": no such file");
        if (o.analyze || ! folder)
            continue;
        const auto out = outputFor (o, in);
        soundfile::Container container {};
        if (! soundfile::containerFor (out, container))
            problems.push_back (in + ": no output format from its extension (.wav, .aif, .aiff, .flac); use --type wav or flac");
        else if (const auto clash = std::find (outputs.begin(), outputs.end(), out); clash != outputs.end())
            problems.push_back (in + " and " + o.inputs[static_cast<size_t> (clash - outputs.begin())] + " would both be written to " + out);
        else if (sameFile (out, in) || sameFile (out, o.sidechain) || sameFile (out, o.preset))
            problems.push_back (out + " is an input of this run");
        else if (statOf (out, st) && S_ISDIR (st.st_mode))
            problems.push_back ("the output is a directory: " + out);
        else if (statOf (out, st) && ! o.force)
            problems.push_back ("the output exists (use --force to replace it): " + out);
        if (! soundfile::containerFor (out, container))
            continue;
        outputs.push_back (out);
        if (o.bits == "32f" && container == soundfile::Container::Flac)
            problems.push_back (in + ": FLAC holds 16 or 24 bit samples; use --bits 16 or 24");
    }
    if (! o.report.empty())
    {
        if (statOf (o.report, st) && S_ISREG (st.st_mode) && ! o.force)
            problems.push_back ("the report file exists (use --force to replace it): " + o.report);
        for (const auto& file : o.inputs)
            if (sameFile (o.report, file))
                problems.push_back ("--report names an audio file of this run: " + o.report);
        for (const auto& file : outputs)
            if (sameFile (o.report, file))
                problems.push_back ("--report names an audio file of this run: " + o.report);
    }
    if (problems.empty())
        return;
    for (size_t i = 0; i + 1 < problems.size(); ++i)
        std::cerr << "dorneo-render: " << problems[i] << " (run with --help)" << std::endl;
    fail (problems.back(), kUsage);
}

int runBatch (Job& job)
{
    checkBatch (job);
    resolveSettings (job);
    readShared (job);
    const auto shared = job.values;
    // Text reports follow each other on standard output as the files finish; JSON, or a
    // report file, is written whole at the end.
    const bool collect = job.options.json || ! job.options.report.empty();
    std::ostringstream collected;
    std::vector<std::string> reports;
    std::vector<FileSummary> rows;
    int code = 0;
    for (const auto& in : job.options.inputs)
    {
        job.options.in = in;
        job.options.out = job.options.analyze ? std::string() : outputFor (job.options, in);
        job.values = shared;
        job.warnings.clear();
        job.metadata.reset();
        job.in = {};
        job.container = soundfile::Container::Wav;
        job.depth = soundfile::Depth::Float32;
        job.passWrites = true;
        FileSummary row;
        row.input = in;
        row.output = job.options.out;
        std::ostringstream one;
        int fileCode = 0;
        try
        {
            checkDestination (job);
            resolveDither (job);
            fileCode = renderOne (job, one, row, true);
        }
        catch (const Failure& f)
        {
            if (f.code >= 128)
                throw; // a signal stops the batch
            fileCode = f.code;
            row.error = f.message;
            std::cerr << "dorneo-render: " << in << ": " << f.message << std::endl;
            one.str ({});
            reportFailure (one, job, f.message);
        }
        row.exitCode = fileCode;
        code = worse (code, fileCode);
        rows.push_back (row);
        if (job.options.json)
            reports.push_back (one.str());
        else
            (collect ? collected : std::cout) << (rows.size() > 1 ? "\n" : "") << one.str() << std::flush;
        if (fileCode >= 128)
            break; // the report's reader went away
    }
    if (job.options.json)
        summaryJson (collected, reports, rows, code);
    else
        summaryTable (collect ? collected : std::cout, rows);
    std::ofstream reportFile;
    auto& reportTo = reportStream (job, reportFile);
    if (collect)
        reportTo << collected.str();
    reportTo << std::flush;
    if (reportFile.is_open() && ! reportFile.flush())
        fail ("cannot write the report to " + job.options.report, kRuntime);
    return interrupted != 0 ? 128 + interrupted : code;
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
    return job.options.batch ? runBatch (job) : runOne (job);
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
