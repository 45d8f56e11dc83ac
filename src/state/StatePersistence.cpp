// The state the host keeps in its project: saving, loading, migration of older
// versions, repair of damaged values, and applyParams for presets and A/B.
#include "processor/PluginProcessor.h"
#include "state/StateIo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
const juce::Identifier kStateVersion { "stateVersion" };
const juce::Identifier kUiW { "uiW" }, kUiH { "uiH" }, kUiScale { "uiScale" };
const juce::Identifier kId { "id" }, kValue { "value" };
const juce::Identifier kParam { "PARAM" };
const juce::Identifier kDitherShape { "ditherShape" };

int ditherShapeFrom (const juce::var& v)
{
    const auto d = static_cast<double> (v);
    return v.isVoid() || ! (d >= 0 && d < dn::kNumDitherShapes) ? 0 : static_cast<int> (d);
}

constexpr int kBaseWidth = 900, kBaseHeight = 640;
constexpr int kMaxEditorSide = 20000;

// An editor side read from a property: positive and at most kMaxEditorSide, else 0.
int editorSide (const juce::var& v)
{
    const auto d = static_cast<double> (v);
    if (! std::isfinite (d) || d <= 0.0 || d > kMaxEditorSide + 1.0)
        return 0;
    const auto side = static_cast<int> (d);
    return side > 0 && side <= kMaxEditorSide ? side : 0;
}

float defaultPlainValue (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getDefaultValue());
}

// The live settings for a host's save, on the host's thread. JUCE's copyState would flush
// pending values into the tree through the undo manager, writing the message thread's
// history from here; instead each parameter's value comes from its atomic. The parameter
// children of the live tree are only read for their identifiers: the tree's own timer
// writes their values on the message thread without stateLock.
juce::ValueTree copyForHost (DorneoAudioProcessor& processor)
{
    const juce::ScopedLock lock (processor.stateLock);
    const auto& live = processor.apvts.state;
    juce::ValueTree copy (live.getType());
    copy.copyPropertiesFrom (live, nullptr);
    for (const auto& child : live)
    {
        const auto id = child[kId].toString();
        if (auto* value = processor.apvts.getRawParameterValue (id))
        {
            juce::ValueTree param (child.getType());
            param.setProperty (kId, id, nullptr);
            param.setProperty (kValue, value->load(), nullptr);
            copy.appendChild (param, nullptr);
        }
        else
            copy.appendChild (child.createCopy(), nullptr);
    }
    return copy;
}
} // namespace

namespace stateio
{
bool xmlShapeAcceptable (const juce::String& text, int maxDepth)
{
    const std::string s = text.toStdString();
    const size_t n = s.size();
    size_t i = 0;
    int depth = 0;
    const auto skipPast = [&] (const char* end) {
        const auto at = s.find (end, i);
        i = at == std::string::npos ? n : at + std::strlen (end);
    };
    while (i < n)
    {
        if (s[i] != '<')
        {
            ++i;
            continue;
        }
        if (s.compare (i, 4, "<!--") == 0)
        {
            i += 4;
            skipPast ("-->");
            continue;
        }
        if (s.compare (i, 9, "<![CDATA[") == 0)
        {
            i += 9;
            skipPast ("]]>");
            continue;
        }
        const char next = i + 1 < n ? s[i + 1] : '\0';
        // No instruction inside an element, no declaration other than a comment or CDATA.
        if ((next == '?' && depth > 0) || next == '!')
            return false;
        if (next == '?' || next == '/')
        {
            if (next == '/')
                --depth;
            i += 2;
            skipPast (">");
            continue;
        }
        // An opening tag: find its end outside quoted attribute values.
        ++i;
        char quote = 0, last = 0;
        bool selfClosing = false;
        while (i < n)
        {
            const char c = s[i++];
            if (c == '<') // never inside a tag, not even in an attribute value
                return false;
            if (quote != 0)
            {
                if (c == quote)
                    quote = last = 0;
                continue;
            }
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
            {
                selfClosing = last == '/';
                break;
            }
            else if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                last = c;
        }
        if (! selfClosing && ++depth > maxDepth)
            return false;
    }
    return true;
}

bool isValidUtf8 (const void* bytes, size_t size)
{
    const auto* s = static_cast<const unsigned char*> (bytes);
    size_t i = 0;
    while (i < size)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0)
            length = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            length = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            length = 4, cp = c & 0x07;
        else
            return false;
        if (size - i < length)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const unsigned d = s[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        constexpr uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// XML forbids an attribute twice in one element. JUCE reads both, the value tree answers
// with the first and writes back the last, so such a state would not survive a save.
// And JUCE pools every tag and attribute name in one sorted array, inserting each new one
// in place: 260,000 different names (4 MiB) took 2.7 s of the message thread, or of the
// host's thread loading a project. A state uses about fifteen names.
constexpr size_t kMaxDistinctNames = 4096;

// Checked on the text, each tag's names sorted: JUCE reaches an element's attributes only
// by index through a list, which made the check quadratic in their number.
static bool namesAcceptable (const std::string& s)
{
    const size_t n = s.size();
    std::vector<std::string_view> names, all;
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto nameEnds = [&] (size_t i) { return i >= n || isSpace (s[i]) || s[i] == '=' || s[i] == '>' || s[i] == '/'; };
    for (size_t i = s.find ('<'); i < n; i = s.find ('<', i))
    {
        ++i;
        if (i >= n)
            break;
        if (s.compare (i, 3, "!--") == 0 || s.compare (i, 8, "![CDATA[") == 0)
        {
            const bool comment = s[i + 1] == '-';
            const auto end = s.find (comment ? "-->" : "]]>", i);
            i = end == std::string::npos ? n : end + 3;
            continue;
        }
        if (s[i] == '/' || s[i] == '?' || s[i] == '!')
            continue;
        // An opening tag: its name, then name="value" pairs up to '>' or "/>".
        const size_t tagStart = i;
        while (! nameEnds (i))
            ++i;
        all.emplace_back (s.data() + tagStart, i - tagStart);
        names.clear();
        for (;;)
        {
            while (i < n && isSpace (s[i]))
                ++i;
            if (i >= n || s[i] == '>' || s[i] == '/')
                break;
            const size_t nameStart = i;
            while (! nameEnds (i))
                ++i;
            names.emplace_back (s.data() + nameStart, i - nameStart);
            while (i < n && s[i] != '"' && s[i] != '\'' && s[i] != '>')
                ++i;
            if (i >= n || s[i] == '>')
                break;
            const auto close = s.find (s[i], i + 1);
            i = close == std::string::npos ? n : close + 1;
        }
        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return false;
        all.insert (all.end(), names.begin(), names.end());
    }
    std::sort (all.begin(), all.end());
    return static_cast<size_t> (std::unique (all.begin(), all.end()) - all.begin()) <= kMaxDistinctNames;
}

void skipByteOrderMark (const char*& data, size_t& size)
{
    if (size >= 3 && std::memcmp (data, "\xEF\xBB\xBF", 3) == 0)
    {
        data += 3;
        size -= 3;
    }
}

std::unique_ptr<juce::XmlElement> parseXmlWithRoot (const void* bytes, size_t size, const char* rootTag)
{
    if (bytes == nullptr)
        return {};
    // The text ends at the first zero byte, as the state block's terminator does.
    if (const void* zero = std::memchr (bytes, 0, size))
        size = static_cast<size_t> (static_cast<const char*> (zero) - static_cast<const char*> (bytes));
    if (! isValidUtf8 (bytes, size))
        return {};
    const std::string copy (static_cast<const char*> (bytes), size);
    const auto text = juce::String::fromUTF8 (copy.c_str());
    if (! xmlShapeAcceptable (text, kMaxXmlDepth))
        return {};
    if (! namesAcceptable (copy))
        return {};
    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootTag))
        return {};
    return xml;
}

std::unique_ptr<juce::XmlElement> parseStateXml (const void* bytes, size_t size)
{
    return parseXmlWithRoot (bytes, size, "STATE");
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length < 1)
        return {};
    const auto n = std::min (static_cast<size_t> (length), static_cast<size_t> (size - 8));
    return parseStateXml (bytes + 8, n);
}
} // namespace stateio

juce::ValueTree DorneoAudioProcessor::copyLiveState()
{
    const juce::ScopedLock lock (stateLock);
    return apvts.copyState();
}

void DorneoAudioProcessor::setLiveProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock lock (stateLock);
    apvts.state.setProperty (name, value, nullptr);
}

juce::var DorneoAudioProcessor::liveProperty (const juce::Identifier& name)
{
    const juce::ScopedLock lock (stateLock);
    return apvts.state.getProperty (name);
}

void DorneoAudioProcessor::setDitherShape (int shape)
{
    const int s = ditherShapeFrom (shape);
    const juce::ScopedLock lock (stateLock);
    apvts.state.setProperty (kDitherShape, s, nullptr);
    ditherShapeValue.store (s);
}

void DorneoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = copyForHost (*this);
    copy.setProperty (kStateVersion, stateio::kStateVersion, nullptr);
    const int w = editorWidth.load(), h = editorHeight.load();
    if (w > 0 && h > 0)
    {
        copy.setProperty (kUiW, w, nullptr);
        copy.setProperty (kUiH, h, nullptr);
    }
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void DorneoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything unreadable leaves the state, the undo history and the editor size as they are.
    const auto xml = stateio::readStateBlock (data, sizeInBytes);
    if (xml == nullptr)
        return;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // Older versions stored a scale factor relative to the base layout.
    if (! tree.hasProperty (kUiW) && tree.hasProperty (kUiScale))
    {
        const auto s = static_cast<double> (tree[kUiScale]);
        if (std::isfinite (s) && s > 0.0)
        {
            // Compared as doubles: a huge factor must not overflow the conversion to int.
            const double w = std::round (kBaseWidth * s), h = std::round (kBaseHeight * s);
            if (w <= kMaxEditorSide && h <= kMaxEditorSide)
            {
                tree.setProperty (kUiW, static_cast<int> (w), nullptr);
                tree.setProperty (kUiH, static_cast<int> (h), nullptr);
            }
        }
    }
    if (tree.hasProperty (kUiW) && tree.hasProperty (kUiH))
    {
        const int w = editorSide (tree[kUiW]), h = editorSide (tree[kUiH]);
        if (w > 0 && h > 0)
        {
            editorWidth.store (w);
            editorHeight.store (h);
        }
    }
    tree.removeProperty (kUiScale, nullptr);
    tree.removeProperty (kUiW, nullptr);
    tree.removeProperty (kUiH, nullptr);

    tree = sanitizeState (migrateState (tree));

    // A parameter's child without a value gets its default, as JUCE would give it on
    // connecting; JUCE would add the property later, on the message thread, to a child that
    // a host's save on its own thread reads for its identifier.
    for (auto child : tree)
        if (! child.hasProperty (kValue))
            if (auto* p = apvts.getParameter (child[kId].toString()))
                child.setProperty (kValue, defaultPlainValue (*p), nullptr);

    // A parameter the state lacks keeps its current value. JUCE 7 would give the child it
    // adds for it no value, which sets the parameter to its default.
    for (auto* parameter : getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! tree.getChildWithProperty (kId, p->paramID).isValid())
            {
                juce::ValueTree child (kParam);
                child.setProperty (kId, p->paramID, nullptr);
                child.setProperty (kValue, p->convertFrom0to1 (p->getValue()), nullptr);
                tree.appendChild (child, nullptr);
            }

    const juce::ScopedLock lock (stateLock);
    apvts.replaceState (tree);
    ditherShapeValue.store (ditherShapeFrom (apvts.state[kDitherShape]));
}

juce::ValueTree DorneoAudioProcessor::migrateState (juce::ValueTree state)
{
    const int version = state.hasProperty (kStateVersion) ? static_cast<int> (state[kStateVersion]) : 1;
    if (version <= 2)
    {
        // Versions 1 and 2 kept one colour per module; version 3 one per compressor mode.
        for (int module = 0; module < pid::kNumModules; ++module)
        {
            const juce::String prefix = module != 0 ? pid::kModulePrefix : "";
            auto colour = state.getChildWithProperty (kId, prefix + "color");
            if (! colour.isValid())
                continue;
            const auto mode = state.getChildWithProperty (kId, pid::id (module, pid::Mode));
            if (mode.isValid())
            {
                const int m = juce::jlimit (0, 7, static_cast<int> (mode[kValue]));
                if (m >= 1 && m <= 5)
                {
                    juce::ValueTree moved (kParam);
                    moved.setProperty (kId, pid::id (module, static_cast<pid::Slot> (pid::LimLink + m)), nullptr);
                    moved.setProperty (kValue, colour[kValue], nullptr);
                    state.appendChild (moved, nullptr);
                }
            }
            state.removeChild (colour, nullptr);
        }
    }
    state.setProperty (kStateVersion, stateio::kStateVersion, nullptr);
    return state;
}

juce::ValueTree DorneoAudioProcessor::sanitizeState (juce::ValueTree state) const
{
    // Every child that names a parameter is repaired, not only the first: JUCE connects
    // each parameter to the last child carrying its identifier.
    for (auto child : state)
    {
        if (! child.hasProperty (kValue))
            continue;
        auto* p = apvts.getParameter (child[kId].toString());
        if (p == nullptr)
            continue;
        const auto v = static_cast<double> (child[kValue]);
        if (! std::isfinite (v))
            child.setProperty (kValue, defaultPlainValue (*p), nullptr);
        else if (std::abs (v) > static_cast<double> (FLT_MAX))
            // The parameter reads it as a float: keep it in float range, where it
            // clamps to the same end of the parameter's range.
            child.setProperty (kValue, std::copysign (static_cast<double> (FLT_MAX), v), nullptr);
    }
    return state;
}

bool DorneoAudioProcessor::presetSkips (const juce::String& id)
{
    static const juce::StringArray skips { "bypass", "guard", "dither", "delta",
                                           "lev_delta", "b_lev_delta", "mod_delta", "b_mod_delta" };
    return skips.contains (id);
}

void DorneoAudioProcessor::applyParams (const juce::ValueTree& state)
{
    for (auto* parameter : getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (p == nullptr || presetSkips (p->paramID))
            continue;
        const auto child = state.isValid() ? state.getChildWithProperty (kId, p->paramID) : juce::ValueTree();
        float normalised = p->getDefaultValue();
        if (child.isValid() && child.hasProperty (kValue))
        {
            const auto v = static_cast<double> (child[kValue]);
            if (std::isfinite (v))
                normalised = p->convertTo0to1 (static_cast<float> (juce::jlimit (-static_cast<double> (FLT_MAX),
                                                                                 static_cast<double> (FLT_MAX), v)));
        }
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }
    // The tree takes the new values (and the undo manager records them) only when it
    // is flushed; do it now so that they land in the transaction open at this moment.
    copyLiveState();
}
