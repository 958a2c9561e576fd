#pragma once
// "tavrin-cli locate --volume VOLUME PATH...": the start sector of files on an NTFS volume named
// explicitly (a device such as \\.\C: or /dev/sdb1, or an image file), on every platform.
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace tavrin::cli {

struct LocateOptions {
    std::string volume;
    std::vector<std::string> paths;  // inside the volume, "/"-separated
    bool verbose = false;            // show the tools' steps and output on err
    std::string toolFolder;          // where The Sleuth Kit's tools are; empty: the search path
};

// Writes "<path>\t<start sector>" to out for each path, and "<path>: <reason>" to err for each
// path that cannot be located. Returns the exit status: 0 when every path was located, else 1.
int runLocate(const LocateOptions& options, std::ostream& out, std::ostream& err);

// Registers the "locate" subcommand; its run sets exitStatus.
void addLocateCommand(CLI::App& app, int& exitStatus);

}  // namespace tavrin::cli
