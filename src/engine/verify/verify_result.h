#pragma once
// What a check of a case folder finds: the kinds of problem, the bounded list that holds them,
// and the summary of each part. Each part of the check returns its own summary and problems by
// value; the check of the whole folder merges them in a fixed order.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

// The kinds of problem, as the summary counts them and the JSON names them.
enum class ProblemKind {
    ReportRow,        // a row of the report that could not be read
    Archive,          // damage to an archive as a whole
    MemberMissing,    // a report row without a member
    MemberDiffers,    // a member whose content is not the row's
    MemberDamaged,    // a member that cannot be read whole or is malformed
    MemberUnlisted,   // a member no report lists, or an earlier one no report accounts for
    Package,          // the package is not in the layout
    EntryDiffers,     // a package entry that disagrees with the report row of its path
    EntryWithoutRow,  // a package entry whose path no report row lists
    EntryMissing,     // a report row of a type the package covers, without its entry
    CopyMissing,      // a package copy that is not there
    CopyDiffers,      // a copy whose content is not its entry's
    SourceChanged,    // a source file whose MD5, size or modified time changed
    SourceMissing,    // a reported file that is no longer in the source
    SourceUnreadable,
    SourceNew,      // a source file the report does not list
    SealDiffers,    // an output whose SHA-256 is not the one its seal records
    SealMalformed,  // a seal line that cannot be read, or names no output of the folder
    // A run that started and never sealed its outputs, or an output a sealed run wrote that is
    // gone: the record is not whole.
    RecordIncomplete,
    // A DFXML fileobject, bodyfile line or acquisition record entry that disagrees with the
    // report or the seal, or one of them that cannot be read.
    FormDiffers,
};
inline constexpr std::size_t kProblemKinds = static_cast<std::size_t>(ProblemKind::FormDiffers) + 1;

// "member differs", "source new", ...: the words of the summary; with "-" for the JSON key.
std::string problemKindText(ProblemKind kind);
std::string problemKindKey(ProblemKind kind);

struct VerifyProblem {
    ProblemKind kind;
    std::string file;    // the case file it concerns (report, archive, package) or source path
    std::string detail;  // what differs
};

// At most this many problems are kept in full; the rest are counted per kind. So a folder with
// millions of problems costs the same memory as one with a thousand.
inline constexpr std::size_t kMaxListedProblems = 1000;

class ProblemList {
  public:
    void add(ProblemKind kind, std::string file, std::string detail);
    // Appends another list after this one: its kept problems while there is room, all its counts.
    void append(ProblemList&& other);
    // Problems counted without being kept in full (they come after the kept ones).
    void countMore(ProblemKind kind, std::uint64_t n);

    std::uint64_t total() const { return total_; }
    bool empty() const { return total_ == 0; }
    std::uint64_t count(ProblemKind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    const std::vector<VerifyProblem>& listed() const { return listed_; }
    // Problems counted but not kept in full.
    std::uint64_t unlisted() const { return total_ - listed_.size(); }

  private:
    std::vector<VerifyProblem> listed_;
    std::array<std::uint64_t, kProblemKinds> counts_{};
    std::uint64_t total_ = 0;
};

// Problems found in another order than the one they are listed in (a check that sorts its rows
// by name lists its problems by report line): the kMaxListedProblems first by their `order` are
// kept, all are counted, and take() gives them as a list in that order.
class OrderedProblems {
  public:
    void add(std::uint64_t order, ProblemKind kind, std::string file, std::string detail);
    ProblemList take();

  private:
    std::vector<std::pair<std::uint64_t, VerifyProblem>> kept_;  // a heap, the last in order on top
    std::array<std::uint64_t, kProblemKinds> counts_{};
};

struct ArchiveSummary {
    std::string file;
    bool present = false;
    std::uint64_t members = 0;               // members read
    std::uint64_t checked = 0;               // report rows found with their content
    std::uint64_t superseded = 0;            // earlier members of a name that a later one replaces
    std::uint64_t unlisted = 0;              // members of names only a kept report lists
    std::vector<std::string> unlistedNames;  // with listAll
    std::vector<std::string> hiddenNames;    // with listAll: the replaced earlier members
};

struct PackageSummary {
    std::string file;
    bool present = false;
    std::uint64_t entries = 0;
    std::uint64_t copiesChecked = 0;
    std::uint64_t copiesUnlisted = 0;
    std::vector<std::string> unlistedCopies;  // with listAll
};

struct SourceSummary {
    bool checked = false;
    std::string folder;
    std::uint64_t files = 0;  // regular files read in the source
};

struct SealSummary {
    std::string file;
    bool present = false;
    std::uint64_t outputs = 0;  // lines whose output matches its digest
    // The run record: whether the item has one (older items do not, and cannot prove they are
    // whole), and how many of its runs the seal covers.
    std::string runRecord;
    bool runRecordPresent = false;
    std::uint64_t runsSealed = 0;
};

// One of the item's forms for people and other tools (the DFXML, the bodyfile, the acquisition
// record): whether it is there and how many of its entries agree with the report or the seal.
struct FormSummary {
    std::string file;
    bool present = false;
    std::uint64_t agreeing = 0;
    // The acquisition record's word on its last run: how it ended ("Stopped by the examiner")
    // and the files it found; empty and -1 where the record does not say.
    std::string lastEnding;
    std::int64_t lastFilesFound = -1;
};

struct FormOutcome {
    FormSummary summary;
    ProblemList problems;
    std::string fatal;  // never set: a form that cannot be read is a problem, not the end
};

// What the check has done so far, for a progress line; read from another thread.
struct VerifyProgress {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> files{0};
};

}  // namespace tavrin
