#include "engine/run/run_summary.h"

#include <fmt/format.h>

#include <string>

#include "engine/base/output.h"
#include "engine/base/text_render.h"
#include "engine/log/run_log.h"

namespace tavrin {

namespace {

// What a run on a live system left out, and the files that changed while read: neither is a
// read failure, so both stand apart from the list above.
void listLiveSystemNotes(const RunCounters& counters, Output& out, RunLog& log) {
    const auto both = [&](const std::string& text) {
        out.print(text);
        log.warning(text);
    };
    if (!counters.not_collected.empty()) {
        for (const NotCollected& item : counters.not_collected) {
            both(fmt::format("Not collected: {} -- {}", item.path, item.reason));
        }
        both(fmt::format("Total Not Collected:\t{}\n", counters.not_collected.size()));
    }
    if (!counters.changed_list.empty()) {
        both(
            "Warning: The following files changed while collected; each is recorded as it was "
            "read");
        for (const std::string& path : counters.changed_list) {
            both(path);
        }
        both(fmt::format("Total Files changed while collected:\t{}\n",
                         counters.changed_list.size()));
    }
}

}  // namespace

void endOfRunSummary(const RunCounters& counters, std::chrono::nanoseconds runtime, Output& out,
                     RunLog& log) {
    out.print("All Finished");
    log.info("Import Finished");
    const auto both = [&](const std::string& text) {
        out.print(text);
        log.error(text);
    };
    if (counters.read_fail_count >= 1) {
        both("Warning: The following files could not be read, and were skipped");
        for (const std::string& path : counters.read_fail_list) {
            both(path);
        }
        both(fmt::format("Total File Read Errors:\t{}\n", counters.read_fail_count));
    }
    listLiveSystemNotes(counters, out, log);
    const std::string success =
        fmt::format("Total Files Successfully Read:\t{}\n", counters.read_success_count);
    out.print(success);
    log.info(success);
    if (counters.stopped) {
        const std::string stopped =
            fmt::format("Run stopped on request: {} of the {} counted files were examined.",
                        counters.examined, counters.count);
        out.print(stopped);
        log.warning(stopped);
    }
    const std::string duration = durationText(runtime);
    out.print("Total Runtime= " + duration);
    log.info("\n Total Runtime= " + duration + " seconds");
    log.flush();
}

}  // namespace tavrin
