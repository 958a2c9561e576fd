#pragma once
// The files a run writes into its item folder, as one list: the seal digests the sealed ones,
// and `collect --json` and the window name each of them.
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

enum class OutputKind {
    Report,
    TarArchive,
    ZipArchive,
    Package,
    PackageCopies,
    NotCollected,
    Dfxml,
    Bodyfile,
    Record,  // the acquisition record, written at the run's end
};

struct OutputFile {
    OutputKind kind;
    std::string path;
};

// The files the seal digests: every output but the folder of package copies, whose files the
// package names by their MD5.
inline bool isSealed(OutputKind kind) {
    return kind != OutputKind::PackageCopies;
}

// The key of the output in `collect --json`: "report", "tar", "zip", "package", "package_copies",
// "not_collected", "dfxml", "bodyfile", "record".
inline std::string_view outputKey(OutputKind kind) {
    switch (kind) {
        case OutputKind::Report:
            return "report";
        case OutputKind::TarArchive:
            return "tar";
        case OutputKind::ZipArchive:
            return "zip";
        case OutputKind::Package:
            return "package";
        case OutputKind::NotCollected:
            return "not_collected";
        case OutputKind::Dfxml:
            return "dfxml";
        case OutputKind::Bodyfile:
            return "bodyfile";
        case OutputKind::Record:
            return "record";
        case OutputKind::PackageCopies:
            break;
    }
    return "package_copies";
}

// The paths of the sealed outputs, in the list's order.
inline std::vector<std::string> sealedPaths(const std::vector<OutputFile>& files) {
    std::vector<std::string> paths;
    for (const OutputFile& file : files) {
        if (isSealed(file.kind)) {
            paths.push_back(file.path);
        }
    }
    return paths;
}

}  // namespace tavrin
