#pragma once
// The evidence archive as the collection run feeds it: one writer stays open for the whole run
// and takes the collected files one member at a time. After every member the archive is
// complete on disk (TAR end blocks, or ZIP central directory and end record), so any reader can
// open it while the run goes on; the next member starts over that ending. An existing archive
// is read once, when the writer opens, and then continued.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/archive/archive_member_name.h"
#include "engine/archive/zip_deflater.h"
#include "engine/base/platform_kind.h"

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

class ArchiveWriter {
  public:
    virtual ~ArchiveWriter();
    // Starts a member. Creates the archive file when it does not exist yet.
    virtual void beginMember(const ArchiveMember& member) = 0;
    // The member's content, in order, in chunks of any size.
    virtual void write(const void* data, std::size_t n) = 0;
    // Completes the member and the archive. When the content did not have the announced size,
    // the member is dropped as by abortMember and a TavrinError is thrown.
    virtual void endMember() = 0;
    // Drops the member being written (its file could not be read to its end, or writing it
    // failed): the archive is again complete with the members before it. Does nothing when no
    // member is open. Throws TavrinError only when the archive cannot be written at all.
    // A writer whose call threw stays usable: call abortMember, then go on with the next file.
    virtual void abortMember() = 0;

    // Whether the writer takes content compressed elsewhere by a ZipDeflater (a ZIP does).
    virtual bool takesCompressed() const { return false; }
    // Content compressed elsewhere: the compressed bytes in order, then the totals the
    // deflater's finish() returned. A member takes either write() or writeCompressed(), not
    // both. Throws (dropping the member) when the totals do not match the member, and
    // TavrinError from a writer that does not take compressed content.
    virtual void writeCompressed(const void* data, std::size_t n);
    virtual void endCompressedMember(const DeflateResult& result);
};

// Opens the archive of the given format at archiveFile. An existing archive is read here, once:
// a ZIP is continued where its central directory began, a file that is not a ZIP gets a new
// archive after its content, a TAR is continued over its end blocks. A file that does not exist
// (or is empty) starts a new archive, created only when the first member begins. Throws
// TavrinError when the archive cannot be opened, or when an existing TAR cannot be read.
// The platform kind is kept for rules that differ by system; member fields come filled in.
std::unique_ptr<ArchiveWriter> openArchiveWriter(ContainerFormat format,
                                                 const std::filesystem::path& archiveFile,
                                                 PlatformKind kind);

}  // namespace tavrin
