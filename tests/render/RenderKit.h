// Helpers for the dorneo-render tests: a scratch folder per test, the tool run as
// a child process, audio files through libsndfile, test programmes, libebur128
// readings and the report read as strict JSON.
#pragma once

#include <ebur128.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rk
{
namespace fs = std::filesystem;

// ---------------------------------------------------------------- scratch folder

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "dorneo-render-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("mkdtemp failed");
        path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all (path, ec);
    }
    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

    std::string operator/ (const std::string& name) const { return (path / name).string(); }

    fs::path path;
};

// Every entry below folder (relative paths), so a test can see what a run left behind.
inline std::set<std::string> listing (const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator (folder))
        names.insert (fs::relative (e.path(), folder).string());
    return names;
}

inline std::string readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// ---------------------------------------------------------------- the tool

struct ToolRun
{
    int exitCode = -1; // 128 + signal when killed
    std::string out, err;
    long maxResidentKb = 0; // the child's peak resident memory
    std::string commandLine;
};

// Runs a program with stdin from /dev/null and both output streams captured.
inline ToolRun runProgram (const std::string& program, const std::vector<std::string>& args)
{
    ToolRun r;
    std::vector<std::string> argv { program };
    argv.insert (argv.end(), args.begin(), args.end());
    for (const auto& a : argv)
        r.commandLine += (r.commandLine.empty() ? "" : " ") + ("'" + a + "'");

    int outPipe[2], errPipe[2];
    if (pipe (outPipe) != 0 || pipe (errPipe) != 0)
        throw std::runtime_error ("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], 2);
    for (int fd : { outPipe[0], outPipe[1], errPipe[0], errPipe[1] })
        posix_spawn_file_actions_addclose (&actions, fd);

    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back (a.data());
    cargv.push_back (nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn (&child, argv[0].c_str(), &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (outPipe[1]);
    close (errPipe[1]);
    if (spawned != 0)
    {
        close (outPipe[0]);
        close (errPipe[0]);
        throw std::runtime_error ("cannot start " + argv[0] + ": " + std::strerror (spawned));
    }

    // Both pipes drained together, so a chatty stream cannot block the other.
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &r.out, &r.err };
    int open = 2;
    while (open > 0)
    {
        if (poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read (fds[i].fd, buf, sizeof buf);
            if (n > 0)
                sinks[i]->append (buf, static_cast<size_t> (n));
            else if (n == 0 || errno != EINTR)
            {
                close (fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    struct rusage usage {};
    while (wait4 (child, &status, 0, &usage) < 0 && errno == EINTR)
    {
    }
    r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    r.maxResidentKb = usage.ru_maxrss;
    return r;
}

// A table's arguments with "{d}" standing for folder.
inline std::vector<std::string> inFolder (const std::vector<std::string>& args, const fs::path& folder)
{
    std::vector<std::string> out;
    for (auto a : args)
    {
        if (const auto at = a.find ("{d}"); at != std::string::npos)
            a.replace (at, 3, folder.string());
        out.push_back (a);
    }
    return out;
}

// Runs dorneo-render.
inline ToolRun runTool (const std::vector<std::string>& args)
{
    return runProgram (DORNEO_RENDER, args);
}

inline std::string describe (const ToolRun& r)
{
    return "\n  command: " + r.commandLine + "\n  exit: " + std::to_string (r.exitCode) + "\n  stdout: " + r.out
         + "\n  stderr: " + r.err;
}

// ---------------------------------------------------------------- audio files

// Sample formats the tests write and expect.
enum class Sample { Pcm16, Pcm24, Float };

inline int subtypeOf (Sample s)
{
    return s == Sample::Pcm16 ? SF_FORMAT_PCM_16 : s == Sample::Pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
}

inline int bitsOf (Sample s)
{
    return s == Sample::Pcm16 ? 16 : 24;
}

struct Audio
{
    int rate = 0;
    int channels = 0;
    int format = 0; // libsndfile's major | subtype
    std::vector<float> samples; // interleaved
    std::vector<int> ints;      // interleaved, left-justified 32-bit; integer files only

    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t> (channels) : 0; }
    float at (size_t frame, int channel) const { return samples[frame * static_cast<size_t> (channels) + static_cast<size_t> (channel)]; }
    // One channel as doubles (the reference meters' input).
    std::vector<double> channel (int c) const
    {
        std::vector<double> x (frames());
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<double> (at (i, c));
        return x;
    }
};

struct SndCloser
{
    void operator() (SNDFILE* f) const { sf_close (f); }
};
using Snd = std::unique_ptr<SNDFILE, SndCloser>;

inline Audio readAudio (const std::string& path)
{
    SF_INFO info {};
    Snd f (sf_open (path.c_str(), SFM_READ, &info));
    if (f == nullptr)
        throw std::runtime_error ("cannot read " + path + ": " + sf_strerror (nullptr));
    Audio a;
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.format = info.format;
    a.samples.resize (static_cast<size_t> (info.frames * info.channels));
    if (sf_readf_float (f.get(), a.samples.data(), info.frames) != info.frames)
        throw std::runtime_error ("short read of " + path);
    const int sub = info.format & SF_FORMAT_SUBMASK;
    if (sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24)
    {
        a.ints.resize (a.samples.size());
        sf_seek (f.get(), 0, SEEK_SET);
        if (sf_readf_int (f.get(), a.ints.data(), info.frames) != info.frames)
            throw std::runtime_error ("short integer read of " + path);
    }
    return a;
}

inline int majorFor (const std::string& path)
{
    auto ext = fs::path (path).extension().string();
    std::transform (ext.begin(), ext.end(), ext.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    if (ext == ".wav")
        return SF_FORMAT_WAV;
    if (ext == ".aif" || ext == ".aiff")
        return SF_FORMAT_AIFF;
    if (ext == ".flac")
        return SF_FORMAT_FLAC;
    throw std::runtime_error ("no container for " + path);
}

// Writes interleaved samples in -1..1 (floats may go past). Integer formats are written
// as integers rounded here, so the file holds exactly the codes the test expects.
inline void writeAudio (const std::string& path, Sample sample, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = majorFor (path) | subtypeOf (sample);
    Snd f (sf_open (path.c_str(), SFM_WRITE, &info));
    if (f == nullptr)
        throw std::runtime_error ("cannot write " + path + ": " + sf_strerror (nullptr));
    const auto frames = static_cast<sf_count_t> (interleaved.size() / static_cast<size_t> (channels));
    if (sample == Sample::Float)
    {
        sf_writef_float (f.get(), interleaved.data(), frames);
        return;
    }
    const int bits = bitsOf (sample);
    const double scale = std::ldexp (1.0, bits - 1);
    std::vector<int> codes (interleaved.size());
    for (size_t i = 0; i < codes.size(); ++i)
    {
        const double c = std::clamp (std::nearbyint (static_cast<double> (interleaved[i]) * scale), -scale, scale - 1);
        codes[i] = static_cast<int> (c) * (1 << (32 - bits));
    }
    sf_writef_int (f.get(), codes.data(), frames);
}

// ---------------------------------------------------------------- programmes

// Interleaved noise, pink-ish (a few one-pole bands summed), at roughly rms dBFS per channel.
inline std::vector<float> pinkNoise (size_t frames, int channels, double rmsDb, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> white (0.0, 1.0);
    const double poles[] = { 0.99886, 0.99332, 0.96900, 0.86650, 0.55000 };
    const double weights[] = { 0.0555179, 0.0750759, 0.1538520, 0.3104856, 0.5329522 };
    std::vector<double> x (frames * static_cast<size_t> (channels));
    for (int c = 0; c < channels; ++c)
    {
        double state[5] {};
        for (size_t i = 0; i < frames; ++i)
        {
            const double w = white (rng);
            double sum = 0.115926 * w;
            for (int k = 0; k < 5; ++k)
            {
                state[k] = poles[k] * state[k] + weights[k] * w;
                sum += state[k];
            }
            x[i * static_cast<size_t> (channels) + static_cast<size_t> (c)] = sum;
        }
    }
    double power = 0;
    for (double v : x)
        power += v * v;
    const double gain = std::pow (10.0, rmsDb / 20.0) / std::sqrt (power / static_cast<double> (x.size()));
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<float> (x[i] * gain);
    return out;
}

// Adds decaying clicks (a few ms each) every `every` frames, peak `peak`.
inline void addTransients (std::vector<float>& x, int channels, size_t every, double peak, int rate)
{
    const size_t frames = x.size() / static_cast<size_t> (channels);
    const auto length = static_cast<size_t> (rate / 100);
    for (size_t start = every / 2; start + length < frames; start += every)
        for (size_t i = 0; i < length; ++i)
        {
            const double v = peak * std::exp (-static_cast<double> (i) / (static_cast<double> (length) / 6)) * std::sin (0.35 * static_cast<double> (i));
            for (int c = 0; c < channels; ++c)
                x[(start + i) * static_cast<size_t> (channels) + static_cast<size_t> (c)] += static_cast<float> (v);
        }
}

inline void scale (std::vector<float>& x, double db, size_t from, size_t to, int channels)
{
    const auto g = static_cast<float> (std::pow (10.0, db / 20.0));
    for (size_t i = from * static_cast<size_t> (channels); i < std::min (x.size(), to * static_cast<size_t> (channels)); ++i)
        x[i] *= g;
}

// ---------------------------------------------------------------- reference meters

struct EburCloser
{
    void operator() (ebur128_state* st) const { ebur128_destroy (&st); }
};

struct Loudness
{
    std::optional<double> integrated, maxShortTerm, maxMomentary;
};

// libebur128 on the file's samples (mono as dual mono); the maxima are read every 100 ms.
inline Loudness referenceLoudness (const Audio& a)
{
    std::unique_ptr<ebur128_state, EburCloser> st (
        ebur128_init (static_cast<unsigned> (a.channels), static_cast<unsigned long> (a.rate), EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_M));
    // The plug-in meters a mono bus as its one channel on both sides: dual mono.
    if (a.channels == 1)
        ebur128_set_channel (st.get(), 0, EBUR128_DUAL_MONO);
    const size_t hop = static_cast<size_t> (a.rate / 10);
    double maxS = -HUGE_VAL, maxM = -HUGE_VAL;
    for (size_t pos = 0; pos < a.frames(); pos += hop)
    {
        const size_t n = std::min (hop, a.frames() - pos);
        ebur128_add_frames_float (st.get(), a.samples.data() + pos * static_cast<size_t> (a.channels), n);
        double s = -HUGE_VAL, m = -HUGE_VAL;
        ebur128_loudness_shortterm (st.get(), &s);
        ebur128_loudness_momentary (st.get(), &m);
        maxS = std::max (maxS, s);
        maxM = std::max (maxM, m);
    }
    double i = -HUGE_VAL;
    ebur128_loudness_global (st.get(), &i);
    auto reading = [] (double v) { return std::isfinite (v) && v > -70 ? std::optional<double> (v) : std::nullopt; };
    return { reading (i), reading (maxS), reading (maxM) };
}

inline double referenceIntegrated (const std::string& path)
{
    const auto l = referenceLoudness (readAudio (path));
    if (! l.integrated)
        throw std::runtime_error ("no loudness in " + path);
    return *l.integrated;
}

// ---------------------------------------------------------------- JSON

using Json = nlohmann::json;

// One value and nothing but white space after it (nlohmann's own rule), and no key
// twice in one object: nlohmann would keep the last, hiding a report that says two things.
inline Json parseStrict (const std::string& text)
{
    std::vector<std::set<std::string>> keysSeen; // one set per object still open
    return Json::parse (text, [&keysSeen] (int, Json::parse_event_t event, Json& parsed)
    {
        if (event == Json::parse_event_t::object_start)
            keysSeen.emplace_back();
        else if (event == Json::parse_event_t::object_end)
            keysSeen.pop_back();
        else if (event == Json::parse_event_t::key && ! keysSeen.back().insert (parsed.get<std::string>()).second)
            throw std::runtime_error ("JSON: duplicate key \"" + parsed.get<std::string>() + "\"");
        return true;
    });
}

// The report of a --json run: exactly one object on stdout.
inline Json report (const ToolRun& r)
{
    Json j = parseStrict (r.out);
    if (! j.is_object())
        throw std::runtime_error ("the report is not an object");
    return j;
}

// Every number written in a text, for the light check of the text report.
inline std::vector<double> numbersIn (const std::string& text)
{
    std::vector<double> v;
    const char* p = text.c_str();
    while (*p != '\0')
    {
        if (std::isdigit (static_cast<unsigned char> (*p)) || ((*p == '-' || *p == '+') && std::isdigit (static_cast<unsigned char> (p[1]))))
        {
            char* end = nullptr;
            v.push_back (std::strtod (p, &end));
            p = end;
        }
        else
            ++p;
    }
    return v;
}
} // namespace rk

namespace rk
{
// One parameter in plain units, given to the tool as --set and to a processor directly.
struct Setting
{
    std::string id;
    double value;
};

inline std::string formatValue (double v)
{
    char buf[64];
    std::snprintf (buf, sizeof buf, "%.9g", v);
    return buf;
}

inline std::vector<std::string> setArgs (const std::vector<Setting>& settings)
{
    std::vector<std::string> args;
    for (const auto& s : settings)
    {
        args.push_back ("--set");
        args.push_back (s.id + "=" + formatValue (s.value));
    }
    return args;
}

inline std::vector<std::string> operator+ (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Index of the first sample where two renders differ, or -1 when they are bit-identical.
inline long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return static_cast<long> (std::min (a.size(), b.size()));
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return static_cast<long> (i);
    return -1;
}

// The frames [from, to) of a file's samples, as a file of their own for the meters.
inline Audio slice (const Audio& a, size_t from, size_t to)
{
    Audio s = a;
    s.ints.clear();
    s.samples.assign (a.samples.begin() + static_cast<long> (from * static_cast<size_t> (a.channels)),
                      a.samples.begin() + static_cast<long> (to * static_cast<size_t> (a.channels)));
    return s;
}

// The fixture every render test uses: a fresh folder of its own.
class RenderTest : public ::testing::Test
{
protected:
    TempDir dir;

    std::string path (const std::string& name) const { return dir / name; }

    // Runs the tool and insists on success.
    ToolRun render (const std::vector<std::string>& args)
    {
        ToolRun r = runTool (args);
        EXPECT_EQ (r.exitCode, 0) << describe (r);
        return r;
    }
};
} // namespace rk

namespace rk
{
// A program started in the background, its output streams going to files, so a test can
// act while it runs (a signal, a file replaced) and then collect it as a ToolRun.
class Started
{
public:
    Started (const std::string& program, const std::vector<std::string>& args, const fs::path& folder)
        : outPath (folder / ".stdout"), errPath (folder / ".stderr")
    {
        std::vector<std::string> argv { program };
        argv.insert (argv.end(), args.begin(), args.end());
        for (const auto& a : argv)
            run.commandLine += (run.commandLine.empty() ? "" : " ") + ("'" + a + "'");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back (a.data());
        cargv.push_back (nullptr);
        const int spawned = posix_spawn (&child, argv[0].c_str(), &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
            throw std::runtime_error ("cannot start " + program + ": " + std::strerror (spawned));
    }
    ~Started()
    {
        if (child > 0)
        {
            kill (child, SIGKILL);
            finish();
        }
    }
    Started (const Started&) = delete;
    Started& operator= (const Started&) = delete;

    // Waits (up to a minute) until a file whose name starts with prefix appears in folder:
    // the tool has begun writing. False when the program ended first.
    bool waitForFile (const fs::path& folder, const std::string& prefix)
    {
        for (int i = 0; i < 60000; ++i)
        {
            for (const auto& e : fs::directory_iterator (folder))
            {
                const auto name = e.path().filename().string();
                if (name.rfind (prefix, 0) == 0 && name != ".stdout" && name != ".stderr")
                    return true;
            }
            int status = 0;
            if (waitpid (child, &status, WNOHANG) == child)
            {
                collect (status);
                return false;
            }
            usleep (1000);
        }
        return false;
    }

    void signal (int number) { kill (child, number); }

    // Waits for the program; removes the captured streams' files.
    ToolRun finish()
    {
        if (child > 0)
        {
            int status = 0;
            while (waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
            collect (status);
        }
        return run;
    }

private:
    void collect (int status)
    {
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        run.out = readBytes (outPath.string());
        run.err = readBytes (errPath.string());
        std::error_code ec;
        fs::remove (outPath, ec);
        fs::remove (errPath, ec);
        child = -1;
    }

    fs::path outPath, errPath;
    pid_t child = -1;
    ToolRun run;
};
} // namespace rk
