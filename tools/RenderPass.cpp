/*
 * Runs one render pass. openAudio checks an input, and makeProcessor builds a DorneoAudioProcessor
 * from the job's preset, its --set values and an optional limiter gain. render then pushes IN and
 * any sidechain through that processor in 512-frame blocks. Each output block is shifted back by
 * the processor's latency, metered, and written either to standard output or to a temporary file
 * beside OUT when the pass writes. The peak and gain-reduction atomics are drained into
 * Pass::readings after every block. Progress draws a bar on stderr during the loop, and clear
 * erases it.
 */
#include "RenderPass.h"

#include "RenderMeters.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace renderjob
{
namespace
{
// Frames per processBlock call, the block size given to prepareToPlay, and the size of the extra
// flush block at the end.
constexpr int kBlock = 512;

// Float files may hold NaN or infinities; the processor zeroes them, so must its input meter.
float finiteOrZero (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}

// A processor loudness reading that is not finite, or is at or below -99.9, becomes -100, the
// value the report shows as no reading.
double seen (double reading)
{
    return std::isfinite (reading) && reading > -99.9 ? reading : -100.0;
}
} // namespace

// Drawing is on only when not quiet and stderr is a terminal, so redirected stderr never receives
// carriage returns or escape codes.
Progress::Progress (bool quiet) : enabled (! quiet && ::isatty (STDERR_FILENO) == 1) {}

void Progress::show (const std::string& label, double fraction)
{
    if (! enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Short runs stay quiet; longer ones redraw ten times a second.
    if (now - start < std::chrono::seconds (1) || now - lastDraw < std::chrono::milliseconds (100))
        return;
    lastDraw = now;
    // A new label restarts the clock the time-left estimate uses, so each pass is paced on its own
    // rather than from the first pass's start.
    if (label != shownLabel)
    {
        shownLabel = label;
        labelStart = now;
    }
    if (fraction < 0) // a stream: how far, with no end to measure against
    {
        std::fprintf (stderr, "\r%s\033[K", label.c_str());
        std::fflush (stderr);
        drawn = true;
        return;
    }
    // The time left from the pace so far (a render runs at a steady rate).
    std::string left;
    const double elapsed = std::chrono::duration<double> (now - labelStart).count();
    // Below 2% or half a second the pace says too little. Example: 10 s elapsed at 0.25 gives
    // ceil(10 × 0.75 / 0.25) = 30 s left; 100 s at 0.5 gives 100 s, shown as "1 min 40 s left".
    if (fraction > 0.02 && elapsed > 0.5)
    {
        const auto seconds = static_cast<long> (std::ceil (elapsed * (1.0 - fraction) / fraction));
        left = seconds >= 60 ? ", " + std::to_string (seconds / 60) + " min " + std::to_string (seconds % 60) + " s left"
                             : ", " + std::to_string (seconds) + " s left";
    }
    constexpr int width = 30;
    // The fraction is clamped for the bar only: 0.5 fills 15 of the 30 cells and prints 50%. The
    // trailing \033[K erases what a longer earlier line left behind.
    const int filled = static_cast<int> (std::clamp (fraction, 0.0, 1.0) * width);
    std::fprintf (stderr, "\r%s [%s%s] %3d%%%s\033[K", label.c_str(), std::string (static_cast<size_t> (filled), '#').c_str(),
                  std::string (static_cast<size_t> (width - filled), '.').c_str(), static_cast<int> (fraction * 100), left.c_str());
    std::fflush (stderr);
    drawn = true;
}

// Erases the bar's line so later stderr text starts clean; nothing is printed when no line was
// drawn.
void Progress::clear()
{
    if (drawn)
        std::fprintf (stderr, "\r\033[K");
    drawn = false;
}

Input openAudio (const std::string& path, const char* what)
{
    struct stat st {};
    // The standard stream skips stat, leaving st zeroed, so the directory test below does not fire
    // for it. The checks run from the file system to the format, so the error names the first
    // problem found.
    if (path != kStandardStream && ! statOf (path, st))
        fail (std::string (what) + " " + path + ": " + std::strerror (errno), kRuntime);
    if (S_ISDIR (st.st_mode))
        fail (std::string (what) + " " + path + " is a directory", kRuntime);
    auto reader = std::make_unique<soundfile::Reader> (path);
    if (! reader->isOpen())
        fail (std::string (what) + " " + path + " is not audio that can be read (" + reader->error() + ")", kRuntime);
    // Channel counts 1 and 2 and rates from 8000 to 384000 Hz inclusive pass; these match the mono
    // and stereo bus layouts that render builds.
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

void warnAboutDamage (Job& job, const Input& input, const char* what)
{
    const auto& r = *input.reader;
    // A stream has no header length to compare against, so it gets no damage warning.
    if (r.isStream())
        return;
    const auto seconds = std::to_string (static_cast<double> (r.frames()) / r.sampleRate());
    // The seconds are cut after one decimal rather than rounded. For example, 12.3456 becomes
    // "12.345600" through to_string, and substr keeps "12.3".
    const auto shown = seconds.substr (0, seconds.find ('.') + 2);
    if (r.damage() == soundfile::Damage::CutShort)
        warn (job, std::string (what) + " " + input.path + " is cut short: the file ends before the audio its header promises; the "
                       + shown + " s that are there are used");
    else if (r.damage() == soundfile::Damage::HeaderShort)
        warn (job, std::string (what) + " " + input.path + " holds more than its header counts (a damaged header?); only the "
                       + shown + " s it counts are used");
}

std::unique_ptr<DorneoAudioProcessor> makeProcessor (const Job& job, const std::optional<rendervalues::Resolved>& gain)
{
    auto p = std::make_unique<DorneoAudioProcessor>();
    if (job.preset.isValid())
        p->applyParams (job.preset);
    // A copy, so the job's own list is unchanged. The gain goes last, so it wins over a --set of
    // the same parameter. Ids that getParameter does not find are skipped without a warning.
    auto values = job.values;
    if (gain)
        values.push_back (*gain);
    for (const auto& v : values)
        if (auto* parameter = p->apvts.getParameter (v.id))
            parameter->setValueNotifyingHost (v.normalised);
    p->setDitherShape (job.ditherShape);
    return p;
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

    // The main input and output take IN's channel count; the sidechain bus takes the sidechain's
    // count, or is disabled when there is none.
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
    const auto outName = job.outputIsStream ? std::string ("standard output") : job.options.out;
    // A write that failed because the reader of the pipe went away ends the run as the
    // signal would have (SIGPIPE, when it is caught or ignored).
    const auto writeFailed = [&]
    {
        // SIGPIPE is recorded before stopIfInterrupted so that call ends the run as the signal
        // would; an interrupt already recorded is kept.
        if (writer->brokenPipe() && interrupted == 0)
            interrupted = SIGPIPE;
        stopIfInterrupted();
        fail ("cannot write " + outName + ": " + writer->error(), kRuntime);
    };
    if (job.outputIsStream && job.passWrites)
    {
        // Straight to the pipe: no hidden file, nothing to rename.
        const int fd = ::dup (STDOUT_FILENO);
        if (fd < 0)
            fail ("cannot write standard output: " + std::string (std::strerror (errno)), kRuntime);
        // Writes to a duplicate of stdout with a frame count of -1, where the file branch below
        // passes the known frame count.
        writer = std::make_unique<soundfile::Writer> (fd, job.container, job.depth, static_cast<int> (fs), channels, -1, true);
        if (! writer->isOpen())
            writeFailed();
        // The WAV warning appears only when IN actually has strings, broadcast data or cues to
        // lose; every other container goes through copyMetadata.
        if (job.metadata && job.container == soundfile::Container::Wav
            && ! (job.metadata->strings.empty() && job.metadata->broadcast.empty() && job.metadata->cues.empty()))
            warn (job, "a WAV on a pipe carries no metadata: IN's tags are left out (FLAC keeps them)");
        else if (job.metadata && ! writer->copyMetadata (*job.metadata))
            warn (job, "some of IN's metadata could not be copied to OUT");
    }
    else if (! job.options.analyze && job.passWrites)
    {
        // pass.file keeps the temporary file with the returned Pass, while its descriptor moves
        // into the writer.
        pass.file = std::make_unique<soundfile::TempFile> (job.options.out);
        if (! pass.file->isOpen())
            fail (pass.file->error(), kRuntime);
        writer = std::make_unique<soundfile::Writer> (pass.file->takeDescriptor(), job.container, job.depth, static_cast<int> (fs),
                                                      channels, frames);
        if (! writer->isOpen())
            fail ("cannot write " + job.options.out + ": " + writer->error(), kRuntime);
        if (job.metadata && ! writer->copyMetadata (*job.metadata))
            warn (job, "some of IN's metadata could not be copied to OUT");
    }
    // An earlier pass or probe may already have read the inputs, so both must be rewound; a reader
    // that cannot rewind ends the run.
    if (! in.rewind() || (sc != nullptr && ! sc->rewind()))
        fail ("cannot read " + job.in.path + " again", kRuntime);

    std::optional<rendermeters::Ebur> inputMeter;
    if (inputReadings != nullptr)
        inputMeter.emplace (channels, static_cast<int> (fs), true);
    rendermeters::Ebur outputMeter (channels, static_cast<int> (fs), false);
    rendermeters::WindowMaxima outputMaxima (fs);

    // The latency is dropped at the start and flushed at the end; one more block lets
    // the true-peak meter see the last samples through its own delay. A stream's length
    // is known once a read comes back short.
    int64_t inputFrames = frames >= 0 ? frames : std::numeric_limits<int64_t>::max() / 4;
    // The stream sentinel is max/4 so adding latency and a block cannot overflow. Example: 48000
    // frames with a latency of 64 gives a total of 48576, which is 95 blocks, the last one 448
    // frames long.
    int64_t total = inputFrames + latency + kBlock;
    juce::AudioBuffer<float> buffer (channels + scChannels, kBlock);
    // scFrames holds at least one channel, so its data pointer is valid even without a sidechain.
    std::vector<float> inFrames (static_cast<size_t> (kBlock * channels)), scFrames (static_cast<size_t> (kBlock * std::max (1, scChannels)));
    std::vector<float> outFrames (static_cast<size_t> (kBlock * channels));
    juce::MidiBuffer midi;
    Readings& r = pass.readings;
    double processing = 0;
    int64_t inputLeft = inputFrames;
    int64_t sidechainLeft = sc != nullptr ? (sc->isStream() ? std::numeric_limits<int64_t>::max() : sc->frames()) : 0;

    for (int64_t pos = 0; pos < total; pos += kBlock)
    {
        stopIfInterrupted();
        const int n = static_cast<int> (std::min<int64_t> (kBlock, total - pos));
        // The last block may be shorter than kBlock; the buffer is resized without keeping content
        // and without reallocating.
        buffer.setSize (channels + scChannels, n, false, false, true);

        auto want = std::min<int64_t> (n, inputLeft);
        if (want > 0)
        {
            const auto got = std::max<int64_t> (0, in.read (inFrames.data(), want));
            // A short read from a file is an error. From a stream, it is the end.
            if (got != want && ! in.isStream())
                fail ("cannot read " + job.in.path + " after " + std::to_string (frames - inputLeft) + " frames", kRuntime);
            if (got < want) // the stream's end
            {
                // Once a stream's length is known, total is recomputed so latency plus one more
                // block is still processed. For example, got = 100 at pos 1024 gives inputFrames =
                // 1124, and inputLeft drops to 0 at the next step.
                inputFrames = pos + got;
                total = inputFrames + latency + kBlock;
                want = got;
                inputLeft = want;
            }
        }
        inputLeft -= want;
        for (int c = 0; c < channels; ++c)
        {
            auto* d = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                d[i] = i < want ? inFrames[static_cast<size_t> (i * channels + c)] : 0.0f;
        }
        if (inputMeter && want > 0)
        {
            // The buffer already holds the raw samples; only the meter's copy is made finite,
            // matching what the processor does to its input.
            for (size_t i = 0; i < static_cast<size_t> (want * channels); ++i)
                inFrames[i] = finiteOrZero (inFrames[i]);
            inputMeter->add (inFrames.data(), static_cast<size_t> (want));
        }
        if (sc != nullptr)
        {
            // A shorter sidechain goes on as silence.
            const auto asked = std::min<int64_t> (n, sidechainLeft);
            const auto got = sidechainLeft > 0 ? std::max<int64_t> (0, sc->read (scFrames.data(), asked)) : 0;
            // After one short read the sidechain counts as finished, and every later block gets
            // silence from it.
            sidechainLeft = got < asked ? 0 : sidechainLeft - got;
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

        // exchange(0) takes each meter's value for this block and resets it. Peaks and lifts keep
        // the largest value seen, and gain reductions keep the smallest.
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
        // Example with latency 64: at pos 0, output frames 64 to 511 become input frames 0 to 447.
        // At the end, last stops at the input's length, so the flush tail is never written.
        const int64_t last = std::min<int64_t> (n, inputFrames + latency - pos);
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
                // Only the first and last channel go to the window maxima, so mono passes its one
                // channel twice.
                outputMaxima.process (outFrames[at], outFrames[at + static_cast<size_t> (channels - 1)]);
            }
            outputMeter.add (outFrames.data(), static_cast<size_t> (last - first));
            if (writer != nullptr && ! writer->write (outFrames.data(), last - first))
                writeFailed();
        }
        if (frames >= 0)
            progress.show (label, static_cast<double> (pos + n) / static_cast<double> (total));
        else
            progress.show (label + ", " + fixed (static_cast<double> (pos + n) / fs, 0) + " s", -1);
    }
    pass.inputFrames = inputFrames;
    // Integrated loudness comes from the processor's own meter; the maxima and range come from the
    // meters fed here.
    r.integrated = seen (p.loudnessIntegrated.load());
    r.maxMomentary = outputMaxima.maxMomentary();
    r.maxShortTerm = outputMaxima.maxShortTerm();
    r.range = outputMeter.range();
    if (writer != nullptr)
    {
        // The clipped count is read before close, which may still fail and end the run.
        pass.clipped = writer->clippedSamples();
        if (! writer->close())
            writeFailed();
    }
    if (inputMeter)
        *inputReadings = { inputMeter->integrated(), inputMeter->range(), inputMeter->samplePeak(), inputMeter->truePeak() };
    // Audio seconds over time spent inside processBlock only, excluding reads and writes: 60 s
    // rendered in 2 s gives 30.
    pass.realtimeFactor = processing > 0 ? static_cast<double> (total) / fs / processing : 0;
    p.releaseResources();
    return pass;
}
} // namespace renderjob
