// The Windows half of the read-only case-folder file: opened for reading with every sharing
// mode, a reparse point (link) refused, the access time held.
#if defined(_WIN32)
#include "engine/platform/read_only_file.h"
#include "engine/platform/windows_support.h"

namespace tavrin::platform {

namespace {

// The object keeps its handle as an integer, -1 standing for none, which is the same value as
// INVALID_HANDLE_VALUE.
HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
    close();
}

// Closes what was open before, so a failed open leaves handle_ at -1 and the reason in failure_.
// The size, position and handle are set only after every check has passed.
bool ReadOnlyFile::open(const std::string& path) {
    close();
    // CreateFileW reads its path up to the first NUL, so a name with one inside would open a
    // different, shorter path.
    if (path.find('\0') != std::string::npos) {
        failure_ = "the path holds a NUL character";
        return false;
    }
    win::Handle file(CreateFileW(win::longPath(path).c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        // Without the right to hold the access time, read only.
        file.value = CreateFileW(win::longPath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (!file.valid()) {
        failure_ = win::lastSystemMessage();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.value, &info)) {
        failure_ = win::lastSystemMessage();
        return false;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opened the link itself, so these attributes are the link's;
    // without the flag they would describe its target and this test would never see the link.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        failure_ = "it is a symbolic link";
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ||
        GetFileType(file.value) != FILE_TYPE_DISK) {
        failure_ = "it is not a regular file";
        return false;
    }
    const FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};  // leave the access time as it is
    // The handle from the second CreateFileW lacks the right this call needs. The result is not
    // looked at, so such a file is still read.
    SetFileTime(file.value, nullptr, &keep, nullptr);
    size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    position_ = 0;
    handle_ = reinterpret_cast<std::intptr_t>(file.value);
    file.value = INVALID_HANDLE_VALUE;  // kept open by this object
    failure_.clear();
    return true;
}

// Reads exactly n bytes or fails, looping over short reads. It leaves position_ alone, so it can
// be mixed with read(). On failure the front of the buffer may already be filled.
bool ReadOnlyFile::readAt(std::uint64_t offset, void* data, std::size_t n) const {
    auto* out = static_cast<unsigned char*>(data);
    while (n > 0) {
        OVERLAPPED at{};
        // The 64-bit offset is split in two: 5 GiB (0x140000000) gives Offset 0x40000000 and
        // OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile takes a 32-bit count, so a request of 3 GiB goes out as three or more reads of
        // at most 1 GiB.
        const DWORD want = static_cast<DWORD>(n < (1u << 30) ? n : (1u << 30));
        DWORD got = 0;
        if (!ReadFile(handleOf(handle_), out, want, &got, &at)) {
            failure_ = GetLastError() == ERROR_HANDLE_EOF ? "the file ends early"
                                                          : win::lastSystemMessage();
            return false;
        }
        if (got == 0) {
            failure_ = "the file ends early";
            return false;
        }
        out += got;
        offset += got;
        n -= got;
    }
    return true;
}

// Reads on from position_ and may return fewer bytes than asked. 0 means the end of the file, and
// -1 a failure, with the reason in failure_ and position_ unchanged.
long long ReadOnlyFile::read(void* data, std::size_t n) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position_);
    at.OffsetHigh = static_cast<DWORD>(position_ >> 32);
    const DWORD want = static_cast<DWORD>(n < (1u << 30) ? n : (1u << 30));
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), data, want, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        failure_ = win::lastSystemMessage();
        return -1;
    }
    position_ += got;
    return got;
}

void ReadOnlyFile::close() {
    if (handle_ != -1) {
        CloseHandle(handleOf(handle_));
        handle_ = -1;
    }
}

}  // namespace tavrin::platform
#endif
