#include "engine/hashsets/hash_sets.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/hashsets/hash_set_file.h"
#include "engine/platform/file_access.h"
#include "engine/platform/gone_scratch.h"
#include "engine/platform/output_file.h"
#include "engine/platform/random_uuid.h"

namespace tavrin {

namespace {

constexpr std::size_t kMostSets = 1000;

std::string baseName(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

HashSetSpec parseHashSetSpec(std::string_view text) {
    const auto equals = text.rfind('=');
    if (equals == std::string_view::npos || equals == 0) {
        return {std::string(text), baseName(text)};
    }
    return {std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
}

namespace {

constexpr std::string_view kComplete = "complete";
// The first line of an index's completion record; an index of another form is built anew.
constexpr std::string_view kRecordHeading = "tavrin hash set index 2";
constexpr std::string_view kBuilding = ".building-";
constexpr std::size_t kMaxRecord = 4096;
constexpr DigestKind kKinds[] = {DigestKind::Md5, DigestKind::Sha1, DigestKind::Sha256};

std::filesystem::path pathOf(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The completion record, written last: the set the index was built from (its SHA-256 and size),
// how many digests it gave, and the SHA-256 of every file of the index, so that an index that is
// not the one built from this set, or was changed since, is never used.
std::string completionRecord(const HashSetFacts& set, std::uint64_t digests,
                             const std::string& folder) {
    std::string text =
        fmt::format("{}\nset {} {}\ndigests {}\n", kRecordHeading, set.sha256, set.size, digests);
    for (const DigestKind kind : kKinds) {
        for (const std::string& name : DigestIndex::fileNames(kind)) {
            text += fmt::format("file {} {}\n", name, hashSetFacts(folder + "/" + name).sha256);
        }
    }
    return text;
}

// Reads the set file into indexes in `folder`, and writes the completion record last. The set
// must be read as `facts` says it was a moment ago, or it changed in between.
HashSets::SetIndexes buildIndexes(const std::string& path, const HashSetFacts& facts,
                                  const std::string& folder) {
    HashSets::SetIndexes set;
    set.facts = facts;
    DigestIndex md5(DigestKind::Md5, folder);
    DigestIndex sha1(DigestKind::Sha1, folder);
    DigestIndex sha256(DigestKind::Sha256, folder);
    const HashSetFacts read = readHashSetFile(path, [&](DigestKind kind,
                                                        const unsigned char* bytes) {
        (kind == DigestKind::Md5 ? md5 : kind == DigestKind::Sha1 ? sha1 : sha256).add(bytes, 0);
        ++set.digests;
    });
    if (read != facts) {
        throw TavrinError(fmt::format(
            "The hash set {} changed while it was read (its SHA-256 was {}, then {}): it cannot "
            "be used as it is. Let whatever writes it finish, or give a copy that nothing "
            "writes, and start again.",
            quotedPath(path), facts.sha256, read.sha256));
    }
    if (set.digests == 0) {
        throw TavrinError(
            fmt::format("The hash set {} cannot be used: it holds no digest", quotedPath(path)));
    }
    md5.finish();
    sha1.finish();
    sha256.finish();
    const std::string complete = completionRecord(facts, set.digests, folder);
    platform::OutputFile out;
    if (!out.open(folder + "/" + std::string(kComplete), platform::OutputFile::Mode::Replace) ||
        !out.write(complete.data(), complete.size()) || !out.close()) {
        throw TavrinError(
            fmt::format("Cannot write the hash set index in {}: {}", folder, out.failure()));
    }
    return set;
}

// The indexes of a folder whose completion record names the set as `facts` gives it and whose
// files are the ones it records; nullopt for any other (none, half built, of another set or
// form, changed since).
std::optional<HashSets::SetIndexes> openIndexes(const std::string& folder,
                                                const HashSetFacts& facts) {
    std::string complete;
    if (!platform::readWholeFile(folder + "/" + std::string(kComplete), complete, kMaxRecord)) {
        return std::nullopt;
    }
    HashSets::SetIndexes set;
    set.facts = facts;
    const std::string expected =
        fmt::format("{}\nset {} {}\ndigests ", kRecordHeading, facts.sha256, facts.size);
    if (!complete.starts_with(expected)) {
        return std::nullopt;
    }
    set.digests = std::strtoull(complete.c_str() + expected.size(), nullptr, 10);
    try {
        if (complete != completionRecord(facts, set.digests, folder)) {
            return std::nullopt;
        }
        set.md5 = DigestIndex::open(DigestKind::Md5, folder);
        set.sha1 = DigestIndex::open(DigestKind::Sha1, folder);
        set.sha256 = DigestIndex::open(DigestKind::Sha256, folder);
    } catch (const TavrinError&) {
        return std::nullopt;  // a file missing or damaged: built anew
    }
    return set;
}

// The set's indexes, kept in a folder named by the set's SHA-256 and used again only while the
// set has that digest; built in a folder of its own first (named with this process's id, so the
// next start removes it when a kill left it) and then moved into place, so a run that stops
// while building, or two runs building at once, never leave a half index behind.
HashSets::SetIndexes indexesOf(const std::string& path, const std::string& root) {
    const HashSetFacts facts = hashSetFacts(path);
    const std::string folder = root + "/" + facts.sha256;
    if (std::optional<HashSets::SetIndexes> ready = openIndexes(folder, facts)) {
        return std::move(*ready);
    }
    const std::string building =
        folder + platform::scratchTag(kBuilding) + randomUuid4().substr(0, 8);
    if (const platform::Outcome made = platform::makeFolders(building); !made) {
        throw TavrinError(fmt::format("Cannot create the hash set index folder {}: {}", building,
                                      made.failure()));
    }
    std::error_code ignored;
    try {
        buildIndexes(path, facts, building);
    } catch (...) {
        std::filesystem::remove_all(pathOf(building), ignored);
        throw;
    }
    if (std::optional<HashSets::SetIndexes> ready = openIndexes(folder, facts)) {
        std::filesystem::remove_all(pathOf(building), ignored);  // another run's came first
        return std::move(*ready);
    }
    std::filesystem::remove_all(pathOf(folder), ignored);  // one that may not be used
    std::filesystem::rename(pathOf(building), pathOf(folder), ignored);
    std::filesystem::remove_all(pathOf(building), ignored);  // another run's came in between
    if (std::optional<HashSets::SetIndexes> ready = openIndexes(folder, facts)) {
        return std::move(*ready);
    }
    throw TavrinError(fmt::format("Cannot open the hash set index {} just built", folder));
}

}  // namespace

HashSets::HashSets(const std::vector<HashSetSpec>& specs, std::string indexFolder) : specs_(specs) {
    std::set<std::string> labels;
    for (const HashSetSpec& spec : specs_) {
        if (spec.label.empty()) {
            throw TavrinError(
                fmt::format("The hash set {} has an empty label", quotedPath(spec.path)));
        }
        if (!labels.insert(spec.label).second) {
            throw TavrinError(
                fmt::format("Two hash sets have the label \"{}\": give each its own (FILE=LABEL)",
                            escapedText(spec.label, '"')));
        }
    }
    if (specs_.size() > kMostSets) {
        throw TavrinError(
            fmt::format("{} hash sets are given; at most {} are read", specs_.size(), kMostSets));
    }
    platform::removeGoneScratch(indexFolder, kBuilding);
    for (const HashSetSpec& spec : specs_) {
        sets_.push_back(indexesOf(spec.path, indexFolder));
    }
}

HashSets::~HashSets() = default;

std::vector<HashSetFacts> HashSets::facts() const {
    std::vector<HashSetFacts> facts;
    for (const SetIndexes& set : sets_) {
        facts.push_back(set.facts);
    }
    return facts;
}

std::vector<std::uint64_t> HashSets::digestCounts() const {
    std::vector<std::uint64_t> counts;
    for (const SetIndexes& set : sets_) {
        counts.push_back(set.digests);
    }
    return counts;
}

ExtraDigests HashSets::neededDigests() const {
    ExtraDigests needed;
    for (const SetIndexes& set : sets_) {
        needed.sha1 = needed.sha1 || !set.sha1->empty();
        needed.sha256 = needed.sha256 || !set.sha256->empty();
    }
    return needed;
}

std::vector<std::uint16_t> HashSets::setsOf(const unsigned char* md5, const unsigned char* sha1,
                                            const unsigned char* sha256) const {
    std::vector<std::uint16_t> found;
    std::vector<std::uint16_t> hits;
    for (std::size_t i = 0; i < sets_.size(); ++i) {
        const SetIndexes& set = sets_[i];
        hits.clear();
        set.md5->find(md5, hits);
        if (hits.empty() && sha1) {
            set.sha1->find(sha1, hits);
        }
        if (hits.empty() && sha256) {
            set.sha256->find(sha256, hits);
        }
        if (!hits.empty()) {
            found.push_back(static_cast<std::uint16_t>(i));
        }
    }
    return found;
}

}  // namespace tavrin
