#pragma once
// The run's evidence archive as the recorder feeds it: each examined file becomes one member,
// written from the same bytes that were digested. ZIP members arrive already deflated by the
// compute stage. The archive is opened at the run's first file (a run that examines nothing
// creates none) and stays open to the end of the run.
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/archive/archive_writer.h"
#include "engine/archive/zip_deflater.h"
#include "engine/base/case_layout.h"
#include "engine/base/platform_kind.h"
#include "engine/platform/file_access.h"

namespace tavrin {

class RunLog;

class ArchiveSink {
  public:
    // An archive found torn when it is opened is repaired, and the repair is logged as a
    // warning (recoveryText) when a log is given.
    ArchiveSink(ContainerFormat format, std::string archiveFile, PlatformKind kind,
                RunLog* log = nullptr, std::string scratchFolder = {});
    // Closes the archive, when close() was not called, without a way to report a failure.
    ~ArchiveSink();

    // The archive of a run in its item folder (CaseLayout::tarArchive() or zipArchive()).
    // An archive found torn when it is opened is repaired, and the repair is logged as a
    // warning (recoveryText) when a log is given.
    // The scratch folder, when given, holds what the writer would otherwise keep in memory.
    static std::unique_ptr<ArchiveSink> inFolder(ContainerFormat format, const CaseLayout& layout,
                                                 RunLog* log = nullptr,
                                                 std::string scratchFolder = {});

    // ZIP members are deflated by the compute stage and written here as they are.
    bool deflatesElsewhere() const { return format_ == ContainerFormat::Zip; }

    // The name the member of the file at `path` takes (see memberName). Touches no state of the
    // sink, so the reading stage may ask while an earlier member is written.
    std::string memberNameOf(const std::string& path) const;
    // Starts the member of that name, from the status taken from the open file.
    void begin(std::string name, const platform::FileStatus& status);
    // One block of the member's content: its raw bytes and, when deflatesElsewhere(), their
    // compressed form (only that one is written then).
    void write(std::span<const unsigned char> raw, std::span<const unsigned char> compressed);
    // Completes the member: the compressed stream's last bytes and the deflater's totals, used
    // when deflatesElsewhere().
    void finish(std::span<const unsigned char> compressedTail, const DeflateResult& deflated);
    // The member's content ends at `size` bytes, before the size it was begun with (its file
    // ended early while it was read, or was read to its end within a bound).
    void shorten(std::uint64_t size);
    // Takes the member finished last back out of the archive (its report row could not be
    // written): the archive again ends with the members before it. Throws TavrinError when it
    // cannot.
    void takeBack();
    // Drops the member being written; the archive stays complete. Never throws.
    void abort() noexcept;
    // At the end of the run: the archive is left complete (the ZIP's last central directory).
    // Throws TavrinError when it cannot be written.
    void close();
    // A durable point between members (see ArchiveWriter::sync); nothing before the archive
    // is opened. Throws OutputError.
    void sync();

    const std::string& archiveFile() const { return archiveFile_; }
    // The archive's digests, taken while it was written, once close() made it whole (none when
    // no archive was written).
    const std::optional<platform::OutputDigestValues>& digests() const { return digests_; }
    // Members of this run that closing cut from the archive (see ArchiveWriter::membersCut).
    std::uint64_t membersCut() const { return membersCut_; }

  private:
    ArchiveWriter& writer();

    ContainerFormat format_;
    std::string archiveFile_;
    PlatformKind kind_;
    RunLog* log_;
    std::string scratchFolder_;
    std::unique_ptr<ArchiveWriter> writer_;
    std::uint64_t membersCut_ = 0;
    std::optional<platform::OutputDigestValues> digests_;
    std::optional<std::string>
        openFailure_;  // an archive that cannot be continued fails every file
};

}  // namespace tavrin
