/*
 * Puts together the command line of tavrin-cli and turns an argument list back into one text.
 * defineCommandLine makes the settings of the whole program, then lets each subcommand's function
 * add its options and a callback that stores the exit status. The help functions exist in two
 * sets, of which the build's target system selects one.
 */
#include "cli/command_line.h"

#include <string>

#include "cli/collect_command.h"
#include "cli/locate_command.h"
#include "cli/verify_command.h"
#include "engine/settings/workspace.h"

namespace tavrin::cli {

#ifdef _WIN32
const char* workDirectoryHelp() {
    return "Folder that holds TavData (default: the program's own folder, wherever it is started "
           "from)";
}
const char* oneFilesystemHelp() {
    return "Stay on the source folder's volume: other volumes mounted in folders below it are "
           "not entered";
}
const char* pseudoReadLimitHelp() {
    return "MiB read at most from a file of a pseudo filesystem chosen as the source (Linux "
           "and macOS; windows has none)";
}
#else
const char* workDirectoryHelp() {
    return "Folder that holds TavData (default: the parent of the program's folder; for a "
           "program installed under /usr, $XDG_DATA_HOME/Tavrin or ~/.local/share/Tavrin)";
}
const char* oneFilesystemHelp() {
    return "Stay on the source folder's filesystem: other filesystems mounted below it are not "
           "entered (pseudo filesystems such as /proc and /sys never are)";
}
const char* pseudoReadLimitHelp() {
    return "MiB read at most from a file of a pseudo filesystem chosen as the source (its files "
           "are read to their end; default: 64)";
}
#endif

// For example the arguments a b, c"d and an empty one become "a b" "c\"d" "".
std::string commandLineText(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        // Only the first argument finds the text empty, since even an empty argument adds its two
        // quotes.
        text += text.empty() ? "" : " ";
        if (argument.empty() || argument.find_first_of(" \t\"'\\") != std::string::npos) {
            text += '"';
            for (const char c : argument) {
                // Quotes and backslashes get a backslash in front, so a quote inside an argument
                // cannot be taken for its end.
                text += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
            }
            text += '"';
        } else {
            text += argument;
        }
    }
    return text;
}

void defineCommandLine(CLI::App& app, int& exitStatus, const char* programPath,
                       std::string commandLine) {
    app.name("tavrin-cli");
    app.description("Tavrin: forensic file collection (MD5, times, archive, VICS package)");
    // Exactly one subcommand must be given; none or two is a parse error.
    app.require_subcommand(1);
    app.set_version_flag("--version",
                         std::string(kProgramName) + " " + std::string(kProgramVersion),
                         "Print the version that the log and the package record, and exit");
    // Only collect receives the command line's text, so it can be moved.
    addCollectCommand(app, exitStatus, programPath, std::move(commandLine));
    addLocateCommand(app, exitStatus);
    addVerifyCommand(app, exitStatus, programPath);
}

}  // namespace tavrin::cli
