#pragma once
// One examination as it moves through the stages of a run: the reader opens the file and reads
// its content into blocks, the compute stage digests (and for ZIP members deflates) the blocks,
// the recorder writes everything anyone can observe, in walk order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive/zip_deflater.h"
#include "engine/platform/file_access.h"
#include "engine/run/file_plan.h"

namespace tavrin {

// A block's bytes: a fixed-size part of memory its owner holds (see platform::BulkMemory), left
// untouched until content is read into it, so blocks a run never needs cost no page.
class BlockBytes {
  public:
    void attach(unsigned char* bytes, std::size_t size) {
        bytes_ = bytes;
        size_ = size;
    }
    unsigned char* data() { return bytes_; }
    const unsigned char* data() const { return bytes_; }
    std::size_t size() const { return size_; }

  private:
    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// A piece of a file's content, from a pool that bounds the memory in flight.
struct Block {
    BlockBytes data;                    // capacity fixed at the pool's block size
    std::size_t size = 0;               // bytes of content in data
    std::vector<unsigned char> packed;  // the deflated form, for a ZIP member
    // A whole piece of a large ZIP member that a piece thread deflates on its own (see
    // ZipDeflater): whether it is the member's last piece, whether it is deflated yet (under its
    // content channel's lock), and its own totals.
    bool pieceElsewhere = false;
    bool pieceLast = false;
    bool piecePacked = false;
    DeflateResult piece{};
};

enum class OpenVerdict { Opened, Missing, Link, NotRegular, OpenFailed };

struct ExaminationJob {
    // Decided by the keyword gate when the entry is walked.
    enum class Kind { Examine, NoKeywordMatch } kind = Kind::Examine;
    std::string path;
    std::string name;
    std::string keyword;
    bool announceMatch = false;  // print the keyword match before examining
    platform::EntryKind hint = platform::EntryKind::Unknown;

    // Set by the reader.
    OpenVerdict verdict = OpenVerdict::Opened;
    platform::FileStatus status;
    FilePlan plan;             // what the outputs do with the file, once it is open
    bool keepContent = false;  // the recorder writes the blocks (archive member, package copy)
    bool readFailed = false;
    // The system's words for why the file could not be opened or read ("Permission denied").
    std::string failure;
    // A file of a pseudo filesystem, whose stated size is not true: read to its end, up to a
    // bound that status.size then holds (statedSize keeps what the file said).
    bool readToEnd = false;
    std::uint64_t statedSize = 0;
    // Set by the reader once the content is read (before the recorder sees its end): the bytes
    // read, which the digest, the archive member, the copy and the row all hold; whether the
    // file changed while it was read (its size or modified time moved, or it ended before its
    // stated size); and whether a file read to its end went on past the bound.
    std::uint64_t bytesRead = 0;
    std::uint64_t sizeAfter = 0;  // the size the file stated after reading
    bool changed = false;
    bool pastBound = false;
    // Set by the recorder's feed when the run was cancelled before the content came: the file
    // is not collected (no row, member or copy) and not counted as failed.
    bool dropped = false;
    // A file another program holds, read through its volume instead of its own handle (see
    // VolumeFileReader); viaVolume asks the open to go there at once. A read that another
    // program's lock broke off part-way sets readsAgain: the job is taken back without a trace
    // and the reader examines the file again through the volume, from its first byte.
    bool throughVolume = false;
    bool viaVolume = false;
    bool readsAgain = false;
    std::uint64_t volumeExtra = 0;  // bytes the volume gave past the size its entry records
    // Why no file of the volume or run can be read through the volume (said once); empty when
    // the failure was the file's own.
    std::string volumeCause;

    // Set by the compute stage once every block is digested.
    unsigned char md5[16] = {};
    unsigned char sha1[20] = {};  // when the run computes them
    unsigned char sha256[32] = {};
    DeflateResult deflated{};
    std::vector<unsigned char> deflateTail;  // the stream's last bytes after the last block

    // The same entry, examined again through its volume after a lock broke its read off.
    void readAgainThroughVolume() {
        const std::string kept = keyword;
        const Kind keptKind = kind;
        reset();
        kind = keptKind;
        keyword = kept;
        viaVolume = true;
    }

    // Returns the job to the state of a freshly walked entry; keeps a small tail's room.
    void reset() {
        kind = Kind::Examine;
        keyword.clear();
        announceMatch = false;
        verdict = OpenVerdict::Opened;
        status = {};
        plan = {};
        keepContent = false;
        readFailed = false;
        failure.clear();
        readToEnd = false;
        statedSize = 0;
        bytesRead = 0;
        sizeAfter = 0;
        changed = false;
        pastBound = false;
        dropped = false;
        throughVolume = false;
        viaVolume = false;
        readsAgain = false;
        volumeExtra = 0;
        volumeCause.clear();
        deflated = {};
        // Every slot of the ring keeps its tail's room for the next file, but not the room a
        // large file's tail took: a thousand slots would hold it all run long.
        if (deflateTail.capacity() > kKeptTailRoom) {
            deflateTail = {};
        }
        deflateTail.clear();
    }

    static constexpr std::size_t kKeptTailRoom = 4096;
};

}  // namespace tavrin
