#pragma once
// tavrin-cli collect: one collection run without a window, on the same engine.
#include <CLI/CLI.hpp>
#include <string>

namespace tavrin::cli {

// Registers the subcommand; when it runs, its exit status is stored in exitStatus:
// 0 every examined file was read, 1 the run finished but some files could not be read,
// 2 the run did not start.
void addCollectCommand(CLI::App& app, int& exitStatus, const char* programPath,
                       std::string commandLine = {});

}  // namespace tavrin::cli
