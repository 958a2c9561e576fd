#pragma once
// tavrin-cli verify: reads back what collect wrote (report, archives, package) and, when asked,
// the source, and says whether they still agree.
#include <CLI/CLI.hpp>

namespace tavrin::cli {

// Registers the subcommand; its exit status goes to exitStatus: 0 everything checked agrees,
// 1 a problem was found, 2 the check could not be made.
void addVerifyCommand(CLI::App& app, int& exitStatus, const char* programPath);

}  // namespace tavrin::cli
