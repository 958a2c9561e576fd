#pragma once
// The run's evidence archive as a sink of the examination: each examined file becomes one
// member, written from the same bytes that are hashed. The archive is opened at the run's first
// file (a run that examines nothing creates none) and stays open to the end of the run.
#include <memory>
#include <optional>
#include <string>

#include "engine/archive_writer.h"
#include "engine/file_scraper.h"

namespace tavrin {

class ArchiveSink : public ExaminationSink {
public:
    // "<outputPath>/<jobName>.tar" or ".zip".
    ArchiveSink(ContainerFormat format, std::string archiveFile, PlatformKind kind);
    ~ArchiveSink() override;

    // The archive of a run's snapshot; none when archiving is off or no format is chosen.
    static std::unique_ptr<ArchiveSink> forRun(const RunParameters& params);

    void begin(const Examination& file) override;
    void write(const void* data, std::size_t size) override;
    void finish() override;
    void abort() noexcept override;

    const std::string& archiveFile() const { return archiveFile_; }

private:
    ArchiveWriter& writer();

    ContainerFormat format_;
    std::string archiveFile_;
    PlatformKind kind_;
    std::unique_ptr<ArchiveWriter> writer_;
    std::optional<std::string> openFailure_;  // an archive that cannot be continued fails every file
};

}  // namespace tavrin
