// dorneo-host: loads a VST3 bundle as a DAW does, reports on it, renders audio through it.
//   dorneo-host info   [--bundle B]
//   dorneo-host render [--bundle B] [--in IN.wav] --out OUT.wav [--force]
//                      [--set "Parameter Name=value"]... [--seconds S] [--block N]
// Without --in, render plays a generated 20 s test programme at 48 kHz. The output
// is 32-bit float WAV, aligned with the input (the latency is taken out).
#include "DemoMix.h"
#include "HostKit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "LoudnessMeter.h"
#include "TruePeakDetector.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>

namespace
{
struct Failure
{
    juce::String message;
    int code;
};

[[noreturn]] void fail (const juce::String& message, int code = 1)
{
    throw Failure { message, code };
}

const char* const kUsage =
    "usage: dorneo-host info [--bundle B.vst3]\n"
    "       dorneo-host render [--bundle B.vst3] [--in IN.wav] --out OUT.wav [--force]\n"
    "                          [--set \"Parameter Name=value\"]... [--seconds S] [--block N]";

struct Options
{
    juce::String command;
    juce::File bundle = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Dorneo.vst3");
    juce::File in, out;
    bool force = false;
    double seconds = 20;
    int block = 512;
    std::vector<std::pair<juce::String, juce::String>> sets;
};

Options parse (int argc, char* argv[])
{
    if (argc < 2)
        fail ("missing command", 2);
    Options o;
    o.command = argv[1];
    if (o.command != "info" && o.command != "render")
        fail ("unknown command: " + o.command, 2);
    auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 2; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                fail ("option " + a + " needs a value", 2);
            return juce::String (argv[++i]);
        };
        if (a == "--bundle")
            o.bundle = cwd.getChildFile (value());
        else if (a == "--in" && o.command == "render")
            o.in = cwd.getChildFile (value());
        else if (a == "--out" && o.command == "render")
            o.out = cwd.getChildFile (value());
        else if (a == "--force" && o.command == "render")
            o.force = true;
        else if (a == "--seconds" && o.command == "render")
        {
            o.seconds = value().getDoubleValue();
            if (! (o.seconds > 0 && o.seconds <= 3600))
                fail ("--seconds must be between 0 and 3600", 2);
        }
        else if (a == "--block" && o.command == "render")
        {
            o.block = value().getIntValue();
            if (o.block < 1 || o.block > 65536)
                fail ("--block must be between 1 and 65536", 2);
        }
        else if (a == "--set" && o.command == "render")
        {
            const auto s = value();
            if (! s.containsChar ('='))
                fail ("--set needs \"Parameter Name=value\": " + s, 2);
            o.sets.emplace_back (s.upToFirstOccurrenceOf ("=", false, false).trim(), s.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else
            fail ("unknown option: " + a, 2);
    }
    if (o.command == "render")
    {
        if (o.out == juce::File())
            fail ("render needs --out", 2);
        if (o.out == o.in)
            fail ("the output would overwrite the input: " + o.out.getFullPathName(), 2);
        if (o.out.exists() && ! o.force)
            fail ("output exists (use --force to replace it): " + o.out.getFullPathName(), 2);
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

int info (const Options& o)
{
    auto loaded = load (o);
    const auto& d = loaded.description;
    auto& p = *loaded.instance;
    // A host learns the latency when it activates the plug-in.
    p.prepareToPlay (48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    std::cout << "name:       " << d.name << "\n"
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

// The repo's demo mix as a buffer.
juce::AudioBuffer<float> testProgramme (double fs, double seconds)
{
    const auto mix = demomix::make (fs, seconds);
    juce::AudioBuffer<float> b (2, static_cast<int> (mix.left.size()));
    b.copyFrom (0, 0, mix.left.data(), b.getNumSamples());
    b.copyFrom (1, 0, mix.right.data(), b.getNumSamples());
    return b;
}

struct Measure
{
    double samplePeak = 0, truePeak = 0, integrated = -100;
};

Measure measure (const juce::AudioBuffer<float>& b, double fs)
{
    dn::TruePeakDetector tp[2];
    dn::LoudnessMeter loudness;
    for (auto& d : tp)
        d.prepare (fs);
    loudness.prepare (fs);
    Measure m;
    const int channels = b.getNumChannels();
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float l = b.getSample (0, i), r = b.getSample (channels > 1 ? 1 : 0, i);
        m.samplePeak = std::max ({ m.samplePeak, std::abs (static_cast<double> (l)), std::abs (static_cast<double> (r)) });
        m.truePeak = std::max ({ m.truePeak, static_cast<double> (tp[0].process (l)), static_cast<double> (tp[1].process (r)) });
        loudness.process (l, r);
    }
    for (int i = 0; i < 300; ++i) // flush the detectors' delay
        m.truePeak = std::max ({ m.truePeak, static_cast<double> (tp[0].process (0)), static_cast<double> (tp[1].process (0)) });
    m.integrated = loudness.integrated();
    return m;
}

juce::String dbfs (double v)
{
    return v > 0 ? juce::String (20 * std::log10 (v), 2) : juce::String ("-inf");
}

int render (const Options& o)
{
    juce::AudioBuffer<float> input;
    double fs = 48000;
    if (o.in != juce::File())
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (o.in));
        if (reader == nullptr)
            fail ("cannot read audio from " + o.in.getFullPathName());
        if (reader->numChannels < 1 || reader->numChannels > 2 || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 30))
            fail ("unsupported audio (1 or 2 channels, non-empty): " + o.in.getFullPathName());
        fs = reader->sampleRate;
        input.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        if (! reader->read (&input, 0, input.getNumSamples(), 0, true, true))
            fail ("cannot read audio from " + o.in.getFullPathName());
    }
    else
    {
        input = testProgramme (fs, o.seconds);
    }
    const int channels = input.getNumChannels();

    auto loaded = load (o);
    auto& p = *loaded.instance;
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.inputBuses.add (juce::AudioChannelSet::disabled());
    buses.outputBuses.add (layout);
    if (! p.setBusesLayout (buses))
        fail ("the plug-in refused a " + juce::String (channels) + "-channel layout");

    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* param : p.getParameters())
        byName[param->getName (256)] = param;
    for (const auto& [name, text] : o.sets)
    {
        auto it = byName.find (name);
        if (it == byName.end())
            fail ("no parameter named \"" + name + "\"", 2);
        it->second->setValueNotifyingHost (it->second->getValueForText (text));
        std::cout << "set " << name << " = " << it->second->getCurrentValueAsText() << "\n";
    }

    p.prepareToPlay (fs, o.block);
    // A latency change reaches the host through the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    const int latency = p.getLatencySamples();
    const int total = input.getNumSamples() + latency;
    juce::AudioBuffer<float> output (channels, input.getNumSamples());
    juce::AudioBuffer<float> block (channels, o.block);
    juce::MidiBuffer midi;

    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos < total; pos += o.block)
    {
        const int n = std::min (o.block, total - pos);
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, pos + i < input.getNumSamples() ? input.getSample (c, pos + i) : 0.0f);
        p.processBlock (block, midi);
        // Drop the plug-in's latency so the output lines up with the input.
        for (int i = 0; i < n; ++i)
        {
            const int k = pos + i - latency;
            if (k >= 0 && k < output.getNumSamples())
                for (int c = 0; c < channels; ++c)
                    output.setSample (c, k, block.getSample (c, i));
        }
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    p.releaseResources();

    o.out.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (o.out.createOutputStream().release(), fs, static_cast<unsigned> (channels), 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples()))
        fail ("cannot write " + o.out.getFullPathName());
    writer.reset();

    const auto mi = measure (input, fs), mo = measure (output, fs);
    std::cout << "rendered " << input.getNumSamples() << " samples at " << fs << " Hz through " << loaded.description.name
              << " (latency " << latency << ", " << juce::String (input.getNumSamples() / fs / seconds, 1) << "x realtime)\n"
              << "input:  peak " << dbfs (mi.samplePeak) << " dBFS, true peak " << dbfs (mi.truePeak) << " dBTP, integrated "
              << juce::String (mi.integrated, 1) << " LUFS\n"
              << "output: peak " << dbfs (mo.samplePeak) << " dBFS, true peak " << dbfs (mo.truePeak) << " dBTP, integrated "
              << juce::String (mo.integrated, 1) << " LUFS\n"
              << "wrote " << o.out.getFullPathName() << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    try
    {
        const auto options = parse (argc, argv);
        return options.command == "info" ? info (options) : render (options);
    }
    catch (const Failure& f)
    {
        std::cerr << "dorneo-host: " << f.message << std::endl;
        if (f.code == 2)
            std::cerr << kUsage << std::endl;
        return f.code;
    }
}
