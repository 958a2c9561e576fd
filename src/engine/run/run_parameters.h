#pragma once
// What one collection run works on and what it counts: the form's values, the options from
// the dialogs (or the command line), the snapshot built from both when Start passes its checks,
// and the run's tallies.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/archive/container_format.h"
#include "engine/base/platform_kind.h"

namespace tavrin {

// What the examiner typed and chose, as the form holds it.
struct FormValues {
    std::string caseID;
    std::string sourceID;
    std::string targetFolder;
    bool archiveEnabled = false;
    bool jsonEnabled = false;
    bool keywordFilteringEnabled = false;
    std::string keywordFileInput;
};

// The options a run takes from the window's dialogs (or the command line) rather than the form.
struct RunOptions {
    // The archive's format; none when no format is chosen (the run then archives nothing).
    std::optional<ContainerFormat> containerFormats = ContainerFormat::Tar;
    std::vector<std::string> jsonfiletypes;
    std::vector<std::string> mimetypes;
    bool physical_location = false;
};

// The snapshot one run works on; nothing in the window changes it while the run lasts. It is
// the form and the options as they were at Start (with `targetFolder` in platform form), and
// what the start checks derived from them.
struct RunParameters : FormValues, RunOptions {
    RunParameters() = default;
    RunParameters(FormValues form, RunOptions options)
        : FormValues(std::move(form)), RunOptions(std::move(options)) {}

    PlatformKind kind = PlatformKind::Linux;
    std::vector<std::string> searchKeywordsLower;
    std::string outputPath;
    std::string jobName;
    std::string tempFolder;  // the workspace's Temp folder, for the package's scratch file
};

// The tallies of a run. `counter` counts over every run of the program and is never reset.
struct RunCounters {
    std::int64_t count = 0;
    std::int64_t progress = 0;
    std::int64_t read_success_count = 0;
    std::int64_t read_fail_count = 0;
    std::vector<std::string> read_fail_list;
    std::int64_t counter = 0;
    double prev_time0 = 0;
    double prev_time = 0;
    std::int64_t examined = 0;  // walked entries the run has recorded
    // How the last run ended when it did not go through the whole tree.
    bool stopped = false;       // on request: a signal, or the window's Stop
    std::string outputFailure;  // the run's own output could not be written (empty: none)
    std::string droppedFile;    // the file a stop left unfinished and out (empty: none)

    // What Start resets before its checks.
    void resetForStart();
};

}  // namespace tavrin
