#include "engine/archive/archive_writer.h"

#include "engine/archive/tar_writer.h"
#include "engine/archive/zip_writer.h"
#include "engine/base/tavrin_error.h"

namespace tavrin {

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::writeCompressed(const void*, std::size_t) {
    throw TavrinError("This archive format does not take content compressed elsewhere");
}

void ArchiveWriter::endCompressedMember(const DeflateResult&) {
    throw TavrinError("This archive format does not take content compressed elsewhere");
}

std::unique_ptr<ArchiveWriter> openArchiveWriter(ContainerFormat format,
                                                 const std::filesystem::path& archiveFile,
                                                 PlatformKind kind) {
    if (format == ContainerFormat::Zip) {
        return std::make_unique<ZipWriter>(archiveFile);
    }
    return std::make_unique<TarWriter>(archiveFile, kind);
}

}  // namespace tavrin
