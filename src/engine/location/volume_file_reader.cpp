/*
 * Reads a file's content by running icat on its volume and handing icat's output pipe to the
 * caller as a stream. open() first asks sharedCause() for a reason that would stop the whole
 * volume or run, then finds the MFT entry and its data attribute, checks the folder entry and
 * starts icat. VolumeStream takes over the process and decides at the end of the output whether
 * the bytes already delivered count as the file. Failures travel as text, with a null stream or a
 * result of -1 as the sign.
 */
#include "engine/location/volume_file_reader.h"

#include <fmt/format.h>

#include "engine/base/tavrin_error.h"
#include "engine/platform/child_process.h"
#include "engine/platform/elevation.h"

namespace tavrin {

namespace {

constexpr std::string_view kNtfs = "NTFS";

// The tools' own lines are not the run's: they are not shown.
class Unshown : public Output {
  public:
    void print(std::string_view) override {}
    void setStatus(std::string_view) override {}
};

// icat's standard output as the file's content. At its end the stream is judged: icat must end
// well, and the file must still have its entry in its folder (an MFT entry read after the file
// was deleted may already hold another file's data).
class VolumeStream : public platform::ContentStream {
  public:
    VolumeStream(std::unique_ptr<platform::ChildProcess> icat, std::string path)
        : icat_(std::move(icat)), path_(std::move(path)) {}

    // Gives a positive count, 0 at a good end, or -1 with failure() set. Bytes handed out earlier
    // count as the file's content only once 0 has come, because icat's exit status is not known
    // before.
    long long read(void* buffer, std::size_t n) override {
        if (ended_) {
            return 0;
        }
        std::size_t got = 0;
        try {
            got = icat_->read(static_cast<char*>(buffer), n);
        } catch (const std::exception& e) {
            // An exception from the child's pipe becomes -1 here, so the stream's user sees a
            // failed read and a failed end in the same way.
            failure_ = e.what();
            return -1;
        }
        if (got > 0) {
            delivered_ += got;
            return static_cast<long long>(got);
        }
        return end();
    }

    const std::string& failure() const override { return failure_; }

  private:
    // Runs once the pipe gives no more bytes. ended_ is set only on success: after a failure a
    // further read comes back here, and wait() repeats the status it has stored.
    long long end() {
        const int status = icat_->wait();
        if (status != 0) {
            failure_ = fmt::format(
                "icat could not read it from the volume (it ended with status {} after {} bytes)",
                status, delivered_);
            return -1;
        }
        platform::FileStatus entry;
        if (!platform::entryStatus(path_, entry)) {
            failure_ = "it was deleted while it was read through the volume";
            return -1;
        }
        ended_ = true;
        return 0;
    }

    // Owned here: dropping the stream before its end closes the pipe and waits for icat, through
    // ChildProcess's destructor.
    std::unique_ptr<platform::ChildProcess> icat_;
    std::string path_;
    std::uint64_t delivered_ = 0;
    bool ended_ = false;
    std::string failure_;
};

StartSectorSettings withoutDriveLog(StartSectorSettings settings) {
    settings.driveLog.clear();
    settings.scratchFolder.clear();
    return settings;
}

}  // namespace

// silent_ has to stay declared before tools_ in the class, since members are built in that order
// and *silent_ is used to build tools_.
VolumeFileReader::VolumeFileReader(StartSectorSettings settings, RunLog& log)
    : silent_(std::make_unique<Unshown>()),
      tools_(withoutDriveLog(std::move(settings)), *silent_, log) {}

VolumeFileReader::~VolumeFileReader() = default;

// Empty means that the file itself may be tried. The volume is examined first if it has not been
// yet, because the checks on geometry below depend on that.
std::string VolumeFileReader::sharedCause(const std::string& path) {
    if (tools_.toolsMissing().empty() && !tools_.triedVolume(path)) {
        tools_.getDriveParameters(path);
    }
    // Asked after the examination and before the geometry: without the tools the geometry would be
    // lacking too, and the advice about administrator rights would mislead.
    if (!tools_.toolsMissing().empty()) {
        return fmt::format(
            "the Sleuth Kit's tools cannot be started ({}): put icat.exe, ifind.exe, istat.exe "
            "and fsstat.exe in the TSK folder beside the program to read it through the volume",
            tools_.toolsMissing());
    }
    const std::string volume = tools_.volumeFor(path);
    const DriveGeometry* geometry = tools_.geometry(path);
    if (!geometry || !geometry->fileSystemType) {
        if (!platform::isUserAnAdmin()) {
            return "run Tavrin as administrator to read it through the volume";
        }
        return fmt::format("the volume {} cannot be read, so it cannot be read through the volume",
                           volume);
    }
    // A volume of type FAT32, for example, gives "holds FAT32, and only NTFS volumes are read this
    // way".
    if (*geometry->fileSystemType != kNtfs) {
        return fmt::format("the volume {} holds {}, and only NTFS volumes are read this way",
                           volume, *geometry->fileSystemType);
    }
    return {};
}

// A null stream marks failure. The status alone proves nothing, as it is already filled in when
// icat fails to start.
VolumeOpen VolumeFileReader::open(const std::string& path) {
    VolumeOpen out;
    if (std::string cause = sharedCause(path); !cause.empty()) {
        out.failure = cause;
        out.sharedCause = std::move(cause);
        return out;
    }
    try {
        const std::uint64_t inode = tools_.getFileInode(path);
        const DataAttribute data = tools_.dataAttributeOf(path, inode);
        if (!data.found || !data.size) {
            out.failure =
                fmt::format("istat shows no data stream of its own in MFT entry {}", inode);
            return out;
        }
        // ifind reads the name from the volume, which may still show a file that is gone.
        if (!platform::entryStatus(path, out.status)) {
            out.failure = "it was deleted before it could be read through the volume";
            return out;
        }
        std::string failure;
        int status = 0;
        auto icat = platform::ChildProcess::start(
            {tools_.tools().program("icat"), tools_.volumeFor(path), std::to_string(inode)},
            platform::ChildStreams::OutputPipeNoErrors, nullptr, failure, status);
        if (!icat) {
            out.failure = fmt::format("icat cannot be started ({})", failure);
            return out;
        }
        // Has to follow entryStatus(), which fills the status from the folder's entry; the size
        // from the MFT entry then replaces that one.
        out.status.size = *data.size;
        out.stream = std::make_unique<VolumeStream>(std::move(icat), path);
    } catch (const TavrinError& e) {
        out.failure = e.what();
    }
    return out;
}

}  // namespace tavrin
