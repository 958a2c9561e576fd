#include "engine/run/run_summary.h"

#include <fmt/format.h>

#include <string>

#include "engine/base/output.h"
#include "engine/base/text_render.h"
#include "engine/log/run_log.h"

namespace tavrin {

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
    if (!counters.keptReport.empty()) {
        const std::string kept = "The earlier report is kept as " + counters.keptReport;
        out.print(kept);
        log.info(kept);
    }
    if (!counters.sealed.empty()) {
        out.print("Sealed outputs (SHA-256, MD5):");
        for (const SealedOutput& output : counters.sealed) {
            out.print(fmt::format("  {}\n    SHA-256 {}\n    MD5     {}", output.name,
                                  output.sha256, output.md5));
        }
    }
    if (!counters.logFailure.empty()) {
        // Once, here: a log that cannot be written cannot tell of itself.
        out.print("Log Failure: " + counters.logFailure +
                  ". The run's record is the report and this summary; check the Logs folder's "
                  "drive.");
    }
    const std::string duration = durationText(runtime);
    out.print("Total Runtime= " + duration);
    log.info("\n Total Runtime= " + duration + " seconds");
    log.flush();
}

}  // namespace tavrin
