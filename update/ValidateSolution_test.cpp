// Validation of installed solution releases against the in-process content server: the releases
// are installed by the real installation, damaged by hand, validated, and compared with what an
// installation leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "common/testing/LogCapture.h"
#include "install/InstallSolutionRelease.h"
#include "install/InstalledState.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/content/SuiteContent.h"
#include "tools/contenttree/ContentTreeBuilder.h"
#include "update/Validate.h"

namespace Quor::User {
namespace {

using InstallTesting::V;
constexpr DWORD kProject = V(1, 0, 0, 1);
constexpr DWORD kSuite = V(2, 0, 0, 1);
constexpr DWORD kSuite2 = V(2, 0, 0, 2);

// Solution "suite" 2.0.0.1 and 2.0.0.2, both of alpha (every kind of entry) and beta (which also
// carries data/z.txt and wins it by priority) in "en_US".
class ValidateSolutionTest : public InstallTesting::InstallTreeTest {
protected:
    void SetUp() override {
        RegisterInstalledStateServices();
        InstallTesting::AddSuiteContent(description, kProject, kSuite);
        InstallTesting::AddSuiteReleaseLike(description, kSuite, kSuite2);
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    }

    void Install(DWORD version) {
        signed char never = 0;
        AutoUpdateProgress installing(nullptr, &never, 0);
        const InstallSolutionRelease::InputParameters input{"suite", version, "en_US", fileSystem, server, installing};
        const InstallSolutionRelease::Discover discover(input);
        const InstallSolutionRelease::Execute execute(discover);
        ASSERT_EQ(S_OK, execute.m_hr);
        server.ClearRecords();
    }
    HRESULT Validate() { return ValidateSolution("suite", fileSystem, server, progress); }

    std::set<std::string> FetchedFiles() const {
        std::set<std::string> paths;
        for (const std::string& line : server.RequestLog())
            if (line.find("/files/") != std::string::npos && !line.ends_with("packagemanifest")) paths.insert(line);
        return paths;
    }
    std::string Difference(const std::vector<DWORD>& versions) const {
        QuorTest::TreeSnapshot expected;
        for (DWORD version : versions)
            expected.merge(QuorTest::ExpectedSolutionInstall(description, content.path(), "suite", version, "en_US"));
        return QuorTest::SnapshotDifference(expected, InstallTesting::InstalledSnapshot(root));
    }
    std::string Folder(DWORD version) const {
        return root + "/solutions/suite/releases/" + Common::ConvertVersion::ToString(version);
    }
    std::string Ok(DWORD version) const { return Folder(version) + "/S_OK"; }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

TEST_F(ValidateSolutionTest, ADamagedDeployFileIsCopiedAgainAndADamagedProjectFileFetchedAgain) {
    Install(kSuite);
    const std::string deploy = Folder(kSuite) + "/deploy/";
    QuorTest::WriteFile(deploy + "data/z.txt", "not beta's");
    std::filesystem::remove(deploy + "beta/only.txt");
    QuorTest::WriteFile(Deploy("alpha", kProject, "bin/run.sh"), "#!/bin/sh\nexit 1\n");
    QuorTest::LogCapture log(Log::WARNING);
    EXPECT_EQ(S_OK, Validate()) << log.Errors();
    EXPECT_EQ(std::set<std::string>{"GET /quor/projects/alpha/releases/1.0.0.1/files/bin/run.sh"}, FetchedFiles());
    EXPECT_TRUE(log.Has(Log::WARNING, "File \"" + deploy + "data/z.txt\" MD5 check FAILED!"));
    EXPECT_TRUE(log.Has(Log::WARNING, "File \"" + deploy + "beta/only.txt\" MD5 check FAILED!"));
    EXPECT_EQ("", Difference({kSuite}));
    EXPECT_EQ("beta's z", QuorTest::ReadFile(deploy + "data/z.txt"));
    for (const std::string& ok : {Ok(kSuite), ReleaseFolder("alpha", kProject) + "/S_OK",
                                  ReleaseFolder("beta", kProject) + "/S_OK"})
        EXPECT_TRUE(std::filesystem::exists(ok)) << ok;
}

TEST_F(ValidateSolutionTest, WithoutACompleteReleaseNothingIsValidated) {
    Install(kSuite);
    std::filesystem::remove(Ok(kSuite));
    std::filesystem::remove(Folder(kSuite) + "/deploy/beta/only.txt");
    QuorTest::LogCapture log(Log::DEBUG);
    EXPECT_EQ(S_OK, Validate());
    EXPECT_TRUE(log.Has(Log::USER, "Found 0 installed releases to verify"));
    EXPECT_TRUE(log.Has(Log::DEBUG, "Verification found no installed releases for solution: suite."));
    EXPECT_EQ(std::vector<std::string>{}, server.RequestLog());
    EXPECT_FALSE(std::filesystem::exists(Ok(kSuite)));
}

TEST_F(ValidateSolutionTest, IncompleteReleasesAreCompletedUnlessTheirManifestsCannotBeRead) {
    Install(kSuite);
    Install(kSuite2);
    std::filesystem::remove(Ok(kSuite2));
    std::filesystem::remove(Folder(kSuite2) + "/deploy/bin/run.sh");
    // 2.0.0.3 still holds the manifests of 2.0.0.1 (as a move leaves it before the fetch of its
    // own); 2.0.0.4 holds nothing.
    std::filesystem::copy(Folder(kSuite), Folder(V(2, 0, 0, 3)), std::filesystem::copy_options::recursive);
    std::filesystem::remove(Ok(V(2, 0, 0, 3)));
    std::filesystem::create_directories(Folder(V(2, 0, 0, 4)));
    QuorTest::LogCapture log(Log::WARNING);
    EXPECT_EQ(S_OK, Validate()) << log.Errors();
    EXPECT_TRUE(std::filesystem::exists(Ok(kSuite)));
    EXPECT_TRUE(std::filesystem::exists(Ok(kSuite2)));
    EXPECT_FALSE(std::filesystem::exists(Ok(V(2, 0, 0, 3))));
    EXPECT_FALSE(std::filesystem::exists(Ok(V(2, 0, 0, 4))));
    EXPECT_TRUE(log.HasError("The solution manifest of suite 2.0.0.3 describes suite 2.0.0.1."));
    EXPECT_EQ(std::set<std::string>{}, FetchedFiles());  // the project releases were whole
    std::filesystem::remove_all(Folder(V(2, 0, 0, 3)));
    std::filesystem::remove_all(Folder(V(2, 0, 0, 4)));
    EXPECT_EQ("", Difference({kSuite, kSuite2}));
}

TEST_F(ValidateSolutionTest, ACompleteReleaseWhoseManifestsCannotBeReadFails) {
    Install(kSuite);
    Install(kSuite2);
    std::filesystem::remove(Folder(kSuite) + "/configurationmanifest");
    QuorTest::WriteFile(Deploy("alpha", kProject, "bin/run.sh"), "damaged");
    QuorTest::LogCapture log(Log::ERROR);
    EXPECT_TRUE(FAILED(Validate()));
    EXPECT_TRUE(log.HasError("Failed to read the manifests of solution release 2.0.0.1"));
    EXPECT_TRUE(log.HasError("DoValidation failed"));
    EXPECT_EQ(std::set<std::string>{}, FetchedFiles());  // nothing is done for it, nor after it
    EXPECT_EQ("damaged", QuorTest::ReadFile(Deploy("alpha", kProject, "bin/run.sh")));

    // A project release a complete solution release names must be readable too (alpha's damaged
    // file validated first: a solution installed over it would not be complete); the others it
    // names are validated all the same.
    ASSERT_EQ(S_OK, ValidateProject("alpha", fileSystem, server, progress));
    Install(kSuite);
    std::filesystem::remove(ReleaseFolder("alpha", kProject) + "/releasemanifest");
    QuorTest::WriteFile(Deploy("beta", kProject, "beta/only.txt"), "beta 0nly");
    EXPECT_TRUE(FAILED(Validate()));
    EXPECT_EQ("beta only", QuorTest::ReadFile(Deploy("beta", kProject, "beta/only.txt")));
    EXPECT_TRUE(std::filesystem::exists(Ok(kSuite))) << "alpha is still marked complete";

    // A project release that is not installed at all leaves no complete solution release over it.
    std::filesystem::remove_all(ReleaseFolder("alpha", kProject));
    EXPECT_TRUE(FAILED(Validate()));
    EXPECT_FALSE(std::filesystem::exists(Ok(kSuite)));
}

// How the first project release an incomplete solution release names stays incomplete.
enum class Stuck {
    kOtherForm,      // a complete release of its project keeps its managed copy in another stored form
    kNotInstalled,   // its folder is gone
    kOtherManifest,  // its folder holds the manifest of another release (as a move leaves it)
};

struct WalkRow {
    const char* what;
    Stuck stuck;
    bool stuckFirst;  // the walk takes the projects in name order
};
void PrintTo(const WalkRow& row, std::ostream* out) {
    *out << row.what;
}

// Solution suite 2.0.0.1 (complete) of `stuck` 1.0.0.1; suite 2.0.0.2 (incomplete) of `stuck` 1.0.0.2
// and `damaged` 1.0.0.1, which is complete and named by no other solution release. stuck 1.0.0.2
// keeps the managed copy of 1.0.0.1 compressed: installing 1.0.0.1 after it leaves it incomplete.
class SolutionWalkTest : public InstallTesting::InstallTreeTest {
protected:
    void Build(bool stuckFirst) {
        RegisterInstalledStateServices();
        stuck = stuckFirst ? "alpha" : "beta";
        damaged = stuckFirst ? "beta" : "alpha";
        auto& first = description.AddProject(stuck).AddRelease(kProject, {"xx"});
        first.AddFile("bin/run.sh", 0, "#!/bin/sh\n");
        first.AddFile("m/keep.dat", 0x01, std::string(3000, 'k'));
        auto& second = description.projects.back().AddRelease(kProject2, {"xx"});
        second.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
        second.AddFile("m/keep.dat", 0x15, std::string(3000, 'k')).version = kProject;
        auto& other = description.AddProject(damaged).AddRelease(kProject, {"xx"});
        other.AddFile("bin/app1", 0, std::string(1607, 'a'));
        other.AddFile("m/data.dat", 0x01, std::string(2000, 'd'));
        auto& suite = description.AddSolution("suite");
        auto& complete = suite.AddRelease(kSuite, {"xx"});
        complete.projects = {{stuck, kProject, 5, 0}};
        complete.configurations = {{"en_US", {stuck}}};
        auto& incomplete = suite.AddRelease(kSuite2, {"xx"});
        incomplete.projects = {{stuck, kProject2, 5, 0}, {damaged, kProject, 9, 0}};
        incomplete.configurations = {{"en_US", {stuck, damaged}}};
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    }

    void Install(DWORD version) {
        const InstallSolutionRelease::InputParameters input{"suite",    version, "en_US",
                                                            fileSystem, server,  progress};
        const InstallSolutionRelease::Discover discover(input);
        const InstallSolutionRelease::Execute execute(discover);
        ASSERT_EQ(S_OK, execute.m_hr);
    }
    bool Complete(const std::string& folder) const { return std::filesystem::exists(folder + "/S_OK"); }
    std::string Suite(DWORD version) const {
        return root + "/solutions/suite/releases/" + Common::ConvertVersion::ToString(version);
    }

    static constexpr DWORD kProject2 = V(1, 0, 0, 2);
    std::string stuck, damaged;
    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
};

class ValidateSolutionWalkTest : public SolutionWalkTest, public ::testing::WithParamInterface<WalkRow> {
protected:
    void SetUp() override { Build(GetParam().stuckFirst); }
};

// Every project release a solution's releases name is validated, whatever became of the one the
// walk met before it: a damaged file of a complete project release holds its listed bytes after
// the validation answers S_OK, under its release's mark.
TEST_P(ValidateSolutionWalkTest, EveryProjectReleaseNamedIsValidatedWhateverBecameOfTheOthers) {
    ASSERT_NO_FATAL_FAILURE(Install(kSuite2));
    ASSERT_NO_FATAL_FAILURE(Install(kSuite));  // takes the managed copy back into its own form
    ASSERT_TRUE(Complete(ReleaseFolder(stuck, kProject)));
    ASSERT_FALSE(Complete(ReleaseFolder(stuck, kProject2)));
    ASSERT_FALSE(Complete(Suite(kSuite2)));
    ASSERT_TRUE(Complete(ReleaseFolder(damaged, kProject)));
    switch (GetParam().stuck) {
        case Stuck::kOtherForm:
            break;
        case Stuck::kNotInstalled:
            std::filesystem::remove_all(ReleaseFolder(stuck, kProject2));
            break;
        case Stuck::kOtherManifest:
            std::filesystem::copy_file(ReleaseFolder(stuck, kProject) + "/releasemanifest",
                                       ReleaseFolder(stuck, kProject2) + "/releasemanifest",
                                       std::filesystem::copy_options::overwrite_existing);
            break;
    }
    // Bytes changed, size kept.
    const std::map<std::string, std::string> listed = {
        {Deploy(damaged, kProject, "bin/app1"), std::string(1607, 'a')},
        {Managed(damaged, kProject, "m/data.dat"), std::string(2000, 'd')}};
    for (const auto& [path, bytes] : listed) QuorTest::WriteFile(path, std::string(bytes.size(), 'X'));
    server.ClearRecords();

    QuorTest::LogCapture log(Log::WARNING);
    ASSERT_EQ(S_OK, ValidateSolution("suite", fileSystem, server, progress)) << log.Errors();
    // Validated: its copies fetched again, its mark kept.
    for (const auto& [path, bytes] : listed) EXPECT_EQ(bytes, QuorTest::ReadFile(path)) << path;
    EXPECT_TRUE(Complete(ReleaseFolder(damaged, kProject)));
    EXPECT_FALSE(Complete(Suite(kSuite2)));
    EXPECT_FALSE(Complete(ReleaseFolder(stuck, kProject2)));
    EXPECT_TRUE(Complete(Suite(kSuite)));
    EXPECT_TRUE(Complete(ReleaseFolder(stuck, kProject)));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ValidateSolutionWalkTest,
    ::testing::Values(WalkRow{"OtherFormFirst", Stuck::kOtherForm, true},
                      WalkRow{"NotInstalledFirst", Stuck::kNotInstalled, true},
                      WalkRow{"OtherManifestFirst", Stuck::kOtherManifest, true},
                      WalkRow{"OtherFormAfterTheDamaged", Stuck::kOtherForm, false},
                      WalkRow{"NotInstalledAfterTheDamaged", Stuck::kNotInstalled, false},
                      WalkRow{"OtherManifestAfterTheDamaged", Stuck::kOtherManifest, false}),
    [](const ::testing::TestParamInfo<WalkRow>& row) { return std::string(row.param.what); });

// Marks left over both stored forms of one copy (as an earlier validation could leave them): the
// walk's first solution release withdraws the project release over the other form and the solution
// release over it; when the walk reaches that solution release its mark is gone already, which is
// no failure, and the project releases it names are validated all the same.
TEST_F(SolutionWalkTest, AMarkWithdrawnEarlierInTheWalkIsNoFailure) {
    Build(true);
    ASSERT_NO_FATAL_FAILURE(Install(kSuite2));
    ASSERT_NO_FATAL_FAILURE(Install(kSuite));
    for (const std::string& folder : {ReleaseFolder(stuck, kProject2), Suite(kSuite2)})
        QuorTest::WriteFile(folder + "/S_OK", "");
    const std::string app1 = Deploy(damaged, kProject, "bin/app1");
    QuorTest::WriteFile(app1, std::string(1607, 'X'));

    QuorTest::LogCapture log(Log::WARNING);
    ASSERT_EQ(S_OK, ValidateSolution("suite", fileSystem, server, progress)) << log.Errors();
    EXPECT_TRUE(Complete(Suite(kSuite)));
    EXPECT_TRUE(Complete(ReleaseFolder(stuck, kProject)));
    EXPECT_FALSE(Complete(Suite(kSuite2)));
    EXPECT_FALSE(Complete(ReleaseFolder(stuck, kProject2)));
    EXPECT_EQ(std::string(1607, 'a'), QuorTest::ReadFile(app1));
    EXPECT_TRUE(Complete(ReleaseFolder(damaged, kProject)));
}

}  // namespace
}  // namespace Quor::User
