// An update in place of a large project whose next release changes one file: the tree it leaves
// is a fresh install of the target with the user's files beside it, and it fetches the changed
// file and the copies it found damaged, nothing else.
#include <sys/stat.h>

#include <filesystem>

#include "tests/kit/content/UserFiles.h"
#include "tests/update/UpdateFixture.h"

namespace InstallE2E {
namespace {

constexpr int kFilesOfEachKind = 1000;

class LargeUpdate : public UpdateFixture {
protected:
    // 1.0.0.1: deploy, managed (some fetched compressed) and archived files in many folders;
    // 1.0.0.2 keeps them all at 1.0.0.1 but one deploy file, which changes.
    void SetUp() override {
        UpdateFixture::SetUp();
        ReleaseSpec& first = description.AddProject("alpha").AddRelease(kV1, {"VORN"});
        for (int i = 0; i < kFilesOfEachKind; ++i) {
            const std::string folder = "/d" + std::to_string(i % 37) + "/f" + std::to_string(i);
            first.AddFile("deploy" + folder + ".txt", 0, Bytes(100 + i % 300, i));
            first.AddFile("managed" + folder + ".dat", i % 3 ? 0x01 : 0x05, Bytes(100 + i % 400, 100000 + i));
            first.AddFile("archived" + folder + ".bin", 0x02, Bytes(100 + i % 500, 200000 + i));
        }
        auto& alpha = description.projects.front();
        ReleaseSpec& second = alpha.AddRelease(kV2, {"VORN"});
        // Looked up again: adding a release may have moved the first.
        for (const FileSpec& file : alpha.releases.front().files)
            if (file.name != kChanged) second.files.push_back(file);
        second.AddFile(kChanged, 0, "the one change\n");
    }

    static constexpr const char* kChanged = "deploy/d5/f5.txt";
};

TEST_F(LargeUpdate, OneChangedFileLeavesTheTargetAndTheUsersFilesAndFetchesOnlyWhatIsNeeded) {
    ServeVorn();
    ASSERT_EQ(S_OK, Install(kV1));
    const std::string deploy = Release(kV1) + "/deploy";
    QuorTest::UserFiles::Plant(deploy, outside.path() + "/outside.txt");
    // Copies the releases share, damaged after the install: the update fetches them again. A
    // read-only one stays read-only: the update only reads what it keeps.
    QuorTest::WriteFile(root + "/projects/alpha/managedfiles/1.0.0.1/managed/d3/f3.dat", "damaged");
    const std::string readOnly = root + "/projects/alpha/managedfiles/1.0.0.1/managed/d4/f4.dat";
    ASSERT_EQ(0, ::chmod(readOnly.c_str(), 0444));
    {
        std::shared_ptr<Quor::FileSystem::IManager> manager;
        ASSERT_EQ(S_OK, Quor::User::ManagedFileHelper::GetFileSystemManager(project, kV1, manager));
        ASSERT_TRUE(manager->Delete("archived/d7/f7.bin", nullptr));
        const std::string damaged = outside.path() + "/damaged";
        QuorTest::WriteFile(damaged, "damaged archived bytes");
        ASSERT_TRUE(manager->Add("archived/d7/f7.bin", &damaged, nullptr));
        ASSERT_TRUE(manager->WriteArchiveFiles(false, nullptr));
        Quor::User::ManagedFileHelper::Release();
    }

    const size_t before = nginx->accessLog().size();
    ASSERT_EQ(S_OK, Update());
    EXPECT_FALSE(std::filesystem::exists(Release(kV1)));
    QuorTest::TreeSnapshot expected = Expected({kV2});
    QuorTest::UserFiles::AddTo(expected, "projects/alpha/releases/1.0.0.2/deploy/");
    QuorTest::TreeSnapshot actual = Actual();
    actual.erase("projects/alpha/releases/1.0.0.2/deploy/outside.lnk");  // looked at by StillThere
    EXPECT_EQ("", QuorTest::SnapshotDifference(expected, actual));
    EXPECT_TRUE(QuorTest::UserFiles::StillThere(Release(kV2) + "/deploy", outside.path() + "/outside.txt"));
    EXPECT_EQ(Names(FileGets(before)),
              (std::multiset<std::string>{kChanged, "managed/d3/f3.dat", "archived/d7/f7.bin"}));
    struct stat status {};
    ASSERT_EQ(0, ::stat(readOnly.c_str(), &status));
    EXPECT_EQ(0444u, status.st_mode & 0777);
}

}  // namespace
}  // namespace InstallE2E
