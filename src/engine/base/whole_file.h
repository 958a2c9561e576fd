#pragma once
// Reading a whole file into memory, for the small files the program reads back: its settings,
// the package's scratch document, a keyword list, a tool's saved report.
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {

// The whole content of a file, byte for byte. Nothing when the file cannot be opened or read;
// `failure` (when given) then receives the system's reason, "No such file or directory".
std::optional<std::string> readWholeFile(const std::filesystem::path& file,
                                         std::string* failure = nullptr);

}  // namespace tavrin
