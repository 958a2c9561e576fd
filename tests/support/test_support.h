#pragma once
// Helpers shared by the tests: temporary folders, files, running outside readers, and an
// Output that records what the engine printed.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/output.h"

namespace tavrin::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& file, std::string_view content);
std::string readFile(const std::filesystem::path& file);
// n bytes from a generator seeded with seed: the same bytes for the same seed.
std::string randomBytes(std::size_t n, unsigned seed);

// The raw deflate stream of data (no zlib header), as a ZIP member carries it.
std::string rawDeflate(const std::string& data);

struct CommandResult {
    int status = -1;     // exit status, or -1 when the command could not run
    std::string output;  // standard output and standard error together
};
// Runs an argument vector (no shell) and collects its output.
CommandResult runCommand(const std::vector<std::string>& argv);
// Runs a python3 snippet with the given arguments (sys.argv[1:]).
CommandResult runPython(std::string_view script, const std::vector<std::string>& args = {});

// Records every printed line and status text.
class RecordingOutput : public Output {
  public:
    void print(std::string_view line) override { lines.emplace_back(line); }
    void setStatus(std::string_view text) override { statuses.emplace_back(text); }
    std::vector<std::string> lines;
    std::vector<std::string> statuses;
};

// The lines of a text, split at "\n".
std::vector<std::string> splitLines(std::string_view text);

}  // namespace tavrin::test
