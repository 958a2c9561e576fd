#pragma once
// The engine's Output for the desktop window: console lines go to standard output, which the
// console pane shows (so they keep their order with everything else written there, from any
// thread or child process); status texts replace the text of the status field on the GUI thread.
#include <QLabel>
#include <QPointer>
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

}  // namespace tavrin::gui
