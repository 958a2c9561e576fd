/*
 * Hands folders, files and web addresses to the system through services_, as a URL for openUrl or,
 * for the guide on a Mac, as an argument of the "open" program. A request that finally fails is
 * reported twice: logFailure writes it to the run log, and failed passes what, where and why to
 * services_.openFailed. The item folder and the report's copy go through openLocal, while logs,
 * help and userManual make their own calls with their own wording. The object holds only
 * references, so the context and the services must outlive it.
 */
#include "gui/shell_opener.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "engine/base/path_form.h"
#include "gui/utf8_text.h"

namespace tavrin::gui {

void ShellOpener::print(const QString& line) {
    context_.out.print(utf8(line));
}

void ShellOpener::failed(const QString& what, const QString& path, const QString& reason) {
    services_.openFailed(what, path, reason);
}

// Opens a file or folder of the last run with its default application.
void ShellOpener::openLocal(const QString& what, const QString& path, const QString& reason) {
    // An empty path means there is nothing to open: the call ends without a log entry or a
    // message.
    if (path.isEmpty()) {
        return;
    }
    if (!services_.openUrl(QUrl::fromLocalFile(path))) {
        logFailure(context_.log, "Could not open " + utf8(what) + ": " + utf8(path), utf8(reason));
        failed(what, path, reason);
    }
}

void ShellOpener::itemFolder(const QString& folder) {
    openLocal(QStringLiteral("the item folder"), folder,
              QStringLiteral("no application could open the folder"));
}

// Builds a name from the report's own and the UTC time to the millisecond, so "case.v2.csv"
// becomes "case.v2_view_<time>.csv". The suffix stays last because the system picks the
// application by it. QFile::copy refuses to overwrite, so the time also keeps a second view of the
// same report from failing on the first one's copy.
QString ShellOpener::readOnlyCopy(const QString& report, QString& reason) const {
    const QFileInfo original(report);
    const QDir temp(toQString(context_.workspace.temp));
    // The three values go into one arg call, which fills the places in a single pass; with chained
    // calls, a "%2" inside the report's name would be taken for a place to fill.
    const QString name =
        QStringLiteral("%1_view_%2.%3")
            .arg(original.completeBaseName(),
                 QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")),
                 original.suffix());
    const QString copy = temp.absoluteFilePath(name);
    QFile source(report);
    if (!source.copy(copy)) {
        reason = QStringLiteral("the copy in %1 could not be made: %2")
                     .arg(QDir::toNativeSeparators(temp.absolutePath()), source.errorString());
        return {};
    }
    // The file must exist before its permissions can be set, so this follows the copy. The set
    // names read flags only and leaves out every write flag.
    QFile::setPermissions(copy,
                          QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return QDir::toNativeSeparators(copy);
}

void ShellOpener::report(const QString& report) {
    if (report.isEmpty()) {
        return;
    }
    // The program that opens it gets a read-only copy in Temp: a save there (quotes dropped,
    // digits rounded) can never change the sealed report.
    QString reason;
    const QString copy = readOnlyCopy(report, reason);
    // Without a copy the call stops here; the sealed report itself is not opened in its place.
    if (copy.isEmpty()) {
        logFailure(context_.log, "Could not open the report: " + utf8(report), utf8(reason));
        failed(QStringLiteral("the report"), report, reason);
        return;
    }
    print(QStringLiteral("Report opened as a read-only copy: %1").arg(copy));
    // From here on a failure names the copy's path, whereas a failed copy above names the
    // report's.
    openLocal(QStringLiteral("the report"), copy,
              QStringLiteral("no application could open the report"));
}

void ShellOpener::logs() {
    RunLog& log = context_.log;
    const QFileInfo folder(toQString(context_.workspace.logs));
    // canonicalFilePath resolves symbolic links but returns an empty string for a folder that does
    // not exist; the plain absolute path then stands in, so the messages below still have a path
    // to show.
    const QString resolved = folder.canonicalFilePath().isEmpty() ? folder.absoluteFilePath()
                                                                  : folder.canonicalFilePath();
    switch (context_.kind) {
        case PlatformKind::Windows: {
            // This form is for the console and the log only; the URL is built from resolved.
            const QString real =
                QString::fromStdString(toPlatformForm(utf8(resolved), context_.kind));
            print(real);
            if (services_.openUrl(QUrl::fromLocalFile(resolved))) {
                return;
            }
            // The first failure is only logged, because a second try follows with links left
            // unresolved. The examiner gets a message only if that fails too.
            log.error("Error Accessing Realpath : " + utf8(real));
            const QString absolute = QString::fromStdString(
                toPlatformForm(utf8(folder.absoluteFilePath()), context_.kind));
            if (services_.openUrl(QUrl::fromLocalFile(folder.absoluteFilePath()))) {
                log.info("Falling back to absolute path : " + utf8(absolute));
                return;
            }
            logFailure(log, "Error Accessing Windows Absolute Log Path : " + utf8(absolute),
                       "no application could open the folder");
            failed(QStringLiteral("the log folder"), absolute,
                   QStringLiteral("No application could open the folder."));
            return;
        }
        case PlatformKind::Mac: {
            // A well-formed file address ("file:///Users/..."), whatever the path begins with.
            const QString address = QUrl::fromLocalFile(resolved).toString();
            log.info("Opening Mac Log path at: " + utf8(address));
            if (!services_.openUrl(QUrl(address))) {
                logFailure(log, "Could not open Mac Log Path: " + utf8(address),
                           "no application could open the folder");
                // The log entry has the file address, the examiner's message the plain path.
                failed(QStringLiteral("the log folder"), resolved,
                       QStringLiteral("No application could open the folder."));
            }
            return;
        }
        case PlatformKind::Linux:
            log.info("Opening Linux Log path at: " + utf8(resolved));
            if (!services_.openUrl(QUrl::fromLocalFile(resolved))) {
                logFailure(log, "Could not open Linux Log Path: " + utf8(resolved),
                           "no application could open the folder");
                failed(QStringLiteral("the log folder"), resolved,
                       QStringLiteral("No application could open the folder."));
            }
            return;
        // No opener is known for this kind, so the request ends without a log entry or a message.
        case PlatformKind::Other:
            return;
    }
}

void ShellOpener::help() {
    // QStringLiteral needs a string literal, so the macro must expand to a quoted string.
    const QUrl address(QStringLiteral(TAVRIN_HELP_URL));
    if (!services_.openUrl(address)) {
        logFailure(context_.log, "Could not load help url",
                   "the web browser could not open " + utf8(address.toString()));
        failed(QStringLiteral("the help page"), address.toString(),
               QStringLiteral("The web browser could not open the address."));
    }
}

void ShellOpener::userManual() {
    const QString& guide = context_.guidePath;
    print(guide);
    // Stays empty as long as nothing went wrong; the one test at the end then reports whichever
    // cause was found, with the same text in the log and in the message.
    std::string failure;
    if (!QFileInfo(guide).isFile()) {
        failure = "the guide " + utf8(guide) + " does not exist";
    } else if (context_.kind == PlatformKind::Mac) {
        const int status = services_.runProgram(QStringLiteral("open"), {guide});
        if (status != 0) {
            failure = "open " + utf8(guide) + " ended with status " + std::to_string(status);
        }
    } else if (!services_.openUrl(QUrl::fromLocalFile(guide))) {
        failure = "no application could open " + utf8(guide);
    }
    if (!failure.empty()) {
        logFailure(context_.log, "Could not load user manual", failure);
        failed(QStringLiteral("the user manual"), guide, toQString(failure));
    }
}

}  // namespace tavrin::gui
