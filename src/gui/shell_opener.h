#pragma once
// Opens what the examiner asks to see, with the system's own programs: the item folder and the
// report of the last run, the day's logs folder, the help page and the user guide. When nothing
// can open it, the failure is logged and the examiner is told what, where and why.
#include <QString>

#include "gui/shell_context.h"

namespace tavrin::gui {

class ShellOpener {
  public:
    ShellOpener(const ShellContext& context, const ShellServices& services)
        : context_(context), services_(services) {}

    void itemFolder(const QString& folder);
    // Opens a read-only copy of the report, made in Temp, so nothing can change the sealed one.
    void report(const QString& report);
    void logs();
    void help();
    void userManual();

  private:
    void print(const QString& line);
    void failed(const QString& what, const QString& path, const QString& reason);
    void openLocal(const QString& what, const QString& path, const QString& reason);
    // The path of a read-only copy of the report in Temp; empty, with the reason, when none.
    QString readOnlyCopy(const QString& report, QString& reason) const;

    const ShellContext& context_;
    const ShellServices& services_;
};

}  // namespace tavrin::gui
