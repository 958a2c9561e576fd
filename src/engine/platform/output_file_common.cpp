// The parts of the output files that are the same on every system.
#include <fmt/format.h>

#include <random>

#include "engine/base/tavrin_error.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"

namespace tavrin::platform {

// The result is lost here, so a caller that must know whether its data was kept calls close()
// first.
OutputFile::~OutputFile() {
    close();
}

// Bytes still buffered from an earlier file are dropped, not written. flushed_ starts at the
// file's present size: appending to a file of 500 bytes, a failed first flush cuts back to 500,
// not to 0.
bool BufferedOutput::open(const std::string& path, OutputFile::Mode mode) {
    buffer_.clear();
    flushed_ = 0;
    digests_.reset();
    // Another writer's bytes may follow this one's in a shared file: it is never cut.
    cutOnFailure_ = mode != OutputFile::Mode::SharedAppend;
    return file_.open(path, mode) && file_.size(flushed_);
}

bool BufferedOutput::write(const void* data, std::size_t n) {
    // Flushing first keeps the order and leaves the new bytes in one piece. With a capacity of 100
    // and 80 buffered, a write of 30 sends the 80 and buffers the 30.
    if (buffer_.size() + n > capacity_ && !flush()) {
        return false;
    }
    // The buffer is empty by now, as anything in it plus n would have passed the capacity, so
    // writing directly cannot overtake older bytes.
    if (n >= capacity_) {
        return writeWhole(data, n);
    }
    buffer_.append(static_cast<const char*>(data), n);
    return true;
}

bool BufferedOutput::flush() {
    if (buffer_.empty()) {
        return true;
    }
    const bool written = writeWhole(buffer_.data(), buffer_.size());
    // Emptied after a failure too: the lost bytes are not tried again, and a flush() with nothing
    // buffered returns true.
    buffer_.clear();
    return written;
}

bool BufferedOutput::writeWhole(const void* data, std::size_t n) {
    if (!file_.write(data, n)) {
        if (cutOnFailure_) {
            // Shrinking a file needs no space; failure() still tells why the write failed.
            static_cast<void>(file_.truncate(flushed_));
        }
        if (digests_) {
            digests_->cut(flushed_);
        }
        return false;
    }
    // Told only after the write succeeded, because the digests may read the file back up to this
    // offset.
    if (digests_) {
        digests_->wrote(flushed_, data, n);
    }
    flushed_ += n;
    return true;
}

void BufferedOutput::followDigests() {
    // The new digests start at byte 0, so content already in the file is read back at the next
    // write that reaches it, or in finishDigests().
    digests_ =
        std::make_unique<OutputDigests>([this](std::uint64_t offset, void* data, std::size_t n) {
            return file_.readAt(offset, data, n);
        });
}

OutputDigestValues BufferedOutput::finishDigests() {
    if (!flush()) {
        throw TavrinError("the last bytes could not be written: " + file_.failure());
    }
    return digests_->finish(flushed_);
}

bool BufferedOutput::close() {
    if (!file_.isOpen()) {
        return true;
    }
    const bool flushed = flush();
    if (!flushed) {
        file_.close();
        return false;
    }
    return file_.close();
}

Outcome appendWithin(std::string& text, const char* data, std::size_t size, std::uint64_t limit) {
    // Reaching the limit exactly is allowed: with a limit of 100, 90 bytes plus 10 are kept, while
    // 90 plus 11 empty the text.
    if (text.size() + static_cast<std::uint64_t>(size) > limit) {
        text.clear();
        return Outcome::failed(fmt::format("larger than {} bytes", limit));
    }
    text.append(data, size);
    return {};
}

Outcome replaceFileAtomically(const std::string& path, std::string_view text) {
    static std::mt19937 generator{std::random_device{}()};
    // For "out/run.json" the folder is "out/" and the name "run.json", giving a temporary such as
    // "out/.run.json.0000beef.tmp".
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    OutputFile file;
    std::string temporary;
    // ".<name>.<random>.tmp" beside the file: the same volume, so the rename is one step.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = fmt::format("{}.{}.{:08x}.tmp", folder, name, generator());
        if (file.open(temporary, OutputFile::Mode::CreateNew)) {
            break;
        }
    }
    if (!file.isOpen()) {
        return Outcome::failed(fmt::format("{}: {}", temporary, file.failure()));
    }
    // Synced before the rename, so the final name never stands for content that is not yet
    // durable.
    const bool written = file.write(text.data(), text.size()) && file.sync();
    // Copied before close(), which may put a reason of its own in its place.
    std::string failure = file.failure();
    const bool closed = file.close();
    if (!written || !closed) {
        removeFile(temporary);
        return Outcome::failed(
            fmt::format("{}: {}", temporary, written ? file.failure() : failure));
    }
    Outcome renamed = renameReplacing(temporary, path);
    if (!renamed) {
        removeFile(temporary);
    }
    return renamed;
}

}  // namespace tavrin::platform
