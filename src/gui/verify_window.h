#pragma once
// Verify from the main window, for any item: the choice of the item (a case and an item that
// TavData holds, or an item folder), with "also re-read the source" where the source can be
// reached, and the result in a pane of its own: the verdict, every problem with its kind and
// what it names, and the record's completeness in words, all selectable and copyable.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <optional>

#include "gui/verify_runner.h"

namespace tavrin::gui {

// The item a check reads, and the source folder it reads again (none when empty).
struct VerifyTarget {
    QString caseId;
    QString itemId;
    QString workDirectory;  // the folder that holds TavData
    QString source;
};

// The folders directly in a folder, sorted; none when it cannot be listed.
QStringList foldersIn(const QString& folder);

// The target an item folder names: "<work>/TavData/Extractions/<case>/<item>"; none when the
// folder does not lie there.
std::optional<VerifyTarget> targetOfItemFolder(const QString& itemFolder);

// What the window knows of the item's last run in this program: how many files it found and
// whether it was stopped.
struct KnownRun {
    std::int64_t counted = 0;
    bool stopped = false;
};

// The record's completeness in words, from the check's figures and what the item's acquisition
// record says of its last run (or, where it does not say, what the window knows of it): "The
// record holds 1 of the 3 files the run found; the run was stopped."
QString completenessText(const VerifyOutcome& outcome, const std::optional<KnownRun>& run);

// The choice of the item to verify.
class VerifyChooser : public QDialog {
    Q_OBJECT
  public:
    using FolderBrowser = std::function<QString()>;
    VerifyChooser(const QString& workDirectory, const QString& caseId, const QString& itemId,
                  const QString& source, QWidget* parent = nullptr);

    // The target chosen, once accepted.
    VerifyTarget target() const;
    void setFolderBrowser(FolderBrowser browser) { browser_ = std::move(browser); }

    QComboBox* caseBox() const { return case_; }
    QComboBox* itemBox() const { return item_; }
    QCheckBox* sourceBox() const { return reread_; }
    QLineEdit* sourceField() const { return source_; }
    QPushButton* verifyButton() const { return verify_; }
    QLabel* message() const { return message_; }

  private:
    void fillItems();
    void takeItemFolder();
    void sourceChanged();

    QString workDirectory_;
    QString extractions_;
    QComboBox* case_;
    QComboBox* item_;
    QCheckBox* reread_;
    QLineEdit* source_;
    QPushButton* verify_;
    QLabel* message_;
    FolderBrowser browser_;
};

// The pane of a check: while it runs, what it checks and for how long; at its end, its lines.
class VerifyResultPane : public QDialog {
    Q_OBJECT
  public:
    explicit VerifyResultPane(QWidget* parent = nullptr);

    void showRunning(const VerifyTarget& target, double seconds);
    void showResult(const VerifyOutcome& outcome, const QString& completeness);
    QString text() const { return text_->toPlainText(); }

    QLabel* verdict() const { return verdict_; }
    QPlainTextEdit* lines() const { return text_; }
    QPushButton* copyButton() const { return copy_; }

  private:
    QLabel* verdict_;
    QPlainTextEdit* text_;
    QPushButton* copy_;
    QString title_;
};

}  // namespace tavrin::gui
