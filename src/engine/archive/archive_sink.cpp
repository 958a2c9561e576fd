/*
 * Feeds one archive writer, opened on first use, with one member per file. A member runs begin,
 * write for each block, then finish; shorten may lower its size before finish, abort drops it
 * while open, and takeBack removes it once finished. Only begin goes through writer(), which opens
 * the archive, so write, finish and shorten use writer_ directly and need a begin that succeeded.
 * close() ends the archive, keeps its digests and releases the writer.
 */
#include "engine/archive/archive_sink.h"

#include <utility>

#include "engine/base/tavrin_error.h"
#include "engine/log/run_log.h"

namespace tavrin {

ArchiveSink::ArchiveSink(ContainerFormat format, std::string archiveFile, PlatformKind kind,
                         RunLog* log, std::string scratchFolder)
    : format_(format),
      archiveFile_(std::move(archiveFile)),
      kind_(kind),
      log_(log),
      scratchFolder_(std::move(scratchFolder)) {}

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
        try {
            writer_->close();
        } catch (...) {
            // Taken on failure too, so the caller can still learn which count of report rows has
            // no member. The writer is kept here, and the destructor will try to close it again.
            membersCut_ = writer_->membersCut();
            throw;
        }
        membersCut_ = writer_->membersCut();
        // Durable before its handle goes: the run's end then reads and seals a closed file (on
        // windows a file still open for writing cannot be opened again to be synced).
        writer_->sync();
        // The digests are valid only after the writer's close() and must be fetched before the
        // reset destroys it. A second close() then finds no writer and does nothing.
        digests_ = writer_->finishDigests();
        writer_.reset();
    }
}

std::unique_ptr<ArchiveSink> ArchiveSink::inFolder(ContainerFormat format, const CaseLayout& layout,
                                                   RunLog* log, std::string scratchFolder) {
    return std::make_unique<ArchiveSink>(
        format, format == ContainerFormat::Tar ? layout.tarArchive() : layout.zipArchive(),
        layout.kind(), log, std::move(scratchFolder));
}

void ArchiveSink::sync() {
    if (writer_) {
        writer_->sync();
    }
}

ArchiveWriter& ArchiveSink::writer() {
    // After a failed open, later calls get a TavrinError with the same text, whatever type the
    // first exception had, and the open is not tried again.
    if (openFailure_) {
        throw TavrinError(*openFailure_);
    }
    if (!writer_) {
        try {
            writer_ = openArchiveWriter(format_, archiveFile_, kind_, scratchFolder_);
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

std::string ArchiveSink::memberNameOf(const std::string& path) const {
    return memberName(path, kind_, format_);
}

void ArchiveSink::begin(std::string name, const platform::FileStatus& s) {
    ArchiveMember member;
    member.name = std::move(name);
    // This size is binding: the writer drops the member at its end if the content differs, unless
    // shorten() lowered it first.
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
    writer().beginMember(member);
}

void ArchiveSink::write(std::span<const unsigned char> raw,
                        std::span<const unsigned char> compressed) {
    if (deflatesElsewhere()) {
        writer_->writeCompressed(compressed.data(), compressed.size());
    } else {
        writer_->write(raw.data(), raw.size());
    }
}

void ArchiveSink::finish(std::span<const unsigned char> compressedTail,
                         const DeflateResult& deflated) {
    // The tail goes in before the totals, because ending the member checks those totals against
    // what was written.
    if (deflatesElsewhere()) {
        writer_->writeCompressed(compressedTail.data(), compressedTail.size());
        writer_->endCompressedMember(deflated);
    } else {
        writer_->endMember();
    }
}

void ArchiveSink::shorten(std::uint64_t size) {
    writer_->shortenMember(size);
}

void ArchiveSink::takeBack() {
    // Unlike abort(), this reports a missing writer: the caller relies on the member being gone.
    if (!writer_) {
        throw TavrinError("No archive member to take back");
    }
    writer_->takeBackMember();
}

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
