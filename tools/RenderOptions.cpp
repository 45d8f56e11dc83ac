/*
 * Reads dorneo-render's arguments into Options with CLI11, then enforces what CLI11 cannot: which
 * mixes of IN, OUT, -o, --analyze and --type are allowed, no empty file names, standard input for
 * IN only, and a bounded --target-lufs. Every refusal calls fail with kUsage, which throws; after
 * CLI11 prints --help, a Failure with code 0 and no message is thrown. --list-params and --version
 * return before any file checks.
 */
#include "RenderOptions.h"

#include "CommandLine.h"

#include <charconv>
#include <cmath>

namespace renderjob
{
// The whole text must be one finite number, read without the locale: "-14" passes, while "-14
// LUFS", "" and "inf" are refused.
std::optional<double> readNumber (const std::string& text)
{
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars (text.data(), end, v);
    if (ec != std::errc() || ptr != end || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

Parsed parse (int argc, char** argv)
{
    Parsed parsed;
    auto& o = parsed.options;
    std::string targetText;
    CLI::App app { "Runs audio files through Dorneo as a DAW's offline bounce does and reports its meters.", "dorneo-render" };
    std::vector<std::string> files;
    // One positional list takes every file; whether they are IN OUT or batch inputs is decided
    // after parsing.
    app.add_option ("IN OUT", files,
                    "IN: input audio file (WAV, AIFF or FLAC; mono or stereo), - reads standard input; OUT: output file, its "
                    "extension (.wav, .aif, .aiff, .flac) names the format, - writes standard output (with --type). With -o DIR "
                    "or --analyze, every file named is an input");
    app.add_option ("-o,--output-dir", o.outputDir,
                    "render every input into this existing folder under its own name (the format from --type or the input's "
                    "extension), the same settings for all; prints each report, then a summary table");
    app.add_option ("--type", o.type, "the format of OUT - (standard output), or of every output with -o: wav or flac")
        ->check (CLI::IsMember ({ "wav", "flac" }, CLI::ignore_case));
    app.add_option ("--report", o.report, "write the report (text, or JSON with --json) to this file instead of standard output");
    app.add_option ("--preset", o.preset,
                    "a .dnpreset file, loaded as the editor's preset menu loads it; a bare NAME is NAME.dnpreset in the user's preset folder");
    app.add_option ("--set", o.sets, "ID=VALUE, by saved-state identifier (mode, b_lim_ceil, routing...); repeatable; see --list-params")
        ->allow_extra_args (false);
    app.add_option ("--sidechain", o.sidechain, "sidechain audio file at IN's sample rate");
    app.add_option ("--bits", o.bits, "output depth: 16, 24 or 32f (default 24 for FLAC, 32f otherwise)")
        ->check (CLI::IsMember ({ "16", "24", "32f" }));
    app.add_option ("--dither", o.dither, "the plug-in's dither: off, 16, 24, or auto (the output's depth)")
        ->check (CLI::IsMember ({ "auto", "off", "16", "24" }));
    app.add_option ("--dither-shape", o.ditherShape,
                    "the dither's noise shape: flat (TPDF, the default), gentle or strong (noise moved where the ear "
                    "hears least; at 44.1 and 48 kHz, flat at other rates)")
        ->check (CLI::IsMember ({ "flat", "gentle", "strong" }, CLI::ignore_case));
    app.add_flag ("--json", o.json, "print the report as JSON");
    app.add_option ("--target-lufs", targetText, "search the final limiter's gain for this integrated loudness (-70 to 0)");
    app.add_flag ("--analyze", o.analyze, "write no file: report what the render would produce (no OUT)");
    app.add_flag ("-q,--quiet", o.quiet, "no progress display");
    app.add_flag ("--force", o.force, "replace OUT if it exists");
    app.add_flag ("--list-params", parsed.listParams, "list every parameter: identifier, name, range, unit, default, choices");
    app.add_flag ("--version", parsed.version, "print the tool's and the plug-in's version");
    app.footer ("Exit status: 0 done; 3 --target-lufs not reached (the file is written); 1 a file could not be read or "
                "written; 2 a usage error, nothing written; 128+N stopped by signal N, nothing partial left. With several "
                "inputs, the worst file's: a signal, then 2, then 1, then 3, then 0.");
    // Code 0 means CLI11 has already printed help; any other stop is a usage error.
    if (const auto stop = commandline::parse (app, argc, argv))
    {
        if (stop->code == 0)
            throw Failure { {}, 0 };
        fail (stop->message, kUsage);
    }
    // An unset variable in a script gives an empty value: refused, not read as "none".
    for (const auto& [name, value] : { std::pair<const char*, const std::string*> { "--preset", &o.preset }, { "--sidechain", &o.sidechain },
                                       { "--report", &o.report } })
        if (app.count (name) > 0 && value->empty())
            fail (std::string (name) + " needs a file name, not an empty value", kUsage);
    // Listing parameters or printing versions needs no files.
    if (parsed.listParams || parsed.version)
        return parsed;
    if (files.empty())
        fail ("IN is required", kUsage);
    if (o.analyze && app.count ("--output-dir") > 0)
        fail ("--analyze writes no file; -o names where files go", kUsage);
    if (app.count ("--output-dir") > 0 && o.outputDir.empty())
        fail ("-o needs a folder, not an empty value", kUsage);
    // -o always makes a batch; --analyze does only with several files, so "--analyze IN" stays a
    // single run with no OUT.
    o.batch = ! o.outputDir.empty() || (o.analyze && files.size() > 1);
    if (o.batch)
        o.inputs = files;
    else
    {
        if (files.size() > 2)
            fail ("give IN OUT, or several inputs with -o DIR (or --analyze)", kUsage);
        o.in = files[0];
        o.out = files.size() > 1 ? files[1] : std::string();
        if (! o.analyze && o.out.empty())
            fail ("OUT is required (or --analyze)", kUsage);
        if (o.out == kStandardStream && o.type.empty())
            fail ("OUT - (standard output) needs --type wav or --type flac", kUsage);
    }
    // In an --analyze batch without -o, out and outputDir are both empty, so --type is refused
    // there as well.
    if (! o.type.empty() && o.out != kStandardStream && o.outputDir.empty())
        fail ("--type is for OUT - (standard output) or -o DIR; a file's extension names its format", kUsage);
    // Sidechain and preset may not name standard input.
    for (const auto* stdinUser : { &o.sidechain, &o.preset })
        if (*stdinUser == kStandardStream)
            fail ("- (standard input) is for IN only", kUsage);
    // The count test catches "--target-lufs ''", which leaves the text empty; readNumber then
    // refuses it. -14 is accepted, 3 is refused.
    if (! targetText.empty() || app.count ("--target-lufs") > 0)
    {
        const auto v = readNumber (targetText);
        if (! v || *v < -70.0 || *v > 0.0)
            fail ("--target-lufs takes a number from -70 to 0, not \"" + targetText + "\"", kUsage);
        o.targetLufs = *v;
    }
    return parsed;
}
} // namespace renderjob
