#pragma once
// The VICS 2.0 package of one run: one JSON document "<item>.json" in the item folder that
// describes every collected image, video, office document, PDF file and archive as a Media
// entry, and the folder "<item>_VICSFILES" with one class folder per kind into which each such
// file is copied under its MD5 digest.
//
// A run calls, on its worker thread: start() once before the walk; for each accepted file
// beginCopy() before reading it, PackageCopy::write() with every block read (the same bytes the
// digest sees), then finishCopy() before the archive member is completed and addEntry() after
// the report row; writePackageFile() and finish() after the walk. beginCopy() and
// PackageCopy::write() touch no state of the package, so the reading stage may run them while an
// earlier file is recorded.
//
// The entries are not held in memory: each one goes, as text in the package layout, to the end
// of the scratch file in the run's scratch folder as soon as it is made, and the scratch file
// always holds the package document from its first line through the last entry made.
// writePackageFile() streams it into the package file and adds the closing lines, so memory stays
// the same whether the package has ten entries or ten million.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/case_layout.h"
#include "engine/base/file_record.h"
#include "engine/base/output.h"
#include "engine/base/platform_kind.h"
#include "engine/log/run_log.h"
#include "engine/platform/output_file.h"
#include "engine/vics/file_class.h"
#include "engine/vics/vics_json_text.h"

namespace tavrin {

// The values of a run the package works on, taken from its snapshot.
struct VicsPackageParameters {
    PlatformKind platform = PlatformKind::Other;
    std::string tempFolder;  // the Workspace's Temp folder (ends with a separator)
    std::string outputPath;  // the run's item folder <Extractions><case><sep><item>
    std::string sourceId;    // the item number, as typed; may be empty
    std::string caseId;      // names the package when the item number is empty
    CaseLayout::PackageNames packageNames = CaseLayout::PackageNames::Current;
    std::vector<std::string> acceptedExtensions;  // accepted extensions
    std::string typesRecord;  // where the accepted extensions are recorded (package_types.h)
};

// What tests replace: the CaseID source, the clock, and a look at the scratch file between
// writing and reading it back.
struct VicsPackageHooks {
    std::function<std::string()> makeUuid;                                  // default randomUuid4
    std::function<std::chrono::system_clock::time_point()> now;             // default system clock
    std::function<void(const std::string& scratchFile)> afterShellWritten;  // default none
};

// Removes, and logs, the temporary copies (kTemporaryCopyPrefix) a killed run left in the class
// folders below `filesFolder`. Called when a run takes its item, which it holds alone, so no
// living run is writing them; folders reached through a link are not entered.
void removeTemporaryCopies(const std::string& filesFolder, PlatformKind platform, RunLog& log);

// A copy of one file into its class folder, written while the file is read. It lives under a
// hidden temporary name until recordFile() gives it its MD5 name; destroyed before that, it
// removes its temporary file. A failure (missing class folder, full disk) never throws here:
// it is remembered and reported by recordFile(), where the copy is made.
class PackageCopy {
  public:
    ~PackageCopy();
    PackageCopy(const PackageCopy&) = delete;
    PackageCopy& operator=(const PackageCopy&) = delete;

    // Appends bytes through a buffer. After a failure further bytes are ignored.
    void write(const void* data, std::size_t size) noexcept;

    bool failed() const { return !failure_.empty(); }
    // What went wrong, with the path; empty while all is well.
    const std::string& failure() const { return failure_; }
    const std::string& temporaryFile() const { return tempPath_; }

  private:
    friend class VicsPackage;
    PackageCopy(const std::string& classFolder, PlatformKind platform);
    // Closes the file, gives it the permission bits and renames it over `destination`.
    // Throws TavrinError when the copy cannot be completed; the temporary file is then gone.
    void finish(const std::string& destination, std::uint32_t permissionBits);
    // The steps of finish(): the failure text, empty on success.
    std::string completeAs(const std::string& destination, std::uint32_t permissionBits);
    void discard() noexcept;

    std::string tempPath_;
    platform::BufferedOutput file_{256 * 1024};
    std::string failure_;
};

class VicsPackage {
  public:
    VicsPackage(VicsPackageParameters parameters, Output& output, RunLog& log,
                VicsPackageHooks hooks = {});
    ~VicsPackage() = default;
    VicsPackage(const VicsPackage&) = delete;
    VicsPackage& operator=(const VicsPackage&) = delete;

    // Starts the package: CaseID, paths, class folders, the empty shell written to the scratch
    // file and read back as the document, and the record of the accepted extensions. Reports its
    // own failures; after a failure of the shell the package is not started and the other
    // operations do nothing.
    void start();
    bool started() const { return started_; }

    // True when the package is started and the lower-cased name ends with an accepted extension.
    bool accepts(std::string_view name) const;
    // What the package does with a file of this name (nothing before it is started). A recorder
    // decides this once per file and passes the plan to the calls below.
    PackagePlan planFor(std::string_view name) const;

    // A copy for the file, in its class folder: null when the plan takes no copy. A copy that
    // could not be created comes back failed, not null.
    std::unique_ptr<PackageCopy> beginCopy(const PackagePlan& plan) const;
    std::unique_ptr<PackageCopy> beginCopy(std::string_view name) const {
        return beginCopy(planFor(name));
    }

    // Completes the copy of an examined file under its MD5 name, replacing any earlier copy of
    // that name, with the permission bits rwx of the record's mode (never the set-user-ID,
    // set-group-ID or sticky bits) and fresh times; then adds its Media entry. Both do nothing
    // when the plan takes no entry. `copy` is the file's PackageCopy from beginCopy(); when it
    // is null the content is read again from the record's path. A copy that cannot be completed
    // throws (OutputError when it could not be written) and adds no entry. An entry that cannot
    // be added to the scratch file throws OutputError; from then on the package cannot be
    // completed and writePackageFile() reports that.
    // recordFile() is finishCopy() then addEntry(). A recorder that commits a file to several
    // outputs calls them apart: copyDestination() tells where the copy goes (nothing when the
    // plan takes none), so a copy made new can be taken back when a later output fails.
    std::optional<std::string> copyDestination(const PackagePlan& plan,
                                               const FileRecord& record) const;
    // Completes the copy at the destination copyDestination() gave.
    void finishCopy(const PackagePlan& plan, const std::string& destination,
                    const FileRecord& record, PackageCopy* copy);
    // After a failure to record an entry: the package cannot be completed in this run, so its
    // document is not written and an earlier one stays as it was.
    void abandonDocument(const std::string& reason);
    void addEntry(const PackagePlan& plan, const FileRecord& record);
    void recordFile(const FileRecord& record, PackageCopy* copy);

    // Writes the document to the package file, replacing any earlier one in one step, from the
    // scratch file. Throws OutputError when it cannot be written: the earlier package and the
    // scratch file are then left as they were.
    void writePackageFile();
    // Removes the scratch file and reports the totals and the build time.
    void finish();

    const std::string& packageFile() const { return packageFile_; }
    const std::string& filesFolder() const { return filesFolder_; }
    std::string classFolder(FileClass fileClass) const;
    const std::string& scratchFile() const { return scratchFile_; }
    const std::string& caseGuid() const { return caseGuid_; }
    // Entries given a MediaID so far.
    std::int64_t entryCount() const { return lastMediaId_ + 1; }
    // The document in the package's text layout: from the scratch file while the package is
    // being filled, from the package file once the scratch file is gone. Throws TavrinError when
    // neither holds it. For inspection: the text of every entry is then in memory at once.
    std::string documentText() const;
    // The same document as a tree, parsed from documentText() (null before the package
    // started). Valid until the next call.
    const nlohmann::ordered_json& document() const;

  private:
    void formPaths();
    void createClassFolders();
    bool writeShell();
    bool loadShell();
    void recordTypes();
    nlohmann::ordered_json& media();
    // The class of an accepted file; throws TavrinError for an accepted name of no class.
    FileClass classOf(const PackagePlan& plan, const FileRecord& record) const;
    nlohmann::ordered_json mediaEntry(const FileRecord& record, FileClass fileClass) const;
    void copyFromPath(std::string_view path, const std::string& destination, FileClass fileClass,
                      std::uint32_t permissionBits) const;
    bool openEntries();
    void appendEntry(const nlohmann::ordered_json& entry);
    // Passes the whole document to `sink`, piece by piece: the scratch file's text, then the
    // closing lines. Throws TavrinError when the scratch file cannot be read.
    void streamDocument(const std::function<void(std::string_view)>& sink) const;
    void writeDocument(const std::string& file) const;
    void closeEntries() noexcept;
    void removeScratchFile();
    void reportTotals();

    VicsPackageParameters params_;
    Output& output_;
    RunLog& log_;
    VicsPackageHooks hooks_;

    bool started_ = false;
    std::chrono::system_clock::time_point startTime_{};
    std::int64_t lastMediaId_ = -1;
    std::string caseGuid_;
    std::string packageFile_;
    std::string partialTarget_;  // the document until it is whole
    std::string filesFolder_;
    std::string imagesFolder_;
    std::string videoFolder_;
    std::string documentsFolder_;
    std::string archivesFolder_;
    std::string scratchFile_;
    // The empty shell as read back; the entries live in the scratch file.
    nlohmann::ordered_json shell_;
    // The shell's text before and after its Media array, and the array's nesting level.
    VicsJsonFrame frame_;
    // The scratch file, open for appending entries and reading them back, from the start of the
    // package until finish(); entries go at entriesEnd_, where the text so far ends.
    std::unique_ptr<platform::OutputFile> entries_;
    std::uint64_t entriesEnd_ = 0;
    std::int64_t entriesWritten_ = 0;
    std::string entriesFailure_;  // why an entry could not reach the scratch file; sticky
    bool packageWritten_ = false;
    mutable nlohmann::ordered_json documentCache_;
};

// "http://github.com/VICSDATAMODEL/ProjectVic/DataModels/2.0.xml/US/$metadata#Cases"
extern const char* const kVicsODataContext;

// The start time as logged: seconds since 1970-01-01 UTC with their fraction, in the shortest
// form that reads back to the same double ("1712345678.25", "1712345678.0").
std::string epochSecondsText(std::chrono::system_clock::time_point when);

}  // namespace tavrin
