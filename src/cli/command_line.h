#pragma once
// The whole command line of tavrin-cli: its description, version flag and subcommands. The
// program parses with it, and the manual page and the shell completion are made from it, so the
// three cannot tell different stories.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace tavrin::cli {

// The help of the options whose defaults differ by system: each program speaks of its own.
const char* workDirectoryHelp();
const char* oneFilesystemHelp();
const char* pseudoReadLimitHelp();

// Fills an empty app; when a subcommand runs, its exit status is stored in exitStatus.
// `commandLine` is the program's command line as one text, which a run's DFXML names.
void defineCommandLine(CLI::App& app, int& exitStatus, const char* programPath,
                       std::string commandLine = {});

// The arguments as one text, each holding a blank, a quote or nothing in double quotes.
std::string commandLineText(const std::vector<std::string>& arguments);

}  // namespace tavrin::cli
