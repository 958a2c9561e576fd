// The known MD5 vectors (RFC 1321 and a million "a"), the same on OpenSSL and on CNG.
#include <gtest/gtest.h>

#include <string>

#include "engine/platform/digest.h"

namespace tavrin {
namespace {

// Hashes known inputs and compares the digests as lowercase hex, which hexOf builds high half
// first, so byte 0xd4 becomes "d4". Each vector goes through the same Md5Digest object twice, once
// whole and once in pieces, with a reset before each pass. A second test resets in the middle of a
// message, before any finish.
std::string hexOf(const unsigned char (&digest)[16]) {
    std::string text;
    for (const unsigned char b : digest) {
        text += "0123456789abcdef"[b >> 4];
        text += "0123456789abcdef"[b & 15];
    }
    return text;
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

struct Vector {
    std::string input;
    const char* md5;
};

TEST(Md5Digest, KnownVectorsInOneBlockAndByteByByte) {
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {repeated("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    Md5Digest digest;  // one object for every input, as the reader uses it
    for (const Vector& v : vectors) {
        unsigned char out[16];
        digest.reset();
        digest.update(v.input.data(), v.input.size());
        digest.finish(out);
        EXPECT_EQ(hexOf(out), v.md5) << "whole input of " << v.input.size() << " bytes";

        digest.reset();
        // Short inputs go in one byte at a time. The million bytes take 244 pieces of 4093 and a
        // last one of 1308; 4093 isn't a multiple of 64, so pieces end inside a block. The empty
        // input gets no update at all in this pass.
        const std::size_t step = v.input.size() > 1000 ? 4093 : 1;
        for (std::size_t at = 0; at < v.input.size(); at += step) {
            digest.update(v.input.data() + at, std::min(step, v.input.size() - at));
        }
        digest.finish(out);
        EXPECT_EQ(hexOf(out), v.md5) << "input of " << v.input.size() << " bytes in pieces";
    }
}

TEST(Md5Digest, ResetDropsWhatWasHashedBefore) {
    Md5Digest digest;
    digest.update("something else", 14);
    digest.reset();
    digest.update("abc", 3);
    unsigned char out[16];
    digest.finish(out);
    EXPECT_EQ(hexOf(out), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace tavrin
