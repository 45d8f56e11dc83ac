// A VST3 stream over a memory block, and the parameter values inside a component
// state: what a host hands IComponent::getState and setState, read by hand.
#pragma once

#include <pluginterfaces/base/ibstream.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>
#include <map>

namespace
{
// Holds a block and one position that both read and write move; it answers ISizeableStream only
// when built sizeable, so a test can hand the plug-in a stream with or without resizing. refs
// starts at 1 for the stack owner.
class TestStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    TestStream (bool sizeableToUse, juce::MemoryBlock initial = {})
        : sizeable (sizeableToUse), data (std::move (initial)) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        // FUnknown resolves to the IBStream base, so both identifiers yield the same pointer.
        if (iidEqual (iid, Steinberg::IBStream::iid) || iidEqual (iid, Steinberg::FUnknown::iid))
            *obj = static_cast<Steinberg::IBStream*> (this);
        else if (sizeable && iidEqual (iid, Steinberg::ISizeableStream::iid))
            *obj = static_cast<Steinberg::ISizeableStream*> (this);
        else
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        // Every successful answer counts a reference, so the caller's later release balances it.
        addRef();
        return Steinberg::kResultOk;
    }
    // Lives on the test's stack; counting keeps the wrapper's smart pointers honest.
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++refs; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --refs; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        // Clamps the count to what is left, e.g. a 10-byte block at position 8 asked for 5 bytes
        // gives n = 2; a negative request gives 0.
        const auto n = (Steinberg::int32) juce::jlimit<Steinberg::int64> (0, (Steinberg::int64) data.getSize() - position, numBytes);
        if (n > 0)
            std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, (size_t) n);
        // The position moves only by what was copied, so reading at the end returns 0 bytes and
        // still kResultOk.
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;
        // Grows the block to fit, e.g. position 4 writing 10 bytes into a 6-byte block makes it 14
        // bytes.
        if ((size_t) position + (size_t) numBytes > data.getSize())
            data.setSize ((size_t) position + (size_t) numBytes);
        data.copyFrom (buffer, (size_t) position, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // Any mode other than set or current counts from the end, e.g. seek (-4) from the end of
        // 20 bytes lands on 16.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (Steinberg::int64) data.getSize();
        // Only a target before the start is refused; a position past the end is kept, and a later
        // write grows the block up to it.
        if (base + pos < 0)
            return Steinberg::kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) data.getSize();
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override
    {
        // New space is zeroed; the position is left where it was.
        data.setSize ((size_t) size, true);
        return Steinberg::kResultTrue;
    }

    const bool sizeable;
    juce::MemoryBlock data;
    Steinberg::int64 position = 0;
    std::atomic<int> refs { 1 };
};

// The parameter values inside a component state, read by hand from our block.
std::map<juce::String, double> paramsOf (const juce::MemoryBlock& component)
{
    std::map<juce::String, double> m;
    // The block starts with a 4-byte tag and a 4-byte length, then the text; a shorter block or
    // another tag gives an empty map.
    if (component.getSize() < 8 || std::memcmp (component.getData(), "VC2!", 4) != 0)
        return m;
    uint32_t length = 0;
    // The length is copied raw, in the machine's byte order.
    std::memcpy (&length, static_cast<const char*> (component.getData()) + 4, 4);
    // The length is capped at the bytes present, e.g. 500 claimed with 100 after the header reads
    // 100.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + 8,
                                              (int) juce::jmin<size_t> (length, component.getSize() - 8));
    // Text that does not parse leaves the map empty; a repeated id keeps the last value read.
    if (auto xml = juce::parseXML (text))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            m[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");
    return m;
}
} // namespace
