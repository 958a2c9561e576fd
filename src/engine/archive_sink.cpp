/*
 * Passes examined files into a TAR or ZIP archive, one member at a time. For each job the order is
 * begin(), write() per block, then finish(), or abort() to give the member up. The archive is
 * opened by the first begin(), so a run without members never touches it. ZIP members take the
 * blocks' already compressed bytes, TAR members the raw ones.
 */
#include "engine/archive_sink.h"

#include "engine/path_form.h"
#include "engine/platform/file_access.h"
#include "engine/run_log.h"
#include "engine/zip_writer.h"

namespace tavrin {

ArchiveSink::ArchiveSink(ContainerFormat format, std::string archiveFile, PlatformKind kind,
                         RunLog* log)
    : format_(format), archiveFile_(std::move(archiveFile)), kind_(kind), log_(log) {}

// An exception leaving a destructor would end the program, so errors are swallowed here; a caller
// who needs to know of them calls close() first. That leaves writer_ set, so the writer's close()
// then runs a second time.
ArchiveSink::~ArchiveSink() {
    if (writer_) {
        try {
            writer_->close();
        } catch (...) {
            // Nothing can be reported from here; the next run recovers the archive.
        }
    }
}

void ArchiveSink::close() {
    if (writer_) {
        writer_->close();
    }
}

// Returns null when there is nothing to archive, so callers must check. A job named "scan" with
// "ZIP" gives scan.zip in the output folder.
std::unique_ptr<ArchiveSink> ArchiveSink::forRun(const RunParameters& params, RunLog* log) {
    if (!params.archiveEnabled) {
        return nullptr;
    }
    std::optional<ContainerFormat> format;
    if (params.containerFormats == "TAR") {
        format = ContainerFormat::Tar;
    } else if (params.containerFormats == "ZIP") {
        format = ContainerFormat::Zip;
    } else {
        return nullptr;  // no format chosen: the examination goes on as if archiving were off
    }
    const std::string extension = *format == ContainerFormat::Tar ? ".tar" : ".zip";
    return std::make_unique<ArchiveSink>(
        *format, joinPath(params.outputPath, params.jobName + extension, params.kind), params.kind,
        log);
}

ArchiveWriter& ArchiveSink::writer() {
    // A failed opening is remembered: each later member fails with the same message, without
    // another try at the file.
    if (openFailure_) {
        throw TavrinError(*openFailure_);
    }
    if (!writer_) {
        try {
            if (format_ == ContainerFormat::Zip) {
                // write() and finish() cast to ZipWriter on the strength of format_ alone, so the
                // Zip case must create exactly this type.
                writer_ = std::make_unique<ZipWriter>(archiveFile_);
            } else {
                writer_ = openArchiveWriter(format_, archiveFile_, kind_);
            }
        } catch (const std::exception& e) {
            openFailure_ = e.what();
            throw;
        }
        if (log_ && writer_->recovery()) {
            log_->warning(recoveryText(archiveFile_, *writer_->recovery()));
        }
    }
    return *writer_;
}

void ArchiveSink::begin(const ExaminationJob& job) {
    const platform::FileStatus& s = job.status;
    ArchiveMember member;
    member.name = memberName(job.path, kind_, format_);
    member.size = s.size;
    member.mode = s.mode;
    member.uid = s.uid;
    member.gid = s.gid;
    if (!isWindows(kind_)) {  // windows has no owner names to store
        member.uname = platform::userName(s.uid);
        member.gname = platform::groupName(s.gid);
    }
    member.mtimeSec = s.modified.seconds;
    member.mtimeNsec = static_cast<std::int32_t>(s.modified.nanoseconds);
    // If this throws on opening, writer_ is still null, and write() or finish() must not follow,
    // since they use it unchecked.
    writer().beginMember(member);
}

void ArchiveSink::write(const Block& block) {
    if (format_ == ContainerFormat::Zip) {
        static_cast<ZipWriter&>(*writer_).writeCompressed(block.packed.data(), block.packed.size());
    } else {
        writer_->write(block.data.data(), block.size);
    }
}

void ArchiveSink::finish(const ExaminationJob& job) {
    if (format_ == ContainerFormat::Zip) {
        auto& zip = static_cast<ZipWriter&>(*writer_);
        // The tail holds the last compressed bytes, left over after the blocks, and has to be
        // written before the member is ended with its deflate result.
        zip.writeCompressed(job.deflateTail.data(), job.deflateTail.size());
        zip.endCompressedMember(job.deflated);
    } else {
        writer_->endMember();
    }
}

// Can be called even when begin() failed to open the archive, as a null writer_ is passed over.
void ArchiveSink::abort() noexcept {
    if (writer_) {
        try {
            writer_->abortMember();
        } catch (...) {
            // The writer keeps its archive complete; nothing more can be done for this member.
        }
    }
}

}  // namespace tavrin
