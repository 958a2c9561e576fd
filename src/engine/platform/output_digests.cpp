#include "engine/platform/output_digests.h"

#include <algorithm>
#include <vector>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"

namespace tavrin::platform {

namespace {
constexpr std::size_t kReadBackBlock = 1 << 20;
}

void OutputDigests::wrote(std::uint64_t offset, const void* data, std::size_t n) {
    if (n == 0) {
        return;
    }
    if (offset < taken_) {
        rewind(offset);
    }
    // A write past the file's end leaves zeros before it.
    catchUp(offset, true);
    md5_.update(data, n);
    sha256_.update(data, n);
    taken_ += n;
}

void OutputDigests::cut(std::uint64_t size) {
    if (size < taken_) {
        rewind(size);
    }
}

void OutputDigests::mark(std::uint64_t at) {
    if (taken_ > at || taken_ == markAt_) {
        return;
    }
    markMd5_.copyFrom(md5_);
    markSha256_.copyFrom(sha256_);
    markAt_ = taken_;
}

void OutputDigests::rewind(std::uint64_t to) {
    if (markAt_ > to) {
        markAt_ = 0;  // the mark lies in what changed
    }
    if (markAt_ == 0) {
        md5_.reset();
        sha256_.reset();
    } else {
        md5_.copyFrom(markMd5_);
        sha256_.copyFrom(markSha256_);
    }
    taken_ = markAt_;
}

void OutputDigests::catchUp(std::uint64_t to, bool zerosPastEnd) {
    if (taken_ >= to) {
        return;
    }
    std::vector<unsigned char> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBackBlock, to - taken_)));
    while (taken_ < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - taken_));
        long long n = readBack_(taken_, block.data(), want);
        if (n == 0 && zerosPastEnd) {
            std::fill_n(block.begin(), want, 0);
            n = static_cast<long long>(want);
        }
        if (n <= 0) {
            throw TavrinError(n < 0 ? "the file could not be read back to digest it"
                                    : "the file ends before the bytes written to it");
        }
        md5_.update(block.data(), static_cast<std::size_t>(n));
        sha256_.update(block.data(), static_cast<std::size_t>(n));
        taken_ += static_cast<std::uint64_t>(n);
        readBackBytes_ += static_cast<std::uint64_t>(n);
    }
}

OutputDigestValues OutputDigests::finish(std::uint64_t size) {
    if (size < taken_) {
        rewind(size);
    }
    catchUp(size, false);
    unsigned char md5[16];
    unsigned char sha256[32];
    md5_.finish(md5);
    sha256_.finish(sha256);
    md5_.reset();
    sha256_.reset();
    taken_ = markAt_ = 0;
    return {size, lowerDigestText(sha256, sizeof sha256), lowerDigestText(md5, sizeof md5)};
}

}  // namespace tavrin::platform
