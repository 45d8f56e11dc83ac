/*
 * Shared helpers for dorneo-render: errors throw Failure, signal handlers only record the signal
 * for the render loop to act on through stopIfInterrupted, warnings print once and stay on the
 * Job, plus path, parameter and file-identity lookups.
 */
#include "RenderJob.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/stat.h>

namespace renderjob
{
void fail (const std::string& message, int code)
{
    // Only kUsage messages gain the --help pointer.
    throw Failure { code == kUsage ? message + " (run with --help)" : message, code };
}

volatile std::sig_atomic_t interrupted = 0;

namespace
{
extern "C" void onSignal (int number)
{
    // The handler only stores the number; stopping happens where stopIfInterrupted is next called.
    interrupted = number;
}
} // namespace

std::string fixed (double v, int decimals)
{
    // Values that round to zero become exactly 0: with one decimal, -0.04 prints "0.0" rather than
    // "-0.0".
    if (std::abs (v) < 0.5 * std::pow (10.0, -decimals))
        v = 0; // no "-0.0"
    char text[64];
    std::snprintf (text, sizeof text, "%.*f", decimals, v);
    return text;
}

void catchStopSignals()
{
    for (int number : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        std::signal (number, onSignal);
}

void stopIfInterrupted()
{
    if (const int number = interrupted; number != 0)
        fail (std::string ("interrupted (") + ::strsignal (number) + ")", 128 + number);
}

void warn (Job& job, const std::string& text)
{
    if (std::find (job.warnings.begin(), job.warnings.end(), text) != job.warnings.end())
        return;
    job.warnings.push_back (text);
    std::cerr << "dorneo-render: warning: " << text << std::endl;
}

juce::File absolute (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

float rawValue (DorneoAudioProcessor& p, const char* id)
{
    const auto* v = p.apvts.getRawParameterValue (id);
    // An unknown identifier reads as 0.
    return v != nullptr ? v->load() : 0.0f;
}

bool statOf (const std::string& path, struct stat& st)
{
    return ! path.empty() && ::stat (path.c_str(), &st) == 0;
}

bool sameFile (const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // Equal device and inode mean the same file even under another path or link; a path that
    // cannot be stat'ed never matches.
    return statOf (a, sa) && statOf (b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace renderjob
