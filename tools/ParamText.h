// The plug-in's parameters as the command-line tools take them: by saved-state identifier
// or host name, with values read from text against the one parameter table. No JUCE, so
// a host of the built bundle can check values without the plug-in's code.
#pragma once

#include "state/ParamTable.h"

#include <string>
#include <vector>

namespace paramtext
{
struct Entry
{
    std::string id;   // saved-state identifier: "b_lim_ceil"
    std::string name; // the host's name: "B Limiter Ceiling"
    const pid::Spec* row;
    bool moduleB;

    float defaultValue() const { return moduleB ? row->defaultB : row->defaultA; }
};

// Every parameter, in host order.
const std::vector<Entry>& entries();

// By identifier, or by host name (exact, then ignoring case); nullptr when neither.
const Entry* find (const std::string& idOrName);

// The identifier closest to what was typed, by edit distance to identifiers and names.
std::string nearestId (const std::string& typed);

// What the tools answer for a name that is no parameter: for MATCH ("match", any case)
// that it is the editor's listening aid, which a render never uses; else the nearest one.
std::string unknownParameter (const std::string& typed);

// The unit a float parameter shows ("dB", "ms", "%", "Hz", ":1"), or "".
const char* unitOf (pid::Text);

// Reads text as a value of e: a number in its unit (the unit may follow), a choice's text
// or position ("#2", or a bare 2 where no text is a number), 0/1, off/on or false/true
// for a switch, "off" for a high-pass
// at its lowest. Numbers are read as C writes them, whatever the locale. Fills plain (the
// number, the choice's index, 0 or 1) and returns "", or returns the reason it cannot.
std::string parse (const Entry& e, const std::string& text, double& plain);

// One line for --list-params: identifier, name, range and unit or choices, default.
std::string describe (const Entry& e);
} // namespace paramtext
