#pragma once
// A child process started straight from an argument vector (never through a command
// interpreter), with empty standard input and exactly one of its output streams readable by the
// parent. Reading a single pipe keeps the parent from waiting on one stream while the child
// blocks on the other.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::platform {

enum class ChildStreams {
    // Standard output and error output share the one pipe the parent reads.
    MergedPipe,
    // Standard output goes into a file; the parent reads the error output.
    OutputToFile,
    // The parent reads standard output; error output goes where the parent's own goes.
    OutputPipe,
    // The parent reads standard output, which is data; error output is discarded.
    OutputPipeNoErrors,
};

class ChildProcess {
  public:
    // Starts argv[0], looked up on the search path (on windows in the folders of PATH only, never
    // in the current working directory, which may lie on the evidence volume). With OutputToFile
    // the file is created, or emptied, before the child starts (a TavrinError when that fails).
    // Returns nullptr and sets failure (reason) and status (the exit status to report) when the
    // program cannot be started.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               ChildStreams streams,
                                               const std::filesystem::path* outputFile,
                                               std::string& failure, int& status);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads up to size bytes of the piped stream; 0 once the stream has ended.
    std::size_t read(char* buffer, std::size_t size);
    // Waits for the child to end: its exit status, or minus the signal that ended it.
    int wait();

    struct Handles;

  private:
    explicit ChildProcess(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
};

}  // namespace tavrin::platform
