/*
 * Sorts file names into classes by extension and turns the class switches of a run into the lists
 * that decide which files are accepted. Names are lower-cased and compared at their end with
 * constant tables, whose form is checked at compile time. One group of functions maps a class to
 * its table, label, MIME word and folder, while classify() and buildFileTypeLists() walk the
 * classes in kFileClassOrder. Nothing here keeps state between calls.
 */
#include "engine/vics/file_class.h"

#include <algorithm>

#include "engine/base/text_render.h"
#include "engine/base/unicode_text.h"

namespace tavrin {

namespace {

// With its one dot in front, an entry can match only the part of a name from the last dot on:
// ".ts" matches "a.ts" but not "a.mts". Upper case is refused because names are lower-cased first,
// so an entry such as ".JPG" would never match.
constexpr bool wellFormed(std::span<const std::string_view> table) {
    return std::all_of(table.begin(), table.end(), [](std::string_view ext) {
        return ext.size() >= 2 && ext.front() == '.' &&
               ext.find('.', 1) == std::string_view::npos &&
               std::none_of(ext.begin(), ext.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    });
}

static_assert(wellFormed(kImageExtensions) && wellFormed(kVideoExtensions) &&
                  wellFormed(kDocumentExtensions) && wellFormed(kPdfExtensions) &&
                  wellFormed(kArchiveExtensions),
              "every extension is lower-case and has exactly one dot, at its start");

// The size test comes first because the subtraction would wrap around for a name shorter than the
// extension.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::span<const std::string_view> extensionsOf(FileClass fileClass) {
    switch (fileClass) {
        case FileClass::Image:
            return kImageExtensions;
        case FileClass::Video:
            return kVideoExtensions;
        case FileClass::Document:
            return kDocumentExtensions;
        case FileClass::Pdf:
            return kPdfExtensions;
        case FileClass::Archive:
            return kArchiveExtensions;
    }
    // Reached only by a value outside the enumerators; the empty span then matches no name.
    return {};
}

std::string_view classNameOf(FileClass fileClass) {
    switch (fileClass) {
        case FileClass::Image:
            return "Image";
        case FileClass::Video:
            return "Video";
        case FileClass::Document:
            return "Document";
        case FileClass::Pdf:
            return "PDF";
        case FileClass::Archive:
            return "Archive";
    }
    return {};
}

std::string_view mimeTypeOf(FileClass fileClass) {
    switch (fileClass) {
        case FileClass::Image:
            return "image";
        case FileClass::Video:
            return "video";
        // Document and Pdf share this word, and also a folder below; the package reader's own
        // table of folders and words must agree with both functions.
        case FileClass::Document:
        case FileClass::Pdf:
            return "text";
        case FileClass::Archive:
            return "archive";
    }
    return {};
}

std::string_view packageFolderOf(FileClass fileClass) {
    switch (fileClass) {
        case FileClass::Image:
            return "IMAGES";
        case FileClass::Video:
            return "VIDEO";
        case FileClass::Document:
        case FileClass::Pdf:
            return "DOCUMENTS";
        case FileClass::Archive:
            return "ARCHIVES";
    }
    return {};
}

bool endsWithAnyOf(std::string_view lowerName, std::span<const std::string_view> extensions) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](std::string_view ext) { return endsWith(lowerName, ext); });
}

bool endsWithAnyOf(std::string_view lowerName, const std::vector<std::string>& extensions) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& ext) { return endsWith(lowerName, ext); });
}

bool belongsTo(std::string_view name, FileClass fileClass) {
    return endsWithAnyOf(toLowerUtf8(name), extensionsOf(fileClass));
}

std::optional<FileClass> classify(std::string_view name) {
    const std::string lowerName = toLowerUtf8(name);
    std::optional<FileClass> found;
    for (const FileClass fileClass : kFileClassOrder) {
        if (endsWithAnyOf(lowerName, extensionsOf(fileClass))) {
            // The loop goes on after a match, so a later class would win if two tables came to
            // share an extension. As the tables stand, a name matches one class at most.
            found = fileClass;
        }
    }
    return found;
}

// The entries are compared as they are, without lower-casing, and an empty list accepts no name.
bool acceptedBy(std::string_view name, const std::vector<std::string>& acceptedExtensions) {
    return endsWithAnyOf(toLowerUtf8(name), acceptedExtensions);
}

bool FileClassSwitches::isOn(FileClass fileClass) const {
    switch (fileClass) {
        case FileClass::Image:
            return image;
        case FileClass::Video:
            return video;
        case FileClass::Document:
            return document;
        case FileClass::Pdf:
            return pdf;
        case FileClass::Archive:
            return archive;
    }
    return false;
}

// With image and pdf on, acceptedExtensions gets 43 + 1 = 44 entries, ".psd" twice, and classNames
// gets "Image" and "PDF".
FileTypeLists buildFileTypeLists(const FileClassSwitches& switches) {
    FileTypeLists lists;
    for (const FileClass fileClass : kFileClassOrder) {
        if (!switches.isOn(fileClass)) {
            continue;
        }
        for (const std::string_view ext : extensionsOf(fileClass)) {
            lists.acceptedExtensions.emplace_back(ext);
        }
        lists.classNames.emplace_back(classNameOf(fileClass));
    }
    return lists;
}

std::string fileTypeListText(const std::vector<std::string>& items) {
    return listText(items);
}

}  // namespace tavrin
