/*
 * Picks the writer for a container format and hands it over as an owned ArchiveWriter: Zip gives a
 * ZipWriter, anything else a TarWriter, which alone takes the platform kind.
 */
#include "engine/archive_writer.h"

#include "engine/tar_writer.h"
#include "engine/zip_writer.h"

namespace tavrin {

ArchiveWriter::~ArchiveWriter() = default;

std::unique_ptr<ArchiveWriter> openArchiveWriter(ContainerFormat format,
                                                 const std::filesystem::path& archiveFile,
                                                 PlatformKind kind) {
    if (format == ContainerFormat::Zip) {
        return std::make_unique<ZipWriter>(archiveFile);
    }
    return std::make_unique<TarWriter>(archiveFile, kind);
}

}  // namespace tavrin
