// Audio files through libsndfile: a frame reader and a writer that quantises itself.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace soundfile
{
enum class Container { Wav, Aiff, Flac };
enum class Depth { Int16, Int24, Float32 };

// The container a file name asks for (case-insensitive extension); false when none fits.
bool containerFor (const std::string& path, Container& container);
const char* containerName (Container);
const char* depthName (Depth);

class Reader
{
public:
    // Opens path; on failure error() says why (one line) and isOpen() is false.
    explicit Reader (const std::string& path);
    ~Reader();
    Reader (const Reader&) = delete;
    Reader& operator= (const Reader&) = delete;

    bool isOpen() const { return file != nullptr; }
    const std::string& error() const { return message; }
    int channels() const { return info.channels; }
    int sampleRate() const { return info.samplerate; }
    int64_t frames() const { return info.frames; }
    bool rewind();
    // Reads up to n interleaved frames; returns the frames read (0 at the end or on error).
    int64_t read (float* interleaved, int64_t n);

private:
    SNDFILE* file = nullptr;
    SF_INFO info {};
    std::string message;
};

class Writer
{
public:
    // Writes to an already open descriptor, which it takes over.
    Writer (int fd, Container, Depth, int sampleRate, int channels);
    ~Writer();
    Writer (const Writer&) = delete;
    Writer& operator= (const Writer&) = delete;

    bool isOpen() const { return file != nullptr; }
    const std::string& error() const { return message; }
    // Writes n interleaved frames. Integer depths round to the nearest step and clip at
    // full scale without libsndfile's asymmetric float scaling, so samples already on
    // the grid (dithered, or read from a file of that depth) come back exactly.
    bool write (const float* interleaved, int64_t n);
    // Closes the file; false when the last writes could not be completed.
    bool close();
    int64_t clippedSamples() const { return clipped; }

private:
    SNDFILE* file = nullptr;
    Depth depth;
    int numChannels;
    std::vector<int> scratch;
    int64_t clipped = 0;
    std::string message;
};
} // namespace soundfile
