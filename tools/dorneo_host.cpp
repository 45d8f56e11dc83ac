// dorneo-host: loads a VST3 bundle as a DAW does and reports on it.
//   dorneo-host info [BUNDLE]    identity, buses and parameter count
#include "HostKit.h"

#include <iostream>

namespace
{
juce::File defaultBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Dorneo.vst3");
}

int usage()
{
    std::cerr << "usage: dorneo-host info [BUNDLE.vst3]" << std::endl;
    return 2;
}

int info (const juce::File& bundle)
{
    auto loaded = hostkit::loadVst3 (bundle);
    if (loaded.instance == nullptr)
    {
        std::cerr << "dorneo-host: " << loaded.error << std::endl;
        return 1;
    }
    const auto& d = loaded.description;
    auto& p = *loaded.instance;
    std::cout << "name:       " << d.name << "\n"
              << "vendor:     " << d.manufacturerName << "\n"
              << "version:    " << d.version << "\n"
              << "category:   " << d.category << "\n"
              << "format:     " << d.pluginFormatName << "\n"
              << "inputs:     " << p.getBusCount (true) << " buses, main " << p.getMainBusNumInputChannels() << " channels\n"
              << "outputs:    " << p.getBusCount (false) << " buses, main " << p.getMainBusNumOutputChannels() << " channels\n"
              << "latency:    " << p.getLatencySamples() << " samples\n"
              << "parameters: " << p.getParameters().size() << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    if (argc < 2)
        return usage();
    const juce::String command (argv[1]);
    if (command == "info" && argc <= 3)
        return info (argc == 3 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) : defaultBundle());
    std::cerr << "dorneo-host: unknown command or options: " << command << std::endl;
    return usage();
}
