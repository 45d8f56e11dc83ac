// CLI11 parsing as every command-line tool here does it.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace commandline
{
struct Stop
{
    int code;            // 0 after --help (already printed), else a usage error
    std::string message; // the usage error, one line
};

// Parses; nullopt when the tool should go on.
inline std::optional<Stop> parse (CLI::App& app, int argc, char** argv)
{
    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::ParseError& e)
    {
        if (e.get_exit_code() == 0)
            return Stop { app.exit (e), {} };
        return Stop { 2, e.what() };
    }
    return std::nullopt;
}
} // namespace commandline
