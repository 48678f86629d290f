// Deploy files copied from another installed release, end to end against nginx: a copy whose source
// is missing or holds other bytes never ends in a complete release (the file is fetched from the
// server instead), and a source release found so loses its "S_OK" after the complete solution
// releases that list it, whichever step copied from it and wherever the withdrawal stops. A copy
// is read under its holder's own spelling of the name, and a file the user keeps at another is
// never taken for the holder's. What a solution release placed in its folder, also one whose copy
// stopped half-way, goes when another release takes the folder and does not list it; the user's
// files stay.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "install/InstallSolutionRelease.h"
#include "tests/kit/install/InstallFixture.h"
#include "update/UpdateProject.h"
#include "update/UpdateSolution.h"

namespace InstallE2E {
namespace {

namespace fs = std::filesystem;
using Quor::Common::ConvertVersion;
using Quor::Tools::ContentTree::ProductSpec;
namespace UpdateProject = Quor::User::UpdateProject;

constexpr DWORD kSuite0 = 0x02000000, kSuite1 = 0x02000001, kSuite2 = 0x02000002;

class CopySources : public InstallFixture {
protected:
    HRESULT InstallSuite(DWORD version, const std::string& configuration = "en_US") {
        const Quor::User::InstallSolutionRelease::InputParameters input{"suite", version, configuration, fileSystem,
                                                                         *http, progress};
        const Quor::User::InstallSolutionRelease::Discover discover(input);
        return Quor::User::InstallSolutionRelease::Execute(discover).m_hr;
    }
    HRESULT UpdateSuite(DWORD version) {
        const std::string suite = "suite", configuration = "en_US";
        const Quor::User::UpdateSolution::InputParameters input{suite, configuration, version, fileSystem, *http,
                                                                progress};
        const Quor::User::UpdateSolution::Discover discover(input);
        return Quor::User::UpdateSolution::Execute(discover, nullptr).m_hr;
    }
    std::string Folder(const std::string& top, const std::string& name, DWORD version) const {
        return root + "/" + top + "/" + name + "/releases/" + ConvertVersion::ToString(version);
    }
    bool Complete(const std::string& top, const std::string& name, DWORD version) const {
        return fs::exists(Folder(top, name, version) + "/S_OK");
    }
    // Every complete solution release of the description that lists a project release without "S_OK".
    std::string CompleteOverIncomplete() const {
        std::string found;
        for (const auto& solution : description.solutions)
            for (const ReleaseSpec& release : solution.releases) {
                if (!Complete("solutions", solution.name, release.version)) continue;
                for (const auto& listed : release.projects)
                    if (!Complete("projects", listed.name, listed.version))
                        found += solution.name + " " + ConvertVersion::ToString(release.version) + " over " +
                                 listed.name + " " + ConvertVersion::ToString(listed.version) + "\n";
            }
        return found;
    }
};

// Suite 2.0.0.0 of alpha 1.0.0.1; suite 2.0.0.1 and 2.0.0.2 both of beta 1.0.0.3, whose deploy file
// data/d.txt is deleted before the update to 2.0.0.1 copies it into the suite's folder.
class SolutionCopyFromAnIncompleteProject : public CopySources {
protected:
    void SetUp() override {
        CopySources::SetUp();
        description.AddProject("alpha").AddRelease(kV1, {"xx"}).AddFile("bin/alpha.sh", 0, "#!/bin/sh\n");
        ReleaseSpec& beta = description.AddProject("beta").AddRelease(kV3, {"xx"});
        beta.AddFile("bin/beta.sh", 0, "#!/bin/sh\necho beta\n");
        beta.AddFile("data/d.txt", 0, Bytes(6000, 3));
        ProductSpec& suite = description.AddSolution("suite");
        for (const DWORD version : {kSuite0, kSuite1, kSuite2}) {
            ReleaseSpec& release = suite.AddRelease(version, {"xx"});
            release.projects = {{version == kSuite0 ? "alpha" : "beta", version == kSuite0 ? kV1 : kV3, 5, 0}};
            release.configurations = {{"en_US", {release.projects.front().name}}};
        }
        Serve();
    }
    // Both suite releases installed afresh, then beta 1.0.0.3's file deleted.
    void InstallThenDelete() {
        fs::remove_all(root + "/solutions/suite");
        for (const char* name : {"alpha", "beta"}) fs::remove_all(root + "/projects/" + name);
        ASSERT_EQ(S_OK, InstallSuite(kSuite0));
        ASSERT_EQ(S_OK, InstallSuite(kSuite2));
        ASSERT_TRUE(Complete("projects", "beta", kV3));
        ASSERT_TRUE(fs::remove(Folder("projects", "beta", kV3) + "/deploy/data/d.txt"));
    }
};

// The update in place to 2.0.0.1 fails at the copy and takes beta 1.0.0.3's mark, and first that of
// 2.0.0.2, which lists it. A removal refused on the way stops the withdrawal, never between a
// solution release and the project release under it; the updates run again reach the target
// complete, beta 1.0.0.3 installed again with its file fetched.
TEST_F(SolutionCopyFromAnIncompleteProject, NoSolutionReleaseStaysCompleteOverTheProjectReleaseItCopiedFrom) {
    struct Case {
        const char* what;
        const char* refused;  // the mark whose removal is refused once; null: none
    };
    const Case cases[] = {
        {"every removal made", nullptr},
        {"the solution release's removal refused", "solutions/suite/releases/2.0.0.2/S_OK"},
        {"the project release's removal refused", "projects/beta/releases/1.0.0.3/S_OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(InstallThenDelete());
        QuorTest::FaultInjectingFileSystem faults;
        size_t rule = 0;
        if (c.refused)
            rule = faults.Fail(QuorTest::FileCall::Unlink,
                               QuorTest::PathMatch::Exactly(fs::canonical(root + "/" + c.refused).string()), EIO);
        {
            Vorn::ScopedOsContext os({.files = &faults});
            EXPECT_TRUE(FAILED(UpdateSuite(kSuite1)));
        }
        if (c.refused) {
            EXPECT_EQ(1u, faults.Failed(rule));
        }
        EXPECT_EQ("", CompleteOverIncomplete()) << "after the failed update";
        if (!c.refused) {
            EXPECT_FALSE(Complete("projects", "beta", kV3));
            EXPECT_FALSE(Complete("solutions", "suite", kSuite2));
        }
        HRESULT hr = E_FAIL;
        for (int run = 0; run < 3 && FAILED(hr); ++run) {
            hr = UpdateSuite(kSuite1);
            EXPECT_EQ("", CompleteOverIncomplete()) << "after run " << run;
        }
        EXPECT_EQ(S_OK, hr);
        EXPECT_TRUE(Complete("solutions", "suite", kSuite1));
        EXPECT_TRUE(Complete("projects", "beta", kV3));
        EXPECT_EQ(QuorTest::Md5Hex(Bytes(6000, 3)),
                  QuorTest::Md5Hex(QuorTest::ReadFile(Folder("solutions", "suite", kSuite1) + "/deploy/data/d.txt")));
    }
}

// What is done to a deploy file of a complete release.
struct Damage {
    const char* what;
    void (*apply)(const std::string& path);
};
const Damage kDamages[] = {
    {"a flipped byte",
     [](const std::string& path) {
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekg(40000);
         const char byte = static_cast<char>(file.get() ^ 0x01);
         file.seekp(40000);
         file.put(byte);
     }},
    {"cut short", [](const std::string& path) { fs::resize_file(path, 30000); }},
};

// A complete alpha 1.0.0.1 whose deploy file data/d.bin is damaged, and alpha 1.0.0.2 listing the
// same entry; suite 2.0.0.0 and 2.0.0.2 of alpha 1.0.0.2 alone, 2.0.0.1 of alpha 1.0.0.1.
class DamagedDeployCopy : public CopySources {
protected:
    void SetUp() override {
        CopySources::SetUp();
        ReleaseSpec& first = description.AddProject("alpha").AddRelease(kV1, {"xx"});
        first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho run\n");
        first.AddFile("data/d.bin", 0, Bytes(70000, 8));
        ReleaseSpec& second = description.projects.front().AddRelease(kV2, {"xx"});
        second.files.push_back(description.projects.front().FindRelease(kV1)->files.back());
        second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho run two\n");
        ProductSpec& suite = description.AddSolution("suite");
        for (const auto& [version, alpha] :
             {std::pair{kSuite0, kV2}, std::pair{kSuite1, kV1}, std::pair{kSuite2, kV2}}) {
            ReleaseSpec& release = suite.AddRelease(version, {"xx"});
            release.projects = {{"alpha", alpha, 5, 0}};
            release.configurations = {{"en_US", {"alpha"}}};
        }
        Serve();
    }
    std::string Damaged() const { return Folder("projects", "alpha", kV1) + "/deploy/data/d.bin"; }
    // Nothing but a complete alpha 1.0.0.1.
    void InstallFirstAlone() {
        fs::remove_all(root + "/solutions/suite");
        fs::remove_all(root + "/projects/alpha");
        ASSERT_EQ(S_OK, Install(kV1));
    }
};

// The copy of the damaged file is checked as it is made: the new release ends complete with the
// file's bytes fetched from the server, and the release it was copied from is no longer complete.
TEST_F(DamagedDeployCopy, ACopyThatDoesNotMatchItsEntryIsFetchedInstead) {
    struct Road {
        const char* what;
        std::function<HRESULT()> run;
        const char* placed;  // the copy of data/d.bin the road ends with, relative to {root}
    };
    const Road roads[] = {
        {"a project release installed", [this] { return Install(kV2); },
         "projects/alpha/releases/1.0.0.2/deploy/data/d.bin"},
        {"a solution updated", [this] { return UpdateSuite(kSuite2); },
         "solutions/suite/releases/2.0.0.2/deploy/data/d.bin"},
    };
    for (const Road& road : roads) {
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(road.what) + ", " + damage.what);
            ASSERT_NO_FATAL_FAILURE(InstallFirstAlone());
            damage.apply(Damaged());
            const size_t before = nginx->accessLog().size();
            EXPECT_EQ(S_OK, road.run());
            EXPECT_TRUE(Complete("projects", "alpha", kV2));
            const std::string right = QuorTest::Md5Hex(Bytes(70000, 8));
            EXPECT_EQ(right, QuorTest::Md5Hex(QuorTest::ReadFile(Folder("projects", "alpha", kV2) + "/deploy/data/d.bin")));
            EXPECT_EQ(right, QuorTest::Md5Hex(QuorTest::ReadFile(root + "/" + road.placed)));
            const std::vector<std::string> gets = FileGets(before);
            EXPECT_EQ(1, std::count(gets.begin(), gets.end(), "/quor/projects/alpha/releases/1.0.0.1/files/data/d.bin"))
                << "fetched: " << gets.size();
            EXPECT_FALSE(Complete("projects", "alpha", kV1)) << "complete over its damaged file";
            EXPECT_EQ("", CompleteOverIncomplete());
        }
    }
}

// A solution's copy of the damaged file is checked as it is made, installed or updated in place:
// the solution release fails as over a missing file, and the project release it came from is no
// longer complete (after the solution releases over it). Run again, both end complete with the
// file's bytes.
TEST_F(DamagedDeployCopy, ASolutionCopyThatDoesNotMatchItsEntryWithdrawsItsProjectRelease) {
    const struct {
        const char* what;
        DWORD before;  // a suite release installed before the damage; 0: none
        std::function<HRESULT()> run;
    } roads[] = {
        {"installed", 0, [this] { return InstallSuite(kSuite1); }},
        {"updated in place from 2.0.0.0", kSuite0, [this] { return UpdateSuite(kSuite1); }},
    };
    for (const auto& road : roads) {
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(road.what) + ", " + damage.what);
            ASSERT_NO_FATAL_FAILURE(InstallFirstAlone());
            if (road.before) {
                ASSERT_EQ(S_OK, InstallSuite(road.before));
            }
            damage.apply(Damaged());
            EXPECT_TRUE(FAILED(road.run()));
            EXPECT_FALSE(Complete("solutions", "suite", kSuite1));
            EXPECT_FALSE(Complete("projects", "alpha", kV1)) << "complete over its damaged file";
            EXPECT_EQ("", CompleteOverIncomplete());
            HRESULT hr = E_FAIL;
            for (int run = 0; run < 3 && FAILED(hr); ++run) hr = road.run();
            EXPECT_EQ(S_OK, hr);
            EXPECT_TRUE(Complete("projects", "alpha", kV1));
            const std::string placed = Folder("solutions", "suite", kSuite1) + "/deploy/data/d.bin";
            EXPECT_EQ(QuorTest::Md5Hex(Bytes(70000, 8)), QuorTest::Md5Hex(QuorTest::ReadFile(placed)));
        }
    }
}

// Suite 2.0.0.0 of gamma alone (fr_FR); 2.0.0.1 of alpha 1.0.0.1 (priority 9: data/a.txt) and beta
// 1.0.0.3 (priority 4: z.txt); 2.0.0.2 of alpha 1.0.0.2, which has no data/a.txt, and the same beta.
// z.txt is deleted from the installed beta 1.0.0.3, so that the copy into 2.0.0.1's folder stops
// after data/a.txt.
class StoppedSolutionCopy : public CopySources {
protected:
    void SetUp() override {
        CopySources::SetUp();
        ProductSpec& alpha = description.AddProject("alpha");
        alpha.AddRelease(kV1, {"xx"}).AddFile("data/a.txt", 0, "alpha one's data");
        alpha.AddRelease(kV2, {"xx"}).AddFile("bin/alpha.sh", 0, "#!/bin/sh\necho alpha two\n");
        ReleaseSpec& beta = description.AddProject("beta").AddRelease(kV3, {"xx"});
        beta.AddFile("bin/beta.sh", 0, "#!/bin/sh\necho beta\n");
        beta.AddFile("z.txt", 0, "beta's last file");
        description.AddProject("gamma").AddRelease(kV1, {"xx"}).AddFile("g.txt", 0, "gamma");
        ProductSpec& suite = description.AddSolution("suite");
        ReleaseSpec& first = suite.AddRelease(kSuite0, {"xx"});
        first.projects = {{"gamma", kV1, 1, 0}};
        first.configurations = {{"fr_FR", {"gamma"}}};
        for (const auto& [version, alphaVersion] : {std::pair{kSuite1, kV1}, std::pair{kSuite2, kV2}}) {
            ReleaseSpec& release = suite.AddRelease(version, {"xx"});
            release.projects = {{"alpha", alphaVersion, 9, 0}, {"beta", kV3, 4, 0}};
            release.configurations = {{"en_US", {"alpha", "beta"}}};
        }
        Serve();
    }
};

// The next release takes the stopped one's folder: the file the stopped copy placed, which that
// release does not list, goes; the user's files beside it stay, one of them named as it is in
// another letter case. The stop comes in a fresh install and in an update in place whose source
// release has another configuration.
TEST_F(StoppedSolutionCopy, TheReleaseOverItsFolderKeepsNoFileItDoesNotList) {
    const struct {
        const char* what;
        std::function<HRESULT()> stop;
    } roads[] = {
        {"a fresh install stopped", [this] { return InstallSuite(kSuite1); }},
        {"an update in place stopped",
         [this] {
             if (InstallSuite(kSuite0, "fr_FR") != S_OK) return S_OK;  // fails the expectation below
             return UpdateSuite(kSuite1);
         }},
    };
    const std::map<std::string, std::string> users = {{"user.cfg", "mine"}, {"data/A.txt", "my notes"}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        fs::remove_all(root + "/solutions/suite");
        for (const char* name : {"alpha", "beta", "gamma"}) fs::remove_all(root + "/projects/" + name);
        ASSERT_EQ(S_OK, RunInstall("beta", kV3, *http, progress));
        ASSERT_TRUE(fs::remove(Folder("projects", "beta", kV3) + "/deploy/z.txt"));
        ASSERT_TRUE(FAILED(road.stop()));
        const std::string stopped = Folder("solutions", "suite", kSuite1) + "/deploy/";
        ASSERT_TRUE(fs::exists(stopped + "data/a.txt")) << "the stop came before the copy";
        for (const auto& [name, bytes] : users) QuorTest::WriteFile(stopped + name, bytes);

        EXPECT_EQ(S_OK, UpdateSuite(kSuite2));
        EXPECT_TRUE(Complete("solutions", "suite", kSuite2));
        const std::string deploy = Folder("solutions", "suite", kSuite2) + "/deploy/";
        EXPECT_FALSE(fs::exists(deploy + "data/a.txt")) << "a file of the stopped release stays";
        for (const char* name : {"bin/alpha.sh", "bin/beta.sh", "z.txt"})
            EXPECT_TRUE(fs::exists(deploy + name)) << name;
        for (const auto& [name, bytes] : users)
            EXPECT_EQ(bytes, fs::exists(deploy + name) ? QuorTest::ReadFile(deploy + name) : "") << name;
    }
}

// Alpha and beta both list a/f4.dat, beta spelling it a/F4.dat. Suite 2.0.0.2 takes it from beta
// (priority 8 over 5), so only a/F4.dat stands in its folder; suite 2.0.0.1 is gamma alone.
class OverriddenSpelling : public CopySources {
protected:
    void SetUp() override {
        CopySources::SetUp();
        description.AddProject("alpha").AddRelease(kV1, {"xx"}).AddFile("a/f4.dat", 0, "alpha's");
        description.AddProject("beta").AddRelease(kV1, {"xx"}).AddFile("a/F4.dat", 0, "beta's");
        description.AddProject("gamma").AddRelease(kV1, {"xx"}).AddFile("g.txt", 0, "gamma's");
        ProductSpec& suite = description.AddSolution("suite");
        ReleaseSpec& first = suite.AddRelease(kSuite1, {"xx"});
        first.projects = {{"gamma", kV1, 1, 0}};
        first.configurations = {{"en_US", {"gamma"}}};
        ReleaseSpec& second = suite.AddRelease(kSuite2, {"xx"});
        second.projects = {{"alpha", kV1, 5, 0}, {"beta", kV1, 8, 0}};
        second.configurations = {{"en_US", {"alpha", "beta"}}};
        Serve();
    }
};

// Back to 2.0.0.1 over 2.0.0.2's folder: the file 2.0.0.2 placed goes; the user's file at the
// spelling of the project it overrode stays.
TEST_F(OverriddenSpelling, TheReleaseOverAFolderRemovesWhatItsReleasePlacedNotWhatItOverrode) {
    ASSERT_EQ(S_OK, InstallSuite(kSuite2));
    const std::string before = Folder("solutions", "suite", kSuite2) + "/deploy/";
    ASSERT_EQ("beta's", QuorTest::ReadFile(before + "a/F4.dat"));
    QuorTest::WriteFile(before + "a/f4.dat", "mine");
    EXPECT_EQ(S_OK, UpdateSuite(kSuite1));
    EXPECT_TRUE(Complete("solutions", "suite", kSuite1));
    const std::string after = Folder("solutions", "suite", kSuite1) + "/deploy/";
    EXPECT_FALSE(fs::exists(after + "a/F4.dat")) << "a file of the release before stays";
    EXPECT_EQ("mine", fs::exists(after + "a/f4.dat") ? QuorTest::ReadFile(after + "a/f4.dat") : "");
    EXPECT_TRUE(fs::exists(after + "g.txt"));
}

// Alpha 1.0.0.1 lists User.cfg and Data/D.bin; 1.0.0.2 lists the same entries as user.cfg and
// data/d.bin. The user keeps files of their own under the new spellings in 1.0.0.1's folder.
class CaseRenamedDeployEntries : public CopySources {
protected:
    void SetUp() override {
        CopySources::SetUp();
        ProductSpec& alpha = description.AddProject("alpha");
        ReleaseSpec& first = alpha.AddRelease(kV1, {"xx"});
        first.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
        first.AddFile("User.cfg", 0, "volume = 5\n");
        first.AddFile("Data/D.bin", 0, Bytes(20000, 9));
        const std::vector<FileSpec> firstFiles = first.files;  // the next release moves the list
        ReleaseSpec& second = alpha.AddRelease(kV2, {"xx"});
        second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
        for (const auto& names : {std::pair{"User.cfg", "user.cfg"}, std::pair{"Data/D.bin", "data/d.bin"}}) {
            const std::string from = names.first;
            FileSpec renamed = *std::find_if(firstFiles.begin(), firstFiles.end(),
                                             [&from](const FileSpec& file) { return file.name == from; });
            renamed.name = names.second;
            second.files.push_back(renamed);
        }
        Serve();
    }
    HRESULT UpdateInPlace() {
        const UpdateProject::InputParameters input{"alpha", Quor::INVALID_RELEASE_VERSION, kV2, fileSystem, *http,
                                                   progress};
        const UpdateProject::Discover discover(input);
        return UpdateProject::Execute(discover, nullptr, nullptr).m_hr;
    }
};

// A release installed beside copies the files from 1.0.0.1 under 1.0.0.1's spellings: 1.0.0.1 stays
// complete and keeps the user's files. An update in place takes the file at a new spelling for the
// moved release's only when the moved release lists exactly that spelling: the user's files there
// are replaced by the release's, and the old spellings go.
TEST_F(CaseRenamedDeployEntries, OnlyTheHoldersOwnSpellingIsItsCopy) {
    const std::map<std::string, std::string> users = {{"user.cfg", "mine"}, {"data/d.bin", "my data"}};
    const struct {
        const char* what;
        std::function<HRESULT()> run;
        bool firstStays;                 // 1.0.0.1 complete afterwards, the user's files in it
        std::vector<std::string> gone;   // in 1.0.0.2's folder
    } roads[] = {
        {"installed beside", [this] { return Install(kV2); }, true, {}},
        {"updated in place", [this] { return UpdateInPlace(); }, false, {"User.cfg", "Data/D.bin"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        fs::remove_all(root + "/projects/alpha");
        ASSERT_EQ(S_OK, Install(kV1));
        const std::string first = Folder("projects", "alpha", kV1) + "/deploy/";
        for (const auto& [name, bytes] : users) QuorTest::WriteFile(first + name, bytes);
        const size_t before = nginx->accessLog().size();
        EXPECT_EQ(S_OK, road.run());
        EXPECT_TRUE(Complete("projects", "alpha", kV2));
        const std::string second = Folder("projects", "alpha", kV2) + "/deploy/";
        const std::vector<std::string> gets = FileGets(before);
        for (const FileSpec& listed : description.projects.front().FindRelease(kV2)->files) {
            if (!users.count(listed.name)) continue;
            EXPECT_EQ(QuorTest::Md5Hex(listed.bytes), QuorTest::Md5Hex(QuorTest::ReadFile(second + listed.name)))
                << listed.name;
            if (road.firstStays) {
                const std::string served = "/quor/projects/alpha/releases/1.0.0.1/files/" + listed.name;
                EXPECT_EQ(0, std::count(gets.begin(), gets.end(), served)) << listed.name << " fetched, not copied";
            }
        }
        for (const std::string& name : road.gone) EXPECT_FALSE(fs::exists(second + name)) << name;
        if (!road.firstStays) continue;
        EXPECT_TRUE(Complete("projects", "alpha", kV1)) << "withdrawn for a file it holds";
        for (const auto& [name, bytes] : users) EXPECT_EQ(bytes, QuorTest::ReadFile(first + name)) << name;
    }
}

}  // namespace
}  // namespace InstallE2E
