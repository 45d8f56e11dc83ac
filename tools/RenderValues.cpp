#include "RenderValues.h"

#include "state/Params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace rendervalues
{
namespace
{
struct Entry
{
    juce::String id, name;
    const pid::Spec* row; // the parameter table entry
    bool moduleB;
};

const std::vector<Entry>& entries()
{
    static const std::vector<Entry> all = [] {
        std::vector<Entry> list;
        for (const auto& g : pid::kGlobals)
            list.push_back ({ g.id, g.name, &g, false });
        for (int module = 0; module < pid::kNumModules; ++module)
            for (int s = 0; s < pid::NumSlots; ++s)
                list.push_back ({ pid::id (module, static_cast<pid::Slot> (s)),
                                  juce::String (module == 0 ? "A " : "B ") + pid::kSlots[s].name, &pid::kSlots[s], module != 0 });
        return list;
    }();
    return all;
}

const char* unitOf (pid::Text text)
{
    switch (text)
    {
        case pid::Text::Db:
        case pid::Text::Opto2ndThreshold: return "dB";
        case pid::Text::Ms: return "ms";
        case pid::Text::Pct: return "%";
        case pid::Text::Hp: return "Hz";
        case pid::Text::Ratio: return ":1";
        case pid::Text::Plain:
        case pid::Text::Blend:
        case pid::Text::None: break;
    }
    return "";
}

juce::String number (float v)
{
    return juce::String (static_cast<double> (v), 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

size_t editDistance (const juce::String& a, const juce::String& b)
{
    std::vector<size_t> row (static_cast<size_t> (b.length()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.length(); ++i)
    {
        size_t diagonal = row[0];
        row[0] = static_cast<size_t> (i);
        for (int j = 1; j <= b.length(); ++j)
        {
            const size_t above = row[static_cast<size_t> (j)];
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[static_cast<size_t> (j)] = std::min ({ above + 1, row[static_cast<size_t> (j - 1)] + 1, diagonal + cost });
            diagonal = above;
        }
    }
    return row.back();
}
} // namespace

std::vector<juce::String> describeAll (juce::AudioProcessor& processor)
{
    std::vector<juce::String> lines;
    for (const auto& e : entries())
    {
        const auto& row = *e.row;
        const float def = e.moduleB ? row.defaultB : row.defaultA;
        juce::String values, shownDefault;
        switch (row.kind)
        {
            case pid::Kind::Bool:
                values = "off/on";
                shownDefault = def >= 0.5f ? "on" : "off";
                break;
            case pid::Kind::Choice:
            {
                juce::StringArray names;
                for (int i = 0; i < row.numChoices; ++i)
                    names.add (row.choices[i]);
                values = "one of " + names.joinIntoString (", ");
                shownDefault = row.choices[juce::jlimit (0, row.numChoices - 1, static_cast<int> (def))];
                break;
            }
            case pid::Kind::Float:
            {
                const juce::String unit = unitOf (row.text);
                values = number (row.minimum) + " to " + number (row.maximum) + (unit.isEmpty() ? "" : " " + unit);
                shownDefault = number (def) + (unit.isEmpty() ? "" : " " + unit);
                break;
            }
        }
        // The host's name as the processor gives it, so the table and the plug-in agree.
        juce::String name = e.name;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == e.id)
                name = ranged->getName (64);
        lines.push_back (e.id.paddedRight (' ', 16) + " " + name.paddedRight (' ', 26) + " " + values + "; default " + shownDefault);
    }
    return lines;
}

juce::String nearestId (const juce::String& typed)
{
    const auto t = typed.toLowerCase();
    size_t best = SIZE_MAX;
    juce::String found;
    for (const auto& e : entries())
    {
        const auto d = std::min (editDistance (t, e.id), editDistance (t, e.name.toLowerCase()));
        if (d < best)
        {
            best = d;
            found = e.id;
        }
    }
    return found;
}

juce::String resolve (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value, Resolved& out)
{
    const auto& all = entries();
    const auto it = std::find_if (all.begin(), all.end(), [&] (const Entry& e) { return e.id == id; });
    juce::RangedAudioParameter* parameter = nullptr;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            parameter = ranged;
    if (it == all.end() || parameter == nullptr)
        return "unknown parameter \"" + id + "\"; did you mean \"" + nearestId (id) + "\"?";

    const auto& row = *it->row;
    const auto text = value.trim();
    out.id = id;
    switch (row.kind)
    {
        case pid::Kind::Bool:
        {
            const auto t = text.toLowerCase();
            if (t == "1" || t == "on" || t == "true")
                out.normalised = 1.0f;
            else if (t == "0" || t == "off" || t == "false")
                out.normalised = 0.0f;
            else
                return id + " is a switch: give 0/1, off/on or false/true, not \"" + value + "\"";
            return {};
        }
        case pid::Kind::Choice:
        {
            int index = -1;
            for (int i = 0; i < row.numChoices; ++i)
                if (text.equalsIgnoreCase (row.choices[i]))
                    index = i;
            if (index < 0 && text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() < 4)
                index = text.getIntValue();
            if (index < 0 || index >= row.numChoices)
            {
                juce::StringArray names;
                for (int i = 0; i < row.numChoices; ++i)
                    names.add (row.choices[i]);
                return id + " takes one of " + names.joinIntoString (", ") + " (or an index 0 to "
                       + juce::String (row.numChoices - 1) + "), not \"" + value + "\"";
            }
            out.normalised = parameter->convertTo0to1 (static_cast<float> (index));
            return {};
        }
        case pid::Kind::Float:
            break;
    }

    const juce::String unit = unitOf (row.text);
    const auto range = juce::String (number (row.minimum)) + " to " + number (row.maximum) + (unit.isEmpty() ? "" : " " + unit);
    double v = 0;
    if (row.text == pid::Text::Hp && text.equalsIgnoreCase ("off"))
        v = row.minimum;
    else
    {
        // Read as C writes numbers, whatever the locale.
        const auto s = text.toStdString();
        const char* begin = s.c_str() + (s.rfind ('+', 0) == 0 ? 1 : 0);
        const auto [end, error] = std::from_chars (begin, s.c_str() + s.size(), v);
        const auto rest = juce::String (end).trim();
        if (error != std::errc() || end == begin || ! std::isfinite (v) || (rest.isNotEmpty() && ! rest.equalsIgnoreCase (unit)))
            return id + " takes a number from " + range + ", not \"" + value + "\"";
    }
    const double slack = 1e-6 * (static_cast<double> (row.maximum) - row.minimum);
    if (v < row.minimum - slack || v > row.maximum + slack)
        return id + " = " + text + " is outside its range, " + range;
    out.normalised = parameter->convertTo0to1 (static_cast<float> (std::clamp (v, static_cast<double> (row.minimum),
                                                                               static_cast<double> (row.maximum))));
    return {};
}
} // namespace rendervalues
