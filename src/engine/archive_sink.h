#pragma once
// The run's evidence archive as the recorder feeds it: each examined file becomes one member,
// written from the same bytes that were digested. ZIP members arrive already deflated by the
// compute stage. The archive is opened at the run's first file (a run that examines nothing
// creates none) and stays open to the end of the run.
#include <memory>
#include <optional>
#include <string>

#include "engine/archive_writer.h"
#include "engine/collection_run.h"
#include "engine/examination_job.h"

namespace tavrin {

class RunLog;

class ArchiveSink {
  public:
    // An archive found torn when it is opened is repaired, and the repair is logged as a
    // warning (recoveryText) when a log is given.
    ArchiveSink(ContainerFormat format, std::string archiveFile, PlatformKind kind,
                RunLog* log = nullptr);
    // Closes the archive, when close() was not called, without a way to report a failure.
    ~ArchiveSink();

    // "<outputPath>/<jobName>.tar" or ".zip"; none when archiving is off or no format is chosen.
    static std::unique_ptr<ArchiveSink> forRun(const RunParameters& params, RunLog* log = nullptr);

    // ZIP members are deflated by the compute stage and written here as they are.
    bool deflatesElsewhere() const { return format_ == ContainerFormat::Zip; }

    void begin(const ExaminationJob& job);
    void write(const Block& block);
    void finish(const ExaminationJob& job);
    // Drops the member being written. Never throws.
    void abort() noexcept;
    // At the end of the run: the archive is left complete (the ZIP's last central directory).
    // Throws TavrinError when it cannot be written.
    void close();

    const std::string& archiveFile() const { return archiveFile_; }

  private:
    ArchiveWriter& writer();

    ContainerFormat format_;
    std::string archiveFile_;
    PlatformKind kind_;
    RunLog* log_;
    std::unique_ptr<ArchiveWriter> writer_;
    std::optional<std::string>
        openFailure_;  // an archive that cannot be continued fails every file
};

}  // namespace tavrin
