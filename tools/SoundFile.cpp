#include "SoundFile.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace soundfile
{
bool containerFor (const std::string& path, Container& container)
{
    const auto dot = path.find_last_of ('.');
    const auto slash = path.find_last_of ('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    const auto ext = path.substr (dot + 1);
    if (strcasecmp (ext.c_str(), "wav") == 0)
        container = Container::Wav;
    else if (strcasecmp (ext.c_str(), "aif") == 0 || strcasecmp (ext.c_str(), "aiff") == 0)
        container = Container::Aiff;
    else if (strcasecmp (ext.c_str(), "flac") == 0)
        container = Container::Flac;
    else
        return false;
    return true;
}

const char* containerName (Container c)
{
    switch (c)
    {
        case Container::Wav: return "WAV";
        case Container::Aiff: return "AIFF";
        case Container::Flac: return "FLAC";
    }
    return "";
}

const char* depthName (Depth d)
{
    switch (d)
    {
        case Depth::Int16: return "16-bit";
        case Depth::Int24: return "24-bit";
        case Depth::Float32: return "32-bit float";
    }
    return "";
}

Reader::Reader (const std::string& path)
{
    file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        message = sf_strerror (nullptr);
}

Reader::~Reader()
{
    if (file != nullptr)
        sf_close (file);
}

bool Reader::rewind()
{
    return file != nullptr && sf_seek (file, 0, SEEK_SET) == 0;
}

int64_t Reader::read (float* interleaved, int64_t n)
{
    return file != nullptr ? sf_readf_float (file, interleaved, n) : 0;
}

Writer::Writer (int fd, Container container, Depth d, int sampleRate, int channels)
    : depth (d), numChannels (channels)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    const int major = container == Container::Wav ? SF_FORMAT_WAV : container == Container::Aiff ? SF_FORMAT_AIFF : SF_FORMAT_FLAC;
    const int minor = depth == Depth::Int16 ? SF_FORMAT_PCM_16 : depth == Depth::Int24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    info.format = major | minor;
    if (! sf_format_check (&info))
    {
        message = std::string (containerName (container)) + " cannot hold " + depthName (depth) + " samples";
        return;
    }
    file = sf_open_fd (fd, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr)
        message = sf_strerror (nullptr);
}

Writer::~Writer()
{
    if (file != nullptr)
        sf_close (file);
}

bool Writer::write (const float* interleaved, int64_t n)
{
    if (file == nullptr)
        return false;
    if (depth == Depth::Float32)
        return sf_writef_float (file, interleaved, n) == n;

    // libsndfile takes ints left-justified and shifts them down to the file's depth.
    const double steps = depth == Depth::Int16 ? 32768.0 : 8388608.0;
    const int shift = depth == Depth::Int16 ? 16 : 8;
    const auto count = static_cast<size_t> (n) * static_cast<size_t> (numChannels);
    scratch.resize (count);
    for (size_t i = 0; i < count; ++i)
    {
        const double x = static_cast<double> (interleaved[i]);
        const double q = std::isfinite (x) ? std::nearbyint (x * steps) : 0.0;
        const double c = std::clamp (q, -steps, steps - 1.0);
        clipped += c != q ? 1 : 0;
        scratch[i] = static_cast<int> (static_cast<int64_t> (c) * (int64_t { 1 } << shift));
    }
    return sf_writef_int (file, scratch.data(), n) == n;
}

bool Writer::close()
{
    if (file == nullptr)
        return false;
    const int result = sf_close (file);
    file = nullptr;
    return result == 0;
}
} // namespace soundfile
