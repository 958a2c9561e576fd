/*
 * Drives the desktop program from the main window's events. post() queues an event with the form's
 * values of that moment, serve() takes the queue one by one, and handle() sends each event to its
 * step, reading the form first where the step needs it. Start leads through onStart and startRun
 * to launch(), which gives the collection to a worker thread; the worker's last act is to queue
 * RunEnded, and onEnd joins it before using its counters. Closing the program during a run goes
 * through interruptForExit, which stops and joins the worker itself. Dialogs and the exit are
 * reached through services_, so a caller can replace them.
 */
#include "gui/main_loop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/base/case_layout.h"
#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/text_render.h"
#include "engine/platform/elevation.h"
#include "engine/run/run_ending.h"
#include "engine/run/run_summary.h"
#include "engine/run/start_checks.h"
#include "gui/completion_message.h"
#include "gui/console_output.h"
#include "gui/item_contents.h"
#include "gui/main_window.h"
#include "gui/questions.h"
#include "gui/record_fields.h"
#include "gui/run_panel.h"
#include "gui/utf8_text.h"

namespace tavrin::gui {

namespace {

// The switch has no default, so a compiler that checks enum switches can name a StartField value
// added later without a case here.
FormField fieldOf(StartField field) {
    switch (field) {
        case StartField::CaseId:
        case StartField::OutputFolder:  // the case folder could not be made
            return FormField::CaseId;
        case StartField::SourceId:
            return FormField::SourceId;
        case StartField::TargetFolder:
            return FormField::TargetFolder;
        case StartField::KeywordFile:
            return FormField::KeywordFile;
        case StartField::Examiner:
        case StartField::Notes:
            break;  // their fields say nothing of a mark; the message is on the console
    }
    return FormField::CaseId;
}

// How often the progress panel is refreshed while a run lasts.
constexpr int kProgressIntervalMs = 250;

}  // namespace

// Throws and catches at once so that an exception is current while log.exception runs: `what` is
// handed to the log in no other way. A failure known only as text is thus recorded like a thrown
// one.
void logFailure(RunLog& log, std::string_view message, const std::string& what) {
    try {
        throw TavrinError(what);
    } catch (const TavrinError&) {
        log.exception(message);
    }
}

// Gives nullopt for an event that is not an editing one. Only the modifier's name depends on the
// platform: Copy is Command with 'c' on a Mac and Ctrl with 'c' elsewhere.
std::optional<KeyChord> keyChordFor(PlatformKind kind, ShellEvent event) {
    QChar letter;
    switch (event) {
        case ShellEvent::Cut:
            letter = QLatin1Char('x');
            break;
        case ShellEvent::Copy:
            letter = QLatin1Char('c');
            break;
        case ShellEvent::Paste:
            letter = QLatin1Char('v');
            break;
        default:
            return std::nullopt;
    }
    return KeyChord{kind == PlatformKind::Mac ? QStringLiteral("Command") : QStringLiteral("Ctrl"),
                    letter};
}

// A service the caller has set is kept, and an empty one gets its default here. The defaults hold
// `this` or a reference to the member context_, not to the constructor's parameter, which is gone
// when they are called.
MainLoop::MainLoop(MainWindow& window, ShellContext context, ShellServices services)
    : window_(window), context_(std::move(context)), services_(std::move(services)) {
    ShellContext& ctx = context_;
    if (!services_.exitProgram) {
        services_.exitProgram = [&ctx](int status) {
            // What the log and the streams hold is written out last (endProgram has ended a
            // run in progress by then).
            ctx.log.flush();
            std::fflush(stdout);
            std::fflush(stderr);
            // A copy started by sudo takes root off the display's access list again.
            platform::revokeRootFromDisplay();
            // _Exit runs no destructors and no atexit handlers and flushes no streams, so whatever
            // must happen at the end has to stand above this line. ~MainLoop does not run on this
            // path either.
            std::_Exit(status);
        };
    }
    if (!services_.archiveConfig) {
        services_.archiveConfig = [this](bool silent) {
            return chooseArchiveFormat(context_.settings, context_.images, silent, &window_);
        };
    }
    if (!services_.jsonConfig) {
        services_.jsonConfig = [this](bool silent) {
            DialogHooks hooks;
            hooks.kind = context_.kind;
            return chooseJsonOptions(context_.settings, context_.out, context_.log, context_.images,
                                     silent, &window_, hooks);
        };
    }
    if (!services_.collectionConfig) {
        services_.collectionConfig = [this] {
            DialogHooks hooks;
            hooks.kind = context_.kind;
            return chooseCollectionOptions(context_.settings, context_.out, context_.log,
                                           context_.images, &window_, hooks);
        };
    }
    if (!services_.confirmClose) {
        services_.confirmClose = [this](const QString& question) {
            QuestionHooks hooks;
            // With the default exitProgram this call does not return, so nothing after it in the
            // question's code can be relied on to run.
            hooks.quit = [this] { endProgram(0); };
            confirmExit(context_.out, context_.log, context_.kind, context_.images, hooks, &window_,
                        question);
        };
    }
    if (!services_.completionMessage) {
        services_.completionMessage = [this](const QString& text) {
            showCompletionMessage(context_.images.icon, &window_, text);
        };
    }
    if (!services_.confirmStop) {
        services_.confirmStop = [this](const QString& question) {
            return askStopQuestion(question, &window_);
        };
    }
    if (!services_.openUrl) {
        services_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    if (!services_.runProgram) {
        services_.runProgram = [](const QString& program, const QStringList& arguments) {
            return QProcess::execute(program, arguments);
        };
    }
    if (!services_.repeatRun) {
        services_.repeatRun = [this](const RepeatRunQuestion& question) {
            return askRepeatRunQuestion(question, &window_);
        };
    }
    if (!services_.openFailed) {
        services_.openFailed = [this](const QString& what, const QString& path,
                                      const QString& reason) {
            QMessageBox box(
                QMessageBox::Warning, QStringLiteral("Could not open"),
                QStringLiteral("Could not open %1:\n\n%2\n\n%3").arg(what, path, reason),
                QMessageBox::Ok, &window_);
            // The path can be selected and copied, to open it by hand.
            box.setTextInteractionFlags(Qt::TextSelectableByMouse);
            box.exec();
        };
    }
    verifier_.setProgram(services_.verifyProgram);
    if (!services_.chooseVerifyTarget) {
        // The return type is written out because the two returns differ, nullopt and a
        // VerifyTarget. A cancelled chooser gives nullopt, and onVerifyItem then starts nothing.
        services_.chooseVerifyTarget =
            [this](const VerifyTarget& suggested) -> std::optional<VerifyTarget> {
            VerifyChooser chooser(suggested.workDirectory, suggested.caseId, suggested.itemId,
                                  suggested.source, &window_);
            if (chooser.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            return chooser.target();
        };
    }
    // A check started from the summary shows its progress both there and in the pane; one started
    // through Verify Item shows it in the pane alone.
    connect(&verifier_, &VerifyRunner::progressed, this, [this](double seconds) {
        if (verifyFromSummary_) {
            window_.resultSummary()->showVerifyRunning(seconds);
        }
        if (verifyPane_) {
            verifyPane_->showRunning(verifyTarget_, seconds);
        }
    });
    connect(&verifier_, &VerifyRunner::finished, this, &MainLoop::showVerifyOutcome);
    progressTimer_.setInterval(kProgressIntervalMs);
    connect(&progressTimer_, &QTimer::timeout, this, &MainLoop::showProgress);
    connect(&window_, &MainWindow::eventRaised, this, &MainLoop::post);
    connect(&window_, &MainWindow::windowClosed, this, [this] { post(ShellEvent::WindowClosed); });
}

// Destroying a thread that is still joinable would terminate the program. The wait has to be here,
// while the members the worker uses still exist. It does not ask the run to stop: that is done by
// endProgram, before the exit.
MainLoop::~MainLoop() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void MainLoop::print(const QString& line) {
    context_.out.print(utf8(line));
}

// Takes over the stored choices through the same services as the settings buttons, called with
// silent = true. Missing values are accepted here: without a format containerFormat_ stays empty
// and an empty text is shown, and without options json_ keeps what it had.
void MainLoop::main() {
    containerFormat_ = services_.archiveConfig(true);
    window_.setArchiveFormatShown(containerFormat_.value_or(QString()));
    if (std::optional<JsonOptions> options = services_.jsonConfig(true)) {
        json_ = std::move(*options);
    }
    window_.setCollectionOptionsShown(collectionOptionsText(json_));
    context_.out.print("");
    context_.out.print("Extractions will be saved to: " + context_.workspace.extractions);
    context_.out.print(std::string(47, '='));
}

// The form is read now, not when the event's turn comes, so typing done while an earlier event is
// being handled does not alter a queued Start. If serve() is already active further up the stack,
// for example because a dialog opened by a handler runs its own event loop, the event is only
// queued and that outer serve() takes it up. Handlers therefore do not nest.
void MainLoop::post(ShellEvent event) {
    Pending pending{event, {}};
    if (event != ShellEvent::WindowClosed) {
        pending.values = window_.values();
    }
    queue_.push_back(std::move(pending));
    if (!serving_) {
        serve();
    }
}

void MainLoop::serve() {
    serving_ = true;
    while (!queue_.empty()) {
        // Taken off the queue before it is handled, so an event whose handler throws is not
        // handled a second time, and events posted meanwhile line up behind it in order.
        const Pending event = std::move(queue_.front());
        queue_.pop_front();
        try {
            // An exception ends this event alone: it is logged and printed, eventHandled is still
            // emitted, and the loop goes on to the reset of serving_. If serving_ stayed true,
            // post() would go on queueing and nothing would be handled any more.
            handle(event);
        } catch (...) {
            const std::string name = utf8(eventText(event.event));
            context_.log.exception("Error handling the event " + name);
            context_.out.print("Error handling the event " + name + ": " +
                               RunLog::describeCurrentException(std::source_location::current()));
        }
        emit eventHandled(event.event);
    }
    serving_ = false;
}

// Works in two stages. The first switch serves events that do not act on the form and mostly
// returns; Quit and CloseAttempt break instead, so when the user stays in the program the form is
// read once more and the second switch has nothing to do for them. VerifyItem reads the form
// itself, since its suggestion is made from it.
void MainLoop::handle(const Pending& event) {
    switch (event.event) {
        case ShellEvent::Quit:
            context_.log.info("Quit Event Received(Quit Button)");
            services_.confirmClose(exitQuestion());
            break;
        case ShellEvent::CloseAttempt:
            context_.log.info("Quit Event Received (Window Closed)");
            services_.confirmClose(exitQuestion());
            break;
        case ShellEvent::WindowClosed:
            // The window has closed already, so there is no question to ask; a run in progress is
            // still brought to its end first.
            endProgram(0);
            return;
        // The run's own controls act on the run, not on the form.
        case ShellEvent::Stop:
            onStop();
            return;
        case ShellEvent::OpenItemFolder:
            onOpenItemFolder();
            return;
        case ShellEvent::OpenReport:
            onOpenReport();
            return;
        case ShellEvent::Verify:
            onVerify();
            return;
        case ShellEvent::VerifyItem:
            readForm(event.values);
            onVerifyItem();
            return;
        default:
            break;
    }
    readForm(event.values);

    switch (event.event) {
        case ShellEvent::Start:
            onStart();
            break;
        case ShellEvent::RunEnded:
            onEnd();
            break;
        case ShellEvent::ArchiveFormat:
            onArchiveFormat();
            break;
        case ShellEvent::JsonSettings:
            onJsonSettings();
            break;
        case ShellEvent::CollectionOptions:
            onCollectionOptions();
            break;
        case ShellEvent::Cut:
        case ShellEvent::Copy:
        case ShellEvent::Paste:
            onKeyChord(event.event);
            break;
        case ShellEvent::Logs:
            onLogs();
            break;
        case ShellEvent::Help:
            onHelp();
            break;
        case ShellEvent::UserManual:
            onUserManual();
            break;
        // Dealt with in the first switch. They are listed here in place of a default, so that a
        // compiler that checks enum switches can name a new ShellEvent that has no case.
        case ShellEvent::Quit:
        case ShellEvent::CloseAttempt:
        case ShellEvent::WindowClosed:
        case ShellEvent::Stop:
        case ShellEvent::OpenItemFolder:
        case ShellEvent::OpenReport:
        case ShellEvent::Verify:
        case ShellEvent::VerifyItem:
            break;
    }
}

// Runs for each event that reaches the second switch of handle(), so the console line appears for
// Help or Logs as well as for Start. form_ and folder_ may change while a run lasts: launch() has
// given the run its own copy of the parameters.
void MainLoop::readForm(const RunRequest& values) {
    form_ = values;
    form_.targetFolder = toPlatformForm(values.targetFolder, context_.kind);
    folder_ = outputFolderStep(form_.caseId, form_.sourceId, context_.workspace, context_.out,
                               context_.log);
    context_.out.print("CaseID Set to: " + form_.caseId);
}

void MainLoop::onStart() {
    if (running_) {
        return;  // Start is disabled while a run lasts; a queued press must not start a second.
    }
    SettingsStore& settings = context_.settings;
    const RunRequest form = form_;
    const OutputFolder folder = folder_;
    // The hooks capture local variables by reference, so they are valid only until onStart
    // returns.
    StartHooks hooks;
    // The settings are written piece by piece, each group when startRun calls its hook: the
    // switches and the keyword file first, then the case ID with the record fields, then the
    // output path. A start refused before a hook is called leaves that hook's entries as they
    // were.
    hooks.requestTaken = [&] {
        settings.setEntry("-archiveEnabled-", form.archiveEnabled);
        settings.setEntry("-jsonEnabled-", form.jsonEnabled);
        settings.setEntry("-keywordFileInput-", form.keywordFileInput);
        settings.setEntry("-keywordFilteringEnabled-", form.keywordFilteringEnabled);
    };
    hooks.checks.caseIdValid = [&] {
        settings.setEntry("-caseID-", form.caseId);
        // Once the examiner's texts passed their check, which comes before.
        RecordFields::store(settings, form);
    };
    hooks.checks.outputPathValid = [&] { settings.setEntry("-outputPath-", folder.outputPath); };
    // The field a check refuses is marked until it is changed; the console line stays.
    window_.clearFieldMarks();
    hooks.checks.refused = [this](StartField field, const std::string& message) {
        window_.markField(fieldOf(field), toQString(message));
    };
    hooks.itemHoldsCollection = [this](RunParameters& params) { return askRepeatRun(params); };

    RunOptions options;
    options.containerFormats =
        containerFormat_ ? containerFormatFromText(utf8(*containerFormat_)) : std::nullopt;
    options.acceptedExtensions = json_.acceptedExtensions;
    options.classNames = json_.classNames;
    options.physicalLocation = json_.physicalLocation;
    options.oneFilesystem = json_.oneFilesystem;
    options.digests = json_.digests;
    options.hashSets = json_.hashSets;
    options.leaveOutSets = json_.leaveOutSets;
    // The sets are read before the run starts: a bad one says why, and no run starts.
    try {
        // hashSets_ owns the sets, and the worker gets only a plain pointer to them. Replacing
        // them is possible here because the check at the top has ruled out a run in progress. On a
        // failure the return comes before startRun, so none of the hooks has stored anything.
        hashSets_ = loadHashSets(options.hashSets, options.leaveOutSets, context_.workspace.temp,
                                 context_.out, context_.log);
    } catch (const TavrinError& e) {
        context_.out.print(e.what());
        context_.log.error(e.what());
        return;
    }
    auto started = startRun(form, options, folder, context_.workspace, counters_, context_.out,
                            context_.log, hooks);
    // startRun gives back either parameters ready to run or the reason for its refusal.
    // ItemHoldsCollection is the one refusal that leaves an earlier summary on the screen.
    if (RunParameters* params = std::get_if<RunParameters>(&started)) {
        launch(std::move(*params));
    } else if (std::get<StartRefusal>(started) != StartRefusal::ItemHoldsCollection) {
        // The summary of an earlier run would read as this Start's result.
        window_.hideResultSummary();
    }
}

// Returns true when the run may go on: either there is nothing to ask, or the user adds to the
// collection. In the second case `params` takes the archive, format and JSON choices of the
// question in place of the form's. NewItem only writes the free item id into the form and returns
// false; the user presses Start again, and the form is then read with the new id.
bool MainLoop::askRepeatRun(RunParameters& params) {
    const CaseLayout layout(params.outputPath, params.caseId, params.sourceId, params.kind);
    ItemState state = ItemState::read(layout);
    // A stopped run still closes its report and archive, so the files alone need not show that it
    // was cut short. What this session remembers of the stop, with the name of the dropped file,
    // is therefore added to what was read from disk.
    if (const auto stopped = stoppedItems_.find(params.outputPath);
        stopped != stoppedItems_.end()) {
        state.lastRunStopped = true;
        state.lastRunDropped = stopped->second;
    }
    // The folder above the item's: for an output path /w/C1/I1 this is /w/C1, and the free id is
    // looked for there.
    const QString caseFolder = QFileInfo(toQString(params.outputPath)).absolutePath();
    const std::optional<RepeatRunQuestion> question = repeatRunQuestion(
        layout, params, state, freeItemId(caseFolder, toQString(params.sourceId)));
    if (!question) {
        return true;
    }
    switch (services_.repeatRun(*question)) {
        case RepeatRunAnswer::AddToIt:
            params.archiveEnabled = question->archiveEnabled;
            params.containerFormats = question->format;
            params.jsonEnabled = question->jsonEnabled;
            context_.log.info("Adding to the collection in " + params.outputPath + ": " +
                              utf8(question->text));
            return true;
        case RepeatRunAnswer::NewItem:
            window_.field(FormField::SourceId)->setText(question->newItemId);
            window_.field(FormField::SourceId)->setFocus();
            print(QStringLiteral("Item # set to %1: press Start to collect into a new item "
                                 "folder; %2 stays as it is.")
                      .arg(question->newItemId, toQString(params.outputPath)));
            return false;
        case RepeatRunAnswer::Cancel:
            break;
    }
    print(QStringLiteral("Run cancelled: the item already holds a collection."));
    return false;
}

// Prepares everything the worker uses before the thread is created at the end: the snapshot, the
// progress object, the stop flag and the services. From then until the worker has been joined,
// this thread leaves counters_ alone; progress_ and stopRequested_ are what both sides use during
// the run.
void MainLoop::launch(RunParameters params) {
    // Assigning to a thread that is still joinable would terminate the program. After a normal end
    // onEnd has joined it already.
    if (worker_.joinable()) {
        worker_.join();
    }
    runStart_ = std::chrono::steady_clock::now();
    window_.setStartEnabled(false);
    window_.setFormLocked(true);
    running_ = true;
    // Copied before `params` is moved into the snapshot below. The window's side reads this copy
    // during the run, while the worker has its own.
    lastRun_ = params;
    stopRequested_ = false;
    progress_ = std::make_unique<RunProgress>();
    rate_.reset();
    window_.setStatus(statusText(ProgressFigures{}, toQString(params.sourceId)));
    progressTimer_.start();
    auto snapshot = std::make_shared<const RunParameters>(std::move(params));
    // The status line shows the progress panel's figures (showProgress), so the run's own
    // status texts are not shown beside them.
    Output& out = runOutput_;
    RunLog& log = context_.log;
    RunServices services{out, log, steadySeconds, &driveParametersGathered_};
    // Plain pointers to objects that MainLoop owns; they must stay in place until the worker has
    // been joined.
    services.stopRequested = &stopRequested_;
    services.progress = progress_.get();
    services.hashSets = hashSets_.get();
    worker_ = std::thread([this, snapshot, services, &out, &log] {
        try {
            runCollection(*snapshot, counters_, services);
        } catch (...) {
            // Whatever fails, the run ends: the failure is shown and logged, the run is
            // called failed, and the end event below still brings Start back.
            log.exception("The collection run stopped because of an unexpected failure");
            const std::string why =
                RunLog::describeCurrentException(std::source_location::current());
            out.print("The collection run stopped because of an unexpected failure: " + why);
            // A reason the run has already recorded is kept, since it lies closer to the cause
            // than this general one.
            if (counters_.outputFailure.empty()) {
                counters_.outputFailure = "an unexpected failure stopped the run: " + why;
            }
        }
        // Widgets may be used only from the GUI thread, so the end is sent as a queued call that
        // runs in the thread of `this`. The lambda is the worker's last step, which keeps the join
        // in onEnd short.
        QMetaObject::invokeMethod(
            this, [this] { post(ShellEvent::RunEnded); }, Qt::QueuedConnection);
    });
}

// Only a stopped run gets figures added to its ending text: with 12 collected and 40 counted, the
// second line reads "12 of 40 files collected before the stop." A file left unfinished is named on
// a third line.
QString endMessage(const RunResult& result) {
    if (result.ending.kind != RunEndKind::stopped) {
        return toQString(result.ending.text);
    }
    return result.droppedFile.isEmpty()
               ? QStringLiteral("%1\n%2 of %3 files collected before the stop.")
                     .arg(toQString(result.ending.text))
                     .arg(result.collected)
                     .arg(result.counted)
               : QStringLiteral(
                     "%1\n%2 of %3 files collected before the stop;\n"
                     "%4 was left out unfinished.")
                     .arg(toQString(result.ending.text))
                     .arg(result.collected)
                     .arg(result.counted)
                     .arg(result.droppedFile);
}

// The join comes first, because only after it are the worker's counters final and free to read.
// The summary is then printed through a recorder, whose lines go into the result shown in the
// window.
void MainLoop::onEnd() {
    if (worker_.joinable()) {
        worker_.join();
    }
    running_ = false;
    progressTimer_.stop();
    window_.setFormLocked(false);
    window_.setStartEnabled(true);
    const bool stopped = counters_.stopped;
    const auto runtime = std::chrono::steady_clock::now() - runStart_;
    RecordingOutput recorded(context_.out);
    endOfRunSummary(counters_, runtime, recorded, context_.log);

    // The result stays in the window after the completion message has gone.
    const RunResult result =
        resultOfRun(lastRun_, counters_, progress_.get(), stopped, runtime, recorded.lines());
    // The status line says how the run ended, in the colour that fits.
    window_.setStatus(toQString(result.ending.text), endingColour(result.ending.kind));
    // Remembered for askRepeatRun under the run's output path. A later run into the same item that
    // is not stopped removes the entry again.
    if (stopped) {
        stoppedItems_[lastRun_.outputPath] = result.droppedFile;
    } else {
        stoppedItems_.erase(lastRun_.outputPath);
    }
    // showVerifyOutcome looks the run up by a path it puts together itself, so the key is cleaned
    // the same way on both sides; a different spelling of the folder would not be found.
    knownRuns_[QDir::cleanPath(result.itemFolder)] = KnownRun{result.counted, stopped};
    window_.resultSummary()->showResult(result);
    window_.showResultSummary();

    setCurrentTheme(QStringLiteral("DarkGrey11"));
    // Comes last because a message box can hold this call until it is closed; by now the form is
    // unlocked and the summary is in place.
    services_.completionMessage(endMessage(result));
}

// Only raises a flag for the worker. The form stays locked until the run has really ended and its
// RunEnded event is handled. A second press, or one without a run, does nothing.
void MainLoop::onStop() {
    if (!running_ || stopRequested_) {
        return;
    }
    // A file part-read is thrown away by a stop: that is asked first, and the default answer
    // keeps the run going.
    if (const RunProgress* progress = progress_.get()) {
        // The worker goes on reading meanwhile, so these are figures of one moment. The question
        // is asked only for a file that is begun and not finished: 30 of 100 bytes asks, while 0
        // of 100 and 100 of 100 stop without asking.
        const std::uint64_t done = progress->currentFileBytes();
        const std::uint64_t size = progress->currentSize.load();
        if (done > 0 && done < size &&
            !services_.confirmStop(
                QStringLiteral("%1 has been read to %2 of %3.\n\nStopping now leaves this file "
                               "out unfinished; the files collected before it stay in the "
                               "report, archive and package.\n\nStop the run?")
                    .arg(toQString(progress->currentFile()), byteText(done), byteText(size)))) {
            return;
        }
    }
    if (!running_ || stopRequested_) {
        return;  // the run ended while the question was open
    }
    stopRequested_ = true;
    window_.button(ShellEvent::Stop)->setEnabled(false);
    print(
        QStringLiteral("Stop requested: the run ends after the file being collected (a large "
                       "one is left out unfinished) and is recorded as stopped."));
    context_.log.info("Stop requested by the user");
}

// Called by the timer during a run. progress_ is null only until the first launch; after a run the
// object is kept, and onEnd still reads it for the result.
void MainLoop::showProgress() {
    if (!progress_) {
        return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
    ProgressFigures figures = ProgressFigures::read(*progress_, elapsed);
    // Samples enter the rate only once `counted` is set. launch() has reset rate_, so the speed of
    // an earlier run does not flow into this one.
    if (figures.counted) {
        rate_.add(elapsed, figures.bytesDone);
    }
    figures.bytesPerSecond = rate_.bytesPerSecond();
    // The bar and the status line show the same reading.
    window_.progressPanel()->showFigures(figures);
    window_.setStatus(statusText(figures, toQString(lastRun_.sourceId)));
}

// Uses the result shown in the summary, not the form, which may have been changed to another item
// since the run.
void MainLoop::onOpenItemFolder() {
    opener_.itemFolder(window_.resultSummary()->result().itemFolder);
}

void MainLoop::onOpenReport() {
    opener_.report(window_.resultSummary()->result().report);
}

void MainLoop::onLogs() {
    opener_.logs();
}

void MainLoop::onHelp() {
    opener_.help();
}

void MainLoop::onUserManual() {
    opener_.userManual();
}

// Checks the item of the shown result; an empty item folder means that there is none yet. The
// source is left empty here, so this check asks for no second reading of it, whereas Verify Item
// suggests the form's target folder.
void MainLoop::onVerify() {
    const RunResult& result = window_.resultSummary()->result();
    if (result.itemFolder.isEmpty()) {
        return;
    }
    const QString workDirectory =
        QFileInfo(toQString(context_.workspace.workDirectory)).absoluteFilePath();
    startVerify({result.caseId, result.itemId, workDirectory, {}}, true);
}

void MainLoop::onVerifyItem() {
    // Answered here with a line on the console, because startVerify drops a request without a word
    // while a check is running.
    if (verifier_.running()) {
        print(QStringLiteral("A check is under way: Verify Item waits until it has ended."));
        return;
    }
    // The form's case, item and source are the first choice.
    const VerifyTarget suggested{
        toQString(form_.caseId), toQString(form_.sourceId),
        QFileInfo(toQString(context_.workspace.workDirectory)).absoluteFilePath(),
        toQString(form_.targetFolder)};
    if (const std::optional<VerifyTarget> chosen = services_.chooseVerifyTarget(suggested)) {
        startVerify(*chosen, false);
    }
}

// One check at a time: the progress and outcome handlers read verifyTarget_ and verifyFromSummary_
// until the check ends, so these must not change under a running one. They are set before start()
// so that the first signal already finds the new values.
void MainLoop::startVerify(const VerifyTarget& target, bool fromSummary) {
    if (target.caseId.isEmpty() || verifier_.running()) {
        return;
    }
    verifyTarget_ = target;
    verifyFromSummary_ = fromSummary;
    // The pane is made once and used again by later checks. The main window owns it as its parent,
    // and the Window flag makes it a window of its own in spite of that parent.
    if (verifyPane_ == nullptr) {
        verifyPane_ = new VerifyResultPane(&window_);
        verifyPane_->setWindowFlag(Qt::Window);
    }
    verifyPane_->lines()->clear();
    verifyPane_->show();
    // Every problem is listed in the pane, one by one, up to a bound a window can show.
    constexpr int kPaneProblemLines = 5000;
    if (verifier_.start(target.caseId, target.itemId, target.workDirectory, target.source,
                        kPaneProblemLines)) {
        context_.log.info(
            "Verify started for " + utf8(target.caseId) + " " + utf8(target.itemId) +
            (target.source.isEmpty() ? "" : ", reading again " + utf8(target.source)));
    }
}

// The full list of lines goes to the log and the whole outcome to the pane, while the summary gets
// a shortened list, and only for a check that was started from it.
void MainLoop::showVerifyOutcome(const VerifyOutcome& outcome) {
    for (const QString& line : outcome.lines) {
        context_.log.info("Verify: " + utf8(line));
    }
    if (verifyFromSummary_) {
        // The summary keeps the verdict and the first problems.
        window_.resultSummary()->showVerifyResult(outcome.passed,
                                                  outcome.lines.mid(0, 2 + kProblemLinesShown));
    }
    // Rebuilds the item folder as the key used by onEnd: /w with case C1 and item I1 gives
    // /w/TavData/Extractions/C1/I1. An item not collected in this session has no entry, and
    // completenessText is then given nullopt.
    const QString item =
        QDir::cleanPath(QDir(verifyTarget_.workDirectory)
                            .filePath(QStringLiteral("TavData/Extractions/%1/%2")
                                          .arg(verifyTarget_.caseId, verifyTarget_.itemId)));
    const auto known = knownRuns_.find(item);
    const QString completeness = completenessText(
        outcome, known == knownRuns_.end() ? std::nullopt : std::optional<KnownRun>(known->second));
    if (!completeness.isEmpty()) {
        context_.log.info("Verify: " + utf8(completeness));
    }
    if (verifyPane_) {
        verifyPane_->showResult(outcome, completeness);
    }
}

// During a run the usual question is preceded by what leaving will do to it. That text describes
// what interruptForExit does, so the two must be changed together.
QString MainLoop::exitQuestion() const {
    if (!running_) {
        return QString::fromUtf8(kExitQuestion);
    }
    return QStringLiteral(
               "A collection is running into %1.\n"
               "Exiting stops it where it is: the files collected so far stay in the report, "
               "archive and package, closed and consistent;\n"
               "the file being collected and those not yet reached are left out, and the run is "
               "logged as interrupted.\n\n%2")
        .arg(QDir::toNativeSeparators(QFileInfo(toQString(lastRun_.outputPath)).absoluteFilePath()),
             QString::fromUtf8(kExitQuestion));
}

// The order matters: the default exitProgram ends the process inside the call, so a run not closed
// before it would be cut off with its files open.
void MainLoop::endProgram(int status) {
    interruptForExit();
    services_.exitProgram(status);
}

void MainLoop::interruptForExit() {
    // A run in progress is stopped as the Stop button stops it and ends as every run ends
    // (report, archive and package complete) before the program does; the log records it as
    // interrupted, with its summary.
    if (!running_) {
        return;
    }
    context_.log.warning("Run interrupted: the program was closed during the run into " +
                         lastRun_.outputPath);
    stopRequested_ = true;
    // Holds the GUI thread until the worker has noticed the flag and closed its files. The
    // RunEnded event it queues cannot be handled meanwhile, which is why the summary is written
    // here and not left to onEnd.
    if (worker_.joinable()) {
        worker_.join();
    }
    // Set by hand after the join: a run that reached its end just before it saw the flag would
    // otherwise be summed up as a full one, against the warning logged above.
    counters_.stopped = true;
    endOfRunSummary(counters_, std::chrono::steady_clock::now() - runStart_, context_.out,
                    context_.log);
    // If exitProgram is a replacement that returns, a second way out, such as WindowClosed after
    // Quit, finds no run and does not write the summary again.
    running_ = false;
}

// Unlike the two option steps below, this one does not take nullopt as a cancel: the service is
// called again until it gives a format, so *format holds a value after the loop.
void MainLoop::onArchiveFormat() {
    print(QStringLiteral("Archive Settings"));
    std::optional<QString> format = services_.archiveConfig(false);
    while (!format) {
        format = services_.archiveConfig(false);
        print(QStringLiteral("Error: You must Apply a valid container format"));
    }
    print(*format);
    containerFormat_ = format;
    window_.setArchiveFormatShown(*format);
}

// A nullopt leaves json_ and the shown text untouched. New options count from the next Start on,
// since onStart copies them into the run's own options.
void MainLoop::onJsonSettings() {
    print(QStringLiteral("JSON Settings"));
    std::optional<JsonOptions> options = services_.jsonConfig(false);
    if (!options) {
        return;
    }
    json_ = std::move(*options);
    window_.setCollectionOptionsShown(collectionOptionsText(json_));
    context_.out.print("JSON Collection Types Set to: " + listText(json_.classNames));
    context_.out.print("JSON Collection Extensions Set to: " + listText(json_.acceptedExtensions));
}

void MainLoop::onCollectionOptions() {
    print(QString::fromUtf8(kCollectionOptionsTitle));
    std::optional<JsonOptions> options = services_.collectionConfig();
    if (!options) {
        return;
    }
    // The service returns a complete JsonOptions that replaces the whole of json_, the same object
    // onJsonSettings sets. Whichever of the two was applied last decides all its values.
    json_ = std::move(*options);
    const QString shown = collectionOptionsText(json_);
    window_.setCollectionOptionsShown(shown);
    print(QStringLiteral("Collection Options Set to: %1").arg(shown));
}

// Sends the focused widget the key presses a user would make, so the widget's own cut, copy or
// paste does the work. Without a focused widget nothing happens.
void MainLoop::onKeyChord(ShellEvent event) {
    const std::optional<KeyChord> chord = keyChordFor(context_.kind, event);
    QWidget* target = QApplication::focusWidget();
    if (!chord || target == nullptr) {
        return;
    }
    // Qt's Control modifier is the Command key on mac, so one modifier serves both.
    const int key = Qt::Key_A + (chord->letter.unicode() - 'a');
    // With Control held, a letter's text is its control character: 'c' - 'a' + 1 = 3, while the
    // key code above is Key_A + 2 = Key_C.
    const QString text(QChar(chord->letter.unicode() - 'a' + 1));
    // postEvent takes ownership of the events, so they must be made with new and are not deleted
    // here. They are delivered later by the event loop, the press before the release.
    QApplication::postEvent(target,
                            new QKeyEvent(QEvent::KeyPress, key, Qt::ControlModifier, text));
    QApplication::postEvent(target,
                            new QKeyEvent(QEvent::KeyRelease, key, Qt::ControlModifier, text));
}

}  // namespace tavrin::gui
