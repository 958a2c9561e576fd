/*
 * Starts a program without a shell and lets the caller read its output through a pipe and then ask
 * for its exit status. Windows and POSIX each have their own Handles, start(), read() and wait();
 * the constructor and destructor at the end are shared. start() wires the child's streams, keeps
 * the read end and drops its own write end on return, without which read() would never see the
 * end. Read to the end before calling wait(), since a child blocked on a full pipe does not exit.
 * A program that cannot be started gives null with failure and status set, while a pipe or output
 * file that cannot be created throws TavrinError.
 */
#include "engine/platform/child_process.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/base/tavrin_error.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

namespace tavrin::platform {

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only measures and the second converts. With an explicit length no terminator
    // is counted, so the string has exactly the size needed.
    const int count =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count);
    return out;
}

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
    // argument, hence the cast; LocalFree releases it below.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string out;
    if (length != 0 && buffer != nullptr) {
        const int count = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        out.resize(static_cast<std::size_t>(count));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), out.data(), count,
                            nullptr, nullptr);
        LocalFree(buffer);
    }
    // System messages usually end in a full stop and a line break, which would spoil a sentence or
    // bracket they are placed in. If nothing is left, the number is shown, as in "error 5".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
        out.pop_back();
    }
    return out.empty() ? fmt::format("error {}", code) : out;
}

// One argument quoted so that the child's CommandLineToArgvW gives it back unchanged.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    // Backslashes alone need no quotes, as they are literal unless a quote follows. An empty
    // argument does need them, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled, and one more escapes the quote itself: one
            // backslash and a quote become three backslashes and a quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

// A bare program name found in the folders of PATH only. CreateProcessW would also look in the
// current working directory, which may lie on the evidence volume: a program there is never
// started. A name with a folder is taken as it is. Empty when no folder of PATH holds it.
std::wstring onSearchPath(const std::wstring& program) {
    if (program.find_first_of(L"\\/:") != std::wstring::npos) {
        return program;
    }
    const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(needed, L'\0');
    // The first call's count includes the terminator and the second's does not, so this resize
    // cuts the terminator off. An unset PATH leaves the string empty.
    path.resize(needed ? GetEnvironmentVariableW(L"PATH", path.data(), needed) : 0);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        end = end == std::wstring::npos ? path.size() : end;
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        // An empty entry, as in "C:\a;;C:\b", would otherwise turn into a path at the root of the
        // current drive.
        if (folder.empty()) {
            continue;
        }
        if (folder.back() != L'\\' && folder.back() != L'/') {
            folder.push_back(L'\\');
        }
        const std::wstring candidate = folder + program;
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        // The name is tried exactly as given, with no extension added, and a folder of that name
        // does not count.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return candidate;
        }
    }
    return {};
}

// Closes its handle on each way out of a scope. CreateFileW reports failure as
// INVALID_HANDLE_VALUE and other calls as null, so both count as holding nothing.
struct OwnedHandle {
    HANDLE value = nullptr;
    ~OwnedHandle() { reset(); }
    void reset() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) {
            CloseHandle(value);
        }
        value = nullptr;
    }
};

}  // namespace

// waited and status store the result of the first wait(), so later calls answer without asking the
// system again.
struct ChildProcess::Handles {
    OwnedHandle process;
    OwnedHandle pipe;
    bool waited = false;
    int status = 0;
};

// argv needs at least the program's name, and outputFile is read only for OutputToFile, where it
// must not be null. failure and status are set only when null is returned.
std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  ChildStreams streams,
                                                  const std::filesystem::path* outputFile,
                                                  std::string& failure, int& status) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle file;
    if (streams == ChildStreams::OutputToFile) {
        file.value = CreateFileW(outputFile->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.value == INVALID_HANDLE_VALUE) {
            const auto name = outputFile->u8string();
            throw TavrinError(fmt::format("Cannot create the output file {}: {}",
                                          std::string(name.begin(), name.end()),
                                          systemMessage(GetLastError())));
        }
    }
    OwnedHandle readEnd;
    OwnedHandle writeEnd;
    // A large pipe lets a child that writes data (icat) run ahead of the reader.
    if (!CreatePipe(&readEnd.value, &writeEnd.value, &inherit, 1 << 20)) {
        throw TavrinError(fmt::format("Cannot create a pipe for {}: {}", argv.front(),
                                      systemMessage(GetLastError())));
    }
    // The child must not inherit the read end: if it held a copy, closing ours would no longer
    // make its writes fail, and the destructor could wait on a full pipe.
    SetHandleInformation(readEnd.value, HANDLE_FLAG_INHERIT, 0);
    OwnedHandle input;
    // Input comes from NUL, so a child that reads it meets the end at once instead of waiting for
    // a user.
    input.value = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

    OwnedHandle discard;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.value;
    switch (streams) {
        case ChildStreams::MergedPipe:
            startup.hStdOutput = writeEnd.value;
            startup.hStdError = writeEnd.value;
            break;
        case ChildStreams::OutputToFile:
            startup.hStdOutput = file.value;
            // With the output going to a file, the pipe carries the error text, so read() yields
            // the child's messages.
            startup.hStdError = writeEnd.value;
            break;
        case ChildStreams::OutputPipe:
            startup.hStdOutput = writeEnd.value;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            break;
        case ChildStreams::OutputPipeNoErrors:
            // Errors are dropped rather than merged, since on this pipe they would be taken for
            // content.
            discard.value = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            startup.hStdOutput = writeEnd.value;
            startup.hStdError = discard.value;
            break;
    }

    std::wstring commandLine;
    for (const std::string& arg : argv) {
        if (!commandLine.empty()) {
            commandLine.push_back(L' ');
        }
        appendQuoted(commandLine, wide(arg));
    }
    const std::wstring program = onSearchPath(wide(argv.front()));
    if (program.empty()) {
        failure = systemMessage(ERROR_FILE_NOT_FOUND);
        status = 127;
        return nullptr;
    }
    PROCESS_INFORMATION info{};
    // The program's full path is passed separately, so the system does not search for it. The
    // command line must be a writable buffer, because CreateProcessW may change it.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
        const DWORD code = GetLastError();
        failure = systemMessage(code);
        // Follows the shells' convention: 127 for a program that was not found, 126 for one that
        // was found but could not be run.
        status = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 127 : 126;
        return nullptr;
    }
    CloseHandle(info.hThread);
    auto handles = std::make_unique<Handles>();
    handles->process.value = info.hProcess;
    handles->pipe.value = readEnd.value;
    // The pipe now belongs to Handles; without clearing it here, readEnd would close the same
    // handle on return.
    readEnd.value = nullptr;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(handles)));
}

std::size_t ChildProcess::read(char* buffer, std::size_t size) {
    DWORD got = 0;
    // Capped at 1 MiB so that the size fits a DWORD; a larger request simply gets fewer bytes per
    // call.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 20));
    if (!ReadFile(handles_->pipe.value, buffer, want, &got, nullptr)) {
        return 0;  // ERROR_BROKEN_PIPE: every writer has closed its end
    }
    return got;
}

// Blocks without a time limit until the child exits.
int ChildProcess::wait() {
    if (!handles_->waited) {
        WaitForSingleObject(handles_->process.value, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(handles_->process.value, &code);
        handles_->status = static_cast<int>(code);
        handles_->waited = true;
    }
    return handles_->status;
}

#else

namespace {

// The POSIX counterpart of OwnedHandle. Empty is -1 and not 0, because 0 is a valid descriptor.
struct Fd {
    int value = -1;
    ~Fd() { reset(); }
    void reset() {
        if (value >= 0) {
            ::close(value);
        }
        value = -1;
    }
};

// Both ends are close-on-exec so that other children do not inherit them. A stray copy of the
// write end would keep the reader from seeing the end of the output.
void makePipe(int fds[2]) {
#if defined(__linux__)
    // pipe2 sets the flag while making the pipe, so a spawn on another thread finds no moment
    // without it.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw TavrinError(fmt::format("Cannot create a pipe: {}", std::strerror(errno)));
    }
#else
    if (::pipe(fds) != 0) {
        throw TavrinError(fmt::format("Cannot create a pipe: {}", std::strerror(errno)));
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
}

// Spawn file actions that are destroyed however start() leaves.
struct FileActions {
    posix_spawn_file_actions_t value;
    FileActions() { posix_spawn_file_actions_init(&value); }
    ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

}  // namespace

// status holds the decoded result, not the raw value from waitpid.
struct ChildProcess::Handles {
    pid_t pid = -1;
    Fd pipe;
    bool waited = false;
    int status = 0;
};

// Keeps the same contract as the Windows version: null with failure and status for a program that
// cannot be started, an exception for a pipe or file that cannot be made.
std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  ChildStreams streams,
                                                  const std::filesystem::path* outputFile,
                                                  std::string& failure, int& status) {
    Fd file;
    if (streams == ChildStreams::OutputToFile) {
        file.value = ::open(outputFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file.value < 0) {
            throw TavrinError(fmt::format("Cannot create the output file {}: {}",
                                          outputFile->string(), std::strerror(errno)));
        }
    }
    int fds[2];
    makePipe(fds);
    Fd readEnd{fds[0]};
    Fd writeEnd{fds[1]};

    FileActions actions;
    // These actions run in the child, in the order they are added. Input from /dev/null gives a
    // child that reads it an immediate end.
    posix_spawn_file_actions_addopen(&actions.value, 0, "/dev/null", O_RDONLY, 0);
    switch (streams) {
        case ChildStreams::MergedPipe:
            // The descriptor made by dup2 does not carry close-on-exec, so the child keeps its
            // standard streams while the originals close when the program starts.
            posix_spawn_file_actions_adddup2(&actions.value, writeEnd.value, 1);
            posix_spawn_file_actions_adddup2(&actions.value, writeEnd.value, 2);
            break;
        case ChildStreams::OutputToFile:
            posix_spawn_file_actions_adddup2(&actions.value, file.value, 1);
            posix_spawn_file_actions_adddup2(&actions.value, writeEnd.value, 2);
            break;
        case ChildStreams::OutputPipe:
            // Nothing is set for descriptor 2, so the child's errors go where this program's own
            // errors go.
            posix_spawn_file_actions_adddup2(&actions.value, writeEnd.value, 1);
            break;
        case ChildStreams::OutputPipeNoErrors:
            posix_spawn_file_actions_adddup2(&actions.value, writeEnd.value, 1);
            posix_spawn_file_actions_addopen(&actions.value, 2, "/dev/null", O_WRONLY, 0);
            break;
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        // The list borrows the strings of argv, which outlive the call. The cast only fits the C
        // signature; posix_spawnp does not change them.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = -1;
    // The error is the return value, not errno. A name without a slash is looked up in PATH.
    const int error = ::posix_spawnp(&pid, args[0], &actions.value, nullptr, args.data(), environ);
    if (error != 0) {
        failure = std::strerror(error);
        status = error == ENOENT ? 127 : 126;
        return nullptr;
    }
    auto handles = std::make_unique<Handles>();
    handles->pid = pid;
    handles->pipe.value = readEnd.value;
    // Gives the descriptor up to Handles; closing it here as well could hit an unrelated file that
    // has since been given the same number.
    readEnd.value = -1;
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(handles)));
}

// Returns 0 once every write end is closed. A read interrupted by a signal is repeated; other
// errors throw.
std::size_t ChildProcess::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(handles_->pipe.value, buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw TavrinError(fmt::format("Cannot read the output of child process {}: {}",
                                          handles_->pid, std::strerror(errno)));
        }
    }
}

int ChildProcess::wait() {
    // A child can be reaped only once, and a second waitpid would fail, so the stored status is
    // returned.
    if (handles_->waited) {
        return handles_->status;
    }
    int raw = 0;
    while (::waitpid(handles_->pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            throw TavrinError(fmt::format("Cannot wait for child process {}: {}", handles_->pid,
                                          std::strerror(errno)));
        }
    }
    handles_->waited = true;
    // A normal exit gives its code, and a death by signal the negated signal number: exit 3 gives
    // 3, SIGKILL gives -9.
    handles_->status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : raw;
    return handles_->status;
}

#endif

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

ChildProcess::~ChildProcess() {
    // A child is never left behind as a zombie, even when reading its output failed.
    try {
        // The pipe is closed first, so a child still writing gets an error instead of blocking on
        // a full pipe while wait() waits for it. Exceptions stop here, since one leaving a
        // destructor would end the program.
        handles_->pipe.reset();
        wait();
    } catch (...) {
    }
}

}  // namespace tavrin::platform
