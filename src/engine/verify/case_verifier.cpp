/*
 * Checks one item folder against its own report and yields a status, a list of problems or the
 * reason no check could be made. verifyCase gives CaseCheck the result to fill; run() finds the
 * folder and reads the report, then starts the archive, package, seal and form checks as parallel
 * tasks. The source audit, when asked for, and the record check run on the calling thread. The
 * tasks read the report's rows through pointers into run()'s locals, and run() joins their
 * outcomes in a fixed order.
 */
#include "engine/verify/case_verifier.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <sstream>

#include "engine/base/case_layout.h"
#include "engine/base/path_form.h"
#include "engine/base/text_render.h"
#include "engine/platform/file_access.h"
#include "engine/platform/gone_scratch.h"
#include "engine/run/not_collected_list.h"
#include "engine/run/output_folder.h"
#include "engine/run/start_checks.h"
#include "engine/settings/workspace.h"
#include "engine/verify/archive_check.h"
#include "engine/verify/checked_file.h"
#include "engine/verify/form_checks.h"
#include "engine/verify/package_check.h"
#include "engine/verify/report_files.h"
#include "engine/verify/scratch_sort.h"
#include "engine/verify/seal_check.h"
#include "engine/verify/source_audit.h"

namespace tavrin {

namespace {

// The list of what was not collected is read whole to learn the run's boundary.
constexpr std::uint64_t kMaxNotCollectedList = 64 << 20;

// A report path that names a windows file: a drive or a share in front.
bool looksWindows(std::string_view path) {
    // A bare "C:" is too short to count, while "C:\a" and "C:/a" do; a share needs two
    // backslashes, so "//srv" does not. The cast keeps isalpha defined for bytes above 127, which
    // may be negative as char.
    return (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
            path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

// Thrown with the reason the check cannot be made; verifyCase turns it into status 2.
struct CannotCheck {
    std::string why;
};

// The outcome of one part run as a task of its own; what it throws reaches get() with the file
// it concerns named. The future of std::async waits for its task when it goes, so no part can
// outlive the check, whatever ends it.
template <typename Outcome>
class Part {
  public:
    Part() = default;
    // The task starts here, on a thread of its own. Without std::launch::async the library could
    // defer the work until get(), and the parts would run one after another.
    template <typename Check>
    Part(std::string file, Check&& check)
        : file_(std::move(file)),
          future_(std::async(std::launch::async, std::forward<Check>(check))) {}

    // False for a Part built without a check, and again after get(), which empties the future: ask
    // before taking the outcome, and take it once.
    bool started() const { return future_.valid(); }
    Outcome get() {
        try {
            return future_.get();
        } catch (const std::exception& e) {
            throw CannotCheck{fmt::format("The check of {} failed: {}.", file_, e.what())};
        }
    }

  private:
    std::string file_;
    std::future<Outcome> future_;
};

class CaseCheck {
  public:
    CaseCheck(const VerifyRequest& request, VerifyProgress* progress, VerifyResult& result)
        : request_(request), progress_(progress), result_(result) {}

    int run() {
        const CaseLayout layout = findItemFolder();
        result_.report = layout.report();
        ReportFiles reports = readReportFiles(
            layout, scratch_,
            request_.source ? sourceFolderOf(*request_.source, request_.kind) : std::string());
        if (!reports.fatal.empty()) {
            throw CannotCheck{reports.fatal};
        }
        result_.rows = reports.rows->count();
        result_.tornReport = reports.torn;
        result_.keptReports = reports.keptReports;
        // Done before the tasks start, so a wrong source folder ends the check before the archive
        // checks begin.
        checkSourceGiven(reports);

        ProblemList problems = std::move(reports.problems);
        // The Parts are declared after layout and reports, so on an early exit they are destroyed,
        // and their tasks waited for, before the data those tasks point into goes away. Declaring
        // them earlier would break that.
        Part<ArchiveOutcome> tar = startArchive(ContainerFormat::Tar, layout.tarArchive(), reports);
        Part<ArchiveOutcome> zip = startArchive(ContainerFormat::Zip, layout.zipArchive(), reports);
        Part<PackageOutcome> package;
        if (somethingAt(layout.package())) {
            package = Part<PackageOutcome>(layout.package(), [&] {
                return checkPackage(
                    {&layout, reports.rows.get(), scratch_, request_.listAll, progress_});
            });
        }
        Part<SealOutcome> seal(layout.seal(), [&] { return checkSeal(layout, progress_); });
        Part<FormOutcome> dfxml(layout.dfxml(), [&] { return checkDfxml(layout); });
        Part<FormOutcome> bodyfile(layout.bodyfile(), [&] { return checkBodyfile(layout); });
        std::optional<SourceOutcome> source;
        if (request_.source) {
            // Runs on this thread while the tasks work. If it throws, the Parts still wait for
            // their tasks, so the failure reaches verifyCase only after they finish.
            source = audit(layout, reports);
        }
        // Outcomes are joined in this order whatever finishes first, so the parts' problems keep
        // the same order from one check to the next. Of two fatal outcomes the one taken first is
        // reported: a fatal TAR hides a fatal seal.
        takeArchive(tar, result_.tar, problems);
        takeArchive(zip, result_.zip, problems);
        if (package.started()) {
            takeOutcome(package, result_.package, problems);
        }
        if (source) {
            result_.source = source->summary;
            problems.append(std::move(source->problems));
        }
        takeOutcome(seal, result_.seal, problems);
        takeOutcome(dfxml, result_.dfxml, problems);
        takeOutcome(bodyfile, result_.bodyfile, problems);
        FormOutcome record = checkRecord(layout);
        result_.record = record.summary;
        problems.append(std::move(record.problems));
        // Nothing tells a folder from before runs were sealed from one whose seal and run record
        // were taken away, so neither is ever passed: the last word says why.
        if (!result_.seal.present && !result_.seal.runRecordPresent) {
            problems.add(ProblemKind::RecordIncomplete, layout.itemFolder(),
                         std::string(kNotSealed));
        }
        // The list stays local until here, so a check ended by an exception returns the counts and
        // summaries gathered so far but no problems.
        result_.problems = std::move(problems);
        return result_.problems.empty() ? 0 : 1;
    }

  private:
    // Turns the request into the item's layout and sets result_.itemFolder and scratch_, which the
    // later steps rely on. The names are tested before they are joined into a path, since a name
    // that is not one plain folder could lead elsewhere.
    CaseLayout findItemFolder() {
        const PlatformKind kind = request_.kind;
        if (!isPlainFolderName(request_.caseId, kind) ||
            !isPlainFolderName(request_.itemId, kind) || request_.caseId.empty()) {
            throw CannotCheck{
                "The case and item numbers must be plain folder names, as collect requires."};
        }
        const Workspace workspace = Workspace::at(request_.workDirectory, kind);
        // Stored before the folder is tested so that the messages here and in verifyCase can name
        // it. Case C1 and item 7 give the folder 7 inside C1 under the workspace's extractions.
        result_.itemFolder =
            joinPath(joinPath(workspace.extractions, request_.caseId, kind), request_.itemId, kind);
        scratch_ = scratchFolder(workspace.temp);
        platform::removeGoneScratch(scratch_, kScratchMarker);
        if (!platform::isFolder(result_.itemFolder)) {
            throw CannotCheck{fmt::format(
                "The item folder {} does not exist. Check --case, --item and --workdir.",
                result_.itemFolder)};
        }
        return itemLayout(result_.itemFolder, request_.caseId, request_.itemId, kind);
    }

    void checkSourceGiven(const ReportFiles& reports) {
        if (!request_.source) {
            return;
        }
        const std::string source = sourceFolderOf(*request_.source, request_.kind);
        result_.source.folder = source;
        if (!platform::isFolder(source)) {
            throw CannotCheck{
                fmt::format("The source folder {} does not exist or is not a folder.", source)};
        }
        // A report without rows is let through, since it has none that could lie in the source.
        // With 1,200 rows and none of them inside, the check stops here instead of auditing a
        // folder the report does not describe.
        if (reports.rows->count() > 0 && !reports.rowInSource) {
            throw CannotCheck{fmt::format(
                "None of the report's {} rows lies in {}. Give --source exactly as collect was "
                "given it; the first row is {}.",
                reports.rows->count(), source, quotedPath(reports.firstPath))};
        }
    }

    // The folders the item's list of what was not collected says its runs did not enter; none
    // for an item without the list. The seal check answers for the list's integrity.
    static std::vector<std::string> foldersTheRunsDidNotEnter(const CaseLayout& layout) {
        std::string text;
        // A list that cannot be read, or that exceeds 67,108,864 bytes, gives no folders, just
        // like an absent one.
        if (!somethingAt(layout.notCollected()) ||
            !readSmallFile(layout.itemFolder(), layout.notCollected(), layout.kind(),
                           kMaxNotCollectedList, text)
                 .empty()) {
            return {};
        }
        std::istringstream in(std::move(text));
        return foldersNotEntered(in);
    }

    // Takes the folder from result_.source.folder, so checkSourceGiven must have run first.
    SourceOutcome audit(const CaseLayout& layout, const ReportFiles& reports) {
        try {
            const std::string tavData =
                toPlatformForm(request_.workDirectory + "/TavData", request_.kind);
            return auditSource({result_.source.folder, layout.itemFolder(), tavData,
                                foldersTheRunsDidNotEnter(layout), request_.kind,
                                request_.computeThreads, reports.rows.get(), reports.digests,
                                &reports.keywords, scratch_, progress_});
        } catch (const std::exception& e) {
            throw CannotCheck{fmt::format("The audit of the source folder {} failed: {}.",
                                          result_.source.folder, e.what())};
        }
    }

    Part<ArchiveOutcome> startArchive(ContainerFormat format, const std::string& file,
                                      const ReportFiles& reports) {
        if (!somethingAt(file)) {
            return {};
        }
        // Member names follow the rules of the machine that collected.
        PlatformKind memberKind = isWindows(request_.kind) ? request_.kind : PlatformKind::Linux;
        // The first row's path outranks the machine: a report starting with C:\a and checked on
        // Linux gets Windows member names. A report without rows leaves the machine's own kind,
        // where whatever is not Windows counts as Linux.
        if (reports.rows->count() > 0 && looksWindows(reports.firstPath)) {
            memberKind = PlatformKind::Windows;
        }
        ArchiveCheckInput input{format,
                                file,
                                result_.itemFolder,
                                request_.kind,
                                memberKind,
                                reports.rows.get(),
                                reports.keptRows.get(),
                                reports.digests,
                                scratch_,
                                request_.listAll,
                                progress_};
        // The input is captured by value because it is a local that is gone once this returns. The
        // row pointers inside it still refer to objects that run() keeps alive.
        return Part<ArchiveOutcome>(file, [input] { return checkArchive(input); });
    }

    void takeArchive(Part<ArchiveOutcome>& part, ArchiveSummary& summary, ProblemList& problems) {
        if (part.started()) {
            takeOutcome(part, summary, problems);
        }
    }

    // Blocks until the task ends. A fatal outcome throws before the summary or the problems are
    // touched, so the result holds no half-taken part.
    template <typename Outcome, typename Summary>
    void takeOutcome(Part<Outcome>& part, Summary& summary, ProblemList& problems) {
        Outcome outcome = part.get();
        if (!outcome.fatal.empty()) {
            throw CannotCheck{outcome.fatal};
        }
        summary = std::move(outcome.summary);
        problems.append(std::move(outcome.problems));
    }

    const VerifyRequest& request_;
    VerifyProgress* progress_;
    VerifyResult& result_;
    std::string scratch_;  // the folder of the scratch files
};

}  // namespace

VerifyResult verifyCase(const VerifyRequest& request, VerifyProgress* progress) {
    const auto started = std::chrono::steady_clock::now();
    VerifyResult result;
    try {
        result.status = CaseCheck(request, progress, result).run();
    } catch (const CannotCheck& e) {
        result.status = 2;
        result.fatal = e.why;
    } catch (const std::exception& e) {
        result.status = 2;
        result.fatal =
            fmt::format("The check of the item folder {} failed: {}.", result.itemFolder, e.what());
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

}  // namespace tavrin
