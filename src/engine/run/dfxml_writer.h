#pragma once
// The run's DFXML "<job>.dfxml" (Digital Forensics XML 2.0): who made it and on what, the
// source, one fileobject per report row (name, size, times, digests and, where the start sector
// is known, the first byte run on the volume) and one per failure with its error. Written as
// the run goes, one element per line, so its memory does not grow with the tree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/file_record.h"
#include "engine/base/platform_kind.h"
#include "engine/platform/output_file.h"

namespace tavrin {

inline constexpr std::string_view kDfxmlNamespace =
    "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";

// Who made the document and on what.
struct DfxmlHeader {
    std::string program;
    std::string version;
    std::string compiler;
    std::string system;  // the host's platform description
    std::string host;
    std::string architecture;
    std::string commandLine;  // "window" for a run from the window
    std::string userName;
    std::string startTime;  // UTC, as the report writes times
    std::string examiner;
    std::string notes;
    std::string caseId;
    std::string itemId;
    std::string source;  // the source folder
};

// Where the first run of a file's content lies in its volume, counted from the volume's first
// byte as the Sleuth Kit's tools count: the start sector times the sector size. Nothing when
// the start sector is unknown (0) or the product does not fit.
std::optional<std::uint64_t> startSectorOffset(std::int64_t sector, std::uint64_t sectorSize);

// The lines of one file's fileobject; `kind` decides whether the record's third time is the
// creation time (windows) or the last status change.
std::string dfxmlFileObject(const FileRecord& record, PlatformKind kind,
                            std::optional<std::uint64_t> imgOffset);
// The lines of a failure's fileobject: its path and "<failure>: <reason>".
std::string dfxmlFailureObject(std::string_view path, std::string_view error);

class DfxmlWriter {
  public:
    // Creates (replacing) the document and writes its head. Throws OutputError.
    DfxmlWriter(std::string path, const DfxmlHeader& header);
    ~DfxmlWriter() = default;
    DfxmlWriter(const DfxmlWriter&) = delete;
    DfxmlWriter& operator=(const DfxmlWriter&) = delete;

    const std::string& path() const { return path_; }
    // Each throws OutputError when the document cannot be written.
    void addFile(const FileRecord& record, PlatformKind kind,
                 std::optional<std::uint64_t> imgOffset);
    void addFailure(std::string_view path, std::string_view error);
    void sync();
    // Ends the document and closes it.
    void close();

  private:
    void write(const std::string& text);

    std::string path_;
    platform::BufferedOutput file_{1 << 20};
};

}  // namespace tavrin
