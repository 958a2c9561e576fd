#pragma once
// The compute stage's work on one file's blocks: the MD5 digest (and SHA-1 and SHA-256 when the
// run asks for them, over the same block while it is in the cache), and for a ZIP member the
// deflate, piece by piece where a large member is deflated on several threads.
#include <cstdint>
#include <memory>

#include "engine/archive/zip_deflater.h"
#include "engine/base/digest_choice.h"
#include "engine/platform/digest.h"
#include "engine/run/examination_job.h"
#include "engine/run/run_services.h"

namespace tavrin {

// The compute stage's part, one per compute thread: reused for job after job.
class ContentDigester {
  public:
    // `progress`, when given, counts every byte digested. A ZIP member larger than pieceSize is
    // deflated in pieces of that many bytes (see ZipDeflater); blocks must then end at piece
    // boundaries (pieceRead).
    explicit ContentDigester(bool deflate, RunProgress* progress = nullptr,
                             std::uint64_t pieceSize = kPieceSize, ExtraDigests extra = {})
        : deflate_(deflate),
          progress_(progress),
          pieceSize_(pieceSize),
          sha1_(extra.sha1 ? std::make_unique<Sha1Digest>() : nullptr),
          sha256_(extra.sha256 ? std::make_unique<Sha256Digest>() : nullptr) {}
    // Starts a file of `size` bytes. With piecesElsewhere its pieces are deflated by piece
    // threads, and finish leaves job.deflated to the caller.
    void begin(std::uint64_t size = 0, bool piecesElsewhere = false);
    void add(Block& block);
    void finish(ExaminationJob& job);
    void abandon();

    // Whether a file of `size` bytes is deflated in more than one piece.
    bool inPieces(std::uint64_t size) const { return deflate_ && size > pieceSize_; }
    // How many bytes to read next at `offset` of a file with `remaining` bytes still to read:
    // at most blockSize, and never past a piece boundary, so that every block lies within one
    // piece whatever the block size.
    static std::size_t pieceRead(std::uint64_t offset, std::uint64_t remaining,
                                 std::size_t blockSize, std::uint64_t pieceSize);

  private:
    bool deflate_;
    RunProgress* progress_;
    std::uint64_t pieceSize_;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
    bool piecesElsewhere_ = false;
    Md5Digest md5_;
    std::unique_ptr<Sha1Digest> sha1_;  // the digests beyond MD5 the run asks for
    std::unique_ptr<Sha256Digest> sha256_;
    std::unique_ptr<ZipDeflater> deflater_ = deflate_ ? std::make_unique<ZipDeflater>() : nullptr;
};

}  // namespace tavrin
