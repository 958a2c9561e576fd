#include "gui/repeat_run.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "gui/utf8_text.h"

namespace tavrin::gui {
namespace {

// In UTC, as the report, the log's run record and the summary give times: "2026-12-18 08:40 UTC".
QString whenText(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

QString formatName(ContainerFormat format) {
    return format == ContainerFormat::Zip ? QStringLiteral("ZIP") : QStringLiteral("TAR");
}

QString archiveName(const CaseLayout& layout, ContainerFormat format) {
    return toQString(format == ContainerFormat::Zip ? layout.zipArchiveName()
                                                    : layout.tarArchiveName());
}

QStringList heldLines(const CaseLayout& layout, const ItemState& state) {
    QStringList lines;
    if (state.report) {
        lines << QStringLiteral("the report %1 with %2 rows, written %3")
                     .arg(toQString(layout.reportName()))
                     .arg(state.report->rows)
                     .arg(whenText(state.reportWritten));
    }
    const auto archive = [&](const std::optional<ArchiveContents>& contents, ContainerFormat format,
                             const QDateTime& written) {
        if (contents) {
            lines << QStringLiteral("the archive %1 with %2 members, written %3")
                         .arg(archiveName(layout, format))
                         .arg(contents->members)
                         .arg(whenText(written));
        }
    };
    archive(state.tar, ContainerFormat::Tar, state.tarWritten);
    archive(state.zip, ContainerFormat::Zip, state.zipWritten);
    if (state.package) {
        lines << QStringLiteral("the package %1").arg(toQString(layout.packageName()));
    }
    return lines;
}

QString lastRunLine(const ItemState& state) {
    if (state.lastRunStopped) {
        return state.lastRunDropped.isEmpty()
                   ? QStringLiteral(
                         "The last run into it was stopped before the end of its "
                         "source folder; the files it had not reached are not in it.")
                   : QStringLiteral(
                         "The last run into it was stopped before the end of its "
                         "source folder: %1 was being collected and was left out, "
                         "as were the files it had not reached.")
                         .arg(state.lastRunDropped);
    }
    if (state.torn()) {
        return QStringLiteral(
            "The last run into it was interrupted: its report or archive ends "
            "in the middle of a file (the next run cuts that back).");
    }
    return QStringLiteral("The last run into it ended.");
}

QString reportLine(const CaseLayout& layout, const ItemState& state) {
    const QString report = toQString(layout.reportName());
    if (!state.report) {
        return QStringLiteral("Report: %1 is created with this run's files.").arg(report);
    }
    return QStringLiteral("Report: %1 is kept as %2; a new %1 lists this run's files.")
        .arg(report, keptReportNameFor(layout, state.reportWritten));
}

// The archive line, and the archive switch and format the run takes to keep one archive.
QString archiveLine(const CaseLayout& layout, const RunParameters& run, const ItemState& state,
                    RepeatRunQuestion& q) {
    std::optional<ContainerFormat> held;
    if (state.tar && !state.zip) {
        held = ContainerFormat::Tar;
    } else if (state.zip && !state.tar) {
        held = ContainerFormat::Zip;
    }
    const bool wanted = run.archiveEnabled && run.containerFormats;
    q.archiveEnabled = run.archiveEnabled;
    q.format = run.containerFormats;
    if (state.tar && state.zip) {
        return QStringLiteral(
                   "Archive: the item holds both %1 and %2, which no report can be "
                   "verified against as one record; this run appends to %3.")
            .arg(archiveName(layout, ContainerFormat::Tar),
                 archiveName(layout, ContainerFormat::Zip),
                 wanted ? archiveName(layout, *run.containerFormats) : QStringLiteral("neither"));
    }
    if (!held) {
        return wanted ? QStringLiteral("Archive: %1 is created with this run's files.")
                            .arg(archiveName(layout, *run.containerFormats))
                      : QStringLiteral("Archive: none, as \"Add Files to Archive\" is off.");
    }
    const QString name = archiveName(layout, *held);
    const std::int64_t members = (*held == ContainerFormat::Zip ? state.zip : state.tar)->members;
    q.archiveEnabled = true;
    q.format = held;
    QString line = QStringLiteral(
                       "Archive: this run's files are appended to %1; its %2 earlier "
                       "members stay in it.")
                       .arg(name)
                       .arg(members);
    if (!run.archiveEnabled) {
        line += QStringLiteral(
            " \"Add Files to Archive\" is off, but one item keeps one archive "
            "with a member for every row of its report.");
    } else if (run.containerFormats && *run.containerFormats != *held) {
        q.addLabel = QStringLiteral("Add to it as %1").arg(formatName(*held));
        line += QStringLiteral(
                    " The item's archive is %1 although %2 is chosen: this run "
                    "writes %1, since a %2 archive beside it could not be verified "
                    "with the item's report.")
                    .arg(formatName(*held), formatName(*run.containerFormats));
    }
    return line;
}

QString packageLine(const CaseLayout& layout, const RunParameters& run, const ItemState& state,
                    RepeatRunQuestion& q) {
    const QString package = toQString(layout.packageName());
    const QString files = toQString(layout.packageFilesName());
    q.jsonEnabled = run.jsonEnabled || state.package;
    if (!state.package) {
        return run.jsonEnabled
                   ? QStringLiteral("Package: %1 and %2 are created.").arg(package, files)
                   : QStringLiteral("Package: none, as \"Create VICS JSON Package\" is off.");
    }
    QString line = QStringLiteral(
                       "Package: %1 is written anew and lists this run's files; the "
                       "copies of earlier runs stay in %2.")
                       .arg(package, files);
    if (!run.jsonEnabled) {
        line += QStringLiteral(
            " \"Create VICS JSON Package\" is off, but the package is built "
            "all the same so that it agrees with the new report.");
    }
    return line;
}

}  // namespace

bool ItemState::torn() const {
    return (report && !report->complete) || (tar && !tar->complete) || (zip && !zip->complete);
}

ItemState ItemState::read(const CaseLayout& layout) {
    ItemState state;
    const QFileInfo report(toQString(layout.report()));
    if (report.isFile()) {
        state.report = readReportContents(report.filePath());
        state.reportWritten = report.lastModified().toUTC();
    }
    const QFileInfo tar(toQString(layout.tarArchive()));
    if (tar.isFile()) {
        state.tar = readArchiveContents(tar.filePath(), false);
        state.tarWritten = tar.lastModified().toUTC();
    }
    const QFileInfo zip(toQString(layout.zipArchive()));
    if (zip.isFile()) {
        state.zip = readArchiveContents(zip.filePath(), true);
        state.zipWritten = zip.lastModified().toUTC();
    }
    state.package = QFileInfo(toQString(layout.package())).isFile();
    return state;
}

std::optional<RepeatRunQuestion> repeatRunQuestion(const CaseLayout& layout,
                                                   const RunParameters& run, const ItemState& state,
                                                   const QString& newItemId) {
    if (!state.holdsCollection()) {
        return std::nullopt;
    }
    RepeatRunQuestion q;
    q.addLabel = QStringLiteral("Add to it");
    q.newItemId = newItemId;
    const QString archive = archiveLine(layout, run, state, q);
    const QString package = packageLine(layout, run, state, q);
    QStringList text;
    text << QStringLiteral("The item folder %1 already holds a collection:")
                .arg(QDir::toNativeSeparators(
                    QFileInfo(toQString(layout.itemFolder())).absoluteFilePath()));
    text << QStringLiteral("- ") + heldLines(layout, state).join(QStringLiteral("\n- "));
    text << lastRunLine(state);
    text << QStringLiteral("\"%1\" does this:").arg(q.addLabel);
    text << QStringLiteral("- ") + reportLine(layout, state) + QStringLiteral("\n- ") + archive +
                QStringLiteral("\n- ") + package;
    text << QStringLiteral(
                "\"New Item #\" is the safe choice: it leaves this item as it is and "
                "puts %1 in the Item # field; press Start again to collect into a "
                "folder of its own.")
                .arg(newItemId);
    return q.text = text.join(QStringLiteral("\n\n")), q;
}

RepeatRunAnswer askRepeatRunQuestion(const RepeatRunQuestion& question, QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Item already collected"), question.text,
                    QMessageBox::NoButton, parent);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* newItem = box.addButton(QStringLiteral("New Item #"), QMessageBox::AcceptRole);
    QPushButton* add = box.addButton(question.addLabel, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(newItem);
    box.setEscapeButton(cancel);
    newItem->setFocus();
    box.exec();
    if (box.clickedButton() == add) {
        return RepeatRunAnswer::AddToIt;
    }
    return box.clickedButton() == newItem ? RepeatRunAnswer::NewItem : RepeatRunAnswer::Cancel;
}

QString freeItemId(const QString& caseFolder, const QString& itemId) {
    const QDir folder(caseFolder);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2").arg(itemId).arg(n);
        if (!QFileInfo::exists(folder.filePath(candidate))) {
            return candidate;
        }
    }
}

QString keptReportNameFor(const CaseLayout& layout, const QDateTime& written) {
    const QString stamp = written.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    return toQString(layout.keptReportName(stamp.toStdString()));
}

}  // namespace tavrin::gui
