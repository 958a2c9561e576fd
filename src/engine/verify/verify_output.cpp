/*
 * Turns one finished VerifyResult into plain lines, a JSON document or an HTML page. Status 2
 * means the case could not be checked, so each form then carries the fatal text and none of the
 * findings. The lines and the page share one summary sentence and one description, while the JSON
 * is built part by part from the same fields. Counts come from the full tallies, but problems are
 * written out one by one only as far as the list kept them.
 */
#include "engine/verify/verify_output.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"

namespace tavrin {

namespace {

using Json = nlohmann::ordered_json;

// The order in which kinds appear in the summary sentence and in the JSON counts. The assert below
// compares only the length, so each kind must stand here exactly once: a repeated one would be
// printed twice and push another out, although the total would still include it.
constexpr ProblemKind kKindOrder[] = {
    ProblemKind::ReportRow,        ProblemKind::Archive,       ProblemKind::MemberMissing,
    ProblemKind::MemberDiffers,    ProblemKind::MemberDamaged, ProblemKind::MemberUnlisted,
    ProblemKind::Package,          ProblemKind::EntryDiffers,  ProblemKind::EntryWithoutRow,
    ProblemKind::EntryMissing,     ProblemKind::CopyMissing,   ProblemKind::CopyDiffers,
    ProblemKind::SourceChanged,    ProblemKind::SourceMissing, ProblemKind::SourceUnreadable,
    ProblemKind::SourceNew,        ProblemKind::SealDiffers,   ProblemKind::SealMalformed,
    ProblemKind::RecordIncomplete, ProblemKind::FormDiffers,
};
static_assert(std::size(kKindOrder) == kProblemKinds, "every kind of problem is counted");

// The first ": " in the line must stay right after the label, because the HTML page splits the
// description there into name and value.
std::string archiveLine(const char* label, const ArchiveSummary& a) {
    if (!a.present) {
        return fmt::format("{} archive: none", label);
    }
    return fmt::format(
        "{} archive: {} members read, {} rows found with their content, {} earlier members "
        "replaced by later ones, {} members of earlier runs ({})",
        label, a.members, a.checked, a.superseded, a.unlisted, a.file);
}

// Kinds without problems are left out, and the comma goes before each kind but the first. Two
// missing members and one new source file give "Verify found 3 problems (member missing: 2, source
// new: 1)".
std::string summaryLine(const ProblemList& problems) {
    if (problems.empty()) {
        return "Verified: everything checked agrees with the report";
    }
    std::string byKind;
    for (const ProblemKind kind : kKindOrder) {
        if (const std::uint64_t n = problems.count(kind)) {
            byKind += fmt::format("{}{}: {}", byKind.empty() ? "" : ", ", problemKindText(kind), n);
        }
    }
    return fmt::format("Verify found {} problem{} ({})", problems.total(),
                       problems.total() == 1 ? "" : "s", byKind);
}

// Writes one "label: value" line per part, a format verifyPageHtml relies on when it takes the
// text apart again. Archives, package, seal and run record say "none" when absent; the other parts
// are simply left out.
void writeDescription(const VerifyResult& r, std::ostream& out) {
    out << fmt::format("Report: {} rows{} ({})\n", r.rows, r.tornReport ? ", last line torn" : "",
                       r.report);
    if (r.keptReports > 0) {
        out << fmt::format("Kept earlier reports: {}\n", r.keptReports);
    }
    out << archiveLine("TAR", r.tar) << '\n' << archiveLine("ZIP", r.zip) << '\n';
    if (r.package.present) {
        out << fmt::format(
            "VICS package: {} entries, {} copies checked, {} copies no entry lists ({})\n",
            r.package.entries, r.package.copiesChecked, r.package.copiesUnlisted, r.package.file);
    } else {
        out << "VICS package: none\n";
    }
    if (r.seal.present) {
        out << fmt::format("Seal: {} outputs agree with their SHA-256 ({})\n", r.seal.outputs,
                           r.seal.file);
    } else {
        out << "Seal: none\n";
    }
    if (r.seal.runRecordPresent) {
        out << fmt::format("Run record: {} runs sealed ({})\n", r.seal.runsSealed,
                           r.seal.runRecord);
    } else {
        out << "Run record: none\n";
    }
    // The tuples hold pointers, so no summary is copied, and all three have the same type, as a
    // braced list in a range-for requires.
    for (const auto& [label, form, what] :
         {std::tuple{"DFXML", &r.dfxml, "fileobjects agree with the report"},
          std::tuple{"Bodyfile", &r.bodyfile, "lines agree with the report"},
          std::tuple{"Acquisition record", &r.record, "outputs agree with the seal"}}) {
        if (form->present) {
            out << fmt::format("{}: {} {} ({})\n", label, form->agreeing, what, form->file);
        }
    }
    if (r.source.checked) {
        out << fmt::format("Source: {} files read again ({})\n", r.source.files, r.source.folder);
    }
}

// The two keys about the last run appear only when the record gave a value. Zero files found is a
// real value and is written; only the initial -1 counts as unknown.
Json formJson(const FormSummary& form) {
    if (!form.present) {
        return nullptr;
    }
    Json doc{{"file", form.file}, {"agreeing", form.agreeing}};
    if (!form.lastEnding.empty()) {
        doc["last_run_ending"] = form.lastEnding;
    }
    if (form.lastFilesFound >= 0) {
        doc["last_run_files_found"] = form.lastFilesFound;
    }
    return doc;
}

Json archiveJson(const ArchiveSummary& a) {
    if (!a.present) {
        return nullptr;
    }
    return Json{{"file", a.file},
                {"members", a.members},
                {"rows_checked", a.checked},
                {"superseded", a.superseded},
                {"earlier_members", a.unlisted},
                {"earlier_member_names", a.unlistedNames},
                {"replaced_member_names", a.hiddenNames}};
}

Json packageJson(const PackageSummary& p) {
    if (!p.present) {
        return nullptr;
    }
    return Json{{"file", p.file},
                {"entries", p.entries},
                {"copies_checked", p.copiesChecked},
                {"unlisted_copies", p.copiesUnlisted},
                {"unlisted_copy_paths", p.unlistedCopies}};
}

// Starting from an explicit array makes a result without problems come out as [] instead of null.
Json problemsJson(const ProblemList& problems) {
    Json list = Json::array();
    for (const VerifyProblem& p : problems.listed()) {
        list.push_back(
            Json{{"kind", problemKindKey(p.kind)}, {"file", p.file}, {"detail", p.detail}});
    }
    return list;
}

// The ordered JSON type keeps insertion order, so the keys follow kKindOrder. Kinds with a count
// of zero get no key, and a result without problems gives an empty object.
Json countsJson(const ProblemList& problems) {
    Json counts = Json::object();
    for (const ProblemKind kind : kKindOrder) {
        if (const std::uint64_t n = problems.count(kind)) {
            counts[problemKindKey(kind)] = n;
        }
    }
    return counts;
}

}  // namespace

// quiet drops only the description; the summary, the problems and the names of earlier, replaced
// or unlisted items are still written.
void writeVerifyLines(const VerifyResult& r, bool quiet, std::ostream& out) {
    if (r.status == 2) {
        out << "Verify could not check the case: " << r.fatal << '\n';
        return;
    }
    out << summaryLine(r.problems) << '\n';
    if (!quiet) {
        writeDescription(r, out);
    }
    for (const VerifyProblem& p : r.problems.listed()) {
        out << fmt::format("{}: {}: {}\n", problemKindText(p.kind), quotedPath(p.file), p.detail);
    }
    // With 1200 problems found, 1000 are printed above and this line reports the other 200.
    if (r.problems.unlisted() > 0) {
        out << fmt::format("... and {} more problems\n", r.problems.unlisted());
    }
    for (const ArchiveSummary* a : {&r.tar, &r.zip}) {
        for (const std::string& name : a->unlistedNames) {
            out << fmt::format("earlier member: {} in {}\n", quotedPath(name), a->file);
        }
        for (const std::string& name : a->hiddenNames) {
            out << fmt::format("replaced member: {} in {}\n", name, a->file);
        }
    }
    for (const std::string& copy : r.package.unlistedCopies) {
        out << "unlisted copy: " << quotedPath(copy) << '\n';
    }
}

// After a fatal result the document holds only "status" and "error", so readers must look at the
// status first. Otherwise all keys are there, and an absent part is null instead of a missing key.
// The document is dumped on a single line, with non-ASCII characters escaped.
void writeVerifyJson(const VerifyResult& r, std::ostream& out) {
    Json doc = Json::object();
    doc["status"] = r.status;
    if (r.status == 2) {
        doc["error"] = r.fatal;
    } else {
        doc["item_folder"] = r.itemFolder;
        doc["report"] = r.report;
        doc["rows"] = r.rows;
        doc["report_torn"] = r.tornReport;
        doc["kept_reports"] = r.keptReports;
        doc["tar"] = archiveJson(r.tar);
        doc["zip"] = archiveJson(r.zip);
        doc["package"] = packageJson(r.package);
        doc["source"] = r.source.checked
                            ? Json{{"folder", r.source.folder}, {"files", r.source.files}}
                            : Json(nullptr);
        doc["seal"] = r.seal.present
                          ? Json{{"file", r.seal.file}, {"outputs_checked", r.seal.outputs}}
                          : Json(nullptr);
        doc["run_record"] = r.seal.runRecordPresent ? Json{{"file", r.seal.runRecord},
                                                           {"runs_sealed", r.seal.runsSealed}}
                                                    : Json(nullptr);
        doc["dfxml"] = formJson(r.dfxml);
        doc["bodyfile"] = formJson(r.bodyfile);
        doc["acquisition_record"] = formJson(r.record);
        doc["problem_counts"] = countsJson(r.problems);
        doc["problems_total"] = r.problems.total();
        doc["problems"] = problemsJson(r.problems);
        doc["problems_not_listed"] = r.problems.unlisted();
        // Rounds to milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
        doc["seconds"] = std::round(r.seconds * 1000) / 1000;
    }
    // Bytes that are not UTF-8 (file names) become U+FFFD, so strict readers take the document.
    out << doc.dump(-1, ' ', true, Json::error_handler_t::replace) << '\n';
}

}  // namespace tavrin

namespace tavrin {

// Works on a copy of the caller's facts so that the result can follow them as the last row of the
// first table.
std::string verifyPageHtml(const VerifyResult& r, const std::vector<RecordFact>& facts) {
    std::vector<RecordFact> head = facts;
    head.emplace_back("Result", r.status == 2 ? "Verify could not check the case: " + r.fatal
                                              : summaryLine(r.problems));
    std::string body = "<h1>Verification Record</h1>\n" + factsTable(head);
    if (r.status != 2) {
        // The description is written to a string and read back line by line, so the page cannot
        // drift from what the plain output says.
        std::ostringstream description;
        writeDescription(r, description);
        std::vector<RecordFact> checked;
        std::istringstream lines(description.str());
        for (std::string line; std::getline(lines, line);) {
            // Splits at the first ": " only, so a later one inside a file name stays in the value.
            // For "TAR archive: none" the colon is at 11 and the value starts at 13. A line
            // without a separator becomes a name with an empty value.
            const std::size_t colon = line.find(": ");
            checked.emplace_back(line.substr(0, colon),
                                 colon == std::string::npos ? "" : line.substr(colon + 2));
        }
        body += "<h2>What was checked</h2>\n" + factsTable(checked);
        RecordList problems;
        for (const VerifyProblem& p : r.problems.listed()) {
            problems.first.push_back({p.file, problemKindText(p.kind) + ": " + p.detail});
        }
        // The total also counts problems that were not kept in full, so it can exceed the number
        // of entries added above.
        problems.total = r.problems.total();
        problems.rest = "the output of verify --json";
        body += "<h2>Problems</h2>\n" + entryList("Problems found", problems);
    }
    return recordPage("Verification Record", body);
}

void writeVerifyPage(const VerifyResult& result, const std::vector<RecordFact>& facts,
                     const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Both paths are resolved first, so that "..", symbolic links or a relative form cannot hide
    // that the page lies in the item folder. The weak form is needed because the page may not
    // exist yet.
    const fs::path page = fs::weakly_canonical(platform::pathFromText(path), error);
    const fs::path item = fs::weakly_canonical(platform::pathFromText(result.itemFolder), error);
    // An empty path has no components and would count as a prefix of any page, so the test is
    // skipped when no item folder is given.
    if (!result.itemFolder.empty()) {
        // Compares whole path components, not characters. /case/item/page.html uses up all of
        // /case/item and is refused, while /case/item2/page.html already differs at the last
        // component and passes.
        const auto [itemEnd, pageEnd] =
            std::mismatch(item.begin(), item.end(), page.begin(), page.end());
        if (itemEnd == item.end()) {
            throw TavrinError(fmt::format(
                "The page {} would lie inside the item folder {}, which verify never writes "
                "into: give a file outside it.",
                path, result.itemFolder));
        }
    }
    // The whole page is built as a string before the write begins, and a failed write is reported
    // with its reason by an exception.
    if (const platform::Outcome written =
            platform::replaceFileAtomically(path, verifyPageHtml(result, facts));
        !written) {
        throw TavrinError(fmt::format("Cannot write the page {}: {}", path, written.failure()));
    }
}

}  // namespace tavrin
