#include "remote/ManifestLines.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "common/TextFileHelper.h"
#include "common/UniqueFile.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "remote/testing/CancelOnRead.h"
#include "tests/kit/TempDir.h"

namespace Quor::Common::ManifestLines {
namespace {

// A file of more than 2^31 lines must not overflow the line counter (undefined behaviour).
TEST(ManifestLines, LineNumbersStopAtTheLargestIntInsteadOfOverflowing) {
    EXPECT_EQ(NextLineNumber(1), 2);
    EXPECT_EQ(NextLineNumber(INT_MAX - 1), INT_MAX);
    EXPECT_EQ(NextLineNumber(INT_MAX), INT_MAX);
}

using Lines = std::vector<std::pair<int, std::string>>;

Lines EveryLine(const std::string& path, const signed char* cancel, HRESULT& hr) {
    Lines lines;
    UniqueFile file(fopen(path.c_str(), "rt"));
    hr = ForEachLine("test", file.get(), path.c_str(), cancel, [&](int n, const std::string& line) {
        lines.emplace_back(n, line);
        return S_OK;
    });
    return lines;
}

// The lines as one read of a kilobyte buffer after another gives them.
Lines ReadLineByLine(const std::string& path) {
    Lines lines;
    UniqueFile file(fopen(path.c_str(), "rt"));
    std::string line;
    for (int n = 1; TextFileHelper::ReadString(file.get(), line, 1024) == S_OK; ++n)
        lines.emplace_back(n, line);
    return lines;
}

// The lines are cut from blocks: they must come out as reading them one at a time into a 1024-byte
// buffer gives them, across block boundaries and with every odd byte a server may send.
TEST(ManifestLines, LinesComeAsAReadIntoAKilobyteBufferGivesThem) {
    std::mt19937 random(5);
    std::string mixed;
    while (mixed.size() < 300 * 1024) {
        const size_t length = random() % 2500;
        for (size_t i = 0; i < length; ++i) mixed += "ab,\r\0x"[random() % 6];
        mixed += random() % 4 ? "\n" : "\r\n";
    }
    const std::string cases[] = {
        "",
        "one line without its end",
        "a\r\nb\n\n\nc\r\r\n\r",
        std::string(1023, 'x') + "\n" + std::string(1024, 'y') + "\n" + std::string(3000, 'z'),
        std::string("nul\0inside,1,2\nnext\n", 21),
        mixed,
    };
    QuorTest::TempDir dir;
    const std::string path = dir / "lines";
    for (size_t c = 0; c < std::size(cases); ++c) {
        QuorTest::WriteFile(path, cases[c]);
        HRESULT hr = E_UNEXPECTED;
        const Lines lines = EveryLine(path, nullptr, hr);
        EXPECT_EQ(S_OK, hr) << "case " << c;
        EXPECT_EQ(ReadLineByLine(path), lines) << "case " << c;
    }
}

// The flag is read between lines: raised by the first block read, it ends the loop before the
// next line, and the rest of the file is never read.
TEST(ManifestLines, ACancelEndsTheLinesBeforeTheNextOne) {
    QuorTest::TempDir dir;
    const std::string path = dir / "lines";
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
    QuorTest::WriteFile(path, text);
    QuorTest::LogCapture log;
    signed char cancel = 0;
    QuorTest::CancelOnRead reads(cancel);
    Vorn::ScopedOsContext os({.files = &reads});
    HRESULT hr = S_OK;
    const Lines lines = EveryLine(path, &cancel, hr);
    EXPECT_EQ(E_ABORT, hr);
    EXPECT_EQ(1u, lines.size());
    EXPECT_EQ(1u, reads.reads());
    EXPECT_TRUE(log.HasError("Cancellation request detected, aborting")) << log.Errors();
}

}  // namespace
}  // namespace Quor::Common::ManifestLines
