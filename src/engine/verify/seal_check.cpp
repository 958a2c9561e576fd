#include "engine/verify/seal_check.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/verify/checked_file.h"
#include "engine/verify/seal_file.h"

namespace tavrin {

namespace {

void checkLine(const CaseLayout& layout, const SealLine& line, VerifyProgress* progress,
               SealOutcome& out) {
    const std::string output = layout.path(line.name);
    const std::string& seal = out.summary.file;
    if (!somethingAt(output)) {
        out.problems.add(ProblemKind::SealDiffers, output,
                         fmt::format("{} line {} seals it, but it is missing", seal, line.line));
        return;
    }
    CheckedFile file;
    std::string digest;
    if (!file.open(layout.itemFolder(), output, layout.kind()) ||
        !sha256OfFile(file, progress, digest)) {
        out.problems.add(
            ProblemKind::SealDiffers, output,
            fmt::format("{} line {} seals it, but it cannot be read: {}", seal, line.line,
                        file.failure().empty() ? file.file().failure() : file.failure()));
        return;
    }
    if (digest != line.digest) {
        out.problems.add(ProblemKind::SealDiffers, output,
                         fmt::format("it was changed after it was sealed: its SHA-256 is {}, "
                                     "{} line {} records {}",
                                     digest, seal, line.line, line.digest));
        return;
    }
    ++out.summary.outputs;
}

}  // namespace

SealOutcome checkSeal(const CaseLayout& layout, VerifyProgress* progress) {
    SealOutcome out;
    out.summary.file = layout.seal();
    out.summary.present = true;
    std::string text;
    const std::string failure =
        readSmallFile(layout.itemFolder(), layout.seal(), layout.kind(), kMaxSealSize, text);
    if (!failure.empty()) {
        out.fatal = fmt::format("The seal {} cannot be read: {}.", out.summary.file, failure);
        return out;
    }
    const SealScan scan = readSeal(text);
    for (const std::string& p : scan.problems) {
        out.problems.add(ProblemKind::SealMalformed, out.summary.file, p);
    }
    for (const SealLine& line : scan.lines) {
        checkLine(layout, line, progress, out);
    }
    const bool reportSealed =
        std::any_of(scan.lines.begin(), scan.lines.end(),
                    [&](const SealLine& l) { return l.name == layout.reportName(); });
    if (!reportSealed) {
        out.problems.add(ProblemKind::SealMalformed, out.summary.file,
                         fmt::format("it does not seal the report {}", layout.reportName()));
    }
    return out;
}

}  // namespace tavrin
