#pragma once
// Everything a run writes for its files: the report, the evidence archive and the VICS package,
// owned in one place. The reading stage asks it for each opened file's plan (planFile); the
// recorder then calls begin, write with every block, and commit or abandon. Commit keeps the
// one order that lets a failure take the file back out of what it already reached: the package
// copy, the archive member, the report row, the package entry; and between files it makes the
// archive and the report durable about once a second. close() ends all three, and files() is
// the one list of what the run wrote.
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/archive/archive_sink.h"
#include "engine/base/case_layout.h"
#include "engine/base/file_record.h"
#include "engine/base/tavrin_error.h"
#include "engine/run/bodyfile_writer.h"
#include "engine/run/csv_report.h"
#include "engine/run/dfxml_writer.h"
#include "engine/run/examination_job.h"
#include "engine/run/not_collected_list.h"
#include "engine/run/output_files.h"
#include "engine/run/run_parameters.h"
#include "engine/run/run_services.h"
#include "engine/vics/vics_package.h"

namespace tavrin {

class StartSectorResolver;

class RunOutputs {
  public:
    // Opens the report (replacing it); reportOpen() says whether that worked. Nothing else is
    // touched until start().
    RunOutputs(const RunParameters& params, const CaseLayout& layout,
               const std::string& scratchFolder, RunCounters& counters, RunServices services);
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    bool reportOpen() const { return report_.isOpen(); }
    CsvReportWriter& report() { return report_; }
    // Opens the list of what was not collected (its rows name the run by `runStarted`) and the
    // DFXML and bodyfile when asked for, starts the package (its shell, class folders and types
    // record) and readies the archive, which is created at the first member.
    void start(const std::string& runStarted);
    // Where the DFXML finds the sector size of a file's volume (its first byte run).
    void setSectorResolver(const StartSectorResolver* sectors) { sectors_ = sectors; }

    // A file the run could not collect, and the system's reason: counted, and written to the
    // item's list of what was not collected. Throws OutputError when the list cannot be written.
    void fileFailed(const std::string& path, GapKind kind, const std::string& reason);
    // An entry of the source left out (a folder not entered or not listed, an entry left out
    // for its kind): listed, and written to the item's list. Throws OutputError.
    void leftOut(const std::string& path, GapKind kind, const std::string& reason);

    // The files this run writes, in the seal's order; the same list before and after the run.
    const std::vector<OutputFile>& files() const { return files_; }
    static std::vector<OutputFile> filesOf(const RunParameters& params, const CaseLayout& layout);

    // After close(): the digests of the outputs taken while they were written (the report, the
    // archive), by full path, so that sealing them reads nothing again.
    std::map<std::string, platform::OutputDigestValues> digestsTaken() const;

    bool archives() const { return archive_ != nullptr; }
    bool packages() const { return package_ != nullptr; }
    // Whether ZIP members arrive deflated by the compute stage.
    bool deflatesMembers() const { return archive_ && archive_->deflatesElsewhere(); }

    // What the outputs do with the opened file of this job; the reading stage calls it, while
    // earlier files are recorded, and it reads nothing a run changes.
    FilePlan planFile(const ExaminationJob& job) const;

    // Starts the file's member and copy as its plan says. Throws OutputError when the run's own
    // output fails, anything else when the file is at fault.
    void begin(const ExaminationJob& job);
    // One block of the file's content, into the member and the copy.
    void write(const Block& block);
    // Drops the member and the copy being written; the outputs stay complete. Never throws.
    void abandon() noexcept;
    // Commits a whole file: copy, member, row, entry. A failure takes the file back out of what
    // it reached and throws OutputError saying so; the run then stops. Then, about once a
    // second, a durable point.
    void commit(const ExaminationJob& job, const FileRecord& record);

    // Ends the outputs: the archive closed, the report closed, the package document written and
    // its scratch file removed. Every step is tried; the first failure is returned.
    [[nodiscard]] std::exception_ptr close() noexcept;

  private:
    void commitCopyAndMember(const ExaminationJob& job, const FileRecord& record,
                             std::optional<std::string>& newCopy, bool& memberFinished);
    std::string takeBack(const std::string& path, bool memberFinished,
                         const std::optional<std::string>& newCopy);
    void durablePoint();
    void recordForms(const ExaminationJob& job, const FileRecord& record);
    DfxmlHeader dfxmlHeader(const std::string& runStarted) const;
    OutputError asOutputFailure(const std::exception& e, const std::string& path,
                                std::string_view state) const;
    void faultPoint(std::string_view step, const std::string& path) const;

    const RunParameters& params_;
    CaseLayout layout_;
    std::string scratchFolder_;
    RunCounters& counters_;
    RunServices services_;
    std::vector<OutputFile> files_;
    CsvReportWriter report_;
    NotCollectedList notCollected_;
    std::unique_ptr<VicsPackage> package_;
    std::unique_ptr<ArchiveSink> archive_;
    std::unique_ptr<PackageCopy> copy_;  // the package copy of the file being recorded
    std::unique_ptr<DfxmlWriter> dfxml_;
    std::unique_ptr<BodyfileWriter> bodyfile_;
    const StartSectorResolver* sectors_ = nullptr;
    bool memberOpen_ = false;
    double lastDurable_ = 0;  // the clock at the last durable point
};

}  // namespace tavrin
