// The Windows half of the file access: wide calls on "\\?\" paths, reparse points reported as
// links and never entered, evidence opened for backup reading with its access time held.
#if defined(_WIN32)
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/file_access.h"
#include "engine/platform/windows_support.h"

namespace tavrin::platform {

namespace {

using win::Handle;

// fromInformation() puts one of these type bits into every mode it builds, and
// FileStatus::isRegular() tests for them, so the two must keep to the same set.
constexpr std::uint32_t kFileMode = _S_IFREG;
constexpr std::uint32_t kFolderMode = _S_IFDIR;

bool isReparsePoint(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool isDirectory(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Maps the system's record onto the POSIX-like status. The mode is made up from two attributes: a
// writable file gets 0666, a read-only one 0444, and a folder gains 0111, so a read-only folder
// ends as 0555. Access control lists play no part in it.
FileStatus fromInformation(const BY_HANDLE_FILE_INFORMATION& info) {
    FileStatus s;
    // The high half is widened before the shift, because shifting a 32-bit DWORD by 32 is
    // undefined; high 1 and low 0 give 4294967296 bytes.
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const bool folder = isDirectory(info.dwFileAttributes);
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    s.mode = (folder ? kFolderMode : kFileMode) | (readOnly ? 0444 : 0666) | (folder ? 0111 : 0);
    win::unixTimeOf(info.ftLastWriteTime, s.modified.seconds, s.modified.nanoseconds);
    win::unixTimeOf(info.ftLastAccessTime, s.accessed.seconds, s.accessed.nanoseconds);
    win::unixTimeOf(info.ftCreationTime, s.created.seconds, s.created.nanoseconds);
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return s;
}

// Opens a path for its attributes only; links followed unless asked not to.
HANDLE openForAttributes(const std::string& path, bool followLinks) {
    // CreateFileW opens a folder only with backup semantics; without the flag every folder would
    // look missing to statFollowing().
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLinks) {
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    return CreateFileW(win::longPath(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// Opens the target of a link, so a link whose target is gone gives false, just as a missing path
// does. `info` is filled only when the result is true.
bool statFollowing(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    Handle handle(openForAttributes(path, true));
    return handle.valid() && GetFileInformationByHandle(handle.value, &info);
}

EntryKind kindOf(const WIN32_FIND_DATAW& data) {
    // The reparse test must come first: a junction or folder link carries the directory attribute
    // too, and would otherwise be listed as a plain folder that a walk might enter.
    if (isReparsePoint(data.dwFileAttributes)) {
        return isDirectory(data.dwFileAttributes) ? EntryKind::LinkToFolder : EntryKind::Link;
    }
    if (isDirectory(data.dwFileAttributes)) {
        return EntryKind::Folder;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
        return EntryKind::Other;
    }
    return EntryKind::File;
}

// Builds the search pattern without doubling a separator: "C:\" gives "C:\*" and "C:\case" gives
// "C:\case\*".
std::string joinedForListing(const std::string& folder) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
        return folder + "*";
    }
    return folder + "\\*";
}

}  // namespace

bool FileStatus::isRegular() const {
    return (mode & _S_IFMT) == _S_IFREG;
}

// Replaces what `entries` held. When the listing breaks off part way the outcome is a failure, yet
// the entries read so far stay in the vector, so a caller must check the outcome before using them
// as a full listing.
Outcome listFolder(const std::string& folder, std::vector<DirEntry>& entries) {
    entries.clear();
    if (FaultInjection::shouldFail(FaultInjection::Kind::List, folder)) {
        return Outcome::failed(win::systemMessage(ERROR_ACCESS_DENIED));
    }
    WIN32_FIND_DATAW data{};
    HANDLE find =
        FindFirstFileExW(win::longPath(joinedForListing(folder)).c_str(), FindExInfoBasic, &data,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty volume root has no entries at all, not even "." and "..".
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND && isFolder(folder)
                   ? Outcome()
                   : Outcome::failed(win::systemMessage(code));
    }
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") {
            // In a do-while loop this jumps to the condition, so FindNextFileW still moves on to
            // the next entry.
            continue;
        }
        entries.push_back({win::narrow(name), kindOf(data)});
    } while (FindNextFileW(find, &data));
    // The loop ends both at the last entry and on an error, and only this code tells them apart.
    // It is read before FindClose, which may change it.
    const DWORD ended = GetLastError();
    FindClose(find);
    return ended == ERROR_NO_MORE_FILES ? Outcome() : Outcome::failed(win::systemMessage(ended));
}

bool pathExists(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return statFollowing(path, info);
}

// Looks at the path itself, not at its target, and answers true for any reparse point, junctions
// included.
bool isSymbolicLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win::longPath(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the reparse test, so a failed query
    // has to be ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && isReparsePoint(attributes);
}

// Follows links, so a link to a file counts as one; whatever opens and is not a folder passes.
bool isRegularFile(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return statFollowing(path, info) && !isDirectory(info.dwFileAttributes);
}

bool isFolder(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return statFollowing(path, info) && isDirectory(info.dwFileAttributes);
}

bool statPath(const std::string& path, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!statFollowing(path, info)) {
        return false;
    }
    status = fromInformation(info);
    return true;
}

// FindFirstFile reads the folder's entry for the file and never opens the file itself.
bool entryStatus(const std::string& path, FileStatus& status) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(win::longPath(path).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(find);
    // The entry is copied into the other record so that fromInformation() does the mapping for
    // both sources. Find data has no volume serial or file index, so device and inode come out as
    // 0 here and cannot serve to tell whether two paths are the same file.
    BY_HANDLE_FILE_INFORMATION info{};
    info.dwFileAttributes = data.dwFileAttributes;
    info.ftCreationTime = data.ftCreationTime;
    info.ftLastAccessTime = data.ftLastAccessTime;
    info.ftLastWriteTime = data.ftLastWriteTime;
    info.nFileSizeHigh = data.nFileSizeHigh;
    info.nFileSizeLow = data.nFileSizeLow;
    status = fromInformation(info);
    return true;
}

Outcome setWritable(const std::string& path, bool writable) {
    const std::wstring wide = win::longPath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Outcome::failed(win::lastSystemMessage());
    }
    // Folders and links are turned away before anything is changed; only the read-only bit of a
    // plain file is ever altered here.
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return Outcome::failed("not a regular file");
    }
    const DWORD wanted = writable ? attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)
                                  : attributes | FILE_ATTRIBUTE_READONLY;
    // When the bit already stands as wanted, nothing is written and the call succeeds.
    if (wanted == attributes || SetFileAttributesW(wide.c_str(), wanted)) {
        return {};
    }
    return Outcome::failed(win::lastSystemMessage());
}

Outcome makeFolder(const std::string& path) {
    // A folder that is already there counts as success, and so does a link to one, because
    // isFolder() follows links. The parent must exist; makeFolders() is the one that creates
    // parents.
    if (CreateDirectoryW(win::longPath(path).c_str(), nullptr) || isFolder(path)) {
        return {};
    }
    return Outcome::failed(win::lastSystemMessage());
}

Outcome makeFolders(const std::string& path) {
    if (isFolder(path)) {
        return {};
    }
    // "\\?\C:\a\b" or "\\?\UNC\server\share\a": the folders below the root are made in order.
    const std::wstring full = win::longPath(path);
    std::size_t start = 4;
    // `start` is set to the separator that ends the root. For "\\?\C:\a\b" that is index 6; for a
    // UNC path it is the one after the share, as server and share cannot be created as folders.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        start = full.find(L'\\', full.find(L'\\', 8) + 1);
    } else {
        start = full.find(L'\\', 4);
    }
    DWORD failure = ERROR_SUCCESS;
    // Each pass creates the path up to the next separator: "\\?\C:\a" first, then, when `end` is
    // npos, substr() takes the whole path and the loop stops.
    while (start != std::wstring::npos && start < full.size()) {
        const std::size_t end = full.find(L'\\', start + 1);
        const std::wstring level = full.substr(0, end);
        if (!CreateDirectoryW(level.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            // An existing level is no failure, and each level overwrites the result of the one
            // before. An upper folder that refuses creation but exists does no harm; isFolder()
            // below has the final word.
            failure = code == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : code;
        } else {
            failure = ERROR_SUCCESS;
        }
        start = end;
    }
    if (isFolder(path)) {
        return {};
    }
    return Outcome::failed(failure == ERROR_SUCCESS ? "a file of that name is in the way"
                                                    : win::systemMessage(failure));
}

// Windows links are either file links or folder links, so the caller has to say which one the
// target needs. CreateSymbolicLinkW takes the link first and the target second, the reverse of
// this function.
Outcome makeSymbolicLink(const std::string& target, const std::string& link, bool toFolder) {
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (toFolder) {
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    if (CreateSymbolicLinkW(win::longPath(link).c_str(), win::longPath(target).c_str(), flags)) {
        return {};
    }
    return Outcome::failed(win::lastSystemMessage());
}

EvidenceFile::~EvidenceFile() {
    close();
}

// Can be called again on the same object, as it closes what was open first. Only Opened leaves a
// handle behind; every other result ends with none. failure_ is set for Missing and Failed, but
// not for IsLink or NotRegular.
OpenResult EvidenceFile::open(const std::string& path) {
    close();
    path_ = path;
    inUse_ = false;
    if (FaultInjection::shouldFail(FaultInjection::Kind::Open, path)) {
        failure_ = win::systemMessage(ERROR_ACCESS_DENIED);
        return OpenResult::Failed;
    }
    if (FaultInjection::shouldFail(FaultInjection::Kind::Share, path)) {
        failure_ = win::systemMessage(ERROR_SHARING_VIOLATION);
        inUse_ = true;
        return OpenResult::Failed;
    }
    // Backup semantics let an elevated examiner read what backup rights allow; sharing read,
    // write and delete lets live files open; the reparse point itself is opened, never its
    // target. Writing attributes is asked for only to hold the access time.
    const std::wstring name = win::longPath(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, share, nullptr,
                                OPEN_EXISTING, flags, nullptr);
    bool holdsAccessTime = true;
    // The refusal may concern only the right to write attributes, so the open is tried once more
    // for reading alone. Other errors would not change with fewer rights.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        holdsAccessTime = false;
        handle =
            CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        failure_ = win::systemMessage(code);
        inUse_ = code == ERROR_SHARING_VIOLATION;
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
            code == ERROR_INVALID_NAME) {
            return OpenResult::Missing;
        }
        return OpenResult::Failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        failure_ = win::lastSystemMessage();
        close();
        return OpenResult::Failed;
    }
    // Stored before the type checks, and close() leaves it alone, so the status of a link or
    // folder that is turned away is still recorded.
    status_ = fromInformation(info);
    if (isReparsePoint(info.dwFileAttributes)) {
        close();
        return OpenResult::IsLink;
    }
    // The link test above comes first so that a junction is reported as IsLink, not NotRegular.
    // GetFileType needs the live handle, hence the check before close().
    if (isDirectory(info.dwFileAttributes) || GetFileType(handle) != FILE_TYPE_DISK) {
        close();
        return OpenResult::NotRegular;
    }
    if (holdsAccessTime) {
        // All bits set: the system leaves the last access time as it is for this handle.
        FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
        SetFileTime(handle, nullptr, &keep, nullptr);
    }
    return OpenResult::Opened;
}

// Returns the bytes read, 0 at the end of the file, or -1 with failure_ set. inUse_ tells a range
// locked by another process from other read errors.
long long EvidenceFile::read(void* buffer, std::size_t n) {
    if (stream_) {
        return readStream(buffer, n);
    }
    if (FaultInjection::shouldFail(FaultInjection::Kind::Read, path_)) {
        failure_ = win::systemMessage(ERROR_READ_FAULT);
        return -1;
    }
    if (lockedByFault()) {
        failure_ = win::systemMessage(ERROR_LOCK_VIOLATION);
        inUse_ = true;
        return -1;
    }
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a request is capped at 1 GiB: asking for 5 GiB returns at
    // most 1073741824 bytes, and callers must loop on short reads.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1U << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) {
        const DWORD code = GetLastError();
        failure_ = win::systemMessage(code);
        inUse_ = code == ERROR_LOCK_VIOLATION;
        return -1;
    }
    return got;
}

// Asks the open handle again and leaves status_ as it was at opening, so the two can be compared
// to notice a file that changed meanwhile.
bool EvidenceFile::currentStatus(FileStatus& now) const {
    if (stream_) {
        return streamStatus(now);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle_ == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info)) {
        return false;
    }
    now = fromInformation(info);
    return true;
}

void EvidenceFile::close() {
    stream_.reset();
    // -1 is INVALID_HANDLE_VALUE as an integer. Resetting it makes a second call, such as the
    // destructor's, do nothing; closing a stale value could hit a handle the system has since
    // reused.
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
}

// Windows keeps owners as security identifiers, which archive members do not carry.
std::string userName(std::uint32_t) {
    return "";
}

std::string groupName(std::uint32_t) {
    return "";
}

}  // namespace tavrin::platform
#endif
