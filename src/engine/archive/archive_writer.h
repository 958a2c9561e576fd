#pragma once
// The evidence archive as the collection run feeds it: one writer stays open for the whole run
// and takes the collected files one member at a time. A TAR is complete on disk after every
// member (its end blocks follow it); a ZIP at every checkpoint of its central directory, which
// comes after every member while that is cheap, about once a second while the directories stay
// within the members' bytes, and at close; between checkpoints its members are whole on disk
// and the next open recovers them.
// The next member starts over that ending. An existing archive is read once, when the writer
// opens, and then continued; one torn by a kill is first cut back to its complete members.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/archive/archive_member_name.h"
#include "engine/archive/zip_deflater.h"
#include "engine/base/platform_kind.h"
#include "engine/platform/output_digests.h"

namespace tavrin {

// What the archive records about one file besides its content.
struct ArchiveMember {
    std::string name;        // member name (see memberName)
    std::uint64_t size = 0;  // exact content size, known before the content is written
    std::uint32_t mode = 0;  // st_mode; the permission bits are stored (ZIP adds the type of a
                             // regular file to them in its external attributes)
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::string uname;  // owner and group names; empty where the system has none
    std::string gname;
    std::int64_t mtimeSec = 0;   // modification time, seconds since the epoch (UTC)
    std::int32_t mtimeNsec = 0;  // and its nanoseconds, 0..999999999
};

// What opening an existing archive found torn and how it was repaired, for the run's log.
struct ArchiveRecovery {
    bool recovered = true;          // false: left as it was, the new archive follows its content
    std::string found;              // "its central directory was missing or damaged"
    std::uint64_t membersKept = 0;  // complete members kept
    std::uint64_t keptBytes = 0;    // they end here; the archive continues from here
    std::uint64_t cutBytes = 0;     // bytes removed after them
    std::string cutWhat;            // what those bytes held: "the torn member \"a/b.txt\""
    std::string repair;             // what was written after the kept members
};

// The log entry of a recovery: "Recovered the archive <path>: ...".
std::string recoveryText(const std::filesystem::path& archiveFile, const ArchiveRecovery& r);

class ArchiveWriter {
  public:
    virtual ~ArchiveWriter();
    // Starts a member. Creates the archive file when it does not exist yet.
    virtual void beginMember(const ArchiveMember& member) = 0;
    // The member's content, in order, in chunks of any size.
    virtual void write(const void* data, std::size_t n) = 0;
    // Completes the member: on return it is whole on disk, and the archive is complete (TAR
    // always, ZIP when a checkpoint falls here). When the content did not have the announced
    // size, the member is dropped as by abortMember and a TavrinError is thrown.
    virtual void endMember() = 0;
    // Drops the member being written (its file could not be read to its end, or writing it
    // failed): the archive again ends with the members before it (complete, for a ZIP, when a
    // checkpoint falls here). Does nothing when no member is open. Throws TavrinError only
    // when the archive cannot be written at all.
    // A writer whose call threw stays usable: call abortMember, then go on with the next file.
    virtual void abortMember() = 0;
    // The member's content ends at `size` bytes, before the size announced at its start (its
    // file ended early while it was read): the member is completed at that size instead. Throws
    // TavrinError (dropping the member) when more than `size` bytes are written already or the
    // size is larger than announced.
    virtual void shortenMember(std::uint64_t size) = 0;
    // Takes the member completed last back out of the archive (what was to be recorded of its
    // file elsewhere could not be): the archive again ends with the members before it, as after
    // abortMember. Only the last member, and only until the next one begins. Throws TavrinError
    // when there is none to take back, or when the archive cannot be written.
    virtual void takeBackMember() = 0;

    // Whether the writer takes content compressed elsewhere by a ZipDeflater (a ZIP does).
    virtual bool takesCompressed() const { return false; }
    // Content compressed elsewhere: the compressed bytes in order, then the totals the
    // deflater's finish() returned. A member takes either write() or writeCompressed(), not
    // both. Throws (dropping the member) when the totals do not match the member, and
    // TavrinError from a writer that does not take compressed content.
    virtual void writeCompressed(const void* data, std::size_t n);
    virtual void endCompressedMember(const DeflateResult& result);

    // Ends the run's writing: drops an open member and leaves the archive complete (the ZIP's
    // last checkpoint). Throws TavrinError when the archive cannot be written. Destroying a
    // writer closes it too, but without a way to report a failure.
    virtual void close() {}
    // A durable point between members: every completed member whole on disk (a ZIP gets a
    // checkpoint when one is due) and made durable on the device. Throws OutputError.
    virtual void sync() = 0;
    // Members of this run that closing had to cut from the archive to end it whole (a ZIP whose
    // directory did not fit on a full disk); they have report rows but no member.
    virtual std::uint64_t membersCut() const { return 0; }
    // The SHA-256 of the archive as it is on disk, taken as it was written (see
    // ArchiveFile::finishDigests); after close(). Throws TavrinError when part of it cannot be
    // read back.
    virtual platform::OutputDigestValues finishDigests() = 0;

    // What opening the archive repaired, when it was found torn.
    const std::optional<ArchiveRecovery>& recovery() const { return recovery_; }

  protected:
    std::optional<ArchiveRecovery> recovery_;
};

// Opens the archive of the given format at archiveFile. An existing archive is read here, once:
// a ZIP is continued where its central directory began, a ZIP without a readable central
// directory is recovered from its local headers, a file that is not a ZIP gets a new archive
// after its content, a TAR is continued over its end blocks (after a torn last member is cut). A
// file that does not exist (or is empty) starts a new archive, created only when the first member
// begins. Throws TavrinError when the archive cannot be opened, or when an existing TAR cannot be
// read. The platform kind is kept for rules that differ by system; member fields come filled in.
// A scratch folder, when given, holds what a writer would otherwise keep in memory for the
// whole run (the ZIP central directory).
std::unique_ptr<ArchiveWriter> openArchiveWriter(ContainerFormat format,
                                                 const std::filesystem::path& archiveFile,
                                                 PlatformKind kind,
                                                 const std::string& scratchFolder = {});

}  // namespace tavrin
