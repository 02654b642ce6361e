/*
 * Checks the SHA-256 helpers three ways: against published digests, against one message split over
 * two updates at every possible cut, and against hashing a file read from disk, including the
 * error text for a file that does not exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "station/journal/sha256.h"
#include "support/tempdir.h"

namespace {

// Expected digests are lowercase hex, because they are compared as exact strings with the result
// of Sha256Hex.
struct Vector {
    std::string message;
    const char* digest;
};

// FIPS 180-4 examples and the NIST one-million-'a' message.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownVectors) {
    for (const Vector& v : kVectors) EXPECT_EQ(Sha256Hex(v.message), v.digest) << v.message.size() << " bytes";
}

// Every way of cutting a message into two updates gives the digest of the
// whole; the cuts cover the padding's edge cases at 55, 56 and 64 bytes.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string message;
    // The 130 bytes cycle through 53 characters, so the second 64-byte block does not repeat the
    // first.
    for (int i = 0; i < 130; ++i) message += static_cast<char>('A' + i % 53);
    for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 130u}) {
        const std::string whole = Sha256Hex(message.substr(0, length));
        // Cuts run from 0 to length inclusive, so an empty first or last update is also checked.
        for (size_t cut = 0; cut <= length; ++cut) {
            TSha256 sha;
            sha.Update(message.data(), cut);
            sha.Update(message.data() + cut, length - cut);
            ASSERT_EQ(HexDigest(sha.Final()), whole) << "length " << length << " cut " << cut;
        }
    }
}

TEST(Sha256, FileDigestAndMissingFile) {
    testsupport::TempDir dir;
    const std::string big(200000, 'a');  // more than one read
    std::ofstream(dir / "f", std::ios::binary) << big;
    EXPECT_EQ(FileSha256Hex(dir / "f"), Sha256Hex(big));
    std::string error;
    // A missing file gives a false result, and the error text is filled with the system's wording.
    EXPECT_FALSE(FileSha256Hex(dir / "none", &error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
