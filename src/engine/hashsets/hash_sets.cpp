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
constexpr std::string_view kRecipe = "1";  // the index's form; a new form builds anew

std::filesystem::path pathOf(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string textOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The index folder's name for the set file as it is now: its absolute path, size, inode and
// times, hashed. A file changed in any of them is read again.
std::string indexName(const std::string& path) {
    platform::FileStatus status;
    if (!platform::statPath(path, status)) {
        throw TavrinError(fmt::format("The hash set {} cannot be read: it does not exist", path));
    }
    std::error_code ignored;
    const std::string identity = fmt::format(
        "{}\n{}\n{}\n{}\n{}.{}\n{}.{}\n{}",
        textOf(std::filesystem::absolute(pathOf(path), ignored)), status.size, status.device,
        status.inode, status.modified.seconds, status.modified.nanoseconds, status.created.seconds,
        status.created.nanoseconds, kRecipe);
    Sha256Digest digest;
    digest.update(identity.data(), identity.size());
    unsigned char raw[32];
    digest.finish(raw);
    return digestText(raw, 16);
}

// Reads the set file into indexes in `folder`, and writes the completion record last.
HashSets::SetIndexes buildIndexes(const std::string& path, const std::string& folder) {
    HashSets::SetIndexes set;
    DigestIndex md5(DigestKind::Md5, folder);
    DigestIndex sha1(DigestKind::Sha1, folder);
    DigestIndex sha256(DigestKind::Sha256, folder);
    readHashSetFile(path, [&](DigestKind kind, const unsigned char* bytes) {
        (kind == DigestKind::Md5 ? md5 : kind == DigestKind::Sha1 ? sha1 : sha256).add(bytes, 0);
        ++set.digests;
    });
    if (set.digests == 0) {
        throw TavrinError(fmt::format("The hash set {} cannot be used: it holds no digest", path));
    }
    md5.finish();
    sha1.finish();
    sha256.finish();
    const std::string complete = fmt::format("{}\n", set.digests);
    platform::OutputFile out;
    if (!out.open(folder + "/" + std::string(kComplete), platform::OutputFile::Mode::Replace) ||
        !out.write(complete.data(), complete.size()) || !out.close()) {
        throw TavrinError(
            fmt::format("Cannot write the hash set index in {}: {}", folder, out.failure()));
    }
    return set;
}

// The indexes of a folder whose completion record is there; nullopt when it is not.
std::optional<HashSets::SetIndexes> openIndexes(const std::string& folder) {
    std::string complete;
    if (!platform::readWholeFile(folder + "/" + std::string(kComplete), complete, 64)) {
        return std::nullopt;
    }
    HashSets::SetIndexes set;
    set.digests = std::strtoull(complete.c_str(), nullptr, 10);
    set.md5 = DigestIndex::open(DigestKind::Md5, folder);
    set.sha1 = DigestIndex::open(DigestKind::Sha1, folder);
    set.sha256 = DigestIndex::open(DigestKind::Sha256, folder);
    return set;
}

// The set's indexes, built in a folder of its own first and then moved into place, so a run
// that stops while building, or two runs building at once, never leave a half index behind.
HashSets::SetIndexes indexesOf(const std::string& path, const std::string& root) {
    const std::string folder = root + "/" + indexName(path);
    if (std::optional<HashSets::SetIndexes> ready = openIndexes(folder)) {
        return std::move(*ready);
    }
    const std::string building = folder + ".building-" + randomUuid4();
    if (const platform::Outcome made = platform::makeFolders(building); !made) {
        throw TavrinError(fmt::format("Cannot create the hash set index folder {}: {}", building,
                                      made.failure()));
    }
    std::error_code ignored;
    try {
        buildIndexes(path, building);
    } catch (...) {
        std::filesystem::remove_all(pathOf(building), ignored);
        throw;
    }
    if (std::optional<HashSets::SetIndexes> ready = openIndexes(folder)) {
        std::filesystem::remove_all(pathOf(building), ignored);  // another run's came first
        return std::move(*ready);
    }
    std::filesystem::remove_all(pathOf(folder), ignored);  // one without its completion record
    std::filesystem::rename(pathOf(building), pathOf(folder), ignored);
    std::filesystem::remove_all(pathOf(building), ignored);  // another run's came in between
    if (std::optional<HashSets::SetIndexes> ready = openIndexes(folder)) {
        return std::move(*ready);
    }
    throw TavrinError(fmt::format("Cannot open the hash set index {} just built", folder));
}

}  // namespace

HashSets::HashSets(const std::vector<HashSetSpec>& specs, std::string indexFolder) : specs_(specs) {
    std::set<std::string> labels;
    for (const HashSetSpec& spec : specs_) {
        if (spec.label.empty()) {
            throw TavrinError(fmt::format("The hash set {} has an empty label", spec.path));
        }
        if (!labels.insert(spec.label).second) {
            throw TavrinError(fmt::format(
                "Two hash sets have the label \"{}\": give each its own (FILE=LABEL)", spec.label));
        }
    }
    if (specs_.size() > kMostSets) {
        throw TavrinError(
            fmt::format("{} hash sets are given; at most {} are read", specs_.size(), kMostSets));
    }
    for (const HashSetSpec& spec : specs_) {
        sets_.push_back(indexesOf(spec.path, indexFolder));
    }
}

HashSets::~HashSets() = default;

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
