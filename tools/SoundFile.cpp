#include "SoundFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

TempFile::TempFile (const std::string& out)
    : target (out)
{
    const auto slash = out.find_last_of ('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr (0, slash);
    const std::string name = slash == std::string::npos ? out : out.substr (slash + 1);
    auto pattern = folder + "/." + name + ".XXXXXX";
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back ('\0');
    fd = ::mkstemp (buffer.data());
    if (fd < 0)
    {
        message = "cannot write to " + folder + ": " + std::strerror (errno);
        return;
    }
    path = buffer.data();
    // mkstemp makes it private; a rendered file gets the usual permissions.
    const mode_t mask = ::umask (0);
    ::umask (mask);
    ::fchmod (fd, 0666 & ~mask);
}

TempFile::~TempFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! path.empty())
        ::unlink (path.c_str());
}

int TempFile::takeDescriptor()
{
    return std::exchange (fd, -1);
}

bool TempFile::moveIntoPlace()
{
    if (path.empty() || ::rename (path.c_str(), target.c_str()) != 0)
    {
        message = "cannot write " + target + ": " + std::strerror (errno);
        return false;
    }
    path.clear();
    return true;
}

bool needsRf64 (int64_t frames, int channels, int bytesPerSample)
{
    // WAV sizes are 32-bit; leave room for the header and the metadata chunks.
    constexpr int64_t limit = (int64_t { 1 } << 32) - (int64_t { 1 } << 20);
    return frames > 0 && frames * channels * bytesPerSample > limit;
}

namespace
{
// libsndfile reads what a damaged WAV or AIFF holds and says what it found only in its
// log: a chunk size that "should be" smaller, a chunk past the end of the file, a frame
// count the sound data does not fill, or unreadable bytes after the audio it counted.
Damage damageIn (const std::string& log)
{
    size_t lineStart = 0;
    bool pastData = false;
    while (lineStart < log.size())
    {
        auto end = log.find ('\n', lineStart);
        if (end == std::string::npos)
            end = log.size();
        const auto line = log.substr (lineStart, end - lineStart);
        lineStart = end + 1;
        const bool dataChunk = line.rfind ("data", 0) == 0 || line.rfind (" SSND", 0) == 0 || line.rfind ("SSND", 0) == 0;
        if ((dataChunk && line.find ("(should be") != std::string::npos) || line.find ("> file length") != std::string::npos
            || line.find ("not equal to frame count") != std::string::npos)
            return Damage::CutShort;
        if (pastData && line.find ("Unknown chunk marker") != std::string::npos)
            return Damage::HeaderShort;
        pastData = pastData || dataChunk;
    }
    return Damage::None;
}
} // namespace

bool isStream (const std::string& path)
{
    struct stat st {};
    return path == "-" || (::stat (path.c_str(), &st) == 0 && (S_ISFIFO (st.st_mode) || S_ISCHR (st.st_mode) || S_ISSOCK (st.st_mode)));
}

namespace
{
// Enough of a stream's start for any header libsndfile reads before the audio.
constexpr size_t kStreamHead = size_t { 1 } << 20;
} // namespace

sf_count_t Reader::streamLength (void*)
{
    // Unknown: as long as it goes on.
    return std::numeric_limits<sf_count_t>::max();
}

sf_count_t Reader::streamSeek (sf_count_t offset, int whence, void* self)
{
    auto& r = *static_cast<Reader*> (self);
    const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r.position + offset : -1;
    if (to < 0)
        return -1;
    // Within the kept head, or at the descriptor's own place, or ahead of it (skipped).
    if (to <= static_cast<int64_t> (r.head.size()) || to == r.consumed)
    {
        r.position = to;
        return to;
    }
    if (to < r.consumed)
        return -1;
    r.position = r.consumed;
    char skip[4096];
    while (r.position < to)
        if (streamRead (skip, std::min<sf_count_t> (sizeof skip, to - r.position), self) <= 0)
            return -1;
    return r.position;
}

sf_count_t Reader::streamRead (void* data, sf_count_t n, void* self)
{
    auto& r = *static_cast<Reader*> (self);
    auto* out = static_cast<char*> (data);
    sf_count_t done = 0;
    if (r.position < static_cast<int64_t> (r.head.size()))
    {
        const auto k = std::min<sf_count_t> (n, static_cast<sf_count_t> (r.head.size()) - r.position);
        std::memcpy (out, r.head.data() + r.position, static_cast<size_t> (k));
        r.position += k;
        done += k;
    }
    // Past the head the bytes come from the descriptor, which is where they were left.
    if (done < n && r.position != r.consumed)
        return done;
    while (done < n)
    {
        const auto got = ::read (r.streamFd, out + done, static_cast<size_t> (n - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (r.consumed == static_cast<int64_t> (r.head.size()) && r.head.size() < kStreamHead)
            r.head.insert (r.head.end(), out + done, out + done + std::min<size_t> (static_cast<size_t> (got), kStreamHead - r.head.size()));
        r.consumed += got;
        r.position += got;
        done += got;
    }
    return done;
}

sf_count_t Reader::streamWrite (const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t Reader::streamTell (void* self)
{
    return static_cast<Reader*> (self)->position;
}

Reader::Reader (const std::string& path)
{
    if (soundfile::isStream (path))
    {
        stream = true;
        streamFd = path == "-" ? ::dup (STDIN_FILENO) : ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        if (streamFd < 0)
        {
            message = std::strerror (errno);
            return;
        }
        static SF_VIRTUAL_IO io { &streamLength, &streamSeek, &streamRead, &streamWrite, &streamTell };
        file = sf_open_virtual (&io, SFM_READ, &info, this);
        if (file == nullptr)
            message = sf_strerror (nullptr);
        // A stream's header cannot count what follows (sox and ffmpeg write their
        // largest sizes): nothing to learn about damage from it.
        return;
    }
    file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        message = sf_strerror (nullptr);
        return;
    }
    std::vector<char> log (1 << 16, '\0');
    sf_command (file, SFC_GET_LOG_INFO, log.data(), static_cast<int> (log.size()));
    damaged = damageIn (log.data());
}

Reader::~Reader()
{
    if (file != nullptr)
        sf_close (file);
    if (streamFd >= 0)
        ::close (streamFd);
}

bool Reader::rewind()
{
    if (stream)
        return file != nullptr && framesRead == 0;
    return file != nullptr && sf_seek (file, 0, SEEK_SET) == 0;
}

int64_t Reader::read (float* interleaved, int64_t n)
{
    const int64_t got = file != nullptr ? sf_readf_float (file, interleaved, n) : 0;
    framesRead += std::max<int64_t> (got, 0);
    return got;
}

Metadata Reader::metadata()
{
    Metadata m;
    if (file == nullptr)
        return m;
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const char* text = sf_get_string (file, type); text != nullptr && *text != '\0')
            m.strings.emplace_back (type, text);

    // libsndfile hands the broadcast extension over only in its fixed-size record (the
    // coding history cut at 256 bytes).
    std::vector<char> broadcast (sizeof (SF_BROADCAST_INFO), 0);
    if (sf_command (file, SFC_GET_BROADCAST_INFO, broadcast.data(), static_cast<int> (broadcast.size())) == SF_TRUE)
        m.broadcast = std::move (broadcast);

    uint32_t count = 0;
    if (sf_command (file, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0)
    {
        std::vector<char> cues (sizeof (uint32_t) + count * sizeof (SF_CUE_POINT), 0);
        if (sf_command (file, SFC_GET_CUE, cues.data(), static_cast<int> (cues.size())) == SF_TRUE)
            m.cues = std::move (cues);
    }
    return m;
}

sf_count_t Writer::ioLength (void* self)
{
    auto& w = *static_cast<Writer*> (self);
    if (w.stream)
        return w.streamWritten;
    struct stat st {};
    return ::fstat (w.fd, &st) == 0 ? static_cast<sf_count_t> (st.st_size) : -1;
}

sf_count_t Writer::ioSeek (sf_count_t offset, int whence, void* self)
{
    auto& w = *static_cast<Writer*> (self);
    if (! w.stream)
        return ::lseek (w.fd, offset, whence);
    // A pipe goes one way: a seek back is taken and what is written there dropped,
    // until a seek to the end carries on with the stream.
    const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? w.streamPosition + offset : w.streamWritten + offset;
    if (to < 0 || to > w.streamWritten)
        return -1;
    w.streamPosition = to;
    return to;
}

sf_count_t Writer::ioRead (void* data, sf_count_t n, void* self)
{
    sf_count_t done = 0;
    while (done < n)
    {
        const auto got = ::read (static_cast<Writer*> (self)->fd, static_cast<char*> (data) + done, static_cast<size_t> (n - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

sf_count_t Writer::ioWrite (const void* data, sf_count_t n, void* self)
{
    auto& w = *static_cast<Writer*> (self);
    if (w.stream && w.streamPosition < w.streamWritten)
    {
        // A correction of bytes already sent: dropped (see ioSeek).
        w.streamPosition = std::min (w.streamPosition + n, w.streamWritten);
        return n;
    }
    const auto* bytes = static_cast<const char*> (data);
    sf_count_t done = 0;
    while (done < n)
    {
        const auto put = ::write (w.fd, bytes + done, static_cast<size_t> (n - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
        {
            if (w.writeError == 0)
                w.writeError = put < 0 ? errno : ENOSPC;
            break;
        }
        done += put;
    }
    w.streamWritten += done;
    w.streamPosition += done;
    return done;
}

sf_count_t Writer::ioTell (void* self)
{
    auto& w = *static_cast<Writer*> (self);
    return w.stream ? w.streamPosition : ::lseek (w.fd, 0, SEEK_CUR);
}

bool Writer::putAll (const char* data, size_t n)
{
    return ioWrite (data, static_cast<sf_count_t> (n), this) == static_cast<sf_count_t> (n);
}

namespace
{
void putLittle (std::string& to, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        to.push_back (static_cast<char> ((v >> (8 * i)) & 0xff));
}

// A WAV header for a pipe, as sox writes one: the data size at 0x7ffff000 cut to whole
// frames, the RIFF size to match. sox, ffmpeg and libsndfile then read to the end of the
// stream without a word; 0xffffffff (ffmpeg's own) makes sox warn of a premature end,
// and 0 makes sox and libsndfile read nothing.
std::string streamWavHeader (Depth depth, int sampleRate, int channels)
{
    const uint32_t bytes = depth == Depth::Int16 ? 2 : depth == Depth::Int24 ? 3 : 4;
    const uint32_t frameBytes = bytes * static_cast<uint32_t> (channels);
    const uint32_t dataSize = 0x7ffff000u - 0x7ffff000u % frameBytes;
    const bool isFloat = depth == Depth::Float32;
    std::string fmt;
    putLittle (fmt, isFloat ? 3 : 1, 2); // IEEE float or PCM
    putLittle (fmt, static_cast<uint32_t> (channels), 2);
    putLittle (fmt, static_cast<uint32_t> (sampleRate), 4);
    putLittle (fmt, static_cast<uint32_t> (sampleRate) * frameBytes, 4);
    putLittle (fmt, frameBytes, 2);
    putLittle (fmt, 8 * bytes, 2);
    if (isFloat)
        putLittle (fmt, 0, 2); // no extension
    std::string chunks = "fmt ";
    putLittle (chunks, static_cast<uint32_t> (fmt.size()), 4);
    chunks += fmt;
    if (isFloat) // a format other than PCM counts its frames in a fact chunk
    {
        chunks += "fact";
        putLittle (chunks, 4, 4);
        putLittle (chunks, dataSize / frameBytes, 4);
    }
    chunks += "data";
    putLittle (chunks, dataSize, 4);
    std::string header = "RIFF";
    putLittle (header, static_cast<uint32_t> (4 + chunks.size()) + dataSize, 4);
    return header + "WAVE" + chunks;
}
} // namespace

Writer::Writer (int descriptor, Container container, Depth d, int sampleRate, int channels, int64_t expectedFrames, bool onPipe)
    : fd (descriptor), stream (onPipe), depth (d), numChannels (channels)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    const int bytes = depth == Depth::Int16 ? 2 : depth == Depth::Int24 ? 3 : 4;
    const bool unknownLength = expectedFrames < 0;
    const int major = container == Container::Wav
                          ? (unknownLength || needsRf64 (expectedFrames, channels, bytes) ? SF_FORMAT_RF64 : SF_FORMAT_WAV)
                      : container == Container::Aiff ? SF_FORMAT_AIFF
                                                     : SF_FORMAT_FLAC;
    const int minor = depth == Depth::Int16 ? SF_FORMAT_PCM_16 : depth == Depth::Int24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    info.format = major | minor;
    holdsBroadcast = container == Container::Wav && ! stream;
    holdsCues = container != Container::Flac && ! stream;
    if (! sf_format_check (&info))
    {
        message = std::string (containerName (container)) + " cannot hold " + depthName (depth) + " samples";
        return;
    }
    if (stream && container == Container::Aiff)
    {
        message = "AIFF cannot be written to a pipe (WAV or FLAC can)";
        return;
    }
    if (stream && container == Container::Wav)
    {
        // The header written here, the samples after it as libsndfile's raw little-endian.
        const auto header = streamWavHeader (depth, sampleRate, channels);
        if (! putAll (header.data(), header.size()))
        {
            message = std::strerror (writeError);
            return;
        }
        info.format = SF_FORMAT_RAW | minor | SF_ENDIAN_LITTLE;
    }
    static SF_VIRTUAL_IO io { &ioLength, &ioSeek, &ioRead, &ioWrite, &ioTell };
    file = sf_open_virtual (&io, SFM_WRITE, &info, this);
    if (file == nullptr)
        message = writeError != 0 ? std::strerror (writeError) : sf_strerror (nullptr);
    else if (unknownLength && major == SF_FORMAT_RF64 && ! stream)
        sf_command (file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

Writer::~Writer()
{
    if (file != nullptr)
        sf_close (file);
    if (fd >= 0)
        ::close (fd);
}

bool Writer::copyMetadata (const Metadata& m)
{
    if (file == nullptr)
        return false;
    bool ok = true;
    for (const auto& [type, text] : m.strings)
        sf_set_string (file, type, text.c_str()); // a container without that field says no: not a failure
    if (! m.broadcast.empty())
        ok = sf_command (file, SFC_SET_BROADCAST_INFO, const_cast<char*> (m.broadcast.data()), static_cast<int> (m.broadcast.size())) == SF_TRUE || ! holdsBroadcast;
    if (! m.cues.empty())
        ok = (sf_command (file, SFC_SET_CUE, const_cast<char*> (m.cues.data()), static_cast<int> (m.cues.size())) == SF_TRUE || ! holdsCues) && ok;
    return ok;
}

bool Writer::write (const float* interleaved, int64_t n)
{
    if (file == nullptr || writeError != 0)
        return false;
    if (depth == Depth::Float32)
        return finishWrite (sf_writef_float (file, interleaved, n) == n);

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
    return finishWrite (sf_writef_int (file, scratch.data(), n) == n);
}

bool Writer::finishWrite (bool complete)
{
    if (writeError != 0)
        message = std::strerror (writeError);
    else if (! complete)
        message = sf_strerror (file);
    return message.empty();
}

bool Writer::close()
{
    if (file == nullptr)
        return false;
    const int result = sf_close (file);
    file = nullptr;
    // The disk may report a failure only when the data is flushed; a pipe cannot be.
    const bool synced = ::fsync (fd) == 0 || errno == EINVAL || errno == EROFS;
    const int syncError = synced ? 0 : errno;
    const bool closed = ::close (fd) == 0;
    const int closeError = closed ? 0 : errno;
    fd = -1;
    if (writeError != 0)
        message = std::strerror (writeError);
    else if (result != 0)
        message = sf_error_number (result);
    else if (syncError != 0 || closeError != 0)
        message = std::strerror (syncError != 0 ? syncError : closeError);
    return message.empty();
}
} // namespace soundfile
