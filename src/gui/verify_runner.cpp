/*
 * Runs the command-line verify as a child process and turns the JSON it prints into lines for the
 * user. start() launches the process and a timer that reports the elapsed time; the end arrives in
 * onFinished or, when the program could not be launched, in onFailed. The two share reported_, so
 * one start gives one finished signal at most. Reading the JSON is left to a free function that
 * needs no process, only the exit code and the bytes.
 */
#include "gui/verify_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>

namespace tavrin::gui {
namespace {

// The archive, package and source parts appear only when the document has a non-empty object for
// them, since a missing key reads as an empty object. A document with just "rows": 3 gives
// "Checked: 3 report rows".
QString checkedLine(const QJsonObject& doc) {
    QStringList parts{QStringLiteral("%1 report rows").arg(doc.value("rows").toInteger())};
    for (const char* format : {"tar", "zip"}) {
        const QJsonObject archive = doc.value(QLatin1String(format)).toObject();
        if (!archive.isEmpty()) {
            parts << QStringLiteral("%1: %2 members, %3 rows found with their content")
                         .arg(archive.value("file").toString())
                         .arg(archive.value("members").toInteger())
                         .arg(archive.value("rows_checked").toInteger());
        }
    }
    const QJsonObject package = doc.value("package").toObject();
    if (!package.isEmpty()) {
        parts << QStringLiteral("%1: %2 entries, %3 copies checked")
                     .arg(package.value("file").toString())
                     .arg(package.value("entries").toInteger())
                     .arg(package.value("copies_checked").toInteger());
    }
    const QJsonObject source = doc.value("source").toObject();
    if (!source.isEmpty()) {
        parts << QStringLiteral("source %1: %2 files read again")
                     .arg(source.value("folder").toString())
                     .arg(source.value("files").toInteger());
    }
    return QStringLiteral("Checked: ") + parts.join(QStringLiteral("; "));
}

}  // namespace

// There are three ways out: no usable document, a document with status 2, and a check that was
// made. The first two return early with a single line and leave `checked` and `passed` false.
// Bytes that are not JSON parse to an empty object and so take the first way.
VerifyOutcome verifyOutcomeFrom(int exitCode, const QByteArray& json, const QString& errors,
                                int problemLines) {
    VerifyOutcome outcome;
    const QJsonObject doc = QJsonDocument::fromJson(json).object();
    if (doc.isEmpty() || !doc.contains("status")) {
        outcome.lines << QStringLiteral(
                             "Verify could not check the item: tavrin-cli ended with "
                             "status %1 and gave no result. %2")
                             .arg(exitCode)
                             .arg(errors.trimmed());
        return outcome;
    }
    // A status that is not a whole number, such as the string "0", reads as 2, so a malformed
    // value counts as "could not check" and not as a pass.
    const int status = doc.value("status").toInt(2);
    if (status == 2) {
        outcome.lines << QStringLiteral("Verify could not check the item: ") +
                             doc.value("error").toString();
        return outcome;
    }
    const QJsonArray problems = doc.value("problems").toArray();
    outcome.checked = true;
    outcome.rows = doc.value("rows").toInteger();
    const QJsonObject record = doc.value("run_record").toObject();
    // -1 means that there is no run record, while a record without a count gives 0;
    // completenessText words the two differently.
    outcome.runsSealed = record.isEmpty() ? -1 : record.value("runs_sealed").toInteger();
    const QJsonObject acquisition = doc.value("acquisition_record").toObject();
    outcome.lastEnding = acquisition.value("last_run_ending").toString();
    outcome.lastFilesFound = acquisition.value("last_run_files_found").toInteger(-1);
    // Both signs must agree: a status of 0 beside even one listed problem is not a pass.
    outcome.passed = status == 0 && problems.isEmpty();
    // The document may list fewer problems than were found, so its own total is preferred and the
    // length of the list is the fallback.
    const qint64 total = doc.value("problems_total").toInteger(problems.size());
    outcome.lines << (outcome.passed
                          ? QStringLiteral("Verified: everything checked agrees with the report")
                          : QStringLiteral("Verify found %1 problem%2")
                                .arg(total)
                                .arg(total == 1 ? "" : "s"));
    outcome.lines << checkedLine(doc);
    for (qsizetype i = 0; i < problems.size() && i < problemLines; ++i) {
        const QJsonObject p = problems.at(i).toObject();
        outcome.lines << QStringLiteral("- %1: %2: %3")
                             .arg(p.value("kind").toString(), p.value("file").toString(),
                                  p.value("detail").toString());
    }
    const qint64 unlisted = doc.value("problems_not_listed").toInteger();
    if (problems.size() > problemLines || unlisted > 0) {
        // Adds the problems listed but not shown to those the document left out. With 50 listed, a
        // limit of 20 and 30 unlisted, it says 60 more; with 5 listed and 7 unlisted, the max
        // keeps the first part at 0 and it says 7.
        outcome.lines << QStringLiteral("- and %1 more (tavrin-cli verify lists them all)")
                             .arg(std::max<qint64>(0, problems.size() - problemLines) + unlisted);
    }
    return outcome;
}

QString defaultVerifyProgram() {
    // Giving a folder limits the search to it, so a tavrin-cli elsewhere on PATH is not picked up.
    // When nothing is found the expected path is returned all the same, and the failed start can
    // then name it.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("tavrin-cli"),
                                                         {QCoreApplication::applicationDirPath()});
    return found.isEmpty()
               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tavrin-cli"))
               : found;
}

VerifyRunner::VerifyRunner(QObject* parent) : QObject(parent) {
    tick_.setInterval(250);
    connect(&tick_, &QTimer::timeout, this,
            [this] { emit progressed(double(clock_.elapsed()) / 1000.0); });
    connect(&process_, &QProcess::finished, this, &VerifyRunner::onFinished);
    connect(&process_, &QProcess::errorOccurred, this, &VerifyRunner::onFailed);
}

bool VerifyRunner::start(const QString& caseId, const QString& itemId, const QString& workDirectory,
                         const QString& source, int problemLines) {
    if (running()) {
        return false;
    }
    problemLines_ = problemLines;
    // This has to be cleared before the process is started, because a failed launch can be
    // reported while process_.start() is still running.
    reported_ = false;
    clock_.start();
    tick_.start();
    emit progressed(0);
    QStringList arguments{QStringLiteral("verify"),
                          QStringLiteral("--case"),
                          caseId,
                          QStringLiteral("--item"),
                          itemId,
                          QStringLiteral("--workdir"),
                          workDirectory,
                          QStringLiteral("--json")};
    if (!source.isEmpty()) {
        arguments << QStringLiteral("--source") << source;
    }
    process_.start(program_.isEmpty() ? defaultVerifyProgram() : program_, arguments);
    // True says only that a launch was attempted; a program that cannot be started is reported
    // later or already through finished.
    return true;
}

void VerifyRunner::onFinished(int exitCode, QProcess::ExitStatus status) {
    tick_.stop();
    if (reported_) {
        return;
    }
    // Set before the signal goes out: a slot may start the next check from it, which clears the
    // flag, and setting it afterwards would silence that check's result.
    reported_ = true;
    const QString errors = QString::fromUtf8(process_.readAllStandardError());
    // After a crash the exit code means nothing and the output may be cut short, so neither is
    // read; only the error text is passed on.
    if (status != QProcess::NormalExit) {
        emit finished({false,
                       {QStringLiteral("Verify could not check the item: tavrin-cli ended "
                                       "abnormally. %1")
                            .arg(errors.trimmed())}});
        return;
    }
    emit finished(
        verifyOutcomeFrom(exitCode, process_.readAllStandardOutput(), errors, problemLines_));
}

void VerifyRunner::onFailed(QProcess::ProcessError error) {
    // Qt sends no finished signal for a process that never started, so this is the one place where
    // that case stops the timer and gets reported.
    if (error != QProcess::FailedToStart || reported_) {
        return;  // the end of a process that ran is reported by onFinished
    }
    tick_.stop();
    reported_ = true;
    emit finished({false,
                   {QStringLiteral("Verify could not start %1: %2. It belongs beside the program; "
                                   "reinstall Tavrin or run tavrin-cli verify by hand.")
                        .arg(process_.program(), process_.errorString())}});
}

}  // namespace tavrin::gui
