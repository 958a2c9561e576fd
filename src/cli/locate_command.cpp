/*
 * Prints the start sector of files on an NTFS volume, one line per path with a tab before the
 * number. The subcommand's callback passes the parsed options to runLocate, which makes a scratch
 * folder, sets up one StartSectorResolver on it and asks that for each path in turn. Results go to
 * one stream and failures to the other, so the output can be piped on.
 */
#include "cli/locate_command.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <random>
#include <system_error>

#include "engine/base/case_layout.h"
#include "engine/base/output.h"
#include "engine/base/platform_kind.h"
#include "engine/base/tavrin_error.h"
#include "engine/location/start_sector.h"
#include "engine/log/run_log.h"
#include "engine/platform/host_info.h"

namespace tavrin::cli {

namespace {

// The resolver's steps go to the error stream when asked for, and nowhere otherwise.
class StepOutput : public Output {
  public:
    StepOutput(std::ostream& err, bool verbose) : err_(err), verbose_(verbose) {}
    void print(std::string_view line) override {
        if (verbose_) {
            err_ << line << '\n';
        }
    }
    // Status texts are dropped even with --verbose; only printed lines are shown.
    void setStatus(std::string_view) override {}

  private:
    std::ostream& err_;
    bool verbose_;
};

std::string utf8Of(const std::filesystem::path& path) {
    // u8string gives char8_t text, which does not convert to std::string, so the bytes are copied
    // over.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A fresh folder for fsstat's report and istat's scratch file, removed at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / fmt::format("tavrin-locate-{:08x}", random());
            std::error_code error;
            // True only if this call made the folder. A name already taken gives false and leads
            // to another random one, so the destructor never removes a folder that was there
            // before.
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = std::move(candidate);
                return;
            }
        }
        throw TavrinError(fmt::format("Cannot create a scratch folder in {}", utf8Of(base)));
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The overload with an error code is used because a destructor must not throw; a folder
        // that cannot be removed is left behind.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, perhaps while the other is still in use.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

// Returns 0 if every path was resolved and 1 otherwise. A failing path is reported and the next
// one tried; a failure during setup ends the command.
int runLocate(const LocateOptions& options, std::ostream& out, std::ostream& err) {
    StepOutput steps(err, options.verbose);
    RunLog log;  // not opened: the command keeps no log
    int status = 0;
    try {
        // Declared before the resolver, so the folder is removed only after the resolver is gone.
        ScratchFolder scratch;
        const PlatformKind platform = kindFromDescription(hostPlatformDescription());
        StartSectorSettings settings;
        settings.platform = platform;
        // No case exists here: the layout serves only to derive a path for the drive log inside
        // the scratch folder.
        settings.driveLog =
            CaseLayout(utf8Of(scratch.path()), "locate", "", platform).driveAnalysisLog();
        settings.tools = SleuthKitTools::forPlatform(platform, options.toolFolder);
        settings.scratchFolder = scratch.path();
        StartSectorResolver resolver(settings, steps, log);
        for (const std::string& path : options.paths) {
            try {
                const std::uint64_t sector = resolver.startSectorOnVolume(options.volume, path);
                out << path << '\t' << sector << '\n';
            } catch (const std::exception& failure) {
                err << path << ": " << failure.what() << '\n';
                status = 1;
            }
        }
    } catch (const std::exception& failure) {
        err << failure.what() << '\n';
        status = 1;
    }
    out.flush();
    return status;
}

void addLocateCommand(CLI::App& app, int& exitStatus) {
    // Shared with the callback, because the options are filled in after this function has
    // returned.
    auto options = std::make_shared<LocateOptions>();
    CLI::App* locate = app.add_subcommand(
        "locate", "Print the start sector of files on an NTFS volume (device or image file)");
    locate
        ->add_option("--volume", options->volume,
                     "The NTFS volume: a device such as \\\\.\\C: or /dev/sdb1, or an image file")
        ->required();
    locate->add_option("paths", options->paths, "Paths of files inside the volume, \"/\"-separated")
        ->required();
    locate->add_flag("-v,--verbose", options->verbose,
                     "Show the Sleuth Kit commands and their output on standard error");
    locate->add_option(
        "--tsk-folder", options->toolFolder,
        "The folder holding fsstat, ifind and istat (default: the search path, which on windows "
        "ends with the TSK folder beside the program)");
    locate->callback(
        [options, &exitStatus] { exitStatus = runLocate(*options, std::cout, std::cerr); });
}

}  // namespace tavrin::cli
