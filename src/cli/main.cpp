// tavrin-cli: Tavrin's collection engine without a window, for scripts and servers.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "engine/platform/host_info.h"

int main(int argc, char** argv) {
    CLI::App app;
    int exitStatus = 0;
    // On windows the Sleuth Kit's tools are found in the TSK folder beside the program, as the
    // window finds them.
    tavrin::platform::addSleuthKitFolderToSearchPath(
        tavrin::kindFromDescription(tavrin::hostPlatformDescription()),
        tavrin::platform::programFolder());
    // The arguments as UTF-8 on every system, last first as CLI11 takes them.
    std::vector<std::string> arguments = tavrin::platform::utf8Arguments(argc, argv);
    tavrin::cli::defineCommandLine(app, exitStatus, argv[0],
                                   tavrin::cli::commandLineText(arguments));
    try {
        if (!arguments.empty()) {
            arguments.erase(arguments.begin());
        }
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    return exitStatus;
}
