// The Windows half of the lock file: a handle whose share mode lets no other process write, so
// a second taker meets a sharing violation until the holder's handle is closed (by the system
// too, when the holder dies).
#if defined(_WIN32)
#include <algorithm>

#include "engine/platform/lock_file.h"
#include "engine/platform/output_file.h"
#include "engine/platform/windows_support.h"

namespace tavrin::platform {

namespace {

// Makes the open handle itself the lock: CreateFileW succeeds for one writer, and the sharing
// violation met by the next is reported as HeldByAnother. No second look at the path is needed
// after opening, unlike with a lock put on an already open file. What is retried is an open
// refused while the file is being removed, a bounded number of times. The handle kept in handle_
// serves reading, writing and removal, and closing it gives up the lock.
constexpr int kAttempts = 8;

// The header stores the handle as an integer; its empty value -1 is the same bit pattern as
// INVALID_HANDLE_VALUE.
HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

// A link or a folder at the path is never opened as a lock.
Outcome checkKind(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Nothing to object to when the attributes cannot be read: the usual case is a file that does
    // not exist yet, which take() creates. Other troubles show up at the open.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return Outcome::failed("it is a symbolic link");
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Outcome::failed("not a regular file");
    }
    return {};
}

Outcome readFrom(HANDLE handle, std::string& text, std::uint64_t limit) {
    text.clear();
    char buffer[4096];
    std::uint64_t offset = 0;
    for (;;) {
        OVERLAPPED at{};
        // The 64-bit offset travels in two halves: 0x100001000 becomes Offset 0x1000 and
        // OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, &at)) {
            // With an explicit offset, a read at the end of the file fails with this code instead
            // of succeeding with 0 bytes, so it means the text is complete.
            if (GetLastError() == ERROR_HANDLE_EOF) {
                return {};
            }
            return Outcome::failed(win::lastSystemMessage());
        }
        if (got == 0) {
            return {};
        }
        if (Outcome kept = appendWithin(text, buffer, got, limit); !kept) {
            return kept;
        }
        offset += got;
    }
}

}  // namespace

LockFile::~LockFile() {
    letGo();
}

LockFile::Take LockFile::take(const std::string& path) {
    letGo();
    path_ = path;
    const std::wstring full = win::longPath(path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (const Outcome kind = checkKind(full); !kind) {
            failure_ = kind.failure();
            return Take::Failed;
        }
        // Sharing only reads is what shuts out a second taker, who asks for write access too.
        // DELETE is requested now because release() removes the file through this same handle.
        // FILE_FLAG_OPEN_REPARSE_POINT stops the open from going through a link to its target.
        const HANDLE handle = CreateFileW(
            full.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_SHARING_VIOLATION) {
                return Take::HeldByAnother;
            }
            if (code == ERROR_ACCESS_DENIED &&
                GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES) {
                Sleep(10);  // the holder is removing it: its delete is pending
                continue;
            }
            failure_ = win::systemMessage(code);
            return Take::Failed;
        }
        // Names such as pipes and consoles can be opened as well; only a disk file is kept.
        if (GetFileType(handle) != FILE_TYPE_DISK) {
            CloseHandle(handle);
            failure_ = "not a regular file";
            return Take::Failed;
        }
        handle_ = reinterpret_cast<std::intptr_t>(handle);
        return Take::Taken;
    }
    failure_ = "the lock file kept being removed while it was taken";
    return Take::Failed;
}

Outcome LockFile::readText(std::string& text, std::uint64_t limit) {
    return readFrom(handleOf(handle_), text, limit);
}

Outcome LockFile::writeText(std::string_view text) {
    const HANDLE handle = handleOf(handle_);
    LARGE_INTEGER start{};
    // An earlier readText moves the handle's position, so it is put back to the start, and
    // SetEndOfFile then cuts the file there.
    if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
        return Outcome::failed(win::lastSystemMessage());
    }
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD put = 0;
        // WriteFile takes a 32-bit count, so long text goes in pieces of at most 1 MiB: 3000000
        // bytes are asked for as 1048576, 1048576 and 902848.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        if (!WriteFile(handle, text.data() + done, chunk, &put, nullptr)) {
            return Outcome::failed(win::lastSystemMessage());
        }
        done += put;
    }
    // Returns only once the system has pushed its buffers to the disk, which is what makes the
    // text durable.
    if (!FlushFileBuffers(handle)) {
        return Outcome::failed(win::lastSystemMessage());
    }
    return {};
}

void LockFile::letGo() {
    if (handle_ != -1) {
        CloseHandle(handleOf(handle_));
        handle_ = -1;
    }
}

void LockFile::release() {
    if (handle_ != -1) {
        FILE_DISPOSITION_INFO remove{};
        // The file is only marked here and disappears when letGo closes the handle, so no other
        // taker can get in between removal and unlocking.
        remove.DeleteFile = TRUE;
        SetFileInformationByHandle(handleOf(handle_), FileDispositionInfo, &remove, sizeof remove);
        letGo();
    }
}

Outcome readLockText(const std::string& path, std::string& text, std::uint64_t limit) {
    // A link is never read as a lock; what is left is read as any small file.
    if (const Outcome kind = checkKind(win::longPath(path)); !kind) {
        return kind;
    }
    return readWholeFile(path, text, limit);
}

}  // namespace tavrin::platform
#endif
