// Helpers of the archive tests (compiled into the test program only).
#include "archive/testing/ArchiveTesting.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/kit/TempDir.h"
#include "tests/kit/TestData.h"

namespace ArchiveTesting {

std::string Content(uint64_t seed, size_t size) {
    return QuorTest::RandomBytes(size, seed);
}

std::string ReadStretch(const std::string& path, uint64_t offset, uint64_t size) {
    std::ifstream in(path, std::ios::binary);
    // The buffer is sized up front so read fills it in place. A file that cannot be opened, a seek
    // past the end or a short read all leave the stream failed, which is caught below.
    std::string bytes(size, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    if (!in) {
        ADD_FAILURE() << "cannot read " << size << " bytes at " << offset << " of " << path;
        // Empty on any failure, so callers comparing bytes see a mismatch as well as the test
        // failure.
        return {};
    }
    return bytes;
}

}  // namespace ArchiveTesting
