/*
 * Looks after an item folder at both ends of a run. Beforehand it can make the folder's files
 * writable and rename an earlier report, DFXML file or bodyfile out of the way; afterwards it
 * gathers the paths to seal, digests them, writes the seal, sets files read-only and flushes them
 * to disk. Paths from itemOutputsToSeal become SealedOutput entries in digestOutputs, and that one
 * list feeds both writeSeal and protectSealedOutputs. No state is held between calls: CaseLayout
 * supplies the names and the folder holds the rest. Protection has to follow writeSeal, because it
 * covers the seal file as well.
 */
#include "engine/run/case_custody.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/log/run_log.h"
#include "engine/platform/digest.h"
#include "engine/platform/file_access.h"
#include "engine/platform/output_file.h"
#include "engine/platform/read_only_file.h"

namespace tavrin {

namespace {

// One MiB per read. The size affects only how many reads a file takes, not its digest.
constexpr std::size_t kDigestBlock = 1 << 20;

// A free kept name for the stamp: "<stamp>", then "<stamp>-2", "<stamp>-3", ...
std::string freeKeptName(const CaseLayout& layout, CaseLayout::Kept kept,
                         const std::string& stamp) {
    std::string candidate = layout.path(layout.keptName(kept, stamp));
    // A name held by a symbolic link counts as taken, wherever the link points. The search matters
    // because the rename that follows is the replacing kind. With "<stamp>" and "<stamp>-2" both
    // present, the loop ends at n = 3.
    for (int n = 2; platform::pathExists(candidate) || platform::isSymbolicLink(candidate); ++n) {
        candidate = layout.path(layout.keptName(kept, fmt::format("{}-{}", stamp, n)));
    }
    return candidate;
}

// Renames an earlier run's output to its kept name, stamped with the time of its last write.
// Returns the kept file; nothing when there is no such output (anything but a regular file at
// its name is left for the output's open to refuse). Throws OutputError.
std::optional<std::string> keepEarlier(const CaseLayout& layout, CaseLayout::Kept kept,
                                       const std::string& path, std::string_view what,
                                       RunLog& log) {
    platform::FileStatus status;
    // The link test comes first, so a link is turned away before its status is asked for. A status
    // that cannot be read is treated like a missing output: nothing is renamed and nothing is
    // thrown.
    if (platform::isSymbolicLink(path) || !platform::statPath(path, status) ||
        !status.isRegular()) {
        return std::nullopt;
    }
    // Only whole seconds go into the stamp, so two outputs last written within the same second get
    // the same one, and the later one kept takes the "-2" name.
    const std::string keptPath = freeKeptName(layout, kept, stampText(status.modified.seconds));
    if (const platform::Outcome moved = platform::renameReplacing(path, keptPath); !moved) {
        throw OutputError(fmt::format("Cannot keep the earlier {} {} as {}: {}", what, path,
                                      keptPath, moved.failure()));
    }
    log.info(fmt::format("Kept the earlier {} as {}", what, keptPath));
    return keptPath;
}

// The lower-case hex digest of one output, read whole; N is the digest's length in bytes.
template <typename Digest, std::size_t N>
std::string digestFile(const std::string& path) {
    platform::ReadOnlyFile in;
    if (!in.open(path)) {
        throw OutputError(fmt::format("Cannot read {} to seal it: {}", path, in.failure()));
    }
    Digest digest;
    std::vector<unsigned char> block(kDigestBlock);
    // Declared outside the loop because its last value is needed afterwards: zero means the end of
    // the file, a negative value a failed read. Without that check a partly read file would get a
    // digest that looks complete.
    long long n;
    while ((n = in.read(block.data(), block.size())) > 0) {
        digest.update(block.data(), static_cast<std::size_t>(n));
    }
    if (n < 0) {
        throw OutputError(fmt::format("Cannot read {} to seal it: {}", path, in.failure()));
    }
    // N must equal the number of bytes Digest writes in finish(). For SHA-256 that is 32, which
    // gives 64 hex characters.
    unsigned char value[N];
    digest.finish(value);
    return lowerDigestText(value, N);
}

// The SHA-256 taken while the output was written, or read from it here when the output is not
// what was taken (it was written before this run, or changed size since).
SealedOutput digestOutput(const CaseLayout& layout, const std::string& path,
                          const platform::OutputDigestValues* taken) {
    // The output's own name: every output lies directly in the item folder (whose path ends in
    // a separator when the item number is empty).
    const std::size_t separator = path.find_last_of(isWindows(layout.kind()) ? "/\\" : "/");
    // A path without a separator is already a bare name. Otherwise "item/a.zip" gives "a.zip", the
    // form that layout.path() turns back into a full path in protectSealedOutputs.
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    platform::FileStatus status;
    // If the status cannot be read, the digest taken earlier is not used and the file is read
    // instead, so a missing file ends in an OutputError.
    if (taken && platform::statPath(path, status) && status.size == taken->size) {
        return {std::move(name), taken->sha256};
    }
    return {std::move(name), digestFile<Sha256Digest, 32>(path)};
}

// Every file and folder below a folder, deepest first, each made durable.
void syncTree(const std::string& folder, PlatformKind kind) {
    std::vector<platform::DirEntry> entries;
    if (const platform::Outcome listed = platform::listFolder(folder, entries); !listed) {
        throw OutputError(
            fmt::format("Cannot list {} to make it durable: {}", folder, listed.failure()));
    }
    // Entries that are neither folders nor files are passed over. The first failure throws and
    // ends the whole walk.
    for (const platform::DirEntry& entry : entries) {
        const std::string path = joinPath(folder, entry.name, kind);
        if (entry.kind == platform::EntryKind::Folder) {
            syncTree(path, kind);
        } else if (entry.kind == platform::EntryKind::File) {
            if (const platform::Outcome synced = platform::syncPath(path); !synced) {
                throw OutputError(
                    fmt::format("Cannot make {} durable: {}", path, synced.failure()));
            }
        }
    }
    // The folder comes after its contents, so the names it lists are flushed once the files behind
    // them have been.
    if (const platform::Outcome synced = platform::syncPath(folder); !synced) {
        throw OutputError(fmt::format("Cannot make {} durable: {}", folder, synced.failure()));
    }
}

}  // namespace

std::optional<std::string> keepEarlierReport(const CaseLayout& layout, RunLog& log) {
    return keepEarlier(layout, CaseLayout::Kept::Report, layout.report(), "report", log);
}

void keepEarlierForms(const CaseLayout& layout, RunLog& log) {
    // The two are kept independently, and either may be absent. If this one throws, the bodyfile
    // still has its current name.
    keepEarlier(layout, CaseLayout::Kept::Dfxml, layout.dfxml(), "DFXML file", log);
    keepEarlier(layout, CaseLayout::Kept::Bodyfile, layout.bodyfile(), "bodyfile", log);
}

void protectSealedOutputs(const CaseLayout& layout, const std::vector<SealedOutput>& sealed,
                          RunLog& log) {
    std::vector<std::string> paths{layout.seal()};
    for (const SealedOutput& output : sealed) {
        paths.push_back(layout.path(output.name));
    }
    for (const std::string& path : paths) {
        // A failure is only logged and the loop goes on, so one file that refuses the change does
        // not leave the others writable.
        if (const platform::Outcome made = platform::setWritable(path, false); !made) {
            log.warning(fmt::format("Could not make {} read-only: {}", path, made.failure()));
        }
    }
}

void releaseItemOutputs(const CaseLayout& layout) {
    std::vector<platform::DirEntry> entries;
    if (!platform::listFolder(layout.itemFolder(), entries)) {
        return;  // a new item; a folder that cannot be listed fails the run's own opens
    }
    for (const platform::DirEntry& entry : entries) {
        // Only files directly in the item folder are changed; subfolders are not entered.
        if (entry.kind != platform::EntryKind::File) {
            continue;
        }
        const std::string path = layout.path(entry.name);
        if (const platform::Outcome made = platform::setWritable(path, true); !made) {
            throw OutputError(fmt::format(
                "Cannot make {} writable again ({}): the run would not be able to add to the "
                "item. Give the user who runs Tavrin the right to change it, then run again.",
                path, made.failure()));
        }
    }
}

std::string fileSha256(const std::string& path) {
    return digestFile<Sha256Digest, 32>(path);
}

bool holdsCollection(const CaseLayout& layout) {
    // One of the three is enough. A DFXML file or bodyfile alone does not count as a collection.
    for (const std::string& file : {layout.report(), layout.tarArchive(), layout.zipArchive()}) {
        if (platform::pathExists(file)) {
            return true;
        }
    }
    return false;
}

std::vector<SealedOutput> digestOutputs(
    const CaseLayout& layout, const std::vector<std::string>& outputs,
    const std::map<std::string, platform::OutputDigestValues>& taken) {
    std::vector<SealedOutput> sealed;
    for (const std::string& path : outputs) {
        // The result can be shorter than `outputs`, so the two must not be matched by index. The
        // order of those that remain is kept.
        if (!platform::isRegularFile(path)) {
            continue;
        }
        // The lookup compares path strings exactly. A key spelled differently from the entry in
        // `outputs` is not found, which costs a full read but gives a digest all the same.
        const auto found = taken.find(path);
        sealed.push_back(
            digestOutput(layout, path, found == taken.end() ? nullptr : &found->second));
    }
    return sealed;
}

void writeSeal(const CaseLayout& layout, const std::vector<SealedOutput>& sealed) {
    std::string text;
    for (const SealedOutput& output : sealed) {
        text += fmt::format("{}  {}\n", output.sha256, output.name);
    }
    if (const platform::Outcome written = platform::replaceFileAtomically(layout.seal(), text);
        !written) {
        throw OutputError(
            fmt::format("Cannot write the seal {}: {}", layout.seal(), written.failure()));
    }
}

std::vector<SealedOutput> sealOutputs(
    const CaseLayout& layout, const std::vector<std::string>& outputs,
    const std::map<std::string, platform::OutputDigestValues>& taken) {
    // Digesting first means that an output that cannot be read throws before the earlier seal is
    // replaced.
    std::vector<SealedOutput> sealed = digestOutputs(layout, outputs, taken);
    writeSeal(layout, sealed);
    return sealed;
}

std::vector<std::string> itemOutputsToSeal(const CaseLayout& layout,
                                           const std::vector<std::string>& runOutputs) {
    // The run's own paths are taken as given, without the checks made by `add`; digestOutputs
    // later drops those that are not regular files.
    std::vector<std::string> outputs = runOutputs;
    const auto add = [&](const std::string& path) {
        if (platform::isRegularFile(path) && !platform::isSymbolicLink(path) &&
            std::find(outputs.begin(), outputs.end(), path) == outputs.end()) {
            outputs.push_back(path);
        }
    };
    for (const std::string& path :
         {layout.report(), layout.tarArchive(), layout.zipArchive(), layout.package(),
          layout.packageTypes(), layout.notCollected(), layout.dfxml(), layout.bodyfile(),
          layout.driveAnalysisLog(), layout.record()}) {
        add(path);
    }
    std::vector<platform::DirEntry> entries;
    if (platform::listFolder(layout.itemFolder(), entries)) {
        std::vector<std::string> kept;
        for (const platform::DirEntry& entry : entries) {
            // The loop does not stop at the first matching form. A name that matched two would be
            // listed twice here, and `add` would drop the second.
            for (const CaseLayout::Kept form :
                 {CaseLayout::Kept::Report, CaseLayout::Kept::Dfxml, CaseLayout::Kept::Bodyfile}) {
                if (layout.keptStamp(form, entry.name)) {
                    kept.push_back(layout.path(entry.name));
                }
            }
        }
        // Sorting keeps the seal's order independent of the order in which the folder is listed.
        std::sort(kept.begin(), kept.end());
        for (const std::string& path : kept) {
            add(path);
        }
    }
    // An earlier mention in runOutputs keeps its place, so the run record comes last only when the
    // caller has not listed it.
    add(layout.runRecord());
    return outputs;
}

void syncOutputs(const CaseLayout& layout, const std::vector<std::string>& outputs,
                 const std::string& copiesFolder) {
    for (const std::string& path : outputs) {
        if (!platform::pathExists(path)) {
            continue;
        }
        if (const platform::Outcome synced = platform::syncPath(path); !synced) {
            throw OutputError(fmt::format("Cannot make {} durable: {}", path, synced.failure()));
        }
    }
    if (!copiesFolder.empty() && platform::isFolder(copiesFolder)) {
        syncTree(copiesFolder, layout.kind());
    }
    // The item folder goes last because flushing a file does not, on POSIX systems, make its entry
    // in the folder durable; new and renamed names need this step.
    if (const platform::Outcome synced = platform::syncPath(layout.itemFolder()); !synced) {
        throw OutputError(
            fmt::format("Cannot make {} durable: {}", layout.itemFolder(), synced.failure()));
    }
}

}  // namespace tavrin
