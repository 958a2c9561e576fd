/*
 * Feeds each block of a file to the digests and, unless piece threads do it, to the deflater, then
 * writes the results into the job. The calls run begin, add for each block in content order, then
 * finish, or abandon when the file is given up.
 */
#include "engine/run/content_digester.h"

#include <algorithm>

namespace tavrin {

void ContentDigester::begin(std::uint64_t size, bool piecesElsewhere) {
    md5_.reset();
    if (sha1_) {
        sha1_->reset();
    }
    if (sha256_) {
        sha256_->reset();
    }
    size_ = size;
    offset_ = 0;
    piecesElsewhere_ = piecesElsewhere;
    if (deflater_) {
        deflater_->reset();
    }
}

void ContentDigester::add(Block& block) {
    md5_.update(block.data.data(), block.size);
    if (sha1_) {
        sha1_->update(block.data.data(), block.size);
    }
    if (sha256_) {
        sha256_->update(block.data.data(), block.size);
    }
    if (progress_) {
        progress_->bytesDone += block.size;
    }
    offset_ += block.size;
    if (deflater_ && !piecesElsewhere_) {
        block.packed.clear();
        deflater_->compress(block.data.data(), block.size, block.packed);
        // The same pieces a piece thread would make: a full flush at every piece boundary
        // before the end.
        if (inPieces(size_) && offset_ % pieceSize_ == 0 && offset_ < size_) {
            // With pieces of 4 bytes and a size of 8, this runs at offset 4 but not at 8, where
            // finish closes the stream.
            deflater_->endPiece(block.packed);
        }
    }
}

void ContentDigester::finish(ExaminationJob& job) {
    md5_.finish(job.md5);
    if (sha1_) {
        sha1_->finish(job.sha1);
    }
    if (sha256_) {
        sha256_->finish(job.sha256);
    }
    if (deflater_ && !piecesElsewhere_) {
        job.deflateTail.clear();
        job.deflated = deflater_->finish(job.deflateTail);
    }
}

std::size_t ContentDigester::pieceRead(std::uint64_t offset, std::uint64_t remaining,
                                       std::size_t blockSize, std::uint64_t pieceSize) {
    // At offset 6 with pieces of 4 bytes this is 2; on a boundary it is a whole piece, so it is
    // never 0. pieceSize must not be 0.
    const std::uint64_t toBoundary = pieceSize - offset % pieceSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>({remaining, blockSize, toBoundary}));
}

// The digests can stay half fed, since begin resets them.
void ContentDigester::abandon() {
    if (deflater_) {
        deflater_->reset();
    }
}

}  // namespace tavrin
