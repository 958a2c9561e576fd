/*
 * Tells how much an item folder already holds by reading its report and archives from disk, and
 * turns that into one text for the user. readArchiveContents opens the file and hands it to the
 * TAR or the ZIP walker, which move from header to header and seek over the data between. A walker
 * that meets something cut or malformed returns what it has counted so far with `complete` left
 * false; nullopt means that the file could not be opened. describeExistingItem joins the counts,
 * and one incomplete file is enough for it to call the last run interrupted.
 */
#include "gui/item_contents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <array>

namespace tavrin::gui {
namespace {

// Reads a little-endian number from its last byte down: the bytes 34 12 give 0x12, then 0x12 << 8
// | 0x34 = 0x1234. `p` must point at `bytes` readable bytes, at most 8 of them.
std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | p[i];
    }
    return value;
}

// Reads digits up to a NUL, a space or the end of the field: "00000001750" gives 1000. A field
// that starts with a NUL or a space counts as 0; any other character gives nullopt, which ends the
// TAR walk as incomplete.
std::optional<std::uint64_t> octal(const char* field, int length) {
    std::uint64_t value = 0;
    bool any = false;
    for (int i = 0; i < length && field[i] != '\0' && field[i] != ' '; ++i) {
        if (field[i] < '0' || field[i] > '7') {
            return std::nullopt;
        }
        value = value * 8 + std::uint64_t(field[i] - '0');
        any = true;
    }
    return any ? std::optional(value) : std::optional<std::uint64_t>(0);
}

// Only an all-zero header block sets `complete`. An archive that breaks off exactly after a whole
// member therefore has all its members counted but is still reported as cut.
ArchiveContents tarContents(QFile& file) {
    ArchiveContents contents;
    const qint64 size = file.size();
    qint64 at = 0;
    std::array<char, 512> header{};
    while (at + 512 <= size) {
        file.seek(at);
        if (file.read(header.data(), 512) != 512) {
            return contents;
        }
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == 0; })) {
            contents.complete = true;  // the end records
            return contents;
        }
        const std::optional<std::uint64_t> length = octal(header.data() + 124, 12);
        if (!length) {
            return contents;
        }
        const char type = header[156];
        // Member data is padded to whole blocks: a length of 1000 takes (1000 + 511) / 512 * 512 =
        // 1024 bytes, so the next header lies 1536 bytes after this one. A length of 0 adds the
        // header block alone.
        const qint64 next = at + 512 + qint64((*length + 511) / 512 * 512);
        if (next > size) {
            return contents;  // cut inside a member
        }
        // An 'x' header describes the member after it and a 'g' header those that follow, so
        // counting them would inflate the number. The count comes after the size check, which
        // keeps a member cut short out of it.
        if (type != 'x' && type != 'g') {
            ++contents.members;
        }
        at = next;
    }
    return contents;
}

// Trusts the count in the directory when the end record is there. Otherwise it walks the local
// headers from the start, and `complete` stays false whatever that walk finds.
ArchiveContents zipContents(QFile& file) {
    ArchiveContents contents;
    const qint64 size = file.size();
    // The end-of-directory record without a comment closes a complete archive.
    if (size >= 22) {
        file.seek(size - 22);
        const QByteArray end = file.read(22);
        const auto* e = reinterpret_cast<const unsigned char*>(end.constData());
        if (end.size() == 22 && le(e, 4) == 0x06054b50) {
            std::uint64_t entries = le(e + 10, 2);
            // 0xFFFF marks a count kept in the ZIP64 end record instead. A 20-byte locator just
            // before the plain end record gives that record's offset at its byte 8; if either
            // signature does not match, the count stays 65535.
            if (entries == 0xFFFF && size >= 22 + 20 + 56) {
                file.seek(size - 22 - 20);
                const QByteArray locator = file.read(20);
                const auto* l = reinterpret_cast<const unsigned char*>(locator.constData());
                if (le(l, 4) == 0x07064b50) {
                    file.seek(qint64(le(l + 8, 8)));
                    const QByteArray record = file.read(56);
                    const auto* r = reinterpret_cast<const unsigned char*>(record.constData());
                    if (record.size() == 56 && le(r, 4) == 0x06064b50) {
                        entries = le(r + 32, 8);
                    }
                }
            }
            contents.members = std::int64_t(entries);
            contents.complete = true;
            return contents;
        }
    }
    // No directory at the end: count the members whose local header and data are whole.
    qint64 at = 0;
    // 30 bytes is the fixed part of a local header; the name, the extra field and the packed data
    // follow in that order. The walk ends at the first thing that is not a local header, such as a
    // directory that was begun.
    while (at + 30 <= size) {
        file.seek(at);
        const QByteArray local = file.read(30);
        const auto* h = reinterpret_cast<const unsigned char*>(local.constData());
        if (local.size() != 30 || le(h, 4) != 0x04034b50) {
            break;
        }
        std::uint64_t packed = le(h + 18, 4);
        const std::uint64_t nameLength = le(h + 26, 2);
        const std::uint64_t extraLength = le(h + 28, 2);
        if (packed == 0xFFFFFFFF) {
            // The ZIP64 extra field holds the sizes: original first, then packed.
            file.seek(at + 30 + qint64(nameLength));
            const QByteArray extra = file.read(qint64(extraLength));
            const auto* x = reinterpret_cast<const unsigned char*>(extra.constData());
            // The extra field is a row of blocks, each a 2-byte id, a 2-byte length and its data,
            // so unknown ids are stepped over by 4 + length. The packed size sits at i + 12: 4
            // bytes of block head, then 8 of original size.
            for (qsizetype i = 0; i + 4 <= extra.size();) {
                const std::uint64_t id = le(x + i, 2);
                const std::uint64_t length = le(x + i + 2, 2);
                if (id == 0x0001 && length >= 16 && i + 4 + 16 <= extra.size()) {
                    packed = le(x + i + 12, 8);
                }
                i += 4 + qsizetype(length);
            }
        }
        // A header at 0 with a 10-byte name, no extra field and 100 packed bytes puts the next one
        // at 30 + 10 + 0 + 100 = 140.
        const qint64 next = at + 30 + qint64(nameLength + extraLength + packed);
        if (next > size) {
            break;
        }
        ++contents.members;
        at = next;
    }
    return contents;
}

QString whenText(const QFileInfo& info) {
    return QLocale::system().toString(info.lastModified(), QLocale::ShortFormat);
}

}  // namespace

std::optional<ArchiveContents> readArchiveContents(const QString& path, bool zip) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return zip ? zipContents(file) : tarContents(file);
}

// The quote state and the last character carry over from one buffer to the next. A doubled quote
// inside a quoted field flips the state twice and so leaves it as it was.
std::optional<ReportContents> readReportContents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    ReportContents contents;
    std::int64_t records = 0;
    bool quoted = false;
    // Starting from a line break makes an empty file complete with 0 records; the subtraction of
    // the header row is then held at 0 rows.
    char last = '\n';
    char buffer[1 << 16];
    qint64 got = 0;
    while ((got = file.read(buffer, sizeof buffer)) > 0) {
        for (qint64 i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\n' && !quoted) {
                ++records;
            }
            last = c;
        }
    }
    contents.complete = last == '\n';
    if (!contents.complete) {
        ++records;  // a last record without its line break
    }
    contents.rows = std::max<std::int64_t>(0, records - 1);
    return contents;
}

// Gives nullopt when neither a report nor an archive could be read. A folder may hold both a TAR
// and a ZIP; each then gets its own line.
std::optional<QString> describeExistingItem(const CaseLayout& layout) {
    const QString itemFolder = QString::fromStdString(layout.itemFolder());
    QStringList found;
    bool interrupted = false;
    const QFileInfo report(QString::fromStdString(layout.report()));
    if (report.isFile()) {
        if (const auto rows = readReportContents(report.filePath())) {
            found << QStringLiteral("the report %1 with %2 rows, written %3")
                         .arg(report.fileName())
                         .arg(rows->rows)
                         .arg(whenText(report));
            interrupted = interrupted || !rows->complete;
        }
    }
    for (const bool zip : {false, true}) {
        const QFileInfo archive(
            QString::fromStdString(zip ? layout.zipArchive() : layout.tarArchive()));
        if (!archive.isFile()) {
            continue;
        }
        if (const auto members = readArchiveContents(archive.filePath(), zip)) {
            found << QStringLiteral("the archive %1 with %2 members, written %3")
                         .arg(archive.fileName())
                         .arg(members->members)
                         .arg(whenText(archive));
            interrupted = interrupted || !members->complete;
        }
    }
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral(
               "The item folder %1 already holds a collection:\n\n%2\n\nThe last run into it "
               "%3.\n\n"
               "\"Add to it\" appends this run's files to the archive and writes a new report; "
               "the earlier report is kept beside it as %4.")
        .arg(QDir::toNativeSeparators(itemFolder), QStringLiteral("- ") + found.join("\n- "),
             interrupted ? QStringLiteral("was interrupted") : QStringLiteral("ended"),
             QString::fromStdString(layout.keptReportName("<UTC time of its last write>")));
}

}  // namespace tavrin::gui
