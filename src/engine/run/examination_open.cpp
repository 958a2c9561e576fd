#include "engine/run/examination_open.h"

namespace tavrin {

namespace {

OpenVerdict verdictOfLink(const std::string& path) {
    return platform::pathExists(path) ? OpenVerdict::Link : OpenVerdict::Missing;
}

// A file another program holds: its content from the volume, its times from its folder's entry
// (which can be read while the file is held), its size from its MFT entry. False when it cannot
// be read that way; the failure then says why and what would read it.
bool openThroughVolume(ExaminationJob& job, platform::EvidenceFile& file,
                       HeldFileReader& heldFiles) {
    VolumeOpen opened = heldFiles.open(job.path);
    if (!opened.stream) {
        job.verdict = OpenVerdict::OpenFailed;
        job.failure = "in use by another program; " + opened.failure;
        job.volumeCause = opened.sharedCause;
        return false;
    }
    file.adopt(job.path, std::move(opened.stream), opened.status);
    job.verdict = OpenVerdict::Opened;
    job.status = opened.status;
    job.throughVolume = true;
    return true;
}

}  // namespace

// A folder listing that says "regular file" needs no status call before the open; the open
// itself never follows a final link and never blocks on a FIFO. Devices, pipes and sockets are
// never opened at all.
bool openExamination(ExaminationJob& job, platform::EvidenceFile& file, HeldFileReader* heldFiles) {
    using platform::EntryKind;
    const std::string& path = job.path;
    if (job.hint == EntryKind::Link || job.hint == EntryKind::LinkToFolder) {
        job.verdict = verdictOfLink(path);
        return false;
    }
    if (job.hint == EntryKind::Other) {
        job.verdict = platform::pathExists(path) ? OpenVerdict::NotRegular : OpenVerdict::Missing;
        return false;
    }
    if (job.hint != EntryKind::File && platform::pathExists(path) &&
        !platform::isSymbolicLink(path) && !platform::isRegularFile(path)) {
        job.verdict = OpenVerdict::NotRegular;
        return false;
    }
    if (job.viaVolume && heldFiles) {
        return openThroughVolume(job, file, *heldFiles);
    }
    switch (file.open(path)) {
        case platform::OpenResult::Opened:
            job.verdict = OpenVerdict::Opened;
            job.status = file.status();
            return true;
        case platform::OpenResult::Missing:
            job.verdict = OpenVerdict::Missing;
            return false;
        case platform::OpenResult::IsLink:
            job.verdict = OpenVerdict::Link;
            return false;
        case platform::OpenResult::NotRegular:
            job.verdict = OpenVerdict::NotRegular;
            return false;
        case platform::OpenResult::Failed:
            if (file.inUse() && heldFiles) {
                return openThroughVolume(job, file, *heldFiles);
            }
            break;
    }
    job.verdict = OpenVerdict::OpenFailed;
    job.failure = file.failure();
    return false;
}

}  // namespace tavrin
