// tavrin-cli: Tavrin's collection engine without a window, for scripts and servers.
#include <CLI/CLI.hpp>

#include "cli/collect_command.h"
#include "cli/locate_command.h"

int main(int argc, char** argv) {
    CLI::App app{"Tavrin: forensic file collection (MD5, times, archive, VICS package)"};
    app.require_subcommand(1);
    int exitStatus = 0;
    tavrin::cli::addCollectCommand(app, exitStatus, argv[0]);
    tavrin::cli::addLocateCommand(app, exitStatus);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    return exitStatus;
}
