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

namespace tavrin::gui {

// The result lines of verify's JSON document, and whether everything checked agrees.
struct VerifyOutcome {
    bool passed = false;
    QStringList lines;
};
VerifyOutcome verifyOutcomeFrom(int exitCode, const QByteArray& json, const QString& errors);

// The command-line tool beside the running program ("tavrin-cli", with the system's suffix).
QString defaultVerifyProgram();

class VerifyRunner : public QObject {
    Q_OBJECT
  public:
    explicit VerifyRunner(QObject* parent = nullptr);

    void setProgram(const QString& program) { program_ = program; }
    // Starts the check; false when one is already under way.
    bool start(const QString& caseId, const QString& itemId, const QString& workDirectory);
    bool running() const { return process_.state() != QProcess::NotRunning; }

  signals:
    void progressed(double seconds);
    void finished(const tavrin::gui::VerifyOutcome& outcome);

  private:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onFailed(QProcess::ProcessError error);

    QString program_;
    QProcess process_;
    QTimer tick_;
    QElapsedTimer clock_;
    bool reported_ = false;
};

}  // namespace tavrin::gui
