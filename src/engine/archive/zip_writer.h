#pragma once
// ZIP archive (PKWARE application note), members compressed with raw deflate at level 6.
// Every member carries its modification time twice: in local time in the DOS fields (clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58, the range they can hold) and in UTC in an
// extended-timestamp extra field (0x5455). The external attributes hold the Unix mode of a
// regular file; the UTF-8 flag marks names with other characters than plain ASCII. ZIP64 fields
// appear only where a size, offset or count needs them. The CRC and sizes are written into the
// local header after the content (no data descriptor), so a member whose header holds them is
// complete on disk.
//
// The central directory is kept (in memory, or spooled to scratch) and written, with the end
// record, at checkpoints: after every member while it is small beside the member data written
// since the last one; otherwise about once a second (less often when writing it would take more
// than a tenth of the time) while the directories so written stay within the member bytes
// written; and at close. So adding a member costs the same at any archive size, and the run
// writes at most about twice its archive. The next member
// starts where the directory began. Between checkpoints the file ends with the last member; an
// archive found so (or with a torn member, or a torn directory) is recovered when it is opened
// again: its local headers are read from the start, complete members are kept, a torn last
// member is cut and the central directory is rebuilt. Reading an existing archive is the
// reader's part (zip_directory.h finds the directory, zip_recovery.h plans a recovery); the
// writer only appends, checkpoints and follows that plan.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/archive_file.h"
#include "engine/archive/archive_writer.h"
#include "engine/archive/zip_deflater.h"
#include "engine/archive/zip_format.h"
#include "engine/platform/output_file.h"

namespace tavrin {

// The central directory, entry after entry. Its last bytes are held in memory; with a spool file
// (in the run's scratch folder) the rest is written there as it grows, so a directory of
// millions of entries costs the memory of a few hundred. A spool that cannot be written (a full
// disk) is given up and the directory stays in memory from then on: nothing is lost.
class CentralDirectory {
  public:
    explicit CentralDirectory(std::string spoolFile = {});
    ~CentralDirectory();
    CentralDirectory(const CentralDirectory&) = delete;
    CentralDirectory& operator=(const CentralDirectory&) = delete;

    std::uint64_t size() const { return spooled_ + held_.size(); }
    void append(const std::vector<unsigned char>& entry);
    // Drops what was appended after the directory had this size.
    void shrink(std::uint64_t size);
    void adopt(const std::vector<unsigned char>& bytes);
    void clear() { shrink(0); }
    // Hands the directory's bytes over in order, piece by piece. Throws TavrinError when the
    // spool cannot be read back.
    void forEachPiece(const std::function<void(const unsigned char*, std::size_t)>& piece) const;

  private:
    void spill();

    std::string spoolFile_;
    bool spooling_;
    std::unique_ptr<platform::OutputFile> spool_;
    std::uint64_t spooled_ = 0;        // the directory's first bytes, in the spool
    std::vector<unsigned char> held_;  // the bytes after them
    mutable std::vector<unsigned char> readBuffer_;
};

class ZipWriter : public ArchiveWriter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Reads an existing ZIP's central directory once. One whose directory is missing or damaged
    // but which begins with a local header is recovered at once (see recovery()). A file that is
    // not a ZIP archive keeps its content, and the new archive begins after it. The clock times
    // the checkpoints (the steady clock when none is given).
    // With a spool file, the central directory grows there instead of in memory.
    explicit ZipWriter(const std::filesystem::path& archiveFile, Clock clock = {},
                       std::string directorySpool = {});
    ~ZipWriter() override;

    void beginMember(const ArchiveMember& member) override;
    // Raw content, compressed here.
    void write(const void* data, std::size_t n) override;
    void endMember() override;
    void abortMember() override;
    void shortenMember(std::uint64_t size) override;
    void takeBackMember() override;

    // Content compressed elsewhere by a ZipDeflater (see ArchiveWriter).
    bool takesCompressed() const override { return true; }
    void writeCompressed(const void* data, std::size_t n) override;
    void endCompressedMember(const DeflateResult& result) override;
    // Writes the last checkpoint when members came since the one before.
    void close() override;
    void sync() override;
    platform::OutputDigestValues finishDigests() override { return file_.finishDigests(); }

    // Number of members in the central directory, old and new.
    std::uint64_t memberCount() const { return entryCount_; }
    // Central directories written so far by this writer, and their bytes in all.
    std::uint64_t checkpointCount() const { return checkpoints_; }
    std::uint64_t directoryBytesWritten() const { return directoryBytes_; }
    // Bytes of the members this writer completed (headers and data).
    std::uint64_t memberBytesWritten() const { return memberBytes_; }
    // True when the archive on disk is complete: its last checkpoint holds every member.
    bool complete() const { return !dirty_; }
    // Members of this run the end had to cut, so that the directory of the others fits (a full
    // disk).
    std::uint64_t membersCut() const override { return membersCut_; }

    // One central directory entry (zip_format.h).
    using Entry = zip::Entry;

  private:
    enum class Feed { None, Raw, Compressed };

    void readExisting();
    bool readCentralDirectory();
    bool recover();
    void completeMember(const DeflateResult& result);
    void failMember(const std::string& message);
    void appendEntry(const Entry& entry);
    bool checkpointCheap() const;
    bool checkpointDue() const;
    void checkpoint(std::uint64_t at);
    void writeDirectory(std::uint64_t at);
    void checkpointAfterCut();
    // The members, their directory and their count at one moment, to cut back to.
    struct Members {
        std::uint64_t end = 0;
        std::uint64_t directorySize = 0;
        std::uint64_t count = 0;
    };
    Members members() const { return {membersEnd_, central_.size(), entryCount_}; }
    void cutBackTo(const Members& kept);
    void endAtMembers();
    std::uint64_t relative(std::uint64_t absolute) const { return absolute - base_; }

    ArchiveFile file_;
    Clock clock_;
    // Offsets inside the archive count from base_: 0 for archives we begin, and for an existing
    // archive the shift its own offsets carry (data prepended to it after it was written).
    std::uint64_t base_ = 0;
    std::uint64_t membersEnd_ = 0;  // where the last member ends: the next one or the directory
    CentralDirectory central_;
    std::uint64_t entryCount_ = 0;
    std::string comment_;

    // Checkpoints.
    bool directoryOnDisk_ = false;       // a directory follows membersEnd_ on disk
    bool dirty_ = false;                 // the file changed since the last checkpoint
    std::uint64_t sinceCheckpoint_ = 0;  // member bytes written since the last checkpoint
    std::chrono::steady_clock::time_point lastCheckpoint_;
    std::chrono::steady_clock::duration lastCheckpointCost_{};
    std::uint64_t checkpoints_ = 0;
    std::uint64_t directoryBytes_ = 0;        // directories written, in all
    std::uint64_t spacedDirectoryBytes_ = 0;  // those written because time had passed
    std::uint64_t memberBytes_ = 0;           // members completed, headers and data
    std::vector<unsigned char> entry_;        // reused for every directory entry
    // What the archive held when it was opened (never cut), and at the last checkpoint.
    Members atOpen_;
    Members atCheckpoint_;
    std::uint64_t membersCut_ = 0;

    // The member completed last, while it can be taken back.
    struct LastMember {
        std::uint64_t at = 0;             // its local header
        std::uint64_t directorySize = 0;  // the directory before its entry
        std::uint64_t bytes = 0;          // its header and data
    };
    std::optional<LastMember> lastMember_;

    // The member being written.
    bool open_ = false;
    bool closing_ = false;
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
