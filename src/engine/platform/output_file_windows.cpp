// The Windows half of the output files: CreateFileW, positioned ReadFile/WriteFile,
// FlushFileBuffers, and MoveFileExW for the atomic replacement.
#if defined(_WIN32)
#include <optional>
#include <vector>

#include "engine/platform/output_file.h"
#include "engine/platform/windows_support.h"

namespace tavrin::platform {

namespace {

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

constexpr DWORD kChunk = 1U << 30;

// The byte the writers of a SharedAppend file lock while one of them appends: far beyond the end
// of any log, so the lock never covers data and takes turns only. Windows itself puts a write
// through a handle that may only append at the end in one step; the turns keep the appends whole
// where the end is found and written to in two steps (Wine).
constexpr std::uint64_t kAppendTurnByte = std::uint64_t{1} << 62;

// Holds the turn to append for the life of one write. Where the file system has no locks, the
// write goes ahead without a turn.
class AppendTurn {
  public:
    explicit AppendTurn(HANDLE file) : file_(file) {
        OVERLAPPED position = at(kAppendTurnByte);
        held_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &position) != 0;
    }
    ~AppendTurn() {
        if (held_) {
            OVERLAPPED position = at(kAppendTurnByte);
            UnlockFileEx(file_, 0, 1, 0, &position);
        }
    }
    AppendTurn(const AppendTurn&) = delete;
    AppendTurn& operator=(const AppendTurn&) = delete;

  private:
    HANDLE file_;
    bool held_ = false;
};

}  // namespace

bool OutputFile::fail() {
    failure_ = win::lastSystemMessage();
    return false;
}

bool OutputFile::open(const std::string& path, Mode mode) {
    close();
    missing_ = false;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    // Others may read what is being written (a log or report followed while a run goes on); only
    // a shared append file lets them write too.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    switch (mode) {
        case Mode::CreateNew:
            disposition = CREATE_NEW;
            break;
        case Mode::Replace:
            disposition = CREATE_ALWAYS;
            break;
        case Mode::Append:
            access = FILE_APPEND_DATA | SYNCHRONIZE;
            disposition = OPEN_ALWAYS;
            break;
        case Mode::SharedAppend:
            // Without FILE_WRITE_DATA every write goes to the end of the file as it is then;
            // reading access lets the writer lock its turn (LockFileEx needs it).
            access = FILE_READ_DATA | FILE_APPEND_DATA | SYNCHRONIZE;
            disposition = OPEN_ALWAYS;
            share |= FILE_SHARE_WRITE;
            break;
        case Mode::OpenExisting:
            disposition = OPEN_EXISTING;
            break;
    }
    // Never through a link planted at the name: an output is a regular file or it is not
    // opened.
    const std::wstring full = win::longPath(path);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        failure_ = "it is a symbolic link, and outputs are not written through links";
        return false;
    }
    const HANDLE handle =
        CreateFileW(full.c_str(), access, share, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        missing_ = code == ERROR_FILE_NOT_FOUND;
        failure_ = win::systemMessage(code);
        return false;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        failure_ = "it is not a regular file";
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    mode_ = mode;
    return true;
}

bool OutputFile::write(const void* data, std::size_t n) {
    std::optional<AppendTurn> turn;
    if (mode_ == Mode::SharedAppend) {
        turn.emplace(handleOf(handle_));
    }
    const auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        DWORD put = 0;
        if (!WriteFile(handleOf(handle_), in, static_cast<DWORD>(std::min<std::size_t>(n, kChunk)),
                       &put, nullptr)) {
            return fail();
        }
        in += put;
        n -= put;
    }
    return true;
}

bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* in = static_cast<const unsigned char*>(data);
    while (n > 0) {
        DWORD put = 0;
        OVERLAPPED position = at(offset);
        if (!WriteFile(handleOf(handle_), in, static_cast<DWORD>(std::min<std::size_t>(n, kChunk)),
                       &put, &position)) {
            return fail();
        }
        in += put;
        n -= put;
        offset += put;
    }
    return true;
}

long long OutputFile::readAt(std::uint64_t offset, void* data, std::size_t n) {
    DWORD got = 0;
    OVERLAPPED position = at(offset);
    if (!ReadFile(handleOf(handle_), data, static_cast<DWORD>(std::min<std::size_t>(n, kChunk)),
                  &got, &position)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        fail();
        return -1;
    }
    return got;
}

bool OutputFile::truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(handleOf(handle_), FileEndOfFileInfo, &end, sizeof end) ||
           fail();
}

bool OutputFile::size(std::uint64_t& bytes) {
    LARGE_INTEGER value{};
    if (!GetFileSizeEx(handleOf(handle_), &value)) {
        return fail();
    }
    bytes = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

bool OutputFile::isRegular() {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(handleOf(handle_)) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(handleOf(handle_), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool OutputFile::startWriteback() {
    return true;  // the system writes on its own; FlushFileBuffers would wait
}

bool OutputFile::sync() {
    return FlushFileBuffers(handleOf(handle_)) || fail();
}

bool OutputFile::close() {
    if (handle_ == -1) {
        return true;
    }
    const HANDLE handle = handleOf(handle_);
    handle_ = -1;
    return CloseHandle(handle) || fail();
}

Outcome readWholeFile(const std::string& path, std::string& content, std::uint64_t limit) {
    content.clear();
    win::Handle file(CreateFileW(win::longPath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) {
        return Outcome::failed(win::lastSystemMessage());
    }
    if (GetFileType(file.value) != FILE_TYPE_DISK) {
        return Outcome::failed("not a regular file");
    }
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.value, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                      nullptr)) {
            return Outcome::failed(win::lastSystemMessage());
        }
        if (got == 0) {
            return {};
        }
        if (Outcome kept = appendWithin(content, buffer.data(), got, limit); !kept) {
            return kept;
        }
    }
}

Outcome renameReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(win::longPath(from).c_str(), win::longPath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    return Outcome::failed(win::lastSystemMessage());
}

bool removeFile(const std::string& path) {
    return DeleteFileW(win::longPath(path).c_str()) != 0;
}

Outcome syncPath(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win::longPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {};
    }
    OutputFile file;
    if (!file.open(path, OutputFile::Mode::OpenExisting) || !file.sync()) {
        return Outcome::failed(file.failure());
    }
    return file.close() ? Outcome() : Outcome::failed(file.failure());
}

}  // namespace tavrin::platform
#endif
