#include "install/GetFileUsingPackage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "remote/ServerPaths.h"
#include "tests/kit/InstallTreeTest.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/content/FakeRemoteFileServer.h"

namespace {

constexpr DWORD kRelease = 0x01000001;  // 1.0.0.1

class GetFileUsingPackageTest : public InstallTesting::InstallTreeTest {
protected:
    std::string Files() { return server.GetDownloadPath() + "/projects/alpha/releases/1.0.0.1/files/"; }
    std::string Root() {
        return Quor::Common::ServerPaths::FilePackageRoot(server.GetDownloadPath(), "alpha", kRelease);
    }
    // Serves a package manifest of these lines (after its magic line).
    void ServeManifest(const std::string& lines) {
        QuorTest::WriteFile(content.path() + Quor::Common::ServerPaths::PackageManifestPath(Root()),
                            "PKG1\n" + lines);
    }

    QuorTest::TempDir content;
    QuorTest::FakeRemoteFileServer server{content.path()};
};

// Every announced file counts in its own bin, however the bins' names run against the order the
// files are announced in (here each file in a bin of its own, the bins' names descending), and a
// bin is one bin whatever the case of its name.
TEST_F(GetFileUsingPackageTest, AnnouncedFilesCountInTheirBinsWhateverOrderTheBinsRunIn) {
    const int files = 3000;
    std::string lines;
    char line[128];
    for (int i = 0; i < files; ++i) {
        std::snprintf(line, sizeof line, "/projects/alpha/releases/1.0.0.1/files/f%05d,bin%05d,0,%d,0\n", i,
                      files - i, 10 + i);
        lines += line;
    }
    lines +=
        "/projects/alpha/releases/1.0.0.1/files/s1,Shared,0,4,0\n"
        "/projects/alpha/releases/1.0.0.1/files/s2,SHARED,4,6,0\n";
    ServeManifest(lines);
    Quor::User::GetFileUsingPackage packages(Root(), server, fileSystem, progress);
    ASSERT_TRUE(packages.HasManifest());
    for (int i = 0; i < files; ++i) {
        std::snprintf(line, sizeof line, "f%05d", i);
        packages.WeIntendToDownloadThisFile(Files() + line);
    }
    packages.WeIntendToDownloadThisFile(Files() + "s1");
    packages.WeIntendToDownloadThisFile(Files() + "s2");
    for (int i = 0; i < files; ++i) {
        std::snprintf(line, sizeof line, "BIN%05d", files - i);
        const auto* bin = packages.FindBin(line);
        ASSERT_NE(nullptr, bin) << line;
        EXPECT_EQ(static_cast<DWORD>(10 + i), bin->m_UsedBytes) << line;
        EXPECT_TRUE(bin->m_MarkedForDownload) << line;
    }
    const auto* shared = packages.FindBin("shared");
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ("Shared", shared->m_Name);
    EXPECT_EQ(10u, shared->m_UsedBytes);
    EXPECT_EQ(nullptr, packages.FindBin("bin00000"));
}

}  // namespace
