// Which entries of two releases share one installed copy: a managed copy is known by its entry
// version and exact spelling, an archived one as the archive finds it (any spelling), and the
// stored form decides whether the copy serves both.
#include "common/EntryPlacement.h"

#include <gtest/gtest.h>

namespace Quor::Common {
namespace {

ReleaseManifest::ENTRY Entry(const char* name, DWORD version, DWORD flags) {
    ReleaseManifest::ENTRY entry;
    entry.name = name;
    entry.version = version;
    entry.flags = flags;
    return entry;
}

TEST(EntryPlacementTest, AManagedCopyIsKnownByItsExactSpellingAnArchivedOneAsTheArchiveFindsIt) {
    struct Case {
        const char* what;
        ReleaseManifest::ENTRY a, b;
        bool sharesLocation, usesSameCopy;
    } cases[] = {
        {"managed, same spelling", Entry("a/b/f2.dat", 1, 0x01), Entry("a/b/f2.dat", 1, 0x21), true, true},
        {"managed, renamed by case", Entry("a/b/f2.dat", 1, 0x01), Entry("A/b/f2.dat", 1, 0x01), false,
         false},
        {"managed, kept compressed by one", Entry("a/b/f2.dat", 1, 0x01), Entry("a/b/f2.dat", 1, 0x31), true,
         false},
        {"managed, another entry version", Entry("a/b/f2.dat", 1, 0x01), Entry("a/b/f2.dat", 2, 0x01), false,
         false},
        {"managed and archived", Entry("a/b/f2.dat", 1, 0x03), Entry("A/b/f2.dat", 1, 0x01), false, false},
        {"archived, renamed by case", Entry("a/t.bin", 1, 0x02), Entry("A/T.bin", 1, 0x02), true, true},
        {"archived, renamed by case, another form", Entry("a/t.bin", 1, 0x02), Entry("A/t.bin", 1, 0x16),
         true, false},
        {"deploy, renamed by case", Entry("Readme.txt", 1, 0x00), Entry("README.txt", 1, 0x00), true, true},
        {"archived and deploy", Entry("a/t.bin", 1, 0x02), Entry("a/t.bin", 1, 0x00), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.sharesLocation, SharesLocation(c.a, c.b));
        EXPECT_EQ(c.sharesLocation, SharesLocation(c.b, c.a));
        EXPECT_EQ(c.usesSameCopy, UsesSameCopy(c.a, c.b));
        EXPECT_EQ(c.usesSameCopy, UsesSameCopy(c.b, c.a));
    }
}

}  // namespace
}  // namespace Quor::Common
