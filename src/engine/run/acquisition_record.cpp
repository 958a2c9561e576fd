/*
 * Builds the acquisition page as one string and reads run sections back out of such a page.
 * acquisitionRecordHtml joins fact tables, earlier runs, this run, outputs, seal text and lists,
 * and recordPage wraps them in the document frame. Two comment marks frame each run's section, so
 * that earlierRunSections can cut it out of an earlier page and a later record can carry it on as
 * it stands. Text fields are escaped where they enter the markup; the earlier sections are not,
 * being markup already. No state is kept between calls.
 */
#include "engine/run/acquisition_record.h"

#include <fmt/format.h>

#include "engine/base/markup_text.h"

namespace tavrin {

namespace {

// These marks are also searched for in pages written by earlier runs: with a changed mark, the
// sections of those pages would no longer be found and would drop out of the next record.
constexpr std::string_view kRunBegin = "<!-- run -->";
constexpr std::string_view kRunEnd = "<!-- /run -->";

// Printed on A4 and Letter alike: the page's margins, not its size, are set; digests in a
// monospaced face small enough for 64 digits on one line of either paper.
constexpr std::string_view kStyle = R"(
@page { margin: 16mm 14mm; }
body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #111;
       max-width: 180mm; margin: 0 auto; }
h1 { font-size: 16pt; margin: 0 0 4mm 0; border-bottom: 2px solid #333; }
h2 { font-size: 12pt; margin: 6mm 0 2mm 0; border-bottom: 1px solid #999; }
h3 { font-size: 10.5pt; margin: 4mm 0 1mm 0; }
table { border-collapse: collapse; width: 100%; table-layout: fixed; }
th, td { text-align: left; vertical-align: top; padding: 1mm 2mm; border-bottom: 1px solid #ddd;
         overflow-wrap: anywhere; }
th { width: 55mm; font-weight: bold; }
.digest { font-family: "DejaVu Sans Mono", "Courier New", monospace; font-size: 7.5pt;
          white-space: nowrap; }
.entries td { font-size: 8.5pt; }
tr, .signature { break-inside: avoid; page-break-inside: avoid; }
h2, h3 { break-after: avoid; page-break-after: avoid; }
.signature { margin-top: 12mm; }
.signature td { border: none; padding-top: 12mm; }
.line { border-top: 1px solid #111 !important; padding-top: 1mm !important; }
)";

std::string escaped(std::string_view text) {
    return markupEscaped(text);
}

// Written by runSection and searched for by isSectionOfRun, so both must get it from here. The
// closing tag is part of the match: the id "process 47" does not match a section of "process 471".
std::string runHeading(std::string_view id) {
    return fmt::format("<h3>Run of {}</h3>", escaped(id));
}

std::string outputsTable(const AcquisitionRecord& record) {
    std::string out = "<table class=\"outputs\">\n";
    for (const RecordOutput& output : record.outputs) {
        // An output with an empty digest keeps its row, with words in the digest's place.
        out +=
            fmt::format("<tr><td><b>{}</b>, {} bytes<br><span class=\"digest\">SHA-256 {}</span>",
                        escaped(output.name), output.size,
                        output.sha256.empty() ? "(could not be read)" : escaped(output.sha256));
        out += "</td></tr>\n";
    }
    return out + "</table>\n";
}

std::string sealText(const AcquisitionRecord& record) {
    // Tested before `sealed`, which is false by default: a record written at the start would
    // otherwise say that the run did not end whole. The comparison is by the exact text, so the
    // ending has to be this constant.
    if (record.run.ending == kRunNotEnded) {
        return "<p>The run has not ended: its outputs are listed and sealed when it ends.</p>\n";
    }
    if (!record.sealed) {
        return "<p>The run did not end whole, so its outputs are <b>not sealed</b>: the digests "
               "above were taken when it ended. A later run into the same case and item that "
               "ends whole seals them.</p>\n";
    }
    return fmt::format(
        "<p>The seal <b>{0}</b> in the item folder holds the SHA-256 of every output above and "
        "of this record. To check it, run <code>sha256sum -c {0}</code> in the item folder, or "
        "<code>{1}</code>, which also checks every output against the report.</p>\n",
        escaped(record.sealName), escaped(record.verifyCommand));
}

}  // namespace

// The title is escaped here, but the body goes in as it is, so callers must have escaped its
// texts. The policy blocks scripts and outside loads; without its style-src part the inline style
// would be blocked too. The braces of the style sheet do no harm, since it is an argument and not
// part of the format string.
std::string recordPage(std::string_view title, std::string_view body) {
    return fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n"
        "{}</body>\n</html>\n",
        escaped(title), kStyle, body);
}

std::string factsTable(const std::vector<RecordFact>& facts) {
    std::string out = "<table>\n";
    for (const auto& [label, value] : facts) {
        out += fmt::format("<tr><th>{}</th><td>{}</td></tr>\n", escaped(label), escaped(value));
    }
    return out + "</table>\n";
}

std::string entryList(std::string_view heading, const RecordList& list) {
    // The heading gives the total, which can be larger than the number of rows below it.
    std::string out = fmt::format("<h3>{} ({})</h3>\n", escaped(heading), list.total);
    if (list.first.empty()) {
        return out + "<p>None.</p>\n";
    }
    out += "<table class=\"entries\">\n";
    for (const RecordEntry& entry : list.first) {
        out += fmt::format("<tr><td>{}</td><td>{}</td></tr>\n", escaped(entry.path),
                           escaped(entry.reason));
    }
    out += "</table>\n";
    // With 1,000 entries held and a total of 2,500, the line reads "The first 1000 are listed; all
    // 2500 are in" and the place named by `rest`. When the two numbers are equal, `rest` is not
    // printed.
    if (list.total > list.first.size()) {
        out += fmt::format("<p>The first {} are listed; all {} are in {}.</p>\n", list.first.size(),
                           list.total, escaped(list.rest));
    }
    return out;
}

std::string runSection(const RecordRun& run) {
    std::vector<RecordFact> facts{{"Started (UTC)", run.started},
                                  {"Ended (UTC)", run.ended},
                                  {std::string(kEndingLabel), run.ending},
                                  {"Examiner", run.examiner},
                                  {"Notes", run.notes}};
    // The heading stands between the marks, so a section cut out later still carries the id that
    // isSectionOfRun looks for.
    std::string out =
        fmt::format("{}\n<section class=\"run\">\n{}\n", kRunBegin, runHeading(run.id));
    out += factsTable(facts);
    out += "<h3>Options</h3>\n" + factsTable(run.options);
    out += "<h3>Counts</h3>\n" + factsTable(run.counts);
    return out + "</section>\n" + std::string(kRunEnd) + "\n";
}

std::string acquisitionRecordHtml(const AcquisitionRecord& record) {
    std::string body = "<h1>Acquisition Record</h1>\n";
    body += factsTable(record.caseFacts);
    body += "<h2>Program and host</h2>\n" + factsTable(record.hostFacts);
    body += "<h2>Source</h2>\n" + factsTable(record.sourceFacts);
    body += "<h2>Runs of the item</h2>\n";
    // Added without escaping: a second pass would turn the markup into visible text and spoil the
    // marks. They come before this run's section, so each new record appends its run at the end
    // and the order holds from one record to the next.
    for (const std::string& earlier : record.earlierRuns) {
        body += earlier;
    }
    body += runSection(record.run);
    body += "<h2>Outputs</h2>\n" + outputsTable(record) + sealText(record);
    body += "<h2>Not collected in the last run</h2>\n";
    body += entryList("Files that could not be read", record.failed);
    body += entryList("Entries not collected", record.notCollected);
    body +=
        "<table class=\"signature\"><tr><td class=\"line\">Examiner</td><td></td>"
        "<td class=\"line\">Date</td></tr></table>\n";
    // Built from the raw values, because recordPage escapes the title. The labels must match
    // exactly; a case "17" and an item "PC1" give "Acquisition Record 17 PC1".
    std::string title = "Acquisition Record";
    for (const auto& [label, value] : record.caseFacts) {
        if (label == "Case" || label == "Item") {
            title += " " + value;
        }
    }
    std::string page = recordPage(title, body);
    // The padding follows the closing html tag as a comment, so it does not show on the page. Each
    // space is one byte: a reserve of 4096 adds 4104 bytes with the comment's delimiters and the
    // line feed.
    if (record.reserve > 0) {
        page += "<!--" + std::string(record.reserve, ' ') + "-->\n";
    }
    return page;
}

// The id is passed unescaped: runHeading escapes it the same way as when the section was written.
bool isSectionOfRun(std::string_view section, std::string_view id) {
    return section.find(runHeading(id)) != std::string_view::npos;
}

// Scans for pairs of marks from the start, so the sections come out in page order, as copies that
// do not depend on `html` staying alive.
std::vector<std::string> earlierRunSections(std::string_view html) {
    std::vector<std::string> sections;
    for (std::size_t at = html.find(kRunBegin); at != std::string_view::npos;
         at = html.find(kRunBegin, at)) {
        const std::size_t end = html.find(kRunEnd, at);
        // A begin mark without an end mark, as in a page cut short, ends the scan; the sections
        // found before it are kept.
        if (end == std::string_view::npos) {
            break;
        }
        // The cut includes both marks. With `at` 100 and `end` 400, the 13 characters of the end
        // mark make it 313 long, and the search goes on at 413.
        sections.emplace_back(html.substr(at, end + kRunEnd.size() - at));
        // Puts back the line feed that runSection writes after the end mark and the cut leaves
        // out, so a section stays the same however often it is carried over.
        sections.back() += '\n';
        at = end + kRunEnd.size();
    }
    return sections;
}

}  // namespace tavrin
