// dorneo-render's shared pieces: how it fails, what one run is asked to do, and what a
// pass through the processor measured.
#pragma once

#include "RenderValues.h"
#include "SoundFile.h"

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DorneoAudioProcessor;
struct stat;

namespace renderjob
{
// A run stops by throwing this; main prints the message and exits with the code.
struct Failure
{
    std::string message;
    int code;
};

constexpr int kRuntime = 1;
constexpr int kUsage = 2;

// Usage errors point at --help.
[[noreturn]] void fail (const std::string& message, int code);

// A figure with the given decimals, never "-0.0".
std::string fixed (double v, int decimals);

// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP, SIGPIPE), else 0; the
// render loop stops at the next block and the run leaves nothing behind.
extern volatile std::sig_atomic_t interrupted;
void catchStopSignals();
// Throws a Failure with 128 + the signal, as a shell reports a process it killed.
void stopIfInterrupted();

// "-" for IN or OUT: standard input or output.
inline const std::string kStandardStream = "-";

struct Options
{
    std::string in, out, preset, sidechain, bits, dither, ditherShape;
    std::string type;   // OUT's format when OUT is "-": wav or flac
    std::string report; // the report's file instead of standard output; "" for none
    std::vector<std::string> sets;
    // A batch: every input rendered into outputDir under its own name (or analysed), with
    // the same settings; in and out then name the file in hand.
    std::vector<std::string> inputs;
    std::string outputDir;
    bool batch = false;
    bool json = false, force = false, quiet = false, analyze = false;
    std::optional<double> targetLufs;
};

inline const char* const kDitherNames[] = { "off", "16 bit", "24 bit" };

struct Input
{
    std::unique_ptr<soundfile::Reader> reader;
    std::string path;
};

struct Job
{
    Options options;
    juce::ValueTree preset; // read once: every pass and the report use this copy
    Input in, sidechain;
    std::vector<rendervalues::Resolved> values;
    soundfile::Container container = soundfile::Container::Wav;
    soundfile::Depth depth = soundfile::Depth::Float32;
    std::string dither;
    int ditherShape = 0;         // dn::DitherShape, from --dither-shape
    std::string ditherShapeText; // its name, and whether this rate has it
    std::optional<soundfile::Metadata> metadata;
    std::vector<std::string> warnings; // as printed, for the JSON report
    bool outputIsStream = false; // OUT is "-": no hidden file, no rename
    bool passWrites = true;      // false for the target search's passes into a stream
};

// Prints a warning on stderr once and keeps it for the report.
void warn (Job& job, const std::string& text);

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
    int64_t inputFrames = 0; // as read: a stream's length is known only at its end
    Readings readings;
    int latency = 0;
    double realtimeFactor = 0;
    int64_t clipped = 0;
    std::unique_ptr<soundfile::TempFile> file; // none with --analyze
};

struct Target
{
    double lufs = 0;
    double gain = 0;
    int passes = 0;
    bool reached = false;
    // Why it was missed: "ceiling" (the limiter holds the output below it at the most
    // gain), "gain_range" (the most gain and the limiter hardly acts), "limiter_out" (the
    // output does not follow the limiter: bypass, delta), "floor" (louder than the target
    // at the least gain), "passes" (the search ran out of renders); "" when reached.
    std::string unreachable;
    std::string why; // one sentence with the figures, for the report and stderr
    std::string leftOutBy; // the switches that keep the limiter out of the output, if any
};

// A missed --target-lufs: the file is written and reported, the exit code says it missed.
constexpr int kTargetMissed = 3;

// A path as given, against the current folder.
juce::File absolute (const std::string& path);

float rawValue (DorneoAudioProcessor& p, const char* id);

bool statOf (const std::string& path, struct stat& st);
bool sameFile (const std::string& a, const std::string& b);
} // namespace renderjob
