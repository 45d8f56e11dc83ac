/*
 * Builds dorneo-render's reports. settingsUsed lists the parameters that differ from their
 * defaults, and report writes one file's readings either as aligned text or as a hand-assembled
 * JSON object. reportFailure names a failed file, and summaryTable and summaryJson close a batch.
 * JsonObject builds each object by appending key/value pairs: raw inserts text already in JSON
 * form, and text quotes and escapes a string. A nested object gets an indent of two spaces and is
 * inserted through raw. Loudness at or below -99.9 is shown as null or "no reading".
 */
#include "RenderReport.h"

#include "RenderMeters.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace renderjob
{
const char* const kToolVersion = DORNEO_TOOL_VERSION;
const char* const kPluginVersion = JucePlugin_VersionString;

namespace
{
// Escapes with JUCE's JSON string escaping, then adds the surrounding quotes.
std::string quoted (const std::string& text)
{
    return "\"" + juce::JSON::escapeString (juce::String (text)).toStdString() + "\"";
}

class JsonObject
{
public:
    // indent sets where the closing brace goes, and keys sit two spaces further in. With "  ",
    // keys land at four spaces, which fits an object nested as a value in a top-level one.
    explicit JsonObject (std::string indentation = {}) : indent (std::move (indentation)) {}
    void raw (const std::string& key, const std::string& value)
    {
        // Every pair except the first starts with a comma and a newline.
        body += (body.empty() ? "" : ",\n") + indent + "  \"" + key + "\": " + value;
    }
    void text (const std::string& key, const std::string& value)
    {
        raw (key, quoted (value));
    }
    // A level in dB, or null when the meter had no reading.
    void level (const std::string& key, double value)
    {
        raw (key, value > -99.9 && std::isfinite (value) ? fixed (value, 2) : std::string ("null"));
    }
    std::string str() const { return "{\n" + body + "\n" + indent + "}"; }

private:
    std::string indent, body;
};

// The dither as the text report names it: the shape only where there is dither.
std::string ditherText (const Job& job)
{
    // When dither is the first entry of kDitherNames, only that name is shown; otherwise the shape
    // text follows after a comma.
    return job.dither == kDitherNames[0] ? job.dither : job.dither + ", " + job.ditherShapeText;
}

// A file's full path; "-" stays "-" (standard input or output).
std::string shownPath (const std::string& path)
{
    return path == kStandardStream ? path : absolute (path).getFullPathName().toStdString();
}

std::string lufsText (double v)
{
    return v > -99.9 ? fixed (v, 1) + " LUFS" : std::string ("no reading");
}

std::string lufsText (const std::optional<double>& v)
{
    // An empty optional becomes -100, which falls below the -99.9 threshold and reads "no
    // reading".
    return lufsText (v.value_or (-100.0));
}

std::string rangeText (const std::optional<double>& v)
{
    // Here only an empty optional means no reading; any value present is printed, with no
    // threshold.
    return v ? fixed (*v, 1) + " LU" : std::string ("no reading");
}

std::string peakText (double linear, const char* unit)
{
    // Zero or negative linear peaks read "silent" instead of passing a non-positive value to toDb.
    return linear > 0 ? fixed (rendermeters::toDb (linear), 2) + " " + unit : std::string ("silent");
}
} // namespace

std::vector<std::pair<std::string, std::string>> settingsUsed (DorneoAudioProcessor& p)
{
    std::vector<std::pair<std::string, std::string>> used;
    for (auto* a : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (a); r != nullptr && r->getValue() != r->getDefaultValue())
        {
            const auto label = r->getLabel();
            used.emplace_back (r->paramID.toStdString(),
                               (r->getCurrentValueAsText() + (label.isEmpty() ? "" : " " + label)).toStdString());
        }
    return used;
}

void report (std::ostream& out, const Job& job, const Pass& pass, const InputReadings& input, const std::optional<Target>& target,
             const std::vector<std::pair<std::string, std::string>>& settings)
{
    const auto& r = pass.readings;
    const auto& in = *job.in.reader;
    const double seconds = static_cast<double> (pass.inputFrames) / in.sampleRate();
    const bool mono = in.channels() == 1;
    const auto dB = [] (double linear) { return rendermeters::toDb (linear); };
    // In JSON mode the whole report is one object, and nothing of the text form is written.
    if (job.options.json)
    {
        // Written by hand: figures keep their two decimals instead of a binary expansion.
        JsonObject o;
        o.text ("version", kToolVersion);
        o.text ("plugin_version", kPluginVersion);
        o.text ("input", shownPath (job.options.in));
        if (job.options.analyze)
            o.raw ("output", "null");
        else
            o.text ("output", shownPath (job.options.out));
        if (job.options.preset.empty())
            o.raw ("preset", "null");
        else
            o.text ("preset", absolute (job.options.preset).getFullPathName().toStdString());
        JsonObject used ("  ");
        for (const auto& [id, value] : settings)
            used.text (id, value);
        // An empty JsonObject would print as a brace, a blank line and a brace, so an empty
        // settings map is written as {} instead.
        o.raw ("settings", settings.empty() ? std::string ("{}") : used.str());
        o.text ("format", std::string (soundfile::containerName (job.container)) + " " + soundfile::depthName (job.depth));
        o.text ("dither", job.dither);
        o.text ("dither_shape", job.ditherShapeText);
        o.raw ("sample_rate", std::to_string (in.sampleRate()));
        o.raw ("channels", std::to_string (in.channels()));
        // Mono input is flagged as measured dual mono; stereo gets null.
        if (mono)
            o.text ("mono_weighting", "dual mono");
        else
            o.raw ("mono_weighting", "null");
        o.raw ("frames", std::to_string (pass.inputFrames));
        o.raw ("latency_samples", std::to_string (pass.latency));
        o.level ("input_integrated_lufs", input.integrated.value_or (-100.0));
        o.level ("input_loudness_range_lu", input.range.value_or (-100.0));
        o.level ("input_sample_peak_dbfs", dB (input.samplePeak));
        o.level ("input_true_peak_dbtp", dB (input.truePeak));
        o.level ("output_integrated_lufs", r.integrated);
        o.level ("output_max_short_term_lufs", r.maxShortTerm.value_or (-100.0));
        o.level ("output_max_momentary_lufs", r.maxMomentary.value_or (-100.0));
        o.level ("output_loudness_range_lu", r.range.value_or (-100.0));
        o.level ("output_sample_peak_dbfs", dB (r.samplePeak));
        o.level ("output_true_peak_dbtp", dB (r.truePeak));
        o.raw ("a_max_gain_reduction_db", fixed (r.grA, 2));
        o.raw ("b_max_gain_reduction_db", fixed (r.grB, 2));
        o.raw ("a_max_lift_db", fixed (r.liftA, 2));
        o.raw ("b_max_lift_db", fixed (r.liftB, 2));
        o.raw ("safety_max_gain_reduction_db", fixed (r.safety, 2));
        o.raw ("clipped_samples", std::to_string (pass.clipped));
        o.raw ("realtime_factor", fixed (pass.realtimeFactor, 1));
        std::string warnings;
        for (const auto& w : job.warnings)
            warnings += (warnings.empty() ? "" : ", ") + quoted (w);
        o.raw ("warnings", "[" + warnings + "]");
        if (target)
        {
            JsonObject t ("  ");
            t.raw ("lufs", fixed (target->lufs, 2));
            t.raw ("gain_db", fixed (target->gain, 2));
            t.raw ("passes", std::to_string (target->passes));
            t.raw ("reached", target->reached ? "true" : "false");
            // unreachable and why are either both null or both strings, depending only on whether
            // unreachable is empty.
            if (target->unreachable.empty())
            {
                t.raw ("unreachable", "null");
                t.raw ("why", "null");
            }
            else
            {
                t.text ("unreachable", target->unreachable);
                t.text ("why", target->why);
            }
            o.raw ("target", t.str());
        }
        out << o.str() << std::endl;
        return;
    }

    // Each label is padded to one width, so every value starts in the same column.
    const auto line = [&out] (const char* label, const std::string& text) { out << label << text << "\n"; };
    line ("dorneo-render:      ", std::string (kToolVersion) + ", plug-in " + kPluginVersion);
    if (! job.options.preset.empty())
        line ("preset:             ", job.options.preset);
    for (const auto& [id, value] : settings)
        line ("setting:            ", id + " = " + value);
    line ("input:              ", job.options.in + " (" + std::to_string (in.sampleRate()) + " Hz, "
                                      + (mono ? "mono, measured as dual mono" : "stereo") + ", " + fixed (seconds, 2) + " s)");
    if (job.options.analyze)
        line ("output:             ", std::string ("none written (--analyze); would be ") + soundfile::depthName (job.depth)
                                          + ", dither " + ditherText (job));
    else
        line ("output:             ", job.options.out + " (" + soundfile::depthName (job.depth) + " "
                                          + soundfile::containerName (job.container) + ", dither " + ditherText (job) + ")");
    line ("latency:            ", std::to_string (pass.latency) + " samples, compensated");
    line ("input loudness:     ", lufsText (input.integrated) + " integrated, range " + rangeText (input.range));
    line ("input peaks:        ", "sample peak " + peakText (input.samplePeak, "dBFS") + ", true peak " + peakText (input.truePeak, "dBTP"));
    line ("output loudness:    ", lufsText (r.integrated) + " integrated, " + lufsText (r.maxShortTerm) + " short-term max, "
                                      + lufsText (r.maxMomentary) + " momentary max, range " + rangeText (r.range));
    line ("output peaks:       ", "sample peak " + peakText (r.samplePeak, "dBFS") + ", true peak " + peakText (r.truePeak, "dBTP"));
    std::string gr = "A " + fixed (r.grA, 1) + " dB, B " + fixed (r.grB, 1) + " dB, safety limiter " + fixed (r.safety, 1) + " dB";
    // Lift is mentioned only when either stage lifted above 0 dB.
    if (r.liftA > 0 || r.liftB > 0)
        gr += " (lift: A +" + fixed (r.liftA, 1) + " dB, B +" + fixed (r.liftB, 1) + " dB)";
    line ("gain reduction:     ", gr);
    line ("realtime factor:    ", fixed (pass.realtimeFactor, 1) + "x");
    if (pass.clipped > 0)
        line ("clipped:            ", std::to_string (pass.clipped) + " samples at full scale");
    if (target)
    {
        // For example: "-14.0 LUFS reached with limiter gain 3.5 dB after 1 pass"; any reason is
        // then added after a semicolon.
        std::string t = fixed (target->lufs, 1) + " LUFS " + (target->reached ? "reached" : "not reached") + " with limiter gain "
                        + fixed (target->gain, 1) + " dB after " + std::to_string (target->passes)
                        + (target->passes == 1 ? " pass" : " passes");
        if (! target->why.empty())
            t += "; " + target->why;
        line ("target:             ", t);
    }
    out << std::flush;
}

namespace
{
std::string stateOf (const FileSummary& row)
{
    // Exit code 0 is done and kTargetMissed is target missed; any other code counts as failed.
    return row.exitCode == 0 ? "done" : row.exitCode == kTargetMissed ? "target missed" : "failed";
}
} // namespace

void reportFailure (std::ostream& out, const Job& job, const std::string& why)
{
    if (job.options.json)
    {
        JsonObject o;
        o.text ("input", shownPath (job.options.in));
        if (job.options.analyze)
            o.raw ("output", "null");
        else
            o.text ("output", shownPath (job.options.out));
        o.text ("error", why);
        out << o.str() << std::endl;
        return;
    }
    out << "input:              " << job.options.in << "\n"
        << "failed:             " << why << std::endl;
}

void summaryTable (std::ostream& out, const std::vector<FileSummary>& rows)
{
    std::vector<std::vector<std::string>> table { { "file", "integrated", "true peak", "gain", "target", "state" } };
    for (const auto& r : rows)
        table.push_back ({ r.input, r.integrated ? lufsText (*r.integrated) : "-",
                           r.truePeak ? (*r.truePeak > 0 ? fixed (rendermeters::toDb (*r.truePeak), 2) + " dBTP" : "silent") : "-",
                           r.gain ? fixed (*r.gain, 1) + " dB" : "-", r.target.empty() ? "-" : r.target, stateOf (r) });
    // Each column's width is its longest cell, the header included.
    std::vector<size_t> width (table[0].size(), 0);
    for (const auto& line : table)
        for (size_t c = 0; c < line.size(); ++c)
            width[c] = std::max (width[c], line[c].size());
    out << "\nsummary:\n";
    for (const auto& line : table)
    {
        std::string text;
        for (size_t c = 0; c < line.size(); ++c)
            text += c + 1 < line.size() ? line[c] + std::string (width[c] - line[c].size() + 2, ' ') : line[c];
        out << text << "\n";
    }
    out << std::flush;
}

void summaryJson (std::ostream& out, const std::vector<std::string>& reports, const std::vector<FileSummary>& rows, int exitCode)
{
    std::string all, summary;
    for (auto r : reports)
    {
        // The trailing newlines from std::endl are removed so the reports can be joined with ",\n"
        // into one array.
        while (! r.empty() && r.back() == '\n')
            r.pop_back();
        all += (all.empty() ? "\n" : ",\n") + r;
    }
    for (const auto& r : rows)
    {
        JsonObject row;
        row.text ("input", shownPath (r.input));
        if (r.output.empty())
            row.raw ("output", "null");
        else
            row.text ("output", shownPath (r.output));
        // The same thresholds as a single report apply: integrated at or below -99.9, and a true
        // peak of zero or less, become null.
        row.raw ("integrated_lufs", r.integrated && *r.integrated > -99.9 ? fixed (*r.integrated, 2) : std::string ("null"));
        row.raw ("true_peak_dbtp", r.truePeak && *r.truePeak > 0 ? fixed (rendermeters::toDb (*r.truePeak), 2) : std::string ("null"));
        row.raw ("gain_db", r.gain ? fixed (*r.gain, 2) : std::string ("null"));
        row.raw ("target", r.target.empty() ? std::string ("null") : quoted (r.target));
        row.text ("state", stateOf (r));
        row.raw ("error", r.error.empty() ? std::string ("null") : quoted (r.error));
        row.raw ("exit_code", std::to_string (r.exitCode));
        summary += (summary.empty() ? "\n" : ",\n") + row.str();
    }
    JsonObject o;
    o.text ("version", kToolVersion);
    o.raw ("reports", "[" + all + "\n]");
    o.raw ("summary", "[" + summary + "\n]");
    o.raw ("exit_code", std::to_string (exitCode));
    out << o.str() << std::endl;
}
} // namespace renderjob
