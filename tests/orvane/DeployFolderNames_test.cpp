// A release's deploy folder is its program's working folder, and on this file system "user.cfg"
// and "User.cfg" are two files: the resident kernel program, asked over the protocol as a client
// asks, leaves every file whose exact spelling no release lists, whichever road settles the
// folder (a complete release installed or validated again, a project or a solution updated in
// place, a solution validated), and still removes a released file kept under exactly its old
// spelling. A project update that failed after its folder move and is not run again leaves its
// plain files in the moved folder; the next update (to a newer release, or back to an older one)
// installs over them and leaves exactly the target's files and the user's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/ConvertVersion.h"
#include "tests/kit/orvane/KernelAnswer.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/orvane/ServingKernelTest.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;
using Quor::OrvaneProtocol::IAppToOrvane;
using Quor::Tools::ContentTree::ReleaseSpec;
using QuorTest::RecordedCall;

constexpr DWORD kThird = 0x01000003;   // 1.0.0.3
constexpr DWORD kSuite1 = 0x02000001;  // 2.0.0.1
constexpr DWORD kSuite2 = 0x02000002;  // 2.0.0.2

class DeployFolderNamesTest : public ServingKernelTest {
protected:
    // The answer to one request (its progress reports passed over).
    RecordedCall Ask(const std::function<void(IAppToOrvane&)>& request) const {
        return AnswerTo(port, request);
    }
    // The server lists exactly these releases of the project.
    void List(const std::string& project, const std::vector<DWORD>& newestFirst) const {
        std::string text;
        for (const DWORD version : newestFirst) text += Quor::Common::ConvertVersion::ToString(version) + "\n";
        QuorTest::WriteFile(content.path() + "/quor/projects/" + project + "/releases/releaselisting", text);
    }
    std::string Deploy(const char* tree, const std::string& name, DWORD version) const {
        return root->root() + "/" + tree + "/" + name + "/releases/" + Quor::Common::ConvertVersion::ToString(version) +
               "/deploy";
    }
    // The plain files a project release keeps in its deploy folder.
    static std::map<std::string, std::string> PlainFiles(const ReleaseSpec& release) {
        std::map<std::string, std::string> files;
        for (const auto& file : release.files)
            if (!(file.flags & 0x03)) files[file.name] = file.bytes;
        return files;
    }
};

// What the user keeps in a working folder: names that differ only in case from names the
// releases below list, and one no release lists in any spelling.
const std::map<std::string, std::string> kUsersFiles = {
    {"user.cfg", "volume = 7\n"},         // the first project release lists "User.cfg"
    {"saves/slot1.sav", "slot one"},      // the second lists "Saves/Slot1.sav"
    {"readme.txt", "my notes"},           // "Readme.txt", renamed "README.txt"
    {"docs/NOTES.TXT", "my other notes"},  // "docs/notes.txt" in both
    {"data/opt.ini", "mine"},             // the solution's "Data/Opt.ini", renamed "data/OPT.ini"
    {"keep/mine.txt", "no release lists this"},
};

void Plant(const std::string& deploy) {
    for (const auto& [name, bytes] : kUsersFiles) QuorTest::WriteFile(deploy + "/" + name, bytes);
}

TEST_F(DeployFolderNamesTest, FilesWhoseSpellingNoReleaseListsStayOnEveryRoad) {
    ContentDescription description;
    {
        auto& game = description.AddProject("game");
        auto& first = game.AddRelease(kFirst, {"xx"});
        first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
        first.AddFile("User.cfg", 0, "volume = 5\n");
        first.AddFile("Readme.txt", 0, "read me, one");
        first.AddFile("docs/notes.txt", 0, "notes");
        auto& second = game.AddRelease(kSecond, {"xx"});
        second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
        second.AddFile("README.txt", 0, "read me, two");
        second.files.push_back(game.releases[0].files[3]);  // docs/notes.txt, kept
        second.AddFile("Saves/Slot1.sav", 0, "the release's slot");
    }
    {
        auto& tool = description.AddProject("tool");
        tool.AddRelease(kFirst, {"xx"}).AddFile("Data/Opt.ini", 0, "defaults one");
        tool.AddRelease(kSecond, {"xx"}).AddFile("data/OPT.ini", 0, "defaults two");
    }
    auto& suite = description.AddSolution("suite");
    for (const auto& [version, project] : {std::pair{kSuite1, kFirst}, std::pair{kSuite2, kSecond}}) {
        auto& release = suite.AddRelease(version, {"xx"});
        release.projects = {{"tool", project, 1, 0}};
        release.configurations = {{"en_US", {"tool"}}};
    }
    Serve(description);
    if (HasFatalFailure()) return;
    StartKernel();
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, "game", kFirst); }).hr);
    ASSERT_EQ(S_OK, Ask([](IAppToOrvane& k) { k.InstallSolutionReleaseRequest(0, 1, "suite", kSuite1, "en_US"); }).hr);

    const auto& games = description.projects[0].releases;
    const auto& tools = description.projects[1].releases;
    const struct {
        const char* road;
        std::string before, after;  // the deploy folder the user's files are put into, and the one checked
        std::function<void(IAppToOrvane&)> request;
        std::map<std::string, std::string> released;  // the release's plain files, there afterwards
        std::vector<std::string> stale;                // released files of the release before, gone
    } roads[] = {
        {"the complete release installed again", Deploy("projects", "game", kFirst), Deploy("projects", "game", kFirst),
         [](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, "game", kFirst); }, PlainFiles(games[0]), {}},
        {"the complete release validated", Deploy("projects", "game", kFirst), Deploy("projects", "game", kFirst),
         [](IAppToOrvane& k) { k.ValidateProjectRequest(0, 1, "game"); }, PlainFiles(games[0]), {}},
        {"the project updated: its source lists User.cfg, its target Saves/Slot1.sav, Readme.txt renamed README.txt",
         Deploy("projects", "game", kFirst), Deploy("projects", "game", kSecond),
         [](IAppToOrvane& k) { k.UpdateProjectRequest(0, 1, "game"); }, PlainFiles(games[1]),
         {"User.cfg", "Readme.txt"}},
        {"the complete solution release validated", Deploy("solutions", "suite", kSuite1),
         Deploy("solutions", "suite", kSuite1), [](IAppToOrvane& k) { k.ValidateSolutionRequest(0, 1, "suite"); },
         PlainFiles(tools[0]), {}},
        {"the solution updated: Data/Opt.ini renamed data/OPT.ini", Deploy("solutions", "suite", kSuite1),
         Deploy("solutions", "suite", kSuite2),
         [](IAppToOrvane& k) { k.UpdateSolutionRequest(0, 1, "suite", "en_US"); }, PlainFiles(tools[1]),
         {"Data/Opt.ini"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        Plant(road.before);
        EXPECT_EQ(S_OK, Ask(road.request).hr);
        const std::map<std::string, std::string> files = QuorTest::RegularFilesBelow(road.after);
        for (const auto& [name, bytes] : kUsersFiles) {
            const auto found = files.find(name);
            EXPECT_TRUE(found != files.end() && found->second == bytes) << "the user's " << name << " is gone";
        }
        for (const auto& [name, bytes] : road.released) {
            const auto found = files.find(name);
            EXPECT_TRUE(found != files.end() && found->second == bytes) << "the release's " << name << " is missing";
        }
        for (const std::string& name : road.stale) EXPECT_EQ(0u, files.count(name)) << "the stale " << name << " stays";
    }
}

// Project "forward" goes on to 1.0.0.3, project "back" back to 1.0.0.1, the only release then
// listed. The first release archives or manages what the second keeps plain; the third archives
// some of those again and drops bin/app3.
TEST_F(DeployFolderNamesTest, AnUpdateOverTheFolderOfAFailedOneLeavesExactlyTheTargetsFilesAndTheUsers) {
    ContentDescription description;
    for (const char* name : {"forward", "back"}) {
        auto& project = description.AddProject(name);
        auto& first = project.AddRelease(kFirst, {"xx"});
        first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
        first.AddFile("bin/app3", 0x02, "app three, archived");
        first.AddFile("lib/l1.so", 0x02, "library one, archived");
        first.AddFile("a/b/f9.dat", 0x01, "f9, managed");
        first.AddFile("keep/k.txt", 0, "kept");
        auto& second = project.AddRelease(kSecond, {"xx"});
        second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
        second.AddFile("bin/app3", 0, "app three, plain");
        second.AddFile("lib/l1.so", 0, "library two, plain");
        second.AddFile("a/b/f9.dat", 0, "f9, plain");
        second.AddFile("only2/n.txt", 0, "the second release's own");
        second.AddFile("x/missing.bin", 0, "never served");
        second.files.push_back(project.releases[0].files[4]);  // keep/k.txt
        auto& third = project.AddRelease(kThird, {"xx"});
        third.AddFile("bin/run.sh", 0, "#!/bin/sh\necho three\n");
        third.AddFile("lib/l1.so", 0x02, "library three, archived");
        third.AddFile("a/b/f9.dat", 0x02, "f9, archived");
        third.files.push_back(project.releases[0].files[4]);
    }
    Serve(description);
    if (HasFatalFailure()) return;
    StartKernel();
    if (HasFatalFailure()) return;

    const struct {
        const char* project;
        DWORD target;
    } roads[] = {{"forward", kThird}, {"back", kFirst}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.project);
        const std::string project = road.project;
        fs::remove(content.path() + "/quor/projects/" + project + "/releases/1.0.0.2/files/x/missing.bin");
        List(project, {kFirst});
        ASSERT_EQ(S_OK, Ask([&](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, project, kFirst); }).hr);
        Plant(Deploy("projects", project, kFirst));
        QuorTest::WriteFile(Deploy("projects", project, kFirst) + "/bin/APP3", "mine too");

        // The update to the second release fails at its download, after the folder move: its plain
        // files stand in the moved folder.
        List(project, {kSecond, kFirst});
        EXPECT_NE(S_OK, Ask([&](IAppToOrvane& k) { k.UpdateProjectRequest(0, 1, project); }).hr);
        const std::string partial = Deploy("projects", project, kSecond);
        ASSERT_FALSE(fs::exists(partial + "/../S_OK"));
        for (const char* name : {"bin/app3", "lib/l1.so", "a/b/f9.dat", "only2/n.txt"})
            ASSERT_TRUE(fs::is_regular_file(partial + "/" + name)) << name;

        List(project, road.target == kThird ? std::vector<DWORD>{kThird, kSecond, kFirst} : std::vector<DWORD>{kFirst});
        const std::map<std::string, std::string> released =
            PlainFiles(*description.projects.front().FindRelease(road.target));  // both projects alike
        std::map<std::string, std::string> expected = kUsersFiles;
        expected["bin/APP3"] = "mine too";
        expected.insert(released.begin(), released.end());
        const std::string deploy = Deploy("projects", project, road.target);
        const struct {
            const char* operation;
            std::function<void(IAppToOrvane&)> request;
        } operations[] = {
            {"the update over the failed one's folder", [&](IAppToOrvane& k) { k.UpdateProjectRequest(0, 1, project); }},
            {"a validation", [&](IAppToOrvane& k) { k.ValidateProjectRequest(0, 1, project); }},
            {"the release installed again",
             [&](IAppToOrvane& k) { k.InstallProjectReleaseRequest(0, 1, project, road.target); }},
        };
        for (const auto& operation : operations) {
            SCOPED_TRACE(operation.operation);
            EXPECT_EQ(S_OK, Ask(operation.request).hr);
            EXPECT_TRUE(fs::exists(deploy + "/../S_OK"));
            EXPECT_EQ(expected, QuorTest::RegularFilesBelow(deploy));
        }
    }
}

}  // namespace
}  // namespace OrvaneTest
