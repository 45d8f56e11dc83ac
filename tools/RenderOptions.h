// dorneo-render's command line: the one table of its options, and the checks on them.
#pragma once

#include "RenderJob.h"

#include <optional>
#include <string>

namespace renderjob
{
struct Parsed
{
    Options options;
    bool listParams = false, version = false;
};

// Parses argv; a usage error throws a Failure with kUsage, --help one with code 0.
Parsed parse (int argc, char** argv);

// A number as C writes it, whatever the locale.
std::optional<double> readNumber (const std::string& text);
} // namespace renderjob
