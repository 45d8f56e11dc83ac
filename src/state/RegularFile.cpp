/*
 * Reads a whole regular file into memory, or nothing: it opens the file once, checks it through
 * the descriptor, and reads in a loop into a buffer one byte larger than the cap, keeping the
 * bytes only when they fit.
 */
#include "state/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stateio
{
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<juce::MemoryBlock> result;
    struct stat st {};
    // Checked on the open descriptor, not the path, so the file that is read is the one that
    // passed the check.
    if (::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_size <= maxBytes)
    {
        // One byte more than allowed tells an oversized file from a full one.
        juce::MemoryBlock bytes (static_cast<size_t> (maxBytes) + 1);
        auto* data = static_cast<char*> (bytes.getData());
        size_t got = 0;
        for (;;)
        {
            const auto n = ::read (fd, data + got, bytes.getSize() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t> (n);
            if (got == bytes.getSize())
                break;
        }
        // A full buffer means the file grew past maxBytes after fstat, so the result stays empty.
        if (got <= static_cast<size_t> (maxBytes))
        {
            bytes.setSize (got);
            result = std::move (bytes);
        }
    }
    ::close (fd);
    return result;
}
} // namespace stateio
