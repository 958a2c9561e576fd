#pragma once
// POSIX.1-2001 pax TAR archive. Every member is a pax extended header carrying the
// modification time with its fraction (and the name, size or owner fields that the ustar
// header cannot hold), then a ustar regular-file header whose own time field is 0, then the
// content padded to 512 bytes. After each member the archive ends with two zero blocks, which end
// it for every reader; the next member is written over them, its first header block last, so
// that a kill while a member is written leaves the archive as it was. Closing pads the archive
// with zeros to a multiple of 10240 bytes, the record size tar has always written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/archive_file.h"
#include "engine/archive/archive_writer.h"

namespace tavrin {

class TarWriter : public ArchiveWriter {
  public:
    // Reads an existing archive's member headers once, up to its end blocks; an archive that
    // ends inside its last member is cut back to the member before (see recovery()). Throws
    // TavrinError when the file is not a readable tar archive. On windows no owner names are
    // stored.
    TarWriter(const std::filesystem::path& archiveFile, PlatformKind kind);
    ~TarWriter() override;
    TarWriter(const TarWriter&) = delete;
    TarWriter& operator=(const TarWriter&) = delete;

    void beginMember(const ArchiveMember& member) override;
    void write(const void* data, std::size_t n) override;
    void endMember() override;
    void abortMember() override;
    void shortenMember(std::uint64_t size) override;
    void takeBackMember() override;
    // Drops an open member and pads the ending this run wrote to a whole record.
    void close() override;
    void sync() override { file_.sync(); }
    platform::OutputDigestValues finishDigests() override { return file_.finishDigests(); }

    // Where the end blocks begin, that is where the next member goes.
    std::uint64_t endOfMembers() const { return end_; }

  private:
    void findEnd();
    void cutAtEnd();
    // The two end blocks at the current position, the archive cut behind them.
    void writeEnding();
    // The header blocks of a member: the pax extended header, its records, the ustar header.
    void buildHeaders(const ArchiveMember& m, std::size_t sizeDigits);

    ArchiveFile file_;
    PlatformKind kind_;
    std::uint64_t end_ = 0;
    std::optional<std::uint64_t> lastMemberAt_;  // where the member completed last begins
    bool open_ = false;
    bool endingWritten_ = false;  // this run wrote end blocks (so close pads them to a record)
    std::string memberName_;
    ArchiveMember member_;        // the member being written
    std::size_t sizeDigits_ = 0;  // digits of its pax size record (0: none)
    std::uint64_t expected_ = 0;
    std::uint64_t written_ = 0;
    std::vector<unsigned char> headers_;  // reused for every member
};

// The pax extended header records of a member (each "<length> <key>=<value>\n"), as stored.
// Exposed for tests of the exact layout.
// A size record is written when the size does not fit the ustar field, or when sizeDigits is
// set: then with at least that many digits (leading zeros), so a member's headers keep their
// length when its size is lowered.
std::string paxRecords(const ArchiveMember& member, bool withOwnerNames,
                       std::size_t sizeDigits = 0);

// "1700000000.5", "1700000000", "-0.25": seconds and nanoseconds as a pax time value.
std::string paxTime(std::int64_t seconds, std::int32_t nanoseconds);

}  // namespace tavrin
