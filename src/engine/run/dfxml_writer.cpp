/*
 * Builds a DFXML document as text and streams it to a buffered file. Free functions format the
 * head and each fileobject without touching the file; DfxmlWriter passes their text to its private
 * write, which turns a failed write into an OutputError. The constructor writes the head and
 * leaves the root element open, fileobjects follow in call order, and close() adds the end tag, so
 * the document is well formed only after close().
 */
#include "engine/run/dfxml_writer.h"

#include <fmt/format.h>

#include <limits>

#include "engine/base/markup_text.h"
#include "engine/base/tavrin_error.h"
#include "engine/base/unicode_text.h"

namespace tavrin {

namespace {

// "<indent><tag>escaped text</tag>\n"; nothing for an empty text.
void element(std::string& out, std::string_view indent, std::string_view tag,
             std::string_view text) {
    if (text.empty()) {
        return;
    }
    out += indent;
    out += '<';
    out += tag;
    out += '>';
    // Only the text is escaped; the indent and tag go out as given, so callers pass fixed strings
    // there.
    appendMarkupEscaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

std::string lower(std::string_view hex) {
    return toLowerUtf8(hex);
}

// The groups around the elements are written even when every value inside them is empty.
std::string headText(const DfxmlHeader& h) {
    std::string out = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<dfxml xmlns=\"{}\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" version=\"2.0.0\">\n"
        "  <metadata>\n"
        "    <dc:type>Acquisition</dc:type>\n",
        kDfxmlNamespace);
    element(out, "    ", "dc:creator", h.examiner);
    element(out, "    ", "dc:description", h.notes);
    // The underscore is always there, so this element is written even when both ids are empty; ids
    // 12 and 3 give 12_3.
    element(out, "    ", "dc:identifier", h.caseId + "_" + h.itemId);
    out += "  </metadata>\n  <creator version=\"1.0\">\n";
    element(out, "    ", "program", h.program);
    element(out, "    ", "version", h.version);
    out += "    <build_environment>\n";
    element(out, "      ", "compiler", h.compiler);
    out += "    </build_environment>\n    <execution_environment>\n";
    element(out, "      ", "os_sysname", h.system);
    element(out, "      ", "host", h.host);
    element(out, "      ", "arch", h.architecture);
    element(out, "      ", "command_line", h.commandLine);
    element(out, "      ", "username", h.userName);
    element(out, "      ", "start_time", h.startTime);
    out += "    </execution_environment>\n  </creator>\n  <source>\n";
    element(out, "    ", "image_filename", h.source);
    out += "  </source>\n";
    return out;
}

}  // namespace

// The limit is tested by division because the product itself could wrap. With 512-byte sectors,
// sector 2048 gives 1048576, while sector 36028797018963968 (2 to the 55th) is over the limit and
// gives nothing. Negative sectors are turned away before the cast would make them huge.
std::optional<std::uint64_t> startSectorOffset(std::int64_t sector, std::uint64_t sectorSize) {
    if (sector <= 0 || sectorSize == 0 ||
        static_cast<std::uint64_t>(sector) >
            std::numeric_limits<std::uint64_t>::max() / sectorSize) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(sector) * sectorSize;
}

std::string dfxmlFileObject(const FileRecord& record, PlatformKind kind,
                            std::optional<std::uint64_t> imgOffset) {
    std::string out = "  <fileobject>\n";
    element(out, "    ", "filename", record.path);
    out += fmt::format("    <filesize>{}</filesize>\n", record.size);
    element(out, "    ", "mtime", record.modified);
    // The record's one created value goes out once: as ctime before atime, or on Windows as crtime
    // after it.
    if (!isWindows(kind)) {
        element(out, "    ", "ctime", record.created);
    }
    element(out, "    ", "atime", record.accessed);
    if (isWindows(kind)) {
        element(out, "    ", "crtime", record.created);
    }
    // The run carries no length, since only the place where the content starts is passed in.
    if (imgOffset) {
        out += fmt::format(
            "    <byte_runs>\n      <byte_run file_offset=\"0\" img_offset=\"{}\"/>\n"
            "    </byte_runs>\n",
            *imgOffset);
    }
    out += fmt::format("    <hashdigest type=\"md5\">{}</hashdigest>\n", lower(record.md5));
    if (!record.sha1.empty()) {
        out += fmt::format("    <hashdigest type=\"sha1\">{}</hashdigest>\n", lower(record.sha1));
    }
    if (!record.sha256.empty()) {
        out +=
            fmt::format("    <hashdigest type=\"sha256\">{}</hashdigest>\n", lower(record.sha256));
    }
    return out + "  </fileobject>\n";
}

std::string dfxmlFailureObject(std::string_view path, std::string_view error) {
    std::string out = "  <fileobject>\n";
    element(out, "    ", "filename", path);
    element(out, "    ", "error", error);
    return out + "  </fileobject>\n";
}

// The parameter path is already moved from when the body runs, so the body uses path_.
DfxmlWriter::DfxmlWriter(std::string path, const DfxmlHeader& header) : path_(std::move(path)) {
    if (!file_.open(path_, platform::OutputFile::Mode::Replace)) {
        throw OutputError(
            fmt::format("Cannot create the DFXML file {}: {}", path_, file_.failure()));
    }
    write(headText(header));
}

void DfxmlWriter::write(const std::string& text) {
    if (!file_.write(text.data(), text.size())) {
        throw OutputError(
            fmt::format("Cannot write the DFXML file {}: {}", path_, file_.failure()));
    }
}

void DfxmlWriter::addFile(const FileRecord& record, PlatformKind kind,
                          std::optional<std::uint64_t> imgOffset) {
    write(dfxmlFileObject(record, kind, imgOffset));
}

void DfxmlWriter::addFailure(std::string_view path, std::string_view error) {
    write(dfxmlFailureObject(path, error));
}

// A document made durable here still lacks its end tag until close() adds it.
void DfxmlWriter::sync() {
    if (!file_.sync()) {
        throw OutputError(
            fmt::format("Cannot make the DFXML file {} durable: {}", path_, file_.failure()));
    }
}

// A second call after a good close returns at once. The destructor does not add the end tag, so
// this must be called after the last fileobject.
void DfxmlWriter::close() {
    if (!file_.isOpen()) {
        return;
    }
    write("</dfxml>\n");
    if (!file_.close()) {
        throw OutputError(
            fmt::format("Cannot write the DFXML file {}: {}", path_, file_.failure()));
    }
}

}  // namespace tavrin
