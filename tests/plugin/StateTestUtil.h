// Helpers shared by the state, compare and preset tests.
#pragma once

#include "../ScopedEnv.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace statetest
{
inline juce::RangedAudioParameter& param (DorneoAudioProcessor& p, const juce::String& id)
{
    auto* r = p.apvts.getParameter (id);
    if (r == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *r;
}

inline float value (DorneoAudioProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline void set (DorneoAudioProcessor& p, const juce::String& id, float plain)
{
    auto& r = param (p, id);
    r.setValueNotifyingHost (r.convertTo0to1 (plain));
}

inline float defaultOf (DorneoAudioProcessor& p, const juce::String& id)
{
    auto& r = param (p, id);
    return r.convertFrom0to1 (r.getDefaultValue());
}

// Every parameter's plain value, by identifier.
inline std::map<juce::String, float> snapshot (DorneoAudioProcessor& p)
{
    std::map<juce::String, float> m;
    for (auto* a : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (a))
            m[r->paramID] = r->convertFrom0to1 (r->getValue());
    return m;
}

// Moves every parameter away from its default to a value that depends on salt.
inline void scramble (DorneoAudioProcessor& p, float salt)
{
    int i = 0;
    for (auto* a : p.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (a);
        float n = std::fmod (0.137f * static_cast<float> (++i) + salt, 1.0f);
        if (std::abs (r->convertFrom0to1 (n) - r->convertFrom0to1 (r->getDefaultValue())) < 1e-6f)
            n = r->getDefaultValue() < 0.5f ? 1.0f : 0.0f;
        r->setValueNotifyingHost (n);
    }
}

// The host's state block written by hand: magic, little-endian length, text, zero byte.
inline juce::MemoryBlock block (const std::string& text, std::optional<uint32_t> length = std::nullopt)
{
    juce::MemoryBlock b;
    b.append ("VC2!", 4);
    const uint32_t n = length.value_or (static_cast<uint32_t> (text.size()));
    const unsigned char le[4] = { static_cast<unsigned char> (n), static_cast<unsigned char> (n >> 8),
                                  static_cast<unsigned char> (n >> 16), static_cast<unsigned char> (n >> 24) };
    b.append (le, 4);
    b.append (text.data(), text.size());
    b.append ("", 1);
    return b;
}

inline juce::MemoryBlock save (DorneoAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

inline void load (DorneoAudioProcessor& p, const juce::MemoryBlock& b)
{
    p.setStateInformation (b.getData(), static_cast<int> (b.getSize()));
}

// The text of a saved block, read by hand.
inline std::string textOf (const juce::MemoryBlock& b)
{
    const auto* bytes = static_cast<const unsigned char*> (b.getData());
    const uint32_t n = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t> (bytes[7]) << 24);
    return std::string (reinterpret_cast<const char*> (bytes + 8), n);
}

// A temporary HOME for the duration of a test, so nothing touches the real user's files.
class TempHome
{
public:
    TempHome()
        : dir (juce::File::createTempFile ("dorneo-home"))
    {
        dir.createDirectory();
        if (const char* h = std::getenv ("HOME"))
            oldHome = h;
        setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }
    ~TempHome()
    {
        if (oldHome)
            setenv ("HOME", oldHome->c_str(), 1);
        dir.deleteRecursively();
    }
    const juce::File dir;

private:
    std::optional<std::string> oldHome;
    // The user's own XDG settings would point past the fresh home.
    const ScopedEnv configHome { "XDG_CONFIG_HOME", nullptr }, documents { "XDG_DOCUMENTS_DIR", nullptr };
};
} // namespace statetest
