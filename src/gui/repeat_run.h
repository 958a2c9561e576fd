#pragma once
// The question before a run into an item folder that already holds a collection. It says what
// "Add to it" will do to each file of the item (the report kept beside under its time, the
// archive appended to or created, the package written anew) and offers a new item number as
// the safe choice.
//
// One item keeps one record that can be verified as a whole: its one archive holds a member
// for every row of its report, and its package lists the report's files. So "Add to it" runs
// in the format of the archive the item already holds (a ZIP run never adds a TAR beside it),
// adds to that archive even when archiving is off, and builds the package anew when the item
// has one; the question says so where this differs from the form.
#include <QDateTime>
#include <QString>
#include <optional>

class QWidget;

#include "engine/base/case_layout.h"
#include "engine/run/run_parameters.h"
#include "gui/item_contents.h"

namespace tavrin::gui {

// What an item folder holds before a run into it.
struct ItemState {
    std::optional<ReportContents> report;
    QDateTime reportWritten;  // UTC
    std::optional<ArchiveContents> tar;
    std::optional<ArchiveContents> zip;
    QDateTime tarWritten;
    QDateTime zipWritten;
    bool package = false;
    // How the last run of this program into the item ended, when it was not whole: stopped by
    // the examiner, with the file that was being collected and left out.
    bool lastRunStopped = false;
    QString lastRunDropped;

    static ItemState read(const CaseLayout& layout);
    bool holdsCollection() const { return report || tar || zip; }
    // Torn outputs: a run was interrupted before it could close them.
    bool torn() const;
};

enum class RepeatRunAnswer { AddToIt, NewItem, Cancel };

struct RepeatRunQuestion {
    QString text;
    QString addLabel;   // "Add to it", or "Add to it as ZIP" where the format differs
    QString newItemId;  // the first free item number after the current one
    // The run "Add to it" launches: its archive switch and format, and its package switch.
    bool archiveEnabled = false;
    std::optional<ContainerFormat> format;
    bool jsonEnabled = false;
};

// The question for a run with these parameters into an item in this state; nothing when the
// item holds no collection. newItemId is the item number the question offers instead.
std::optional<RepeatRunQuestion> repeatRunQuestion(const CaseLayout& layout,
                                                   const RunParameters& run, const ItemState& state,
                                                   const QString& newItemId);

// Asks the question in a message window: "New Item #" (the default, with the focus), the add
// label, and "Cancel" (Escape).
RepeatRunAnswer askRepeatRunQuestion(const RepeatRunQuestion& question, QWidget* parent);

// The first of "<item>-2", "<item>-3", ... that names no folder in the case folder.
QString freeItemId(const QString& caseFolder, const QString& itemId);

// The name an earlier report is kept under, from the UTC time of its last write.
QString keptReportNameFor(const CaseLayout& layout, const QDateTime& written);

}  // namespace tavrin::gui
