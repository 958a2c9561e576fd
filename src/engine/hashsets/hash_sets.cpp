#include "engine/hashsets/hash_sets.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/base/tavrin_error.h"
#include "engine/hashsets/hash_set_file.h"
#include "engine/platform/file_access.h"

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

HashSets::HashSets(const std::vector<HashSetSpec>& specs, std::string scratchFolder)
    : specs_(specs), folder_(std::move(scratchFolder)) {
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
    if (const platform::Outcome made = platform::makeFolders(folder_); !made) {
        throw TavrinError(fmt::format("Cannot create the hash sets' scratch folder {}: {}", folder_,
                                      made.failure()));
    }
    md5_ = std::make_unique<DigestIndex>(DigestKind::Md5, folder_);
    sha1_ = std::make_unique<DigestIndex>(DigestKind::Sha1, folder_);
    sha256_ = std::make_unique<DigestIndex>(DigestKind::Sha256, folder_);
    for (std::size_t set = 0; set < specs_.size(); ++set) {
        std::uint64_t count = 0;
        readHashSetFile(specs_[set].path, [&](DigestKind kind, const unsigned char* bytes) {
            DigestIndex& index = kind == DigestKind::Md5    ? *md5_
                                 : kind == DigestKind::Sha1 ? *sha1_
                                                            : *sha256_;
            index.add(bytes, static_cast<std::uint16_t>(set));
            ++count;
        });
        if (count == 0) {
            throw TavrinError(fmt::format("The hash set {} cannot be used: it holds no digest",
                                          specs_[set].path));
        }
        counts_.push_back(count);
    }
    md5_->finish();
    sha1_->finish();
    sha256_->finish();
}

HashSets::~HashSets() {
    md5_.reset();
    sha1_.reset();
    sha256_.reset();
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(std::u8string(folder_.begin(), folder_.end())),
                            ignored);
}

ExtraDigests HashSets::neededDigests() const {
    return {!sha1_->empty(), !sha256_->empty()};
}

std::vector<std::uint16_t> HashSets::setsOf(const unsigned char* md5, const unsigned char* sha1,
                                            const unsigned char* sha256) const {
    std::vector<std::uint16_t> sets;
    md5_->find(md5, sets);
    if (sha1) {
        sha1_->find(sha1, sets);
    }
    if (sha256) {
        sha256_->find(sha256, sets);
    }
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    return sets;
}

}  // namespace tavrin
