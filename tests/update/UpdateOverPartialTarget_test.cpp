// An update in place from a named source to a release whose folder an earlier update left without
// "S_OK": the source's folder cannot be moved onto the target's, so it is copied over it. The
// target then ends complete with exactly its own files: what the earlier update's source left in
// the folder goes, as its record of earlier releases names it; the user's files there stay as
// they were.
#include <filesystem>

#include "tests/update/UpdateFixture.h"

namespace InstallE2E {
namespace {

class UpdateOverPartialTargetTest : public UpdateFixture {
protected:
    std::string Deploy(DWORD version, const std::string& name) const { return Release(version) + "/deploy/" + name; }
};

TEST_F(UpdateOverPartialTargetTest, TheFilesTheEarlierUpdateMovedThereGo) {
    AddFirstRelease();
    ReleaseSpec& second = AddSharingRelease(kV2);
    second.AddFile("Old/x.dat", 0, Bytes(3000, 9));  // only the second lists it
    AddSharingRelease(kV3);
    ServeVorn();
    ASSERT_EQ(S_OK, Install(kV1));
    ASSERT_EQ(S_OK, Install(kV2));
    ASSERT_TRUE(QuorTest::Exists(Deploy(kV2, "Old/x.dat")));
    // The program keeps a settings file in each release's working folder; no release lists it.
    QuorTest::WriteFile(Deploy(kV1, "user.cfg"), "volume = 1\n");
    QuorTest::WriteFile(Deploy(kV2, "user.cfg"), "volume = 7\n");

    // The update from 1.0.0.2 to 1.0.0.3 stops once its folder was moved (cancelled after discovery).
    EXPECT_EQ(E_ABORT, Update(kV3, kV2, [this] { cancel = 1; }));
    cancel = 0;
    ASSERT_FALSE(QuorTest::Exists(Ok(kV3)));
    ASSERT_TRUE(QuorTest::Exists(Deploy(kV3, "Old/x.dat"))) << "the stopped update left no folder";

    // Then 1.0.0.3 from the complete 1.0.0.1, named as the source.
    quiet.Clear();
    ASSERT_EQ(S_OK, Update(kV3, kV1)) << quiet.Errors();
    ASSERT_TRUE(QuorTest::Exists(Ok(kV3)));
    EXPECT_FALSE(QuorTest::Exists(Deploy(kV3, "Old/x.dat")))
        << "1.0.0.3 is complete with 1.0.0.2's Old/x.dat, which 1.0.0.3 does not list, in its deploy folder";
    EXPECT_EQ("volume = 7\n", QuorTest::ReadFile(Deploy(kV3, "user.cfg")))
        << "the user's file in the folder was replaced by the one of the release copied over it";
}

}  // namespace
}  // namespace InstallE2E
