#pragma once
// Helpers for the platform tests, which run on Linux and, cross-built, under Wine: everything
// goes through the platform layer itself or the standard library, never a POSIX call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/platform/file_access.h"
#include "engine/platform/host_info.h"
#include "engine/platform/output_file.h"

namespace tavrin::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class PlatformTempDir {
  public:
    PlatformTempDir() {
        unsigned char bytes[8];
        platform::randomBytes(bytes, sizeof bytes);
        std::string name = "tavrin-platform-";
        for (const unsigned char b : bytes) {
            name += "0123456789abcdef"[b >> 4];
            name += "0123456789abcdef"[b & 15];
        }
        path_ = platform::pathText(std::filesystem::temp_directory_path()) + separator() + name;
        if (const platform::Outcome made = platform::makeFolders(path_); !made) {
            throw std::runtime_error("cannot create " + path_ + ": " + made.failure());
        }
    }
    ~PlatformTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(platform::pathFromText(path_), ec);
    }
    PlatformTempDir(const PlatformTempDir&) = delete;
    PlatformTempDir& operator=(const PlatformTempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + separator() + name; }

    static std::string separator() {
#if defined(_WIN32)
        return "\\";
#else
        return "/";
#endif
    }

  private:
    std::string path_;
};

inline void writeText(const std::string& path, const std::string& text) {
    platform::OutputFile file;
    ASSERT_TRUE(file.open(path, platform::OutputFile::Mode::Replace))
        << path << ": " << file.failure();
    ASSERT_TRUE(file.write(text.data(), text.size())) << file.failure();
    ASSERT_TRUE(file.close()) << file.failure();
}

inline std::string readText(const std::string& path) {
    std::string text;
    const platform::Outcome read = platform::readWholeFile(path, text);
    EXPECT_TRUE(read) << path << ": " << read.failure();
    return text;
}

}  // namespace tavrin::test
