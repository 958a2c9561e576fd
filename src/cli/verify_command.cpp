/*
 * Defines the verify subcommand and turns its flags into one run of the engine's case check. The
 * callback calls verify, which builds the request and runs verifyCase while a ProgressLine thread
 * reads the shared counters. Once that thread has ended, the result is printed as JSON or as
 * lines, and a page is written if asked for. Exceptions that leave verify become status 2 in the
 * callback.
 */
#include "cli/verify_command.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/command_line.h"
#include "cli/terminal_output.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/platform/host_info.h"
#include "engine/settings/workspace.h"
#include "engine/verify/case_verifier.h"
#include "engine/verify/verify_output.h"

namespace tavrin::cli {

namespace {

struct VerifyFlags {
    std::string caseId;
    std::string itemId;
    std::string workDirectory;
    std::string source;
    bool json = false;
    bool all = false;
    bool quiet = false;
    // Outside the 0 to 64 that the option accepts, so -1 can only mean that --threads was not
    // given.
    int threads = -1;
    std::string html;
};

// What the page of a check says of it besides the result.
std::vector<RecordFact> pageFacts(const VerifyFlags& flags, const VerifyResult& result) {
    using namespace std::chrono;
    // The time is taken when the page is made, after the check has finished, in whole seconds.
    return {{"Case", flags.caseId},
            {"Item", flags.itemId},
            {"Item folder", result.itemFolder},
            {"Checked (UTC)",
             timeText(duration_cast<seconds>(system_clock::now().time_since_epoch()).count())},
            {"Host name", platform::networkName()},
            {"Program", fmt::format("{} {}", kProgramName, kProgramVersion)}};
}

// Shows how far the check has come on the status line while it runs.
class ProgressLine {
  public:
    ProgressLine(Output& out, const VerifyProgress& progress, std::string item)
        : out_(out), progress_(progress), item_(std::move(item)), thread_([this] { run(); }) {}
    ~ProgressLine() {
        {
            // stop_ changes under the mutex, so the change cannot fall between the thread's test
            // of it and its wait, where the notification would be lost. The join then ensures that
            // nothing uses out_ or progress_ after destruction.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    // A status line that cannot be shown is no reason to stop the check.
    void run() noexcept {
        // An exception that left this noexcept function would end the whole program.
        try {
            show();
        } catch (...) {
            // The check goes on without its status line.
        }
    }

    void show() {
        std::unique_lock lock(mutex_);
        // wait_for returns the predicate's value: false after half a second without a stop, which
        // draws the status, and true once stop_ is set, which ends the loop. A check shorter than
        // half a second shows no status.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [&] { return stop_; })) {
            // Bytes to MiB: 3145728 / 1048576 shows as 3.
            const double mib = static_cast<double>(progress_.bytes.load()) / (1 << 20);
            const std::uint64_t files = progress_.files.load();
            out_.setStatus(files ? fmt::format("Verifying {}: {:.0f} MiB read, {} source files",
                                               item_, mib, files)
                                 : fmt::format("Verifying {}: {:.0f} MiB read", item_, mib));
        }
    }

    Output& out_;
    const VerifyProgress& progress_;
    std::string item_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last because members are built in this order: the thread starts at once and needs
    // the mutex, the condition variable and stop_ to exist.
    std::thread thread_;
};

int verify(const VerifyFlags& flags, const char* programPath) {
    const PlatformKind kind = kindFromDescription(hostPlatformDescription());
    // Anything the search for the work directory would print is dropped, so standard output
    // carries the result alone, which --json depends on.
    SilentOutput silent;
    VerifyRequest request;
    request.caseId = flags.caseId;
    request.itemId = flags.itemId;
    request.workDirectory = flags.workDirectory.empty()
                                ? workDirectoryOfThisProgram(kind, programPath, silent)
                                : flags.workDirectory;
    if (!flags.source.empty()) {
        request.source = flags.source;
    }
    request.kind = kind;
    request.listAll = flags.all;
    request.computeThreads = flags.threads;

    VerifyProgress progress;
    VerifyResult result;
    {
        // Leaving this block destroys line first, joining its thread, and then status, which wipes
        // the status line. Both must happen before the result is printed.
        TerminalOutput status(platform::isTerminal(2));
        ProgressLine line(status, progress, flags.itemId);
        result = verifyCase(request, &progress);
    }
    if (flags.json) {
        writeVerifyJson(result, std::cout);
    } else {
        writeVerifyLines(result, flags.quiet, std::cout);
    }
    std::cout.flush();
    // The result is already printed by now; a page that cannot be written still replaces its
    // status, even 0, with 2.
    if (!flags.html.empty()) {
        try {
            writeVerifyPage(result, pageFacts(flags, result), flags.html);
        } catch (const TavrinError& e) {
            std::cerr << e.what() << '\n';
            return 2;
        }
    }
    return result.status;
}

}  // namespace

void addVerifyCommand(CLI::App& app, int& exitStatus, const char* programPath) {
    // Parsing fills the flags after this function has returned, so the callback's copy of the
    // pointer keeps them alive. exitStatus and programPath are not copied in that way and must
    // outlive the parse.
    auto flags = std::make_shared<VerifyFlags>();
    CLI::App* cmd = app.add_subcommand(
        "verify",
        "Check a case folder against its report: every row in the TAR and ZIP archives with "
        "its MD5 and size, the VICS package and its copies, and with --source the source "
        "folder as an audit. Exit status 0 all agree, 1 a problem was found, 2 the check "
        "could not be made");
    cmd->add_option("--case", flags->caseId, "Case number")->required();
    cmd->add_option("--item", flags->itemId, "Item (evidence) number")->required();
    cmd->add_option("--workdir", flags->workDirectory, workDirectoryHelp());
    cmd->add_option("--source", flags->source,
                    "Read the source folder again (as collect was given it, access times left "
                    "as they were) and list files changed, missing and new since the report");
    cmd->add_flag("--json", flags->json, "Print the result as one JSON document");
    cmd->add_flag("--all", flags->all,
                  "Also list archive members of earlier runs and copies no entry lists");
    cmd->add_flag("--quiet", flags->quiet, "Print only the summary and the problems");
    cmd->add_option("--html", flags->html,
                    "Also write the result as a page of the acquisition record's look to FILE, "
                    "outside the item folder");
    cmd->add_option("--threads", flags->threads,
                    "Threads that compute digests of the source (default: one per processor the "
                    "process may use)")
        ->check(CLI::Range(0, 64));
    cmd->callback([flags, &exitStatus, programPath] {
        // Nothing the check meets ends the program: what is not a finding is status 2.
        try {
            exitStatus = verify(*flags, programPath);
        } catch (const std::exception& e) {
            // Pushes out what was already printed, so the message comes after it.
            std::cout.flush();
            std::cerr << "Verify could not check the case: " << e.what() << '\n';
            exitStatus = 2;
        }
    });
}

}  // namespace tavrin::cli
