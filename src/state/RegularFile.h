// Reading a small file that outside hands may have placed: preset and theme files.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace stateio
{
// The bytes of a regular file of at most maxBytes. Opened without blocking and checked on
// the open descriptor, so a FIFO, a device or a symlink to one never blocks or streams
// forever, and a file that grows after the check is still capped. Empty otherwise.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes);
} // namespace stateio
