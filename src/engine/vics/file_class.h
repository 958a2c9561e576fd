#pragma once
// The five kinds of file the VICS package takes, each defined by a fixed table of file-name
// extensions, and the two lists a run carries from the class switches: the accepted extensions
// (`acceptedExtensions`) and the class names (`classNames`).
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Always considered in this order (the class order).
enum class FileClass { Image, Video, Document, Pdf, Archive };

inline constexpr std::array<FileClass, 5> kFileClassOrder{
    FileClass::Image, FileClass::Video, FileClass::Document, FileClass::Pdf, FileClass::Archive};

// The extension tables. Every entry is lower-case and begins with its only dot. The duplicates
// (".psd", ".m4v") belong to the tables: they appear twice in every list built from them.
inline constexpr std::array<std::string_view, 43> kImageExtensions{
    ".ai",   ".bmp", ".cam", ".cr2", ".gif",  ".heic", ".heif", ".ind",  ".indd", ".j2k", ".jfi",
    ".jfif", ".jif", ".jp2", ".jpe", ".jpeg", ".jpf",  ".jpg",  ".jpx",  ".k25",  ".mj2", ".nrw",
    ".pct",  ".png", ".psb", ".psd", ".psd",  ".raw",  ".rw2",  ".svg",  ".svgz", ".tif", ".tiff",
    ".wdp",  ".x3f", ".xcf", ".arw", ".dib",  ".dsc",  ".eps",  ".indt", ".jpm",  ".webp"};

inline constexpr std::array<std::string_view, 42> kVideoExtensions{
    ".dv",   ".3g2",  ".3gp", ".amv", ".asf", ".avi", ".drc", ".f4a",  ".f4b", ".f4v", ".flv",
    ".gifv", ".m2ts", ".m2v", ".m4p", ".m4v", ".mng", ".mov", ".mp2",  ".mp4", ".mpe", ".mpeg",
    ".mpg",  ".mts",  ".nsv", ".ogg", ".ogv", ".rm",  ".roq", ".svi",  ".ts",  ".viv", ".vob",
    ".wmv",  ".yuv",  ".f4p", ".m4v", ".mkv", ".mpv", ".mxf", ".rmvb", ".webm"};

inline constexpr std::array<std::string_view, 9> kDocumentExtensions{
    ".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".odt", ".ods", ".odp"};

inline constexpr std::array<std::string_view, 1> kPdfExtensions{".pdf"};

inline constexpr std::array<std::string_view, 6> kArchiveExtensions{".zip", ".rar", ".7z",
                                                                    ".dmg", ".tar", ".gz"};

std::span<const std::string_view> extensionsOf(FileClass fileClass);
// "Image", "Video", "Document", "PDF", "Archive": the entries of `classNames`.
std::string_view classNameOf(FileClass fileClass);
// "image", "video", "text", "text", "archive": the "MimeType" of a package entry.
std::string_view mimeTypeOf(FileClass fileClass);
// "IMAGES", "VIDEO", "DOCUMENTS", "DOCUMENTS", "ARCHIVES": the folder of the package copies.
std::string_view packageFolderOf(FileClass fileClass);

// True when the lower-cased name ends with one of the extensions. `lowerName` must already be
// lower-cased (toLowerUtf8); only the end of the name is compared.
bool endsWithAnyOf(std::string_view lowerName, std::span<const std::string_view> extensions);
bool endsWithAnyOf(std::string_view lowerName, const std::vector<std::string>& extensions);

// A file belongs to a class when its name, lower-cased, ends with one of the class's extensions.
// `name` is the last component of the path, exactly as the directory listing gives it.
bool belongsTo(std::string_view name, FileClass fileClass);

// Tests the classes in the class order and keeps the last that matches; none when no class does.
std::optional<FileClass> classify(std::string_view name);

// A file goes into the package when its lower-cased name ends with an entry of
// `acceptedExtensions`.
bool acceptedBy(std::string_view name, const std::vector<std::string>& acceptedExtensions);

// What the package does with one file, decided once from its name: whether the name is accepted
// (an entry and a copy), and the class whose folder the copy goes to. An accepted name of no
// class (an extension of the run's list that no table holds) has no class.
struct PackagePlan {
    bool accepted = false;
    std::optional<FileClass> fileClass;
};

// One on/off switch per class.
struct FileClassSwitches {
    bool image = false;
    bool video = false;
    bool document = false;
    bool pdf = false;
    bool archive = false;

    bool isOn(FileClass fileClass) const;
};

// The run's two lists, built from the switches.
struct FileTypeLists {
    std::vector<std::string> acceptedExtensions;  // accepted extensions, in class and table order
    std::vector<std::string> classNames;          // class names of the classes switched on

    // Valid when at least one class is switched on, that is when an extension is accepted.
    bool valid() const { return !acceptedExtensions.empty(); }
};

// Appends, for each class switched on in the class order, its whole extension table (duplicates
// kept) to `acceptedExtensions` and its class name to `classNames`.
FileTypeLists buildFileTypeLists(const FileClassSwitches& switches);

// How both lists appear on the console and in the log: "['.pdf']", "['Image', 'Video']", "[]".
std::string fileTypeListText(const std::vector<std::string>& items);

}  // namespace tavrin
