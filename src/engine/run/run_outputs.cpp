/*
 * Drives one collected file at a time through the archive, the package, the report and the side
 * lists. start() opens the optional outputs, and a null pointer afterwards means that output is
 * off. For each file, begin(), write() and then commit() or abandon() share memberOpen_ and copy_,
 * which say what is still unfinished. commit() goes from the steps that can be undone to those
 * that cannot, and each failure becomes an OutputError telling where the file was left. close()
 * ends every output and hands back the first error.
 */
#include "engine/run/run_outputs.h"

#include <fmt/format.h>

#include <charconv>

#include "engine/location/start_sector.h"
#include "engine/log/run_log.h"
#include "engine/platform/file_access.h"
#include "engine/platform/host_facts.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"
#include "engine/settings/workspace.h"

namespace tavrin {

namespace {

// The least time between two durable points, measured on the steady clock.
constexpr double kDurableSeconds = 1.0;

}  // namespace

// The report is set up here and not in start(). lastDurable_ begins at the current time, so the
// first durable point comes a second or more after construction.
RunOutputs::RunOutputs(const RunParameters& params, const CaseLayout& layout,
                       const std::string& scratchFolder, RunCounters& counters,
                       RunServices services)
    : params_(params),
      layout_(layout),
      scratchFolder_(scratchFolder),
      counters_(counters),
      services_(services),
      files_(filesOf(params, layout)),
      report_(layout.report(), kReportHashType, services.log, params.digests,
              !params.hashSets.empty()),
      lastDurable_(steadySeconds()) {}

// A member or copy still unfinished is dropped here, while archive_ and package_ still exist.
RunOutputs::~RunOutputs() {
    abandon();
}

// Works from the parameters and the layout alone, so it can be asked without a RunOutputs. The
// conditions must match those in start(), or the list would name files the run never opens; the
// order of the pushes is the order of the list.
std::vector<OutputFile> RunOutputs::filesOf(const RunParameters& params, const CaseLayout& layout) {
    std::vector<OutputFile> files{{OutputKind::Report, layout.report()}};
    if (params.archiveEnabled && params.containerFormats) {
        if (*params.containerFormats == ContainerFormat::Zip) {
            files.push_back({OutputKind::ZipArchive, layout.zipArchive()});
        } else {
            files.push_back({OutputKind::TarArchive, layout.tarArchive()});
        }
    }
    if (params.jsonEnabled) {
        files.push_back({OutputKind::Package, layout.package()});
        files.push_back({OutputKind::PackageCopies, layout.packageFiles()});
    }
    files.push_back({OutputKind::NotCollected, layout.notCollected()});
    if (params.dfxmlEnabled) {
        files.push_back({OutputKind::Dfxml, layout.dfxml()});
    }
    if (params.bodyfileEnabled) {
        files.push_back({OutputKind::Bodyfile, layout.bodyfile()});
    }
    files.push_back({OutputKind::Record, layout.record()});
    return files;
}

DfxmlHeader RunOutputs::dfxmlHeader(const std::string& runStarted) const {
    return {std::string(kProgramName),
            std::string(kProgramVersion),
            platform::compilerDescription(),
            hostPlatformDescription(),
            platform::networkName(),
            platform::machineArchitecture(),
            params_.commandLine,
            platform::userName(),
            runStarted,
            params_.examiner,
            params_.notes,
            params_.caseId,
            params_.sourceId,
            params_.targetFolder};
}

void RunOutputs::start(const std::string& runStarted) {
    notCollected_.open(layout_.notCollected(), runStarted);
    if (params_.dfxmlEnabled) {
        dfxml_ = std::make_unique<DfxmlWriter>(layout_.dfxml(), dfxmlHeader(runStarted));
    }
    if (params_.bodyfileEnabled) {
        bodyfile_ = std::make_unique<BodyfileWriter>(layout_.bodyfile());
    }
    if (params_.jsonEnabled) {
        package_ = std::make_unique<VicsPackage>(
            VicsPackageParameters{params_.kind, scratchFolder_, params_.outputPath,
                                  params_.sourceId, params_.caseId, layout_.packageNames(),
                                  params_.acceptedExtensions, layout_.packageTypes()},
            services_.out, services_.log);
        package_->start();
    }
    // With no format chosen the examination goes on as if archiving were off.
    if (params_.archiveEnabled && params_.containerFormats) {
        archive_ = ArchiveSink::inFolder(*params_.containerFormats, layout_, &services_.log,
                                         scratchFolder_);
    }
    // A row reaches the file right after its member and copy, never waiting in memory while
    // they are already on disk; a row the disk cannot take is then the one taken back.
    report_.flushEachRow(archive_ != nullptr || package_ != nullptr);
}

void RunOutputs::fileFailed(const std::string& path, GapKind kind, const std::string& reason) {
    // The tallies are raised before the list is written, so they hold this failure even when add()
    // throws.
    ++counters_.filesFailed;
    counters_.failedFiles.push_back({path, std::string(gapKindText(kind)), reason});
    notCollected_.add(path, kind, reason);
    if (dfxml_) {
        dfxml_->addFailure(path, reason.empty() ? std::string(gapKindText(kind))
                                                : fmt::format("{}: {}", gapKindText(kind), reason));
    }
}

void RunOutputs::leftOut(const std::string& path, GapKind kind, const std::string& reason) {
    if (kind == GapKind::NotEntered) {
        // The walk's gate tells nobody else of a folder it does not enter: the log has it here,
        // as it has every other entry of the list when it is met.
        services_.log.warning(fmt::format("Not collected: {} -- {}", path, reason));
    }
    counters_.notCollected.push_back({path, reason});
    notCollected_.add(path, kind, reason);
}

// Without an archive memberName stays empty, and begin() then opens no member. The plan travels
// inside the job, so begin() and commit() work with the same names.
FilePlan RunOutputs::planFile(const ExaminationJob& job) const {
    FilePlan plan;
    if (archive_) {
        plan.memberName = archive_->memberNameOf(job.path);
    }
    if (package_) {
        plan.package = package_->planFor(job.name);
    }
    return plan;
}

// Calls stand inside the try block of the step they name, so a std::exception thrown by the hook
// takes the same path as a real failure of that step.
void RunOutputs::faultPoint(std::string_view step, const std::string& path) const {
    if (services_.faultHook) {
        services_.faultHook(step, path);
    }
}

void RunOutputs::begin(const ExaminationJob& job) {
    if (job.plan.memberName) {
        archive_->begin(*job.plan.memberName, job.status);
        // Set only once the archive has accepted the member. If beginCopy() below throws, the flag
        // is already true and abandon() aborts the member.
        memberOpen_ = true;
    }
    if (package_) {
        copy_ = package_->beginCopy(job.plan.package);
    }
}

void RunOutputs::write(const Block& block) {
    if (memberOpen_) {
        // The archive gets the packed form beside the plain bytes; the package copy below takes
        // the plain bytes only.
        archive_->write({block.data.data(), block.size}, block.packed);
    }
    if (copy_) {
        copy_->write(block.data.data(), block.size);
    }
}

// May be called at any point and more than once: the flag is cleared after the abort, and
// resetting an empty copy_ does nothing.
void RunOutputs::abandon() noexcept {
    if (memberOpen_) {
        archive_->abort();
        memberOpen_ = false;
    }
    copy_.reset();  // removes the copy's temporary file
}

// The copy, then the member: a failure of either takes both back out (nothing else holds the
// file yet).
void RunOutputs::commitCopyAndMember(const ExaminationJob& job, const FileRecord& record,
                                     std::optional<std::string>& newCopy, bool& memberFinished) {
    try {
        if (package_) {
            faultPoint("copy", record.path);
            // The local owner destroys the copy when this block ends, whether it was finished, had
            // no destination or threw. copy_ is empty from here on, so a later abandon() has only
            // the member to deal with.
            const std::unique_ptr<PackageCopy> copy = std::move(copy_);
            if (const std::optional<std::string> destination =
                    package_->copyDestination(job.plan.package, record)) {
                // Has to be asked before finishCopy(), after which the file would be found in
                // either case. A destination that already existed leaves newCopy empty, so a later
                // failure does not delete a file that was there before this one.
                const bool existed = platform::pathExists(*destination);
                package_->finishCopy(job.plan.package, *destination, record, copy.get());
                newCopy = existed ? std::nullopt : destination;
            }
        }
        if (memberOpen_) {
            faultPoint("member", record.path);
            // The member was begun with the size in job.status. If that said 1000 bytes and only
            // 600 were read, the archive is told 600 before the member is finished.
            if (job.bytesRead < job.status.size) {
                archive_->shorten(job.bytesRead);  // ended early, or read to its end
            }
            // Still open until it is whole: a member whose end fails (a full disk) is aborted,
            // which cuts the archive back to the member before it.
            archive_->finish(job.deflateTail, job.deflated);
            memberOpen_ = false;
            memberFinished = true;
        }
    } catch (const std::exception& e) {
        // A failed copy step finds the member still open, and a failed member step does too, so
        // abandon() covers both. A copy already at its destination is beyond its reach and is
        // removed by name below.
        abandon();
        if (newCopy) {
            platform::removeFile(*newCopy);
        }
        throw asOutputFailure(e, record.path,
                              archive_ && package_ ? "was taken out of the archive and the package"
                              : archive_           ? "was taken out of the archive"
                                                   : "was taken out of the package");
    }
}

// newCopy and memberFinished carry what the first step achieved to takeBack(), which undoes
// exactly that if the row fails. Once the row is written nothing is taken back any more; later
// failures only say what is missing.
void RunOutputs::commit(const ExaminationJob& job, const FileRecord& record) {
    std::optional<std::string> newCopy;
    bool memberFinished = false;
    commitCopyAndMember(job, record, newCopy, memberFinished);
    try {
        faultPoint("row", record.path);
        report_.writeRow(record);
    } catch (const std::exception& e) {
        // takeBack() runs while the message is being built, so the error tells the outcome of the
        // undoing as well as the cause.
        throw asOutputFailure(e, record.path, takeBack(record.path, memberFinished, newCopy));
    }
    try {
        if (package_) {
            faultPoint("entry", record.path);
            package_->addEntry(job.plan.package, record);
        }
    } catch (const std::exception& e) {
        if (package_) {
            // The row and the member already agree and stay. The document lacks this file, so it
            // is given up as a whole.
            package_->abandonDocument(e.what());
        }
        throw asOutputFailure(e, record.path, "has no package entry; no package is written");
    }
    // Counted after the row and the entry, so a file that was taken back adds nothing.
    counters_.bytesCollected += record.size;
    try {
        recordForms(job, record);
    } catch (const std::exception& e) {
        throw asOutputFailure(e, record.path,
                              "has its report row but not all its lines in the "
                              "DFXML file and the bodyfile");
    }
    // Comes last, so that a sync covers everything this file has just written.
    durablePoint();
}

// The file's lines in the forms other tools read: its DFXML fileobject, its bodyfile line.
void RunOutputs::recordForms(const ExaminationJob& job, const FileRecord& record) {
    if (dfxml_) {
        std::optional<std::uint64_t> offset;
        const DriveGeometry* geometry =
            sectors_ && record.sector > 0 ? sectors_->geometry(record.path) : nullptr;
        std::uint64_t sectorSize = 0;
        if (geometry && geometry->sectorSize) {
            const std::string& text = *geometry->sectorSize;
            // The sector size arrives as text: "512" becomes 512, while text without leading
            // digits leaves the 0 set above.
            std::from_chars(text.data(), text.data() + text.size(), sectorSize);
            offset = startSectorOffset(record.sector, sectorSize);
        }
        dfxml_->addFile(record, params_.kind, offset);
    }
    if (bodyfile_) {
        bodyfile_->add(record, job.status, params_.kind);
    }
}

// A file whose report row could not be written leaves the outputs it is already in: its new
// package copy and its finished member. What became of it, for the stop message.
std::string RunOutputs::takeBack(const std::string& path, bool memberFinished,
                                 const std::optional<std::string>& newCopy) {
    if (newCopy) {
        platform::removeFile(*newCopy);
    }
    if (memberFinished) {
        // A member that cannot be taken back is told in the returned text and not thrown, so the
        // error that stopped the row remains the one reported.
        try {
            faultPoint("take back", path);
            archive_->takeBack();
        } catch (const std::exception& e) {
            return fmt::format("is in the archive but has no report row ({})", e.what());
        }
    }
    // With both undone the text ends in "taken out of the archive and the package"; with only the
    // copy undone, in "taken out of the package".
    std::string takenFrom = memberFinished ? "the archive" : "";
    if (newCopy) {
        takenFrom += memberFinished ? " and the package" : "the package";
    }
    return takenFrom.empty() ? "has no report row"
                             : "has no report row and was taken out of " + takenFrom;
}

// About once a second, between files: the archive complete and durable (a ZIP's checkpoint) with
// the report rows of its members, so a power cut loses at most the last second's files, and
// loses them from both.
void RunOutputs::durablePoint() {
    // Real time, whatever clock the banner and progress lines are given.
    const double now = steadySeconds();
    // With the last point at 10.0, a commit at 10.4 returns here and one at 11.2 goes on to sync.
    if (now - lastDurable_ < kDurableSeconds) {
        return;
    }
    // The archive goes first, so the members are synced before the report rows that name them.
    if (archive_) {
        archive_->sync();
    }
    report_.sync();
    notCollected_.sync();
    if (dfxml_) {
        dfxml_->sync();
    }
    if (bodyfile_) {
        bodyfile_->sync();
    }
    // The clock is read again so that slow syncs do not eat into the next interval. Begun at 11.2
    // and ended at 11.5, they add 0.3 to syncSeconds and the next point is due from 12.5.
    lastDurable_ = steadySeconds();
    ++counters_.durablePoints;
    counters_.syncSeconds += lastDurable_ - now;
}

// The state completes the clause after "which", so callers pass a phrase that starts with a verb,
// such as "has no report row".
OutputError RunOutputs::asOutputFailure(const std::exception& e, const std::string& path,
                                        std::string_view state) const {
    return OutputError(fmt::format("{} (while recording {}, which {})", e.what(), path, state));
}

// An output without digests is left out of the map, so a missing key means that none were taken.
std::map<std::string, platform::OutputDigestValues> RunOutputs::digestsTaken() const {
    std::map<std::string, platform::OutputDigestValues> taken;
    if (report_.digests()) {
        taken.emplace(report_.fileName(), *report_.digests());
    }
    if (archive_ && archive_->digests()) {
        taken.emplace(archive_->archiveFile(), *archive_->digests());
    }
    return taken;
}

std::exception_ptr RunOutputs::close() noexcept {
    std::exception_ptr first;
    // Runs one action and swallows whatever it throws, keeping only the first exception. One
    // output that fails to close therefore does not keep the next from being closed, and nothing
    // escapes this noexcept method.
    const auto step = [&](const auto& action) {
        try {
            action();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    };
    if (archive_) {
        step([&] {
            archive_->close();
            // The archive has ended whole here but lost its last members, which leaves report rows
            // without them. Throwing inside the step makes that count as a failure of the close.
            if (const std::uint64_t cut = archive_->membersCut(); cut > 0) {
                throw OutputError(fmt::format(
                    "the directory of the archive {} did not fit on the disk: its last {} "
                    "members were cut from it to end it whole, and their report rows have no "
                    "member",
                    archive_->archiveFile(), cut));
            }
        });
    }
    step([&] { report_.writerClose(); });
    step([&] { notCollected_.close(); });
    if (dfxml_) {
        step([&] { dfxml_->close(); });
    }
    if (bodyfile_) {
        step([&] { bodyfile_->close(); });
    }
    if (package_) {
        step([&] {
            package_->writePackageFile();
            package_->finish();
        });
    }
    return first;
}

}  // namespace tavrin
