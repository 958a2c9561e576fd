/*
 * Holds what the archive formats share: the refusing defaults for compressed content, the log text
 * for a recovery, and the factory that picks the writer for a format. Callers then work through
 * the ArchiveWriter interface alone.
 */
#include "engine/archive/archive_writer.h"

#include "engine/archive/tar_writer.h"
#include "engine/archive/zip_writer.h"
#include "engine/base/path_form.h"
#include "engine/base/tavrin_error.h"
#include "engine/platform/host_info.h"

namespace tavrin {

ArchiveWriter::~ArchiveWriter() = default;

// A writer that takes compressed content must override this and endCompressedMember together; the
// throw keeps content from being lost silently in one that does not.
void ArchiveWriter::writeCompressed(const void*, std::size_t) {
    throw TavrinError("This archive format does not take content compressed elsewhere");
}

void ArchiveWriter::endCompressedMember(const DeflateResult&) {
    throw TavrinError("This archive format does not take content compressed elsewhere");
}

std::string recoveryText(const std::filesystem::path& archiveFile, const ArchiveRecovery& r) {
    // Here repair continues a sentence after "and", while below it stands as its own sentence, so
    // its wording must suit the value of recovered. Neither text needs a final period.
    if (!r.recovered) {
        return "The archive " + platform::pathText(archiveFile) +
               " could not be recovered: " + r.found + ". Its content is kept as it is and " +
               r.repair + ".";
    }
    std::string text = "Recovered the archive " + platform::pathText(archiveFile) + ": " + r.found +
                       ". Kept " + std::to_string(r.membersKept) + " complete member" +
                       (r.membersKept == 1 ? "" : "s") + " (" + std::to_string(r.keptBytes) +
                       " bytes); ";
    // keptBytes is also the offset of the cut: with 1024 bytes kept and 512 cut, the text reads
    // "cut 512 bytes from offset 1024".
    if (r.cutBytes == 0) {
        text += "nothing was cut";
    } else {
        text += "cut " + std::to_string(r.cutBytes) + " bytes from offset " +
                std::to_string(r.keptBytes) + ": " + r.cutWhat;
    }
    return text + ". " + r.repair + ".";
}

std::unique_ptr<ArchiveWriter> openArchiveWriter(ContainerFormat format,
                                                 const std::filesystem::path& archiveFile,
                                                 PlatformKind kind,
                                                 const std::string& scratchFolder) {
    if (format == ContainerFormat::Zip) {
        // An empty scratch folder stays an empty path, so the directory is kept in memory. TAR
        // ignores the folder.
        return std::make_unique<ZipWriter>(
            archiveFile, ZipWriter::Clock{},
            scratchFolder.empty() ? std::string() : joinPath(scratchFolder, "zip-directory", kind));
    }
    return std::make_unique<TarWriter>(archiveFile, kind);
}

}  // namespace tavrin
