#pragma once
// What an item folder's report and archive hold: the report's rows, the archive's members, and
// whether the run that wrote them ended (the archive closes with its end records, the report
// with a whole row).
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "engine/base/case_layout.h"

namespace tavrin::gui {

struct ArchiveContents {
    std::int64_t members = 0;
    bool complete = false;  // ends with its end records (TAR) or its directory (ZIP)
};

// Counts the members of a TAR (pax headers are not members) or a ZIP (from its directory); a
// ZIP without a directory at its end counts the members whose local headers are whole.
std::optional<ArchiveContents> readArchiveContents(const QString& path, bool zip);

// Records of a CSV report, header row excluded; quoted line breaks stay inside their record.
// Also says whether the last record is whole (ends with a line break).
struct ReportContents {
    std::int64_t rows = 0;
    bool complete = false;
};
std::optional<ReportContents> readReportContents(const QString& path);

}  // namespace tavrin::gui
