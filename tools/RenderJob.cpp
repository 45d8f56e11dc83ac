#include "RenderJob.h"

#include "processor/PluginProcessor.h"

#include <sys/stat.h>

namespace renderjob
{
void fail (const std::string& message, int code)
{
    throw Failure { code == kUsage ? message + " (run with --help)" : message, code };
}

volatile std::sig_atomic_t interrupted = 0;
extern "C" void onSignal (int) { interrupted = 1; }

juce::File absolute (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

float rawValue (DorneoAudioProcessor& p, const char* id)
{
    const auto* v = p.apvts.getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}

bool statOf (const std::string& path, struct stat& st)
{
    return ! path.empty() && ::stat (path.c_str(), &st) == 0;
}

bool sameFile (const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return statOf (a, sa) && statOf (b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace renderjob
