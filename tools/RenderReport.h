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
// One file of a batch, as the summary shows it.
struct FileSummary
{
    std::string input, output;
    std::optional<double> integrated, truePeak, gain; // LUFS, linear, dB; none when it failed
    std::string target;                               // "reached", why it was missed, "" without a target
    std::string error;                                // why the file failed
    int exitCode = 0;
};

// The report of a file that failed: which, and why.
void reportFailure (std::ostream& out, const Job& job, const std::string& why);

// After a batch's text reports: one line per file.
void summaryTable (std::ostream& out, const std::vector<FileSummary>& rows);

// A batch's JSON: one object with every file's report (as report() wrote it) and the summary.
void summaryJson (std::ostream& out, const std::vector<std::string>& reports, const std::vector<FileSummary>& rows, int exitCode);
} // namespace renderjob
