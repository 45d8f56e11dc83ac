/*
 * Builds the parameter list the tools accept from pid's table and reads, checks and prints values
 * for it. Globals come first, then every slot twice: module A as stored, module B with "b_" and "B
 * ". find and nearestId look names up in that list, parse checks text against one row's kind,
 * choices and range, returning an error sentence or "", and describe prints a listing line. The
 * list is built once on first use and never changes afterwards.
 */
#include "ParamText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

namespace paramtext
{
namespace
{
// Casting through unsigned char keeps std::tolower away from negative char values, which it does
// not accept.
std::string lower (std::string s)
{
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return s;
}

std::string trim (const std::string& s)
{
    const auto first = s.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return {};
    // The length runs from the first to the last non-blank character inclusive, so " ab " gives
    // "ab"; an all-blank string gives "".
    return s.substr (first, s.find_last_not_of (" \t\r\n") - first + 1);
}

// %.2f always prints a decimal point, so trimming trailing zeros only touches decimals: "100.00"
// becomes "100", "0.50" becomes "0.5", and -0.001 prints "-0.00", trims to "-0" and is shown as
// "0".
std::string number (double v)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.2f", v);
    std::string s (text);
    s.erase (s.find_last_not_of ('0') + 1);
    if (! s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

// Levenshtein distance in one row: row[j] is the distance from the first i characters of a to the
// first j of b, and diagonal carries the previous row's row[j-1] before it is overwritten. "ceil"
// against "ceal" gives 1.
size_t editDistance (const std::string& a, const std::string& b)
{
    std::vector<size_t> row (b.size() + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
        {
            const size_t above = row[j];
            row[j] = std::min ({ above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row.back();
}

std::string choicesOf (const pid::Spec& row)
{
    std::string names;
    for (int i = 0; i < row.numChoices; ++i)
        names += (i > 0 ? ", " : "") + std::string (row.choices[i]);
    return names;
}
} // namespace

const std::vector<Entry>& entries()
{
    // The lambda runs once under C++ static initialisation; find and the Entry pointers it returns
    // rely on this vector never changing after that.
    static const std::vector<Entry> all = [] {
        std::vector<Entry> list;
        for (const auto& g : pid::kGlobals)
            list.push_back ({ g.id, g.name, &g, false });
        // Module B entries set moduleB, so defaultValue reads the row's defaultB instead of
        // defaultA.
        for (int module = 0; module < 2; ++module)
            for (const auto& s : pid::kSlots)
                list.push_back ({ (module != 0 ? "b_" : "") + std::string (s.id), (module == 0 ? "A " : "B ") + std::string (s.name), &s,
                                  module != 0 });
        return list;
    }();
    return all;
}

// Exact identifier or name wins first; only names are then compared ignoring case, identifiers
// never are.
const Entry* find (const std::string& idOrName)
{
    const auto& all = entries();
    for (const auto& e : all)
        if (e.id == idOrName || e.name == idOrName)
            return &e;
    const auto wanted = lower (idOrName);
    for (const auto& e : all)
        if (lower (e.name) == wanted)
            return &e;
    return nullptr;
}

std::string unknownParameter (const std::string& typed)
{
    // Tested before the nearest match so MATCH gets its own explanation instead of a suggestion.
    if (lower (typed) == "match")
        return "MATCH is the editor's loudness match for listening, not a parameter: a render never uses it";
    return "unknown parameter \"" + typed + "\"; did you mean \"" + nearestId (typed) + "\"?";
}

std::string nearestId (const std::string& typed)
{
    const auto t = lower (typed);
    size_t best = SIZE_MAX;
    std::string found;
    for (const auto& e : entries())
        if (const auto d = std::min (editDistance (t, e.id), editDistance (t, lower (e.name))); d < best)
        {
            best = d;
            found = e.id;
        }
    return found;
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

// plain is written only on success; on any refusal it keeps its old value.
std::string parse (const Entry& e, const std::string& value, double& plain)
{
    const auto& row = *e.row;
    const auto text = trim (value);
    const auto t = lower (text);
    switch (row.kind)
    {
        case pid::Kind::Bool:
            if (t == "1" || t == "on" || t == "true")
                plain = 1;
            else if (t == "0" || t == "off" || t == "false")
                plain = 0;
            else
                return e.id + " is a switch: give 0/1, off/on or false/true, not \"" + value + "\"";
            return {};
        case pid::Kind::Choice:
        {
            const auto isIndex = [] (const std::string& s) {
                // One to three digits only, so std::stoi cannot overflow and "0012" is not a
                // position.
                return ! s.empty() && s.size() < 4 && s.find_first_not_of ("0123456789") == std::string::npos;
            };
            // Where the texts are numbers ("4", "8", "12"), a bare number is a text and a
            // position needs "#": "3" must not quietly mean the fourth ratio.
            bool numberNamed = false;
            for (int i = 0; i < row.numChoices; ++i)
                numberNamed = numberNamed || isIndex (row.choices[i]);
            int index = -1;
            // If two choice texts match ignoring case, the later index is kept.
            for (int i = 0; i < row.numChoices; ++i)
                if (t == lower (row.choices[i]))
                    index = i;
            // With texts "4", "8", "12": "8" picks index 1, bare "3" is refused, "#2" picks "12",
            // and "#3" falls outside and is refused.
            if (index < 0 && t.size() > 1 && t[0] == '#' && isIndex (t.substr (1)))
                index = std::stoi (t.substr (1));
            else if (index < 0 && ! numberNamed && isIndex (t))
                index = std::stoi (t);
            if (index < 0 || index >= row.numChoices)
                return e.id + " takes one of " + choicesOf (row) + " (or a position, "
                       + (numberNamed ? "#0 to #" : "0 to ") + std::to_string (row.numChoices - 1) + "), not \"" + value + "\"";
            plain = index;
            return {};
        }
        case pid::Kind::Float:
            break;
    }

    const std::string unit = unitOf (row.text);
    const auto range = number (row.minimum) + " to " + number (row.maximum) + (unit.empty() ? "" : " " + unit);
    double v = 0;
    // A high-pass's "off" is its minimum.
    if (row.text == pid::Text::Hp && t == "off")
        v = row.minimum;
    else
    {
        // A leading '+' is skipped because std::from_chars rejects it; from_chars ignores the
        // locale.
        const char* begin = text.c_str() + (text.rfind ('+', 0) == 0 ? 1 : 0);
        const auto [end, error] = std::from_chars (begin, text.c_str() + text.size(), v);
        const auto rest = lower (trim (end));
        // Anything after the number must be blank or the unit in any case: "-6dB" and "-6 db" pass
        // for a dB row, "-6 ms" does not.
        if (error != std::errc() || end == begin || ! std::isfinite (v) || (! rest.empty() && rest != lower (unit)))
            return e.id + " takes a number from " + range + ", not \"" + value + "\"";
    }
    // A millionth of the span tolerates rounded text at the ends: for -30 to 0 dB the slack is
    // 3e-5, so "0.00002" passes and is clamped to 0.
    const double slack = 1e-6 * (static_cast<double> (row.maximum) - row.minimum);
    if (v < row.minimum - slack || v > row.maximum + slack)
        return e.id + " = " + text + " is outside its range, " + range;
    plain = std::clamp (v, static_cast<double> (row.minimum), static_cast<double> (row.maximum));
    return {};
}

std::string describe (const Entry& e)
{
    const auto& row = *e.row;
    const float def = e.defaultValue();
    std::string values, shownDefault;
    switch (row.kind)
    {
        case pid::Kind::Bool:
            values = "off/on";
            shownDefault = def >= 0.5f ? "on" : "off";
            break;
        case pid::Kind::Choice:
            values = "one of " + choicesOf (row);
            // The default is truncated to an index and clamped into the list, so an out-of-range
            // stored default cannot index past the choices.
            shownDefault = row.choices[std::clamp (static_cast<int> (def), 0, row.numChoices - 1)];
            break;
        case pid::Kind::Float:
        {
            const std::string unit = unitOf (row.text);
            values = number (row.minimum) + " to " + number (row.maximum) + (unit.empty() ? "" : " " + unit);
            shownDefault = number (def) + (unit.empty() ? "" : " " + unit);
            break;
        }
    }
    // Columns of 16 and 26 characters; longer text is kept whole and pushes the rest of the line
    // right.
    const auto pad = [] (std::string s, size_t width) { return s.size() < width ? s + std::string (width - s.size(), ' ') : s; };
    return pad (e.id, 16) + " " + pad (e.name, 26) + " " + values + "; default " + shownDefault;
}
} // namespace paramtext
