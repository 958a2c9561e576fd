#pragma once
// Checks an item from the window with the command-line tool beside the program:
// "tavrin-cli verify --case C --item I --workdir W --json" as a child process, so a long check
// never holds the window. Reports the time it has taken while it runs and, at its end, its
// result as lines for the summary.
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <cstdint>

namespace tavrin::gui {

// The result lines of verify's JSON document, and whether everything checked agrees.
struct VerifyOutcome {
    bool passed = false;
    QStringList lines;
    bool checked = false;          // the check was made (passed or found problems)
    std::int64_t rows = 0;         // the report's rows
    std::int64_t runsSealed = -1;  // the runs the record seals; -1 without a run record
    // The acquisition record's word on the item's last run: how it ended and the files it
    // found (empty and -1 where the record does not say).
    QString lastEnding{};
    std::int64_t lastFilesFound = -1;
};
// `problemLines` bounds the problems listed one by one; a line says how many more there are.
inline constexpr int kProblemLinesShown = 20;
VerifyOutcome verifyOutcomeFrom(int exitCode, const QByteArray& json, const QString& errors,
                                int problemLines = kProblemLinesShown);

// The command-line tool beside the running program ("tavrin-cli", with the system's suffix).
QString defaultVerifyProgram();

class VerifyRunner : public QObject {
    Q_OBJECT
  public:
    explicit VerifyRunner(QObject* parent = nullptr);

    void setProgram(const QString& program) { program_ = program; }
    // Starts the check, reading `source` again when it is not empty; false when one is already
    // under way. `problemLines` bounds the problems its result lists one by one.
    bool start(const QString& caseId, const QString& itemId, const QString& workDirectory,
               const QString& source = {}, int problemLines = kProblemLinesShown);
    bool running() const { return process_.state() != QProcess::NotRunning; }

  signals:
    void progressed(double seconds);
    void finished(const tavrin::gui::VerifyOutcome& outcome);

  private:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onFailed(QProcess::ProcessError error);

    QString program_;
    int problemLines_ = kProblemLinesShown;
    QProcess process_;
    QTimer tick_;
    QElapsedTimer clock_;
    bool reported_ = false;
};

}  // namespace tavrin::gui
