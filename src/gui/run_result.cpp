/*
 * Turns the tallies of an ended run into the values the result summary shows. resultOfRun drives
 * the work: it takes over the figures, has resultLists build the titled lists, then measures each
 * output on disk and gathers digests and notes. The digests come from the counters when the run
 * recorded them there, otherwise readSeal parses the seal file. Sizes are read at the moment of
 * the call, so the outputs must be complete by then.
 */
#include "gui/run_result.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "engine/base/case_layout.h"
#include "engine/run/run_summary.h"
#include "gui/utf8_text.h"

namespace tavrin::gui {

namespace {

// Gives no value when the path is neither a file nor a folder, so a missing output differs from an
// empty one, which gives 0. A folder is walked recursively, hidden files included: files of 100
// and 250 bytes give 350.
std::optional<std::uint64_t> sizeOf(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile()) {
        return std::uint64_t(info.size());
    }
    if (!info.isDir()) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    QDirIterator files(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        total += std::uint64_t(files.nextFileInfo().size());
    }
    return total;
}

// What the summary adds about the item folder as a record: the seal, the earlier report kept,
// and a failure of the run's own output or of the log.
// The digests of the run's sealed outputs: as the run recorded them, or as the seal file in the
// item folder gives them when the run recorded none.
std::vector<OutputDigest> sealDigests(const RunCounters& counters, const CaseLayout& layout) {
    if (counters.sealed.empty()) {
        return readSeal(toQString(layout.seal()));
    }
    std::vector<OutputDigest> digests;
    for (const SealedOutput& output : counters.sealed) {
        digests.push_back({toQString(output.name), toQString(output.sha256)});
    }
    return digests;
}

// What the custody of the item folder adds below the files: the earlier report kept, an output
// or log failure.
QStringList custodyNotes(const RunCounters& counters) {
    QStringList notes;
    if (!counters.keptReport.empty()) {
        notes << QStringLiteral("Earlier report kept as %1").arg(toQString(counters.keptReport));
    }
    if (!counters.outputFailure.empty()) {
        notes << QStringLiteral("Output Failure: %1").arg(toQString(counters.outputFailure));
    }
    if (!counters.logFailure.empty()) {
        notes << QStringLiteral("Log Failure: %1").arg(toQString(counters.logFailure));
    }
    return notes;
}

// How the summary names one of the run's output files.
QString outputLabel(OutputKind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later without a label.
    switch (kind) {
        case OutputKind::Report:
            return QStringLiteral("Report");
        case OutputKind::TarArchive:
        case OutputKind::ZipArchive:
            return QStringLiteral("Archive");
        case OutputKind::Package:
            return QStringLiteral("Package");
        case OutputKind::NotCollected:
            return QStringLiteral("Not collected");
        case OutputKind::Dfxml:
            return QStringLiteral("DFXML");
        case OutputKind::Bodyfile:
            return QStringLiteral("Bodyfile");
        case OutputKind::Record:
            return QStringLiteral("Record");
        case OutputKind::PackageCopies:
            break;
    }
    return QStringLiteral("Package files");
}

// Splits a list of notes into one list per reason, in the order the reasons were first met.
template <typename List, typename Entry>
void addByReason(std::vector<ResultList>& lists, const QString& title, const List& list,
                 QString (*line)(const Entry&)) {
    // Groups are searched from here on only, so entries never join a list that an earlier call put
    // into the same vector.
    const std::size_t first = lists.size();
    for (const Entry& entry : list) {
        const QString reason = toQString(entry.reason);
        // An entry without a reason goes under the bare title; otherwise "Not collected" and
        // "symbolic link" become "Not collected: symbolic link".
        const QString name = reason.isEmpty() ? title : title + QStringLiteral(": ") + reason;
        auto group = std::find_if(lists.begin() + std::ptrdiff_t(first), lists.end(),
                                  [&](const ResultList& l) { return l.title == name; });
        if (group == lists.end()) {
            lists.push_back({name, {}, 0});
            // push_back may move the vector's storage and make the old iterator invalid, so it is
            // taken anew.
            group = lists.end() - 1;
        }
        group->entries << line(entry);
        ++group->count;
    }
    // Entries beyond the listed ones cannot be grouped by reason here, so they share one list
    // whose count is their number, not the single line it holds.
    if (list.more() > 0) {
        lists.push_back({title + QStringLiteral(": more"),
                         {toQString(moreEntriesLine(list.more()))},
                         std::int64_t(list.more())});
    }
}

// Builds one list under a fixed title, and none at all for an empty input. The count is taken from
// size(), not from the lines, because the closing line about further entries is not an entry.
template <typename List, typename Entry>
void addList(std::vector<ResultList>& lists, const QString& title, const List& list,
             QString (*line)(const Entry&)) {
    if (list.size() == 0) {
        return;
    }
    ResultList result{title, {}, std::int64_t(list.size())};
    for (const Entry& entry : list) {
        result.entries << line(entry);
    }
    if (list.more() > 0) {
        result.entries << toQString(moreEntriesLine(list.more()));
    }
    lists.push_back(std::move(result));
}

// Leaves the reason out because addByReason already puts it in the title.
QString pathOnly(const NotCollected& entry) {
    return toQString(entry.path);
}
// Adds the reason in brackets, since addList has one title for all entries: path "a.txt" with
// reason "locked" gives "a.txt (locked)".
QString noteLine(const FileNote& file) {
    return toQString(file.reason.empty() ? file.path : file.path + " (" + file.reason + ")");
}
QString pathText(const std::string& path) {
    return toQString(path);
}
QString failedLine(const FailedFile& failed) {
    return toQString(failedFileLine(failed));
}
QString notePath(const FileNote& file) {
    return toQString(file.path);
}

}  // namespace

// The order of these calls is the order of the lists in the result. The formatter passed with each
// list must accept that list's entries, as the templates deduce Entry from it.
std::vector<ResultList> resultLists(const RunCounters& counters) {
    std::vector<ResultList> lists;
    addList(lists, QStringLiteral("Could not be read"), counters.failedFiles, &failedLine);
    addByReason(lists, QStringLiteral("Not collected"), counters.notCollected, &pathOnly);
    addList(lists, QStringLiteral("Changed while collected"), counters.changedFiles, &pathText);
    addByReason(lists, QStringLiteral("Start sector not found"), counters.sectorsNotFound,
                &notePath);
    addList(lists, QStringLiteral("Read through the volume"), counters.readThroughVolume,
            &noteLine);
    addList(lists, QStringLiteral("Known files of interest"), counters.filesOfInterest, &noteLine);
    return lists;
}

std::vector<OutputDigest> readSeal(const QString& path) {
    std::vector<OutputDigest> digests;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return digests;
    }
    // Accepts 64 hex digits, a space, then a space or an asterisk (sha256sum's text and binary
    // marks), and takes the rest as the name.
    static const QRegularExpression line(QStringLiteral("^([0-9a-fA-F]{64}) [ *](.+)$"));
    while (!file.atEnd()) {
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch()) {
            // The line has the digest first, the struct the name first. Lower case gives one
            // spelling, so digests can be compared as text.
            digests.push_back({match.captured(2), match.captured(1).toLower()});
        }
    }
    return digests;
}

RunResult resultOfRun(const RunParameters& run, const RunCounters& counters,
                      const RunProgress* progress, bool stopped, std::chrono::nanoseconds runtime,
                      const QStringList& summary) {
    RunResult result;
    result.ending = runEnding(counters);
    result.stopped = stopped;
    result.droppedFile = toQString(counters.droppedFile);
    result.counted = counters.count;
    result.collected = counters.filesRead;
    result.failed = counters.filesFailed;
    result.record = toQString(counters.record);
    for (const FailedFile& failed : counters.failedFiles) {
        result.failedFiles << toQString(failedFileLine(failed));
    }
    if (counters.failedFiles.more() > 0) {
        result.failedFiles << toQString(moreEntriesLine(counters.failedFiles.more()));
    }
    for (const FileNote& file : counters.readThroughVolume) {
        result.readThroughVolume << toQString(
            file.reason.empty() ? file.path : file.path + " (" + file.reason + ")");
    }
    if (counters.readThroughVolume.more() > 0) {
        result.readThroughVolume << toQString(moreEntriesLine(counters.readThroughVolume.more()));
    }
    result.readThroughVolumeCount = static_cast<std::int64_t>(counters.readThroughVolume.size());
    result.lists = resultLists(counters);
    // Without progress, keywordSkipped and bytes keep their default of 0.
    if (progress) {
        result.keywordSkipped = progress->keywordSkipped.load();
        result.bytes = progress->bytesDone.load();
    }
    // A runtime of 1,500,000,000 ns becomes 1.5; a cast to whole seconds would drop the fraction.
    result.seconds = std::chrono::duration<double>(runtime).count();
    result.summaryLines = summary;
    const CaseLayout layout = run.layout();
    // A relative path is resolved against the current working directory, so that must still be the
    // one the outputs were written under.
    const auto absolute = [](const std::string& path) {
        return QDir::toNativeSeparators(QFileInfo(toQString(path)).absoluteFilePath());
    };
    result.caseId = toQString(run.caseId);
    result.itemId = toQString(run.sourceId);
    result.itemFolder = absolute(run.outputPath);
    result.report = absolute(layout.report());
    // An output missing from disk is still listed, with its path but without a size.
    const auto written = [&](const QString& label, const std::string& path) {
        result.written.push_back({label, absolute(path), sizeOf(toQString(path))});
    };
    for (const OutputFile& output : counters.outputFiles) {
        written(outputLabel(output.kind), output.path);
    }
    result.digests = sealDigests(counters, layout);
    result.notes = custodyNotes(counters);
    return result;
}

}  // namespace tavrin::gui
