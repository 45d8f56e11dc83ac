// Audio files through libsndfile: a frame reader and a writer that quantises itself.
#pragma once

#include <sndfile.h>

#include <cerrno>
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

// What a file says about itself beside its samples: strings (INFO chunk, ID3, Vorbis
// comments), the broadcast extension (BWF "bext") and cue points, as libsndfile reads them.
struct Metadata
{
    std::vector<std::pair<int, std::string>> strings; // SF_STR_* type, UTF-8 text
    std::vector<char> broadcast;                      // an SF_BROADCAST_INFO_VAR, whole; empty when none
    std::vector<char> cues;                           // an SF_CUES_VAR, whole; empty when none
};

// RF64 instead of WAV once a file's data would pass what WAV's 32-bit sizes can say.
bool needsRf64 (int64_t frames, int channels, int bytesPerSample);

// A hidden file next to the target, removed unless it is moved into place: a failed or
// interrupted run leaves nothing behind, and the target is never half written.
class TempFile
{
public:
    explicit TempFile (const std::string& target);
    ~TempFile();
    TempFile (const TempFile&) = delete;
    TempFile& operator= (const TempFile&) = delete;

    bool isOpen() const { return fd >= 0 || ! path.empty(); }
    const std::string& error() const { return message; }
    // The descriptor, handed over to the writer once.
    int takeDescriptor();
    // Renames it over the target; false (error() says why) when that fails.
    bool moveIntoPlace();

private:
    std::string target, path, message;
    int fd = -1;
};

// What libsndfile noticed on opening a damaged file whose audio it still reads.
enum class Damage
{
    None,
    CutShort,   // the file ends before the audio its header promises
    HeaderShort // the header counts less audio than the file holds
};

// "-" (standard input), a FIFO or another stream: audio that can be read once, front to
// back, and whose length is known only at its end.
bool isStream (const std::string& path);

class Reader
{
public:
    // Opens path ("-" for standard input); on failure error() says why (one line) and
    // isOpen() is false.
    explicit Reader (const std::string& path);
    ~Reader();
    Reader (const Reader&) = delete;
    Reader& operator= (const Reader&) = delete;

    bool isOpen() const { return file != nullptr; }
    const std::string& error() const { return message; }
    int channels() const { return info.channels; }
    int sampleRate() const { return info.samplerate; }
    // -1 for a stream: its header cannot know how much follows.
    int64_t frames() const { return stream ? -1 : info.frames; }
    bool isStream() const { return stream; }
    Damage damage() const { return damaged; }
    // Back to the first frame; a stream only before any audio was read.
    bool rewind();
    // Reads up to n interleaved frames; returns the frames read (0 at the end or on error).
    int64_t read (float* interleaved, int64_t n);
    Metadata metadata();

private:
    // A stream through libsndfile's virtual I/O: its first bytes are kept, so the format
    // can be told from them and the header read again, and the rest passes once.
    static sf_count_t streamLength (void*);
    static sf_count_t streamSeek (sf_count_t, int, void*);
    static sf_count_t streamRead (void*, sf_count_t, void*);
    static sf_count_t streamWrite (const void*, sf_count_t, void*);
    static sf_count_t streamTell (void*);

    SNDFILE* file = nullptr;
    SF_INFO info {};
    Damage damaged = Damage::None;
    std::string message;
    bool stream = false;
    int streamFd = -1;
    std::vector<char> head;    // the stream's first bytes
    int64_t position = 0;      // where libsndfile reads
    int64_t consumed = 0;      // bytes taken from the descriptor
    int64_t framesRead = 0;
};

class Writer
{
public:
    // Writes to an already open descriptor, which it takes over. A WAV of more than
    // expectedFrames' worth of 4 GiB is written as RF64 (an unknown length, -1, as RF64
    // that becomes a plain WAV at the end if it fits). Every byte goes through the
    // writer's own calls, so a failed write is seen even where libsndfile's encoder
    // swallows it (FLAC's last flush on a full disk).
    //
    // On a pipe (stream) nothing can be written again: a WAV gets the header sox writes
    // on a pipe, its sizes at their largest (readers go on to the end of the stream),
    // and a FLAC keeps the "unknown" total and checksum its first header holds, the
    // encoder's later corrections dropped. AIFF is not written to a pipe.
    Writer (int fd, Container, Depth, int sampleRate, int channels, int64_t expectedFrames = 0, bool stream = false);
    ~Writer();
    Writer (const Writer&) = delete;
    Writer& operator= (const Writer&) = delete;

    bool isOpen() const { return file != nullptr; }
    const std::string& error() const { return message; }
    // Before the first write: whatever of it the container holds (libsndfile ignores
    // the rest). False when the container refused a part it should hold.
    bool copyMetadata (const Metadata&);
    // Writes n interleaved frames. Integer depths round to the nearest step and clip at
    // full scale without libsndfile's asymmetric float scaling, so samples already on
    // the grid (dithered, or read from a file of that depth) come back exactly.
    bool write (const float* interleaved, int64_t n);
    // Finishes the file and flushes it to the disk; false (error() says why) when any
    // write since the start, or the flush, failed.
    bool close();
    int64_t clippedSamples() const { return clipped; }
    // The reader of a pipe went away (EPIPE).
    bool brokenPipe() const { return writeError == EPIPE; }

private:
    static sf_count_t ioLength (void*);
    static sf_count_t ioSeek (sf_count_t, int, void*);
    static sf_count_t ioRead (void*, sf_count_t, void*);
    static sf_count_t ioWrite (const void*, sf_count_t, void*);
    static sf_count_t ioTell (void*);
    bool finishWrite (bool complete);
    bool putAll (const char* data, size_t n);

    SNDFILE* file = nullptr;
    int fd = -1;
    int writeError = 0; // the first failed write's errno
    bool stream = false;
    int64_t streamWritten = 0, streamPosition = 0; // on a pipe: bytes sent, and where libsndfile thinks it is
    Depth depth;
    int numChannels;
    std::vector<int> scratch;
    int64_t clipped = 0;
    bool holdsBroadcast = false, holdsCues = false;
    std::string message;
};
} // namespace soundfile
