#pragma once
// The engine's Output for the desktop window: console lines go to standard output, which the
// console pane shows (so they keep their order with everything else written there, from any
// thread or child process); status texts replace the text of the status field on the GUI thread.
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <mutex>

#include "engine/base/output.h"

namespace tavrin::gui {

class ConsoleOutput : public Output {
  public:
    explicit ConsoleOutput(QLabel* statusField = nullptr) : status_(statusField) {}
    void setStatusField(QLabel* statusField) { status_ = statusField; }

    void print(std::string_view line) override;
    void setStatus(std::string_view text) override;

  private:
    std::mutex mutex_;
    QPointer<QLabel> status_;
};

// Passes everything on and keeps the lines printed through it (one thread).
class RecordingOutput : public Output {
  public:
    explicit RecordingOutput(Output& inner) : inner_(inner) {}
    void print(std::string_view line) override;
    void setStatus(std::string_view text) override { inner_.setStatus(text); }
    const QStringList& lines() const { return lines_; }

  private:
    Output& inner_;
    QStringList lines_;
};

}  // namespace tavrin::gui
