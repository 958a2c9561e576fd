#include "engine/run/examination_open.h"

namespace tavrin {

namespace {

OpenVerdict verdictOfLink(const std::string& path) {
    return platform::pathExists(path) ? OpenVerdict::Link : OpenVerdict::Missing;
}

}  // namespace

// A folder listing that says "regular file" needs no status call before the open; the open
// itself never follows a final link and never blocks on a FIFO. Devices, pipes and sockets are
// never opened at all.
bool openExamination(ExaminationJob& job, platform::EvidenceFile& file) {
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
            break;
    }
    job.verdict = OpenVerdict::OpenFailed;
    job.failure = file.failure();
    return false;
}

}  // namespace tavrin
