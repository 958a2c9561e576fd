#pragma once
// ZIP archive (PKWARE application note), members compressed with raw deflate at level 6.
// Every member carries its modification time twice: in local time in the DOS fields (clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58, the range they can hold) and in UTC in an
// extended-timestamp extra field (0x5455). The external attributes hold the Unix mode of a
// regular file; the UTF-8 flag marks names with other characters than plain ASCII. ZIP64 fields
// appear only where a size, offset or count needs them. The CRC and sizes are written into the
// local header after the content (no data descriptor). After every member the central directory
// (kept in memory) and the end record follow; the next member starts where that directory began.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archive/archive_file.h"
#include "engine/archive/archive_writer.h"
#include "engine/archive/zip_deflater.h"

namespace tavrin {

class ZipWriter : public ArchiveWriter {
  public:
    // Reads an existing ZIP's central directory once; a file that is not a ZIP archive keeps
    // its content, and the new archive begins after it.
    explicit ZipWriter(const std::filesystem::path& archiveFile);

    void beginMember(const ArchiveMember& member) override;
    // Raw content, compressed here.
    void write(const void* data, std::size_t n) override;
    void endMember() override;
    void abortMember() override;

    // Content compressed elsewhere by a ZipDeflater (see ArchiveWriter).
    bool takesCompressed() const override { return true; }
    void writeCompressed(const void* data, std::size_t n) override;
    void endCompressedMember(const DeflateResult& result) override;

    // Number of members in the central directory, old and new.
    std::uint64_t memberCount() const { return entryCount_; }

  private:
    enum class Feed { None, Raw, Compressed };

    void readExisting();
    bool readCentralDirectory();
    void completeMember(const DeflateResult& result);
    void failMember(const std::string& message);
    void writeDirectory(std::uint64_t at);
    std::uint64_t relative(std::uint64_t absolute) const { return absolute - base_; }

    ArchiveFile file_;
    // Offsets inside the archive count from base_: 0 for archives we begin, and for an existing
    // archive the shift its own offsets carry (data prepended to it after it was written).
    std::uint64_t base_ = 0;
    std::uint64_t directoryAt_ = 0;  // where the central directory begins
    std::vector<unsigned char> central_;
    std::uint64_t entryCount_ = 0;
    std::string comment_;

    // The member being written.
    bool open_ = false;
    Feed feed_ = Feed::None;
    std::string name_;
    std::uint64_t expected_ = 0;
    std::uint64_t compressedWritten_ = 0;
    std::uint64_t rawWritten_ = 0;
    std::uint64_t localHeaderAt_ = 0;
    bool zip64Local_ = false;
    std::uint16_t flags_ = 0;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
    std::int32_t unixTime_ = 0;
    std::uint32_t mode_ = 0;

    ZipDeflater deflater_;
    std::vector<unsigned char> compressed_;  // reused for every chunk
    std::vector<unsigned char> header_;      // reused for every local header
};

// The DOS date and time fields of a local time, clamped to the years 1980..2107.
struct DosTime {
    std::uint16_t time;
    std::uint16_t date;
};
DosTime dosTimeOf(std::int64_t unixSeconds);

}  // namespace tavrin
