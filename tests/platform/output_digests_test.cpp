// The digests taken as a file is written match the file whatever the order of its writes and
// cuts: random writes, rewrites, cuts and marks over a file held in memory, against the digests
// of what it finally holds.
#include "engine/platform/output_digests.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/base/text_render.h"
#include "engine/platform/digest.h"

namespace tavrin::platform {
namespace {

std::string sha256Of(const std::string& bytes) {
    Sha256Digest digest;
    digest.update(bytes.data(), bytes.size());
    unsigned char value[32];
    digest.finish(value);
    return lowerDigestText(value, sizeof value);
}

TEST(OutputDigests, MatchTheFileAfterAnyWritesCutsAndMarks) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string file;
        OutputDigests digests([&](std::uint64_t offset, void* data, std::size_t n) -> long long {
            if (offset >= file.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(n, file.size() - offset);
            file.copy(static_cast<char*>(data), got, offset);
            return static_cast<long long>(got);
        });
        for (int step = 0; step < 40; ++step) {
            const std::size_t size = file.size();
            switch (random() % 6) {
                case 0:
                case 1:
                case 2: {  // mostly appends, at times a write over earlier bytes or past the end
                    const std::size_t at = random() % 4 ? size : random() % (size + 100);
                    std::string bytes(random() % 3000, '\0');
                    for (char& c : bytes) {
                        c = static_cast<char>(random());
                    }
                    if (file.size() < at + bytes.size()) {
                        file.resize(at + bytes.size());
                    }
                    file.replace(at, bytes.size(), bytes);
                    digests.wrote(at, bytes.data(), bytes.size());
                    break;
                }
                case 3:
                    file.resize(random() % (size + 1));
                    digests.cut(file.size());
                    break;
                default:
                    digests.mark(random() % (size + 1));
                    break;
            }
        }
        const OutputDigestValues values = digests.finish(file.size());
        ASSERT_EQ(values.sha256, sha256Of(file)) << "round " << round;
        ASSERT_EQ(values.size, file.size());
    }
}

}  // namespace
}  // namespace tavrin::platform
