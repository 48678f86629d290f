/*
 * Checks the name-pattern matcher and FindFileResult ordering on their own, then the main object
 * over the release tree that the GameRelease fixture builds. MainTest covers finding, existence,
 * behaviour outside a release, the log tag of OpenFile's refusals and the offline request manager.
 * MainKernelProbeTest sets up a kernel semaphore and a loopback listener whose port goes into
 * ORVANE_PORT, then checks connecting, the disabled entry and the file iterator's own main object.
 */
#include "api/Main.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "api/FindFileResult.h"
#include "api/IAsyncLoadFile.h"
#include "api/IClientFile.h"
#include "api/RPC/IManager.h"
#include "api/RPC/RequestInterfaces.h"
#include "tests/api/GameRelease.h"
#include "archive/testing/ArchiveTesting.h"
#include "common/ClientApiFileIterator.h"
#include "common/testing/LogCapture.h"
#include "foundation/SharedMutex.h"
#include "tests/kit/LoopbackSocket.h"

namespace Quor::API::Impl {
namespace {

using QuorTest::Flags;
using Items = std::vector<std::pair<int, std::string>>;

// Each case gives a name and the pattern's three parts, prefix, middle and suffix, so the matcher
// is tested without parsing a pattern.
TEST(DoesNameMatchPattern, Table) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* middle;
        const char* suffix;
        bool match;
    };
    const Case cases[] = {
        {"x.ini", "", "", ".ini", true},
        {"X.INI", "", "", ".ini", true},
        {"x.txt", "", "", ".ini", false},
        {"a", "", "", ".ini", false},        // shorter than the suffix
        {"ini", "", "", ".ini", false},
        {"ab", "ab", "b", "", true},          // the middle is found inside the prefix
        {"abc", "abc", "", "c", true},        // the suffix would overlap the prefix
        {"abx", "abc", "", "c", false},
        {"axbycd", "a", "b", "c*d", false},   // a third star is an ordinary character
        {"axbyc*d", "a", "b", "c*d", true},
        {"readme.txt", "read", "", "", true},
        {"anything", "", "", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DoesNameMatchPattern(c.name, c.prefix, c.middle, c.suffix), c.match)
            << c.name << " vs " << c.prefix << "*" << c.middle << "*" << c.suffix;
}

// Results sort by name, with a file (type 1) before a folder (type 2) of the same name. An
// identical name and type pair is kept once, as the second "abc" file shows.
TEST(FindFileResult, SortsNamesThenFilesBeforeFoldersAndDropsDuplicates) {
    FindFileResult result;
    result.AddIfNotDuplicate("abd", FindFileResultItem::TYPE_FILE);
    result.AddIfNotDuplicate("abc", FindFileResultItem::TYPE_FOLDER);
    result.AddIfNotDuplicate("abc", FindFileResultItem::TYPE_FILE);
    result.AddIfNotDuplicate("ab", FindFileResultItem::TYPE_FILE);
    result.AddIfNotDuplicate("abc", FindFileResultItem::TYPE_FILE);
    Items items;
    for (uint32_t i = 0; i < result.GetCount(); ++i)
        items.emplace_back(result.GetByIndex(i).type, result.GetByIndex(i).name);
    EXPECT_EQ(items, (Items{{1, "ab"}, {1, "abc"}, {2, "abc"}, {1, "abd"}}));
}

class MainTest : public QuorTest::GameRelease {
protected:
    // Expects S_OK for every pattern and flattens the result into type and name pairs, which is
    // empty when no result came back.
    Items Find(IMain& object, const std::string& pattern, uint32_t flags) {
        std::shared_ptr<IFindFileResult> result;
        EXPECT_EQ(object.FindFile(pattern, flags, result), S_OK) << pattern;
        Items items;
        if (!result) return items;
        for (uint32_t i = 0; i < result->GetCount(); ++i)
            items.emplace_back(result->GetByIndex(i).type, result->GetByIndex(i).name);
        return items;
    }
};

TEST_F(MainTest, FindFileTable) {
    // The fixture's main object has a release environment but no kernel connection.
    EXPECT_EQ(main->GetFlags(), IMain::FLAG_RUNTIME_ENVIRONMENT);
    struct Case {
        std::string pattern;
        uint32_t flags;
        Items items;
    };
    const Case cases[] = {
        {"data/*.ini", 1, {{1, "a.ini"}, {1, "b.ini"}}},
        {"DATA\\*.INI", 1, {{1, "a.ini"}, {1, "b.ini"}}},
        {"data/*", 2, {{2, "sub"}}},
        {"data/sub/*", 3, {{1, "inner.ini"}}},
        {"*", 3, {{2, "data"}}},
        {"data/a", 1, {{1, "a.ini"}}},         // no star: a prefix
        {"data/*a*.txt", 1, {{1, "plain.txt"}, {1, "readme.txt"}}},
        {"data/a*.ini*x", 1, {{1, "a.ini"}}},  // "x" would overlap ".ini": not compared
        {"data/q*", 3, {}},
        {"nothing/*", 3, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(*main, c.pattern, c.flags), c.items) << c.pattern;
}

// x.ini lies in both projects' manifests but is listed once, and folder x gets entries from both;
// the best path of x.ini lies in the high project's archive folder.
TEST_F(MainTest, FindFileMergesTheProjectsOfASolution) {
    tree.AddProject("low", 0x01000001, {{"x.ini", 0, "l"}, {"x/in.ini", 0, "l"}, {"low.ini", 0, "l"}});
    tree.AddProject("high", 0x02000000, {{"x.ini", Flags::FLAG_ARCHIVED, "h"}, {"x/other.ini", 0, "h"}});
    tree.AddSolution("sol", 0x0000000C, {{"low", 0x01000001, 1}, {"high", 0x02000000, 9}});
    const auto cwd2 = tree.Enter(tree.SolutionRelease("sol", 0x0000000C) + "/deploy");
    std::shared_ptr<IMain> solution;
    ASSERT_EQ(CreateMain(solution), S_OK);
    EXPECT_EQ(Find(*solution, "*", 3), (Items{{1, "low.ini"}, {2, "x"}, {1, "x.ini"}}));
    // Archived only in the first project's manifest: found there.
    EXPECT_TRUE(solution->DoesFileOrDirectoryExist("x.ini"));
    std::string path;
    solution->FindBestPath("x.ini", path);
    EXPECT_EQ(path, tree.Root() + "/projects/high/filearchives/2.0.0.0/x.ini");
}

// "dat" fails because a slash is appended before the folder check; existence covers folders,
// archived entries, deploy files and managed files on disk.
TEST_F(MainTest, DoesFileOrDirectoryExist) {
    struct Case {
        std::string name;
        bool exists;
    };
    const Case cases[] = {
        {"data", true},              {"DATA/", true},
        {"data/sub", true},          {"dat", false},
        {"data/stored.bin", true},   // archived
        {"data/plain.bin", true},    // a deploy file on disk
        {"data/sub/inner.ini", true},  // managed, on disk
        {"data/missing", false},
    };
    for (const Case& c : cases) EXPECT_EQ(main->DoesFileOrDirectoryExist(c.name), c.exists) << c.name;
    ::unlink((deploy + "/data/plain.bin").c_str());
    EXPECT_FALSE(main->DoesFileOrDirectoryExist("data/plain.bin"));
}

// Outside a release no flag is set and each manifest-based call fails, yet FindBestPath returns
// the name unchanged and an asynchronous load still reads the file from the working folder.
TEST_F(MainTest, OutsideAReleaseNothingIsManaged) {
    const auto outside = tree.Enter(tree.Root() + "/elsewhere");
    QuorTest::WriteFile(tree.Root() + "/elsewhere/data/plain.bin", "loose");
    std::shared_ptr<IMain> loose;
    ASSERT_EQ(CreateMain(loose), S_OK);
    EXPECT_EQ(loose->GetFlags(), 0u);
    std::shared_ptr<IFindFileResult> found;
    EXPECT_EQ(loose->FindFile("*", 3, found), E_FAIL);
    EXPECT_FALSE(found);
    std::shared_ptr<IFile> file;
    EXPECT_EQ(loose->OpenFile("data/plain.bin", FILE_TYPE_BINARY, file), E_FAIL);
    EXPECT_FALSE(loose->DoesFileOrDirectoryExist("data/plain.bin"));
    std::string path;
    loose->FindBestPath("data/plain.bin", path);
    EXPECT_EQ(path, "data/plain.bin");
    // The asynchronous load reads it from the working folder.
    const auto load = loose->CreateAsyncLoadFile("data/plain.bin");
    load->WaitUntilComplete();
    EXPECT_EQ(load->GetAutoLockResult()->GetHResult(), S_OK);
}

// OpenFile's refusals are its own lines, under its own signature, whichever helper notices them.
TEST_F(MainTest, OpenFileRefusesAnEmptyNameAndWorksWithoutManifestsUnderItsOwnTag) {
    // The capture is at VERBOSE because the no-manifest refusal is logged at that level.
    QuorTest::LogCapture log(Quor::Log::VERBOSE);
    std::shared_ptr<IFile> file;
    EXPECT_EQ(main->OpenFile("", FILE_TYPE_BINARY, file), E_FAIL);
    const auto outside = tree.Enter(tree.Root() + "/elsewhere");
    std::shared_ptr<IMain> loose;
    ASSERT_EQ(CreateMain(loose), S_OK);
    EXPECT_EQ(loose->OpenFile("data/plain.bin", FILE_TYPE_BINARY, file), E_FAIL);
    for (const char* text : {"Empty file name", "No manifests loaded, file open cannot continue"}) {
        bool found = false;
        const size_t length = std::strlen(text);
        for (const std::string& entry : log.Entries()) {
            // Only entries ending with the message count, and each must carry OpenFile's signature
            // rather than the helper's.
            if (entry.size() <= length || entry.compare(entry.size() - length, length, text) != 0) continue;
            found = true;
            EXPECT_NE(entry.find("Quor::API::Impl::Main::OpenFile(const std::string&"), std::string::npos) << entry;
        }
        EXPECT_TRUE(found) << text << "\n" << log.All();
    }
}

TEST_F(MainTest, WithoutAKernelRequestsFailAtOnce) {
    ASSERT_FALSE(main->GetFlags() & IMain::FLAG_CONNECTED);
    // Without a kernel the request is created already complete, so waiting returns at once with
    // E_FAIL.
    const auto request = main->GetRPCManager().CreateGetVersion({});
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->GetIsComplete());
    request->WaitUntilComplete();
    EXPECT_EQ(request->GetAutoLockResult()->GetHResult(), E_FAIL);
}

// A kernel's semaphore and a listener on the kernel port of this test.
class MainKernelProbeTest : public QuorTest::GameRelease {
protected:
    void SetUp() override {
        QuorTest::GameRelease::SetUp();
        // The fixture's own main object is dropped so each test makes the first one itself.
        main.reset();
        // Port 0 lets the system choose a free port, which is then given to the main object
        // through ORVANE_PORT.
        listener = QuorTest::ListenLoopback(0);
        ASSERT_TRUE(listener.valid());
        ::setenv("ORVANE_PORT", std::to_string(QuorTest::LocalPort(listener.get())).c_str(), 1);
        // The semaphore's existence is enough for the kernel probe to report a running kernel.
        semaphore = Vorn::SharedMutex::Create(Main::kKernelSemaphore);
        ASSERT_TRUE(semaphore && semaphore->IsValid());
    }
    // Reports whether accept returned a connection, which is closed at once.
    bool SomeoneConnected() {
        const int fd = ::accept(listener.get(), nullptr, nullptr);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    QuorTest::UniqueFd listener;
    std::shared_ptr<Vorn::SharedMutex> semaphore;
};

TEST_F(MainKernelProbeTest, ConnectsWhenTheKernelSemaphoreExists) {
    ASSERT_EQ(CreateMain(main), S_OK);
    EXPECT_EQ(main->GetFlags(), IMain::FLAG_RUNTIME_ENVIRONMENT | IMain::FLAG_CONNECTED);
    EXPECT_TRUE(SomeoneConnected());
}

TEST_F(MainKernelProbeTest, DisabledConnectsToNothingAndLoadsNoManifest) {
    // The disabled entry makes the constructor skip the probe although the semaphore exists, and
    // no manifests are loaded.
    QuorTest::WriteFile(deploy + "/QUOR_DISABLED", "");
    ArchiveTesting::LogRecorder log(Log::WARNING);
    ASSERT_EQ(CreateMain(main), S_OK);
    EXPECT_EQ(main->GetFlags(), IMain::FLAG_RUNTIME_ENVIRONMENT);  // disabled loading is no failure
    EXPECT_FALSE(SomeoneConnected());
    EXPECT_TRUE(log.Contains("Orvane is not running, proceeding without that functionality.")) << log.All();
    EXPECT_TRUE(log.Contains("Quor File loading is disabled.")) << log.All();
    std::shared_ptr<IFindFileResult> found;
    EXPECT_EQ(main->FindFile("*", 3, found), E_FAIL);
    EXPECT_EQ(main->GetRPCManager().CreateGetVersion({})->GetAutoLockResult()->GetHResult(), E_FAIL);
}

TEST_F(MainKernelProbeTest, TheFileIteratorListsThroughAMainObjectMadeOnFirstUse) {
    // Linked into a program (as into the kernel): nothing is installed by hand, and the first
    // listing creates the process's own main object.
    semaphore.reset();
    // The first listing creates the process's own main object, which GetQuorAPIIMain then returns.
    Vorn::File::FileIteratorPtr iterator = Vorn::File::CreateFileIterator("data/*.ini", 0);
    ASSERT_TRUE(iterator);
    std::vector<std::string> names;
    for (; iterator->HasFile(); iterator->Advance()) names.emplace_back(iterator->GetCurrentFileName());
    // The main object's names first (b.ini is archived only), then the disk's.
    EXPECT_EQ(names, (std::vector<std::string>{"a.ini", "b.ini", "a.ini"}));
    ASSERT_NE(Vorn::File::GetQuorAPIIMain(), nullptr);
    EXPECT_NE(Vorn::File::GetQuorAPIIMain()->GetFlags() & IMain::FLAG_RUNTIME_ENVIRONMENT, 0u);
}

}  // namespace
}  // namespace Quor::API::Impl
