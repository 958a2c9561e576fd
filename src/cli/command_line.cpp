#include "cli/command_line.h"

#include <string>

#include "cli/collect_command.h"
#include "cli/locate_command.h"
#include "cli/verify_command.h"
#include "engine/settings/workspace.h"

namespace tavrin::cli {

void defineCommandLine(CLI::App& app, int& exitStatus, const char* programPath) {
    app.name("tavrin-cli");
    app.description("Tavrin: forensic file collection (MD5, times, archive, VICS package)");
    app.require_subcommand(1);
    app.set_version_flag("--version",
                         std::string(kProgramName) + " " + std::string(kProgramVersion),
                         "Print the version that the log and the package record, and exit");
    addCollectCommand(app, exitStatus, programPath);
    addLocateCommand(app, exitStatus);
    addVerifyCommand(app, exitStatus, programPath);
}

}  // namespace tavrin::cli
