#pragma once
// The main event loop: serves the main window's events one at a time, in the order they came,
// on the GUI thread. Every event (but the window's closing) first reads the form and prepares
// the case folder; Start writes the switches to the settings, runs the start checks and
// launches the collection on one worker thread, whose end event "-END KEY-" brings Start back,
// the summary and the completion message.
//
// Events that arrive while one is being handled (a dialog or message is open, or the worker
// ends meanwhile) wait in the loop's queue and are handled afterwards in their order.
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "engine/base/output.h"
#include "engine/log/run_log.h"
#include "engine/run/collection_run.h"
#include "engine/run/hash_set_matching.h"
#include "engine/run/output_folder.h"
#include "engine/settings/settings_store.h"
#include "engine/settings/workspace.h"
#include "gui/builtin_images.h"
#include "gui/console_output.h"
#include "gui/main_window.h"
#include "gui/repeat_run.h"
#include "gui/run_panel.h"
#include "gui/shell_context.h"
#include "gui/shell_dialogs.h"
#include "gui/shell_opener.h"
#include "gui/verify_runner.h"
#include "gui/verify_window.h"

namespace tavrin::gui {

// The chord that "Cut", "Copy" and "Paste" type: Command on mac, Ctrl elsewhere, and the letter.
struct KeyChord {
    QString modifier;  // "Command" or "Ctrl"
    QChar letter;      // 'x', 'c' or 'v'
};
std::optional<KeyChord> keyChordFor(PlatformKind kind, ShellEvent event);

class MainLoop : public QObject {
    Q_OBJECT
  public:
    MainLoop(MainWindow& window, ShellContext context, ShellServices services = {});
    ~MainLoop() override;

    // The start of the loop: the silent reads of the container format and JSON options, then
    // the console lines. From here on the window's events are served as they come.
    void main();

    // Queues an event with the form's current values and serves the queue.
    void post(ShellEvent event);

    // Ends the program: a run under way is stopped where it is, ends as a stopped run ends, and
    // is logged as interrupted with its summary; then the program exits with the status.
    void endProgram(int status);

    bool runActive() const { return running_; }
    const std::optional<QString>& containerFormat() const { return containerFormat_; }
    const JsonOptions& jsonOptions() const { return json_; }
    const RunCounters& counters() const { return counters_; }
    const RunRequest& form() const { return form_; }
    // The pane of the last check from the window; null before the first.
    VerifyResultPane* verifyPane() const { return verifyPane_; }
    bool verifyRunning() const { return verifier_.running(); }
    // The live figures of the current or last run; null before the first.
    const RunProgress* progress() const { return progress_.get(); }

  signals:
    // After each event's handling (for watchers and tests).
    void eventHandled(tavrin::gui::ShellEvent event);

  private:
    struct Pending {
        ShellEvent event;
        RunRequest values;
    };

    void serve();
    void handle(const Pending& event);
    void readForm(const RunRequest& values);
    void onStart();
    void launch(RunParameters params);
    void onEnd();
    void onStop();
    void onOpenItemFolder();
    void onOpenReport();
    void onVerify();
    void onVerifyItem();
    void startVerify(const VerifyTarget& target, bool fromSummary);
    void showVerifyOutcome(const VerifyOutcome& outcome);
    bool askRepeatRun(RunParameters& params);
    QString exitQuestion() const;
    void interruptForExit();
    void showProgress();
    void onArchiveFormat();
    void onJsonSettings();
    void onCollectionOptions();
    void onKeyChord(ShellEvent event);
    void onLogs();
    void onHelp();
    void onUserManual();
    void print(const QString& line);

    MainWindow& window_;
    ShellContext context_;
    ShellServices services_;
    ShellOpener opener_{context_, services_};
    LinesOnlyOutput runOutput_{context_.out};

    std::deque<Pending> queue_;
    bool serving_ = false;

    RunRequest form_;
    OutputFolder folder_;
    std::optional<QString> containerFormat_;
    JsonOptions json_;
    RunCounters counters_;
    std::chrono::steady_clock::time_point runStart_;
    bool running_ = false;
    bool driveParametersGathered_ = false;
    std::thread worker_;
    // The run's stop request and live figures; both outlive the worker that uses them.
    std::atomic<bool> stopRequested_{false};
    std::unique_ptr<RunProgress> progress_;
    std::unique_ptr<HashSets> hashSets_;  // the run's hash sets, read at its Start
    QTimer progressTimer_;
    RunParameters lastRun_;
    TransferRate rate_;
    VerifyRunner verifier_;
    VerifyTarget verifyTarget_;  // the item the check under way reads
    bool verifyFromSummary_ = false;
    VerifyResultPane* verifyPane_ = nullptr;  // made at the first check, owned by the window
    // What the window knows of the last run into each item folder (absolute path).
    std::map<QString, KnownRun> knownRuns_;
    // Items whose last run of this program was stopped, with the file the stop left out.
    std::map<std::string, QString> stoppedItems_;
};

}  // namespace tavrin::gui
