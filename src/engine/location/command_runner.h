#pragma once
// Runs outside tools (The Sleuth Kit's) as child processes, from an argument vector and never
// through a command interpreter, so names and paths reach the tool exactly as given. The child's
// standard input is empty. Neither operation applies a time limit or judges the exit status:
// callers judge a tool by its output.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/output.h"

namespace tavrin {

struct CommandOutcome {
    int exitStatus = 0;              // the child's exit status; minus the signal that ended it
    bool started = true;             // false: the program could not be started
    std::string output;              // every line read, joined with nothing between them
    std::vector<std::string> lines;  // the same lines one by one
};

// Streams the child's output onto the console while it runs, one printed line per line read.
// Without an output file, standard output and error output are read merged. With one, the file
// is created (or emptied) before the child starts and receives its standard output byte for
// byte; only the error output is read. Each line is decoded as UTF-8 (a byte that is not part of
// valid UTF-8 becomes "\xNN"), and its trailing white space, a CR of a CR LF end included, is
// removed. A program that cannot be started gives one line saying so, printed and returned as
// the output, with a non-zero status; the output file then exists and is empty.
CommandOutcome runCommand(const std::vector<std::string>& argv, Output& output,
                          const std::optional<std::filesystem::path>& outputFile = std::nullopt);

// Everything the child wrote to its standard output, with CR LF and lone CR turned into LF.
// Error output goes where this program's own goes; nothing is printed. Empty text when the
// program cannot be started; a TavrinError when the output is not valid UTF-8.
std::string getCommandStdout(const std::vector<std::string>& argv);

// The same for a report whose lines are read by label (istat's): a byte that is not part of
// valid UTF-8 (a name the tool printed in the system's code page) becomes "\xNN" instead.
std::string getCommandReport(const std::vector<std::string>& argv);

// One line as runCommand reports it: decoded with "\xNN" for bad bytes, trailing white space
// removed.
std::string decodeToolLine(std::string_view bytes);

// The line that reports a program that cannot be started.
std::string cannotStartLine(std::string_view program, std::string_view reason);

}  // namespace tavrin
