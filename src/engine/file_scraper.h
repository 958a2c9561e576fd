#pragma once
// The examination of one file for a run: open it once, take its status from the open file, read
// its content once, feed the same bytes to the digest and to every sink (the evidence archive,
// the package copy), and record the report row and progress.
#include <memory>
#include <string>
#include <vector>

#include "engine/collection_run.h"
#include "engine/csv_report.h"
#include "engine/md5_digest.h"
#include "engine/platform/file_access.h"
#include "engine/vics_package.h"

namespace tavrin {

// What is known of a file once it is open.
struct Examination {
    std::string path;
    std::string name;
    std::string keyword;
    platform::FileStatus status;
};

// Somewhere the content of an examined file goes while it is read (archive member, package
// copy). begin and write may throw TavrinError; the examination then fails.
class ExaminationSink {
public:
    virtual ~ExaminationSink() = default;
    virtual void begin(const Examination& file) = 0;
    virtual void write(const void* data, std::size_t size) = 0;
    // The content is complete.
    virtual void finish() = 0;
    // The content could not be read to its end or the examination failed: undo what begin and
    // write did. Never throws.
    virtual void abort() noexcept = 0;
};

class FileScraper {
public:
    FileScraper(const RunParameters& params, RunCounters& counters, RunServices services,
                CSVWriter& report);
    ~FileScraper();

    // Sinks receive each file's content in the order added, after the file is opened.
    void addSink(ExaminationSink& sink) { sinks_.push_back(&sink); }
    // The run's package: accepted files are copied while read and described after their row.
    void setPackage(VicsPackage* package) { package_ = package; }

    // Examines one file; reports every failure itself. `hint` is what the folder listing said
    // of the entry, so the common case needs no extra status call.
    void examine(const std::string& path, const std::string& name, const std::string& keyword,
                 platform::EntryKind hint = platform::EntryKind::Unknown);

private:
    bool open(const std::string& path, platform::EntryKind hint);
    void countFailure(const std::string& path);
    void announce(const std::string& path);
    FileRecord describe(const Examination& file) const;
    bool readContent();
    void reportProgress();
    void abortSinks() noexcept;

    const RunParameters& params_;
    RunCounters& counters_;
    RunServices services_;
    CSVWriter& report_;
    platform::EvidenceFile file_;
    Md5Digest digest_;
    std::vector<unsigned char> buffer_;
    std::vector<ExaminationSink*> sinks_;
    VicsPackage* package_ = nullptr;
    std::unique_ptr<PackageCopy> copy_;  // the package copy of the file being read
};

}  // namespace tavrin
