/*
 * Test fixture for end-to-end runs of the update-and-run chain. Each test gets its own instance
 * and loopback port, serves generated sample content through a local web server with a published
 * kernel folder, starts the chain, and checks the installed tree against the served one.
 * ServeSample must run before StartUpdateAndRun and ExpectFinished, which use the root it creates.
 * ExpectFinished checks exit statuses, the launcher's line, a tree snapshot, version and byte
 * equality of listed system files, the absence of unlisted ones and of names starting with TMP,
 * and that no process remains.
 */
#include "tests/chain/ChainFixture.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "common/InstanceMarker.h"
#include "foundation/Semaphore.h"
#include "kernel/KernelThread.h"
#include "kernel/testing/TestKernel.h"

namespace ChainTest {

namespace {

namespace fs = std::filesystem;

// If paths repeat, the last version wins.
std::map<std::string, uint32_t> AsMap(const QuorTest::SystemFileList& list) {
    std::map<std::string, uint32_t> map;
    for (const auto& file : list) map[file.path] = file.version;
    return map;
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::error_code ec;
    // Files of different size, or a failed size query, count as different.
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
    // Files are compared in 1 MiB chunks.
    std::string bufferA(1 << 20, '\0'), bufferB(1 << 20, '\0');
    while (inA && inB) {
        inA.read(bufferA.data(), static_cast<std::streamsize>(bufferA.size()));
        inB.read(bufferB.data(), static_cast<std::streamsize>(bufferB.size()));
        // Compares only the bytes read this round, since the last chunk is shorter than the
        // buffer.
        if (inA.gcount() != inB.gcount() || bufferA.compare(0, inA.gcount(), bufferB, 0, inB.gcount()) != 0)
            return false;
    }
    // Sizes already matched, so both streams run out together.
    return true;
}

}  // namespace

void ChainFixture::SetUp() {
    // A port of its own in the environment keeps concurrent tests from sharing a server port.
    QuorTest::UseOwnInstance();
    ::setenv("ORVANE_PORT", std::to_string(QuorTest::PickLoopbackPort()).c_str(), 1);
}

// Removes the kernel's named instance semaphore so a later test can start a kernel.
void ChainFixture::TearDown() { Vorn::Semaphore::Cleanup(Quor::Orvane::KernelThread::kInstanceMutexName); }

void ChainFixture::ServeSample(DWORD last) {
    sample = std::make_unique<SampleContent>(content.path(), last);
    ASSERT_TRUE(sample->built());
    nginx = std::make_unique<QuorTest::NginxServer>(content.path());
    ASSERT_TRUE(nginx->started());
    root = std::make_unique<QuorTest::OrvaneRoot>(nginx->baseUrl(), kDownloadPath, kRegion);
    QuorTest::PublishKernelFolder(content.path(), kDownloadPath, root->system(), root->files());
}

void ChainFixture::WaitForOtherKernels() const {
    EXPECT_TRUE(QuorTest::WaitForNoProcessBelow(root->base())) << "a kernel of this test's tree keeps running";
}

std::unique_ptr<ProcessChain> ChainFixture::StartUpdateAndRun() const {
    // Waits for kernels from earlier runs in the same tree, so the new chain does not meet one
    // still running.
    WaitForOtherKernels();
    return std::make_unique<ProcessChain>(root->kernel(), root->system(),
                                          std::vector<std::string>{"updateandrun", kProject, "KivLauncher.app"});
}

void ChainFixture::ExpectFinished(const std::vector<int>& statuses, const ProcessChain& chain, const std::string& quor,
                                  DWORD release, const QuorTest::TreeSnapshot& expected) const {
    const std::string output = chain.Stdout();
    // Every status must be 0; a failure prints the chain's stderr.
    for (int status : statuses) EXPECT_EQ(0, status) << "stderr:\n" << chain.Stderr();
    EXPECT_NE(output.find(LauncherLine(quor, release)), std::string::npos) << output;

    QuorTest::TreeSnapshot tree =
        QuorTest::TakeSnapshot(quor, {"system/", "temp/", "solutions/", "quor_orvane.log", "self_update.log"});
    // An install prepares the folder of every entry, archived ones too: an empty folder is no difference.
    std::erase_if(tree, [](const auto& item) { return item.second == "<empty folder>"; });
    EXPECT_EQ("", QuorTest::SnapshotDifference(expected, tree));

    const std::string served = content.path() + kDownloadPath + "/system/";
    // The served version list is the reference for both the install's list and its files.
    const auto list = AsMap(QuorTest::ReadVersionList(served + "filelist.versioninfo"));
    EXPECT_EQ(list, AsMap(QuorTest::ReadVersionList(quor + "/system/filelist.versioninfo")));
    for (const auto& entry : list)
        EXPECT_TRUE(SameBytes(served + entry.first, quor + "/system/" + entry.first)) << entry.first;
    for (const auto& entry : fs::recursive_directory_iterator(quor + "/system")) {
        const std::string relative = fs::relative(entry.path(), quor + "/system").string();
        // The kernel's own files there: its settings, its list and the marker of a running server.
        if (!entry.is_regular_file() || relative.rfind("temp/", 0) == 0 || relative == "system.cfg" ||
            relative == "filelist.versioninfo" || relative == Quor::Common::InstanceMarkerName())
            continue;
        EXPECT_EQ(1u, list.count(relative)) << "system/" << relative << " is not in the server's list";
    }

    for (const auto& entry : fs::recursive_directory_iterator(quor))
        EXPECT_FALSE(entry.path().filename().string().rfind("TMP", 0) == 0) << "left behind: " << entry.path();
    // The count killed must be 0, meaning no process was still running under the install's parent.
    EXPECT_EQ(0u, QuorTest::KillProcessesBelow(fs::path(quor).parent_path().string()));
}

}  // namespace ChainTest
