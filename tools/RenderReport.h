// dorneo-render's report: what the render used and what the meters read, as text or JSON.
#pragma once

#include "RenderJob.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace renderjob
{
extern const char* const kToolVersion;
extern const char* const kPluginVersion;

// Every parameter whose value differs from its default, as the plug-in shows it: the
// settings the render used, whether they came from the preset or from --set.
std::vector<std::pair<std::string, std::string>> settingsUsed (DorneoAudioProcessor& p);

// Writes the report to out (standard output, or standard error when the audio goes there).
void report (std::ostream& out, const Job& job, const Pass& pass, const InputReadings& input, const std::optional<Target>& target,
             const std::vector<std::pair<std::string, std::string>>& settings);
} // namespace renderjob
