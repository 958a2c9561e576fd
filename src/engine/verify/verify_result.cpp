/*
 * Names the kinds of problem and collects problems within a fixed bound while counting all of
 * them. ProblemList keeps the first to arrive; OrderedProblems keeps those with the lowest order
 * in a heap, and its take() hands them over as a ProblemList.
 */
#include "engine/verify/verify_result.h"

#include <algorithm>

namespace tavrin {

// These words also form the JSON keys, so they must stay distinct and a rewording changes the
// output. They need not match the enumerator: SealDiffers reads "output changed".
std::string problemKindText(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::ReportRow:
            return "report row";
        case ProblemKind::Archive:
            return "archive damaged";
        case ProblemKind::MemberMissing:
            return "member missing";
        case ProblemKind::MemberDiffers:
            return "member differs";
        case ProblemKind::MemberDamaged:
            return "member damaged";
        case ProblemKind::MemberUnlisted:
            return "member unlisted";
        case ProblemKind::Package:
            return "package malformed";
        case ProblemKind::EntryDiffers:
            return "entry differs";
        case ProblemKind::EntryWithoutRow:
            return "entry without row";
        case ProblemKind::EntryMissing:
            return "entry missing";
        case ProblemKind::CopyMissing:
            return "copy missing";
        case ProblemKind::CopyDiffers:
            return "copy differs";
        case ProblemKind::SourceChanged:
            return "source changed";
        case ProblemKind::SourceMissing:
            return "source missing";
        case ProblemKind::SourceUnreadable:
            return "source unreadable";
        case ProblemKind::SourceNew:
            return "source new";
        case ProblemKind::SealDiffers:
            return "output changed";
        case ProblemKind::SealMalformed:
            return "seal malformed";
        case ProblemKind::RecordIncomplete:
            return "record incomplete";
        case ProblemKind::FormDiffers:
            return "form differs";
    }
    return "problem";
}

std::string problemKindKey(ProblemKind kind) {
    std::string text = problemKindText(kind);
    std::replace(text.begin(), text.end(), ' ', '-');
    return text;
}

// Counting comes before the limit test: the 1001st problem raises the total but is not stored, so
// unlisted() becomes 1.
void ProblemList::add(ProblemKind kind, std::string file, std::string detail) {
    ++total_;
    ++counts_[static_cast<std::size_t>(kind)];
    if (listed_.size() < kMaxListedProblems) {
        listed_.push_back({kind, std::move(file), std::move(detail)});
    }
}

void ProblemList::append(ProblemList&& other) {
    for (VerifyProblem& p : other.listed_) {
        if (listed_.size() == kMaxListedProblems) {
            break;
        }
        listed_.push_back(std::move(p));
    }
    // Counts are added in full even when the loop above stopped early. With 990 kept here and 30
    // there, 10 move over and 20 are only counted.
    for (std::size_t i = 0; i < kProblemKinds; ++i) {
        counts_[i] += other.counts_[i];
    }
    total_ += other.total_;
    other = {};
}

void ProblemList::countMore(ProblemKind kind, std::uint64_t n) {
    counts_[static_cast<std::size_t>(kind)] += n;
    total_ += n;
}

namespace {

// Ordering by the smaller number puts the largest order at the front of the heap.
bool earlier(const std::pair<std::uint64_t, VerifyProblem>& a,
             const std::pair<std::uint64_t, VerifyProblem>& b) {
    return a.first < b.first;
}

}  // namespace

void OrderedProblems::add(std::uint64_t order, ProblemKind kind, std::string file,
                          std::string detail) {
    ++counts_[static_cast<std::size_t>(kind)];
    if (kept_.size() == kMaxListedProblems) {
        // The front is the last in order among those kept. A problem at or after it is only
        // counted; an earlier one takes its place.
        if (order >= kept_.front().first) {
            return;
        }
        std::pop_heap(kept_.begin(), kept_.end(), earlier);
        kept_.pop_back();
    }
    kept_.push_back({order, {kind, std::move(file), std::move(detail)}});
    std::push_heap(kept_.begin(), kept_.end(), earlier);
}

ProblemList OrderedProblems::take() {
    std::sort_heap(kept_.begin(), kept_.end(), earlier);
    ProblemList list;
    // Starts from all counts and drops by one per kept problem, since add() counts those again. Of
    // 1200 found, 1000 are added and 200 go to countMore.
    std::array<std::uint64_t, kProblemKinds> unlisted = counts_;
    for (auto& [order, p] : kept_) {
        --unlisted[static_cast<std::size_t>(p.kind)];
        list.add(p.kind, std::move(p.file), std::move(p.detail));
    }
    for (std::size_t i = 0; i < kProblemKinds; ++i) {
        list.countMore(static_cast<ProblemKind>(i), unlisted[i]);
    }
    *this = {};
    return list;
}

}  // namespace tavrin
