// The child program (UpdateChild.cpp) runs an update as the kernel's handler does, also over an
// archive pair whose data file is gone: the release listing the pair's files loses its mark, the
// pair goes without them, and the update completes at its target with every copy in place.
#include <sys/wait.h>

#include <filesystem>

#include "tests/kit/RunCommand.h"
#include "tests/update/UpdateFixture.h"

namespace InstallE2E {
namespace {

using ChildUpdateOverLostPairTest = UpdateFixture;

TEST_F(ChildUpdateOverLostPairTest, AnUpdateOverAPairWhoseDataFileIsGoneCompletes) {
    AddS2Releases();  // the second release keeps a/t1.bin archived in the first one's folder
    ServeVorn();
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_OK, Install(kV1));
    Quor::User::ManagedFileHelper::Release();
    int removed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/projects/alpha/filearchives/1.0.0.1"))
        if (entry.path().extension() == ".dat") removed += std::filesystem::remove(entry.path()) ? 1 : 0;
    ASSERT_GT(removed, 0) << "the first release stores its archived copies in a pair";

    const int status =
        QuorTest::WaitForChild(QuorTest::StartQuiet(QUOR_UPDATE_CHILD, {"project", "alpha", "ffffffff"}));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the update over the pair that lost its data file failed";
    EXPECT_TRUE(QuorTest::Exists(Ok(kV2)));
    EXPECT_EQ("", Difference({kV2}));
}

}  // namespace
}  // namespace InstallE2E
