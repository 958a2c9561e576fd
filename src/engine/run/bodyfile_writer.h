#pragma once
// The run's bodyfile "<job>_body.txt" in the Sleuth Kit's format, which mactime reads:
// MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime, times in seconds since 1970, a
// field the system does not give as 0, one line per report row.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/file_record.h"
#include "engine/base/platform_kind.h"
#include "engine/platform/file_access.h"
#include "engine/platform/output_file.h"

namespace tavrin {

// The name as the format carries it: "|" (the separator), "%" and every byte below 0x20 or
// DEL as "%XX" (upper-case hex), which mactime decodes.
std::string bodyfileName(std::string_view name);

// The mode as the Sleuth Kit writes it: the entry's type twice ("r/r" for a regular file) and
// the nine permission letters, with s, S, t and T for the special bits: "r/rrw-r--r--".
std::string bodyfileMode(std::uint32_t mode);

// One line, with its line feed. `kind` decides whether the status's third time is the creation
// time (windows: crtime, with no ctime) or the last status change (ctime, with no crtime).
std::string bodyfileLine(const FileRecord& record, const platform::FileStatus& status,
                         PlatformKind kind);

class BodyfileWriter {
  public:
    // Creates (replacing) the bodyfile. Throws OutputError.
    explicit BodyfileWriter(std::string path);
    const std::string& path() const { return path_; }
    // Each throws OutputError when the file cannot be written.
    void add(const FileRecord& record, const platform::FileStatus& status, PlatformKind kind);
    void sync();
    void close();

  private:
    std::string path_;
    platform::BufferedOutput file_{1 << 20};
};

}  // namespace tavrin
