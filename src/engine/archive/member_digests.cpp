/*
 * Runs one member's bytes through MD5 and, when asked for, SHA-1 and SHA-256 in a single pass; the
 * tar scan reuses one object for the whole archive and calls reset before a member's content,
 * update for its pieces in order, then finish.
 */
#include "engine/archive/archive_reader.h"
#include "engine/base/text_render.h"

namespace tavrin {

// A null pointer stands for a digest that was not asked for; the methods below test for it.
MemberDigests::MemberDigests(ExtraDigests extra)
    : sha1_(extra.sha1 ? std::make_unique<Sha1Digest>() : nullptr),
      sha256_(extra.sha256 ? std::make_unique<Sha256Digest>() : nullptr) {}

MemberDigests::~MemberDigests() = default;

void MemberDigests::reset() {
    md5_.reset();
    if (sha1_) {
        sha1_->reset();
    }
    if (sha256_) {
        sha256_->reset();
    }
}

void MemberDigests::update(const unsigned char* data, std::size_t n) {
    md5_.update(data, n);
    if (sha1_) {
        sha1_->update(data, n);
    }
    if (sha256_) {
        sha256_->update(data, n);
    }
}

void MemberDigests::finish(ArchiveMemberDigest& member) {
    unsigned char md5[16];
    md5_.finish(md5);
    std::copy(std::begin(md5), std::end(md5), member.md5.begin());
    if (sha1_) {
        unsigned char sha1[20];
        sha1_->finish(sha1);
        member.sha1 = digestText(sha1, sizeof sha1);
    }
    if (sha256_) {
        unsigned char sha256[32];
        sha256_->finish(sha256);
        member.sha256 = digestText(sha256, sizeof sha256);
    }
}

}  // namespace tavrin
