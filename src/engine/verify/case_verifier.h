#pragma once
// The check an examiner runs before handing a case folder on: the CSV report read back, every
// row found with its content in the TAR and ZIP evidence archives, the VICS package and its
// copies held against the report, and, when asked, the source folder read again and compared
// with the report as an audit. Nothing is extracted or written; every byte is read once.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/platform_kind.h"

namespace tavrin {

struct VerifyRequest {
    std::string caseID;
    std::string itemID;
    std::string workDirectory;  // holds TavData
    std::optional<std::string> source;
    PlatformKind kind = PlatformKind::Linux;  // the machine's kind
    bool listAll = false;     // also list members and copies that no row or entry lists
    int computeThreads = -1;  // digest threads of the source audit; -1 one per core
};

// The kinds of problem, as the summary counts them and the JSON names them.
enum class ProblemKind {
    ReportRow,        // a row of the report that could not be read
    Archive,          // damage to an archive as a whole
    MemberMissing,    // a report row without a member
    MemberDiffers,    // a member whose content is not the row's
    MemberDamaged,    // a member that cannot be read whole or is malformed
    Package,          // the package is not in the layout
    EntryDiffers,     // a package entry that disagrees with the report row of its path
    EntryWithoutRow,  // a package entry whose path no report row lists
    CopyMissing,      // a package copy that is not there
    CopyDiffers,      // a copy whose content is not its entry's
    SourceChanged,    // a source file whose MD5, size or modified time changed
    SourceMissing,    // a reported file that is no longer in the source
    SourceUnreadable,
    SourceNew,  // a source file the report does not list
};

// "member differs", "source new", ...: the words of the summary; with "-" for the JSON key.
std::string problemKindText(ProblemKind kind);
std::string problemKindKey(ProblemKind kind);

struct VerifyProblem {
    ProblemKind kind;
    std::string file;    // the case file it concerns (report, archive, package) or source path
    std::string detail;  // what differs
};

struct ArchiveSummary {
    std::string file;
    bool present = false;
    std::uint64_t members = 0;               // members read
    std::uint64_t checked = 0;               // report rows found with their content
    std::uint64_t superseded = 0;            // earlier members of a name that a later one replaces
    std::uint64_t unlisted = 0;              // members of names no row lists (earlier runs)
    std::vector<std::string> unlistedNames;  // with listAll
};

struct VerifyResult {
    int status = 0;     // 0 all agree, 1 a problem was found, 2 the check could not be made
    std::string fatal;  // why the check could not be made
    std::string itemFolder;
    std::string report;
    std::uint64_t rows = 0;
    bool tornReport = false;
    ArchiveSummary tar;
    ArchiveSummary zip;
    std::string package;
    bool packagePresent = false;
    std::uint64_t entries = 0;
    std::uint64_t copiesChecked = 0;
    std::uint64_t copiesUnlisted = 0;
    std::vector<std::string> unlistedCopies;  // with listAll
    bool sourceChecked = false;
    std::string source;
    std::uint64_t sourceFiles = 0;  // regular files read in the source
    std::vector<VerifyProblem> problems;
    double seconds = 0;
};

// What the check has done so far, for a progress line; read from another thread.
struct VerifyProgress {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> files{0};
};

VerifyResult verifyCase(const VerifyRequest& request, VerifyProgress* progress = nullptr);

// The summary lines, then one line per problem (and with listAll the unlisted members and
// copies). quiet leaves out the lines that only describe what was checked.
std::vector<std::string> verifyReportLines(const VerifyResult& result, bool quiet);
// The same as one JSON document.
std::string verifyReportJson(const VerifyResult& result);

}  // namespace tavrin
