// An update in place stopped part-way (cancelled in a resident kernel, or killed and the kernel
// started again) and not run again as it was, then other operations on the project: an update to
// a newer or an older release over its folder, its install run to its end by hand, a validation
// that completes it beside another release, and validations and installs again after them. The
// stopped update had patched archived and managed files of its target. When each operation ends,
// the tree holds exactly the complete releases: no plain copy waits beside an archive, no stored
// or managed copy that no release lists stays, and {root}/temp is empty.
#include <csignal>
#include <cstdlib>
#include <functional>

#include "archive/ManagedFileHelper.h"
#include "install/StoreTidy.h"
#include "remote/AutoTemporaryFile.h"
#include "tests/kit/RunCommand.h"
#include "tests/update/UpdateFixture.h"
#include "update/Validate.h"

namespace InstallE2E {
namespace {

// Raises the job's cancel flag when the progress names the first archive index being written (a
// rewrite names its index before it builds anything). As the progress object's clock it steps a
// second at every reading, so that no report is held back.
class CancelAtArchiveWrite final : public Quor::API::IUpdateProgress, public Quor::User::IProgressClock {
public:
    explicit CancelAtArchiveWrite(signed char& flag) : m_Flag(flag) {}
    DWORD NowMs() override { return m_Now += 1000; }
    void UpdateProgress(const Quor::API::Progress& progress) override {
        if (progress.m_CurrentItem.ends_with(".zef")) m_Flag = 1;
    }

private:
    signed char& m_Flag;
    DWORD m_Now = 0;
};

class StoppedUpdateThenOthersTest : public UpdateFixture {
protected:
    // 1.0.0.2 patches from 1.0.0.1 its changed managed and archived files (and run.sh in place);
    // 1.0.0.3 changes most of them again and keeps a/t4.bin at 1.0.0.2.
    void AddReleases() {
        tree.InstallPatchTools();
        ReleaseSpec& first = AddFirstRelease();
        first.AddFile("a/t3.bin", 0x02, Bytes(6000, 13));
        first.AddFile("a/t4.bin", 0x06, Bytes(7000, 14));
        const auto next = [&](DWORD version, std::vector<std::string> changed) -> ReleaseSpec& {
            const std::vector<FileSpec> files = description.projects.front().releases.back().files;
            ReleaseSpec& release = description.projects.front().AddRelease(version, {"VORN"});
            for (const FileSpec& file : files) {
                if (std::find(changed.begin(), changed.end(), file.name) == changed.end())
                    release.files.push_back(file);
                else
                    release.AddFile(file.name, file.flags,
                                    file.bytes.substr(0, file.bytes.size() / 2) + Bytes(300, version));
            }
            return release;
        };
        next(kV2, {"bin/run.sh", "m/shared.dat", "a/t2.bin", "a/t3.bin", "a/t4.bin"})
            .patches.push_back({kV1, 0, 0});
        next(kV3, {"bin/run.sh", "m/shared.dat", "a/t2.bin", "a/t3.bin"});
    }
    // The tree with 1.0.0.1 installed, put back before each road.
    void Save() {
        Quor::User::ManagedFileHelper::Release();
        std::filesystem::copy(root + "/projects/alpha", saved.path() + "/alpha",
                              std::filesystem::copy_options::recursive);
    }
    void Restore() {
        Quor::User::ManagedFileHelper::Release();
        std::filesystem::remove_all(root + "/projects/alpha");
        std::filesystem::copy(saved.path() + "/alpha", root + "/projects/alpha",
                              std::filesystem::copy_options::recursive);
    }
    // The update to 1.0.0.2 cancelled as its patch step writes the patched files into their archive,
    // in a kernel that goes on (which drops what the job queued in the archives).
    void CancelInThePatchStep() {
        signed char stop = 0;
        CancelAtArchiveWrite sink(stop);
        Quor::User::AutoUpdateProgress stopped{&sink, &stop, 0, sink};
        Quor::User::ManagedFileHelper::SetAutoUpdateProgress scope(stopped);
        const UpdateProject::InputParameters input{
            project, Quor::INVALID_RELEASE_VERSION, kV2, fileSystem, *http, stopped};
        const UpdateProject::Discover discover(input);
        EXPECT_TRUE(FAILED(UpdateProject::Execute(discover, nullptr, nullptr).m_hr));
        EXPECT_EQ(1, stop) << "the cancel point was not reached";
        Quor::User::ManagedFileHelper::DiscardChanges();
    }
    // The update to 1.0.0.2 killed as it begins to write its first archive, then a kernel start.
    void KillInTheArchiveWrite() {
        Quor::User::ManagedFileHelper::Release();
        ::setenv("QUOR_UPDATE_CHILD_DIE_AT_ARCHIVE_WRITE", "1", 1);
        const pid_t child = QuorTest::StartQuiet(QUOR_UPDATE_CHILD, {"project", "alpha", "01000002"});
        ::unsetenv("QUOR_UPDATE_CHILD_DIE_AT_ARCHIVE_WRITE");
        ASSERT_GT(child, 0);
        const int status = QuorTest::WaitForChild(child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the kill point was not reached: " << status;
        Quor::Common::DeleteTemporaryFiles();
        Quor::User::TidyArchiveFolders(fileSystem);
    }
    // Plain copies the stop left in the archive folders.
    size_t PlainCopies() const {
        size_t count = 0;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(root + "/projects/alpha/filearchives"))
            if (entry.is_regular_file() && entry.path().filename() != "archive.lock" &&
                entry.path().string().find(".zef") == std::string::npos)
                ++count;
        return count;
    }

    QuorTest::TempDir saved{"quorsaved"};
};

TEST_F(StoppedUpdateThenOthersTest, TheNextOperationsLeaveOnlyTheCompleteRelease) {
    AddReleases();
    ServeVorn();
    ASSERT_EQ(S_OK, Install(kV1));
    Save();

    struct Stop {
        const char* what;
        std::function<void()> run;
    };
    const Stop stops[] = {
        {"cancelled in the patch step", [&] { CancelInThePatchStep(); }},
        {"killed in the archive write", [&] { KillInTheArchiveWrite(); }},
    };
    struct Next {
        const char* what;
        std::function<HRESULT()> run;
        std::vector<DWORD> complete;  // the complete releases after it
    };
    const auto validate = [&] {
        return Quor::User::ValidateProject(project, fileSystem, *http, updateProgress);
    };
    const auto install = [&](DWORD version) { return [this, version] { return Install(version); }; };
    const struct {
        const char* beside;  // a release installed beside the first before the stop
        DWORD version;
        std::vector<Next> operations;
    } roads[] = {
        {"",
         0,
         {{"an update to 1.0.0.3", [&] { return Update(kV3); }, {kV3}},
          {"a validation", validate, {kV3}},
          {"1.0.0.3 installed again", install(kV3), {kV3}}}},
        {"",
         0,
         {{"an update back to 1.0.0.1", [&] { return Update(kV1); }, {kV1}},
          {"a validation", validate, {kV1}},
          {"1.0.0.1 installed again", install(kV1), {kV1}}}},
        {"", 0, {{"the install of 1.0.0.2 run to its end", install(kV2), {kV2}}}},
        {"1.0.0.3 beside",
         kV3,
         {{"a validation, which completes 1.0.0.2 beside 1.0.0.3", validate, {kV2, kV3}}}},
    };
    for (const Stop& stop : stops) {
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string("update to 1.0.0.2 ") + stop.what + " " + road.beside);
            Restore();
            if (road.version) {
                ASSERT_EQ(S_OK, Install(road.version));
            }
            stop.run();
            ASSERT_FALSE(QuorTest::Exists(Ok(kV2)));
            ASSERT_GT(PlainCopies(), 0u) << "the stop left no plain copy to tidy";
            for (const Next& next : road.operations) {
                SCOPED_TRACE("then " + std::string(next.what));
                quiet.Clear();
                ASSERT_EQ(S_OK, next.run()) << quiet.Errors();
                for (const DWORD version : next.complete) EXPECT_TRUE(QuorTest::Exists(Ok(version)));
                EXPECT_EQ("", Difference(next.complete));
                EXPECT_EQ(std::vector<std::string>{}, TempFiles());
            }
        }
    }
}

}  // namespace
}  // namespace InstallE2E
