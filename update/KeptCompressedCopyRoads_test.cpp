// Every road that judges a copy kept compressed (flag 0x10) judges it alike: the validation of a
// project and of a solution, the copy step of a solution's deploy folder, the check of a copy an
// installed release holds, the check of a fetched copy, and the repair. A kept copy is sound when
// it is one whole stream (zlib or LZMA) that decodes to the listed content with nothing after the
// stream's end, whatever its length: another encoder's stream of the same content is as sound as
// the server's form, and bytes after the end are damage, as a stream that lost its last byte is.
// Each road meets each form of each kind of copy it reads; a sound copy is kept with its release's
// mark, a damaged one is never taken as good (validation fetches or copies it again, the copy step
// does not copy it, the held-copy check refuses it, a fetch does not place it, the repair deletes
// it and withdraws the mark).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

#include "archive/ManagedFileHelper.h"
#include "common/ReleaseManifestCache.h"
#include "common/testing/LogCapture.h"
#include "foundation/OsContext.h"
#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"
#include "install/InstallProjectRelease.h"
#include "install/InstallSolutionRelease.h"
#include "install/InstalledState.h"
#include "install/UpdateAndInstallShared.h"
#include "remote/TelvoLogger.h"
#include "tests/kit/TestData.h"
#include "tests/kit/UncompressedStreams.h"
#include "tests/kit/content/FakeRemoteFileServer.h"
#include "tests/kit/content/InstalledTree.h"
#include "tools/contenttree/ContentTreeBuilder.h"
#include "update/RepairDiscover.h"
#include "update/RepairExecute.h"
#include "update/Validate.h"

namespace Quor::User {
namespace {

using Common::ReleaseManifest;
using InstallTesting::V;
constexpr DWORD kGame = V(1, 0, 0, 1);
constexpr DWORD kGame2 = V(1, 0, 0, 2);  // lists game 1.0.0.1's managed copies too
constexpr DWORD kSuite = V(2, 0, 0, 1);

// The copies of game 1.0.0.1 kept compressed, by kind and codec.
enum class Kind { kDeploy, kManaged, kArchived, kSolutionDeploy };
enum class Form { kSound, kAnotherEncoder, kBytesAfter, kLastByteGone };

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kDeploy:
            return "deploy";
        case Kind::kManaged:
            return "managed";
        case Kind::kArchived:
            return "archived";
        case Kind::kSolutionDeploy:
            return "solution deploy";
    }
    return "";
}

const char* FormName(Form form) {
    switch (form) {
        case Form::kSound:
            return "sound";
        case Form::kAnotherEncoder:
            return "sound, of another length (stored blocks or uncompressed chunks)";
        case Form::kBytesAfter:
            return "24 bytes after the stream";
        case Form::kLastByteGone:
            return "the stream's last byte gone";
    }
    return "";
}

// The entry name of the copy of that kind and codec (0x04 zlib, 0x20 LZMA).
std::string NameOf(Kind kind, DWORD codec) {
    const std::string file = codec == 0x04 ? "z.bin" : "l.bin";
    switch (kind) {
        case Kind::kManaged:
            return "m/" + file;
        case Kind::kArchived:
            return "a/" + file;
        default:
            return "data/" + file;
    }
}

// Bytes as a failure shows them: how many, and their digest.
std::string Described(const std::string& bytes) {
    return bytes.empty() ? "nothing"
                         : std::to_string(bytes.size()) + " bytes, MD5 " + QuorTest::Md5Hex(bytes);
}

class KeptCompressedCopyRoadsTest : public InstallTesting::InstallTreeTest {
protected:
    using ReleaseSpec = Tools::ContentTree::ReleaseSpec;

    void SetUp() override {
        RegisterInstalledStateServices();
        ReleaseSpec& game = description.AddProject("game").AddRelease(kGame, {"xx"});
        game.AddFile("bin/run.sh", 0, "#!/bin/sh\n");
        ReleaseSpec& game2 = description.AddProject("game").AddRelease(kGame2, {"xx"});
        game2.AddFile("bin/run.sh", 0, "#!/bin/sh\n");
        game2.AddFile("m/big.bin", 0x31, QuorTest::RandomBytes(320 << 10, 99));
        game2.AddFile("a/big.bin", 0x32, QuorTest::RandomBytes(320 << 10, 98));
        uint32_t seed = 1;
        for (const DWORD codec : {0x04u, 0x20u}) {
            game.AddFile(NameOf(Kind::kDeploy, codec), 0x10 | codec, QuorTest::TextBytes(9000, seed++));
            const std::string managed = QuorTest::TextBytes(9000, seed++);
            game.AddFile(NameOf(Kind::kManaged, codec), 0x11 | codec, managed);
            game2.AddFile(NameOf(Kind::kManaged, codec), 0x11 | codec, managed).version = kGame;
            game.AddFile(NameOf(Kind::kArchived, codec), 0x12 | codec, QuorTest::TextBytes(9000, seed++));
        }
        ReleaseSpec& suite = description.AddSolution("suite").AddRelease(kSuite, {"xx"});
        suite.projects = {{"game", kGame, 1, 0}};
        suite.configurations = {{"en_US", {"game"}}};
        std::string error;
        ASSERT_TRUE(Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
    }
    void TearDown() override { TelvoLogger::Shutdown(); }

    void Clear() {
        ManagedFileHelper::Release();
        for (const char* folder : {"/projects", "/solutions"})
            for (const auto& entry : std::filesystem::directory_iterator(root + folder))
                std::filesystem::remove_all(entry);
        server.ClearRecords();
        job = std::make_unique<AutoUpdateProgress>(nullptr, &cancel, 0);
    }
    HRESULT InstallGame(DWORD version = kGame) {
        const std::string project = "game";
        const InstallProjectRelease::InputParameters input{project, version, fileSystem, server, *job};
        const InstallProjectRelease::Discover discover(input);
        const HRESULT hr = InstallProjectRelease::Execute(discover).m_hr;
        ManagedFileHelper::Release();
        return hr;
    }
    HRESULT InstallSuite() {
        const InstallSolutionRelease::InputParameters input{"suite",    kSuite, "en_US",
                                                            fileSystem, server, *job};
        const InstallSolutionRelease::Discover discover(input);
        const HRESULT hr = InstallSolutionRelease::Execute(discover).m_hr;
        ManagedFileHelper::Release();
        return hr;
    }
    HRESULT RunRepair(unsigned hashThreads = Repair::Execute::kDefaultHashThreads) {
        const Repair::InputParameters input{0, fileSystem, server, *job};
        Repair::Discover discover(input);
        const Repair::Execute execute(discover, hashThreads);
        ManagedFileHelper::Release();
        return execute.m_hr;
    }

    std::string SuiteFolder() const { return root + "/solutions/suite/releases/2.0.0.1"; }
    bool GameComplete() const { return QuorTest::Exists(ReleaseFolder("game", kGame) + "/S_OK"); }
    bool SuiteComplete() const { return QuorTest::Exists(SuiteFolder() + "/S_OK"); }
    // Where a copy of that kind lies (an archived one: nowhere on its own).
    std::string PathOf(Kind kind, const std::string& name) const {
        switch (kind) {
            case Kind::kDeploy:
                return Deploy("game", kGame, name);
            case Kind::kManaged:
                return Managed("game", kGame, name);
            case Kind::kSolutionDeploy:
                return SuiteFolder() + "/deploy/" + name;
            case Kind::kArchived:
                break;
        }
        return "";
    }
    // The bytes of the copy as it stands (empty: none stands there).
    std::string Held(Kind kind, const std::string& name) {
        if (kind != Kind::kArchived) {
            const std::string path = PathOf(kind, name);
            return QuorTest::Exists(path) ? QuorTest::ReadFile(path) : std::string();
        }
        std::string dataFile;
        uint32_t offset = 0, size = 0;
        const bool stored = ManagedFileHelper::FindStoredBytes("game", kGame, name, dataFile, offset, size);
        ManagedFileHelper::Release();
        std::replace(dataFile.begin(), dataFile.end(), '\\', '/');
        return stored ? QuorTest::ReadFile(dataFile).substr(offset, size) : std::string();
    }
    // Where the server keeps name: its plain content, and the compressed form it serves.
    std::string Served(const std::string& name) const {
        return content.path() + "/quor/projects/game/releases/1.0.0.1/files/" + name;
    }
    std::string ServedStored(const std::string& name) const {
        return Served(name) + (name.ends_with("z.bin") ? ".compressed" : ".lzma2");
    }
    // The sound stored form of name: the compressed form the server serves, which an install keeps.
    std::string Stored(const std::string& name) const { return QuorTest::ReadFile(ServedStored(name)); }
    // The stored form of name in `form`: the server's form, another encoder's of the same content,
    // or the server's damaged.
    std::string InForm(const std::string& name, Form form) const {
        const std::string stored = Stored(name);
        switch (form) {
            case Form::kSound:
                return stored;
            case Form::kAnotherEncoder: {
                const std::string plain = QuorTest::ReadFile(Served(name));
                return name.ends_with("z.bin") ? QuorTest::ZlibStoredStream(plain)
                                               : QuorTest::LzmaUncompressedContainer(plain);
            }
            case Form::kBytesAfter:
                return stored + "24 bytes after the end.\n";
            case Form::kLastByteGone:
                return stored.substr(0, stored.size() - 1);
        }
        return "";
    }
    // Puts the copy in `form` (an archived one's stored bytes rewritten so in its pair).
    void Damage(Kind kind, const std::string& name, Form form) {
        if (form == Form::kSound) return;
        ASSERT_EQ(Described(Stored(name)), Described(Held(kind, name))) << "installed as served";
        const std::string bytes = InForm(name, form);
        if (kind != Kind::kArchived) {
            QuorTest::WriteFile(PathOf(kind, name), bytes);
            return;
        }
        ASSERT_EQ(S_OK, ManagedFileHelper::ReplaceFile("game", kGame, name, Scratch("damaged", bytes)));
        ASSERT_EQ(S_OK, ManagedFileHelper::Flush(0));
        ManagedFileHelper::Release();
        ASSERT_EQ(Described(bytes), Described(Held(kind, name)));
    }
    // The entry of game 1.0.0.1 as installed.
    ReleaseManifest::ENTRY InstalledEntry(const std::string& name) {
        Common::ReleaseManifestCache cache;
        const ReleaseManifest* manifest = nullptr;
        EXPECT_EQ(S_OK, cache.Get("game", kGame, manifest));
        const ReleaseManifest::ENTRY* entry =
            manifest ? UpdateAndInstallShared::FindManifestEntry(*manifest, name) : nullptr;
        EXPECT_NE(entry, nullptr) << name;
        return entry ? *entry : ReleaseManifest::ENTRY{};
    }

    enum class Road { kValidateProject, kValidateSolution, kCopyStep, kCheckHeldCopy, kDownload, kRepair };

    // Runs the road over the copy in `form` (from a tree without releases); whether it took the copy
    // as damaged. `stored` is the copy's sound stored form (a sound copy as it was, a damaged one as
    // fetched again): no release a road leaves complete holds other bytes, and validation leaves the
    // copy right.
    bool TakenAsDamaged(Road road, Kind kind, const std::string& name, Form form, const std::string& stored) {
        QuorTest::LogCapture log(Log::WARNING);
        switch (road) {
            case Road::kValidateProject: {
                EXPECT_EQ(S_OK, InstallGame());
                Damage(kind, name, form);
                server.ClearRecords();
                EXPECT_EQ(S_OK, ValidateProject("game", fileSystem, server, *job));
                EXPECT_TRUE(GameComplete());
                EXPECT_EQ(Described(stored), Described(Held(kind, name))) << "the copy is right afterwards";
                return server.CountContaining("/files/" + name) != 0;  // fetched again
            }
            case Road::kValidateSolution: {
                EXPECT_EQ(S_OK, InstallSuite());
                Damage(kind, name, form);
                EXPECT_EQ(S_OK, ValidateSolution("suite", fileSystem, server, *job));
                EXPECT_TRUE(SuiteComplete());
                EXPECT_EQ(Described(stored), Described(Held(kind, name))) << "the copy is right afterwards";
                return log.Has(Log::WARNING,
                               "File \"" + PathOf(kind, name) + "\" MD5 check FAILED!");  // copied again
            }
            case Road::kCopyStep: {
                EXPECT_EQ(S_OK, InstallGame());
                Damage(kind, name, form);
                const HRESULT hr = InstallSuite();
                const std::string copied = Held(Kind::kSolutionDeploy, name);
                if (SuiteComplete()) {
                    EXPECT_EQ(Described(stored), Described(copied))
                        << "a complete release holds another copy";
                }
                EXPECT_EQ(SUCCEEDED(hr), SuiteComplete());
                return FAILED(hr) && copied.empty();  // not copied
            }
            case Road::kCheckHeldCopy: {
                EXPECT_EQ(S_OK, InstallGame());
                Damage(kind, name, form);
                const ReleaseManifest::ENTRY entry = InstalledEntry(name);
                bool present = false, valid = false, bad = false;
                EXPECT_EQ(S_OK,
                          UpdateAndInstallShared::CheckHeldCopy("game", kGame, entry, PathOf(kind, name),
                                                                fileSystem, present, valid, bad));
                ManagedFileHelper::Release();
                EXPECT_TRUE(present);
                EXPECT_EQ(kind == Kind::kArchived && !valid, bad) << "a bad archived copy leaves its archive";
                return !valid;  // refused
            }
            case Road::kDownload: {
                const std::string served = Stored(name);
                QuorTest::WriteFile(ServedStored(name), InForm(name, form));
                EXPECT_EQ(S_OK, InstallGame());
                QuorTest::WriteFile(ServedStored(name), served);
                EXPECT_TRUE(GameComplete());
                EXPECT_EQ(Described(stored), Described(Held(kind, name))) << "the copy is right afterwards";
                // A fetched copy refused is fetched again in its plain form, kept compressed here.
                return server.RequestCount("/quor/projects/game/releases/1.0.0.1/files/" + name) != 0;
            }
            case Road::kRepair: {
                EXPECT_EQ(S_OK, InstallSuite());
                Damage(kind, name, form);
                EXPECT_EQ(S_OK, RunRepair());
                const std::string held = Held(kind, name);
                const bool deleted = held.empty();
                if (!deleted) {
                    EXPECT_EQ(Described(stored), Described(held));
                }
                const bool complete = kind == Kind::kSolutionDeploy ? SuiteComplete() : GameComplete();
                EXPECT_EQ(!deleted, complete) << "the mark goes with the copy";
                return deleted;
            }
        }
        return false;
    }

    Tools::ContentTree::ContentDescription description;
    QuorTest::TempDir content{"quorserver"};
    QuorTest::FakeRemoteFileServer server{content.path(), "/quor", "xx"};
    std::unique_ptr<AutoUpdateProgress> job;  // one for each run, as the kernel makes one for each request
};

TEST_F(KeptCompressedCopyRoadsTest, EveryRoadJudgesAKeptCopyByTheOneRule) {
    const struct {
        Road road;
        const char* name;
        std::vector<Kind> kinds;
    } roads[] = {
        {Road::kValidateProject, "ValidateProject", {Kind::kDeploy, Kind::kManaged, Kind::kArchived}},
        {Road::kValidateSolution, "ValidateSolution", {Kind::kSolutionDeploy}},
        {Road::kCopyStep, "InstallSolutionRelease (copy step)", {Kind::kDeploy}},
        {Road::kCheckHeldCopy, "CheckHeldCopy", {Kind::kManaged, Kind::kArchived}},
        {Road::kDownload, "InstallProjectRelease (check of a fetched copy)",
         {Kind::kDeploy, Kind::kManaged, Kind::kArchived}},
        {Road::kRepair, "Repair", {Kind::kDeploy, Kind::kManaged, Kind::kArchived, Kind::kSolutionDeploy}},
    };
    std::string differences;
    for (const auto& road : roads) {
        for (const Kind kind : road.kinds) {
            for (const DWORD codec : {0x04u, 0x20u}) {
                const std::string name = NameOf(kind, codec);
                for (const Form form : {Form::kSound, Form::kAnotherEncoder, Form::kBytesAfter, Form::kLastByteGone}) {
                    const std::string cell = std::string(road.name) + ", " + KindName(kind) + " " +
                                             (codec == 0x04 ? "zlib" : "LZMA") + " copy, " + FormName(form);
                    SCOPED_TRACE(cell);
                    Clear();
                    const bool sound = form == Form::kSound || form == Form::kAnotherEncoder;
                    const std::string stored = InForm(name, sound ? form : Form::kSound);
                    const bool damaged = TakenAsDamaged(road.road, kind, name, form, stored);
                    if (damaged != !sound)
                        differences += cell + ": judged " + (damaged ? "damaged" : "sound") + "\n";
                }
            }
        }
    }
    EXPECT_EQ("", differences);
}


// A managed copy listed alike by two releases is decoded once by a repair, though it is judged for
// the entry of each (a damaged copy is good in neither).
TEST_F(KeptCompressedCopyRoadsTest, ARepairDecodesAManagedKeptCopyOnceForEveryReleaseListingItAlike) {
    for (const DWORD codec : {0x04u, 0x20u}) {
        const std::string name = NameOf(Kind::kManaged, codec);
        SCOPED_TRACE(name);
        Clear();
        ASSERT_EQ(S_OK, InstallGame());
        ASSERT_EQ(S_OK, InstallGame(kGame2));
        Damage(Kind::kManaged, name, Form::kBytesAfter);
        QuorTest::FaultInjectingFileSystem watch;
        const size_t opens =
            watch.Fail(QuorTest::FileCall::OpenForRead,
                       QuorTest::PathMatch::Exactly(std::filesystem::canonical(PathOf(Kind::kManaged, name))), EIO,
                       UINT_MAX);
        {
            QuorTest::LogCapture log(Log::WARNING);
            const Vorn::ScopedOsContext os({.files = &watch});
            EXPECT_EQ(S_OK, RunRepair(1));
        }
        EXPECT_EQ(1u, watch.Matched(opens)) << "opens of the copy";
        EXPECT_EQ("nothing", Described(Held(Kind::kManaged, name)));
        EXPECT_FALSE(GameComplete());
    }
}

// Raises the cancellation flag at the first read of a copy (`size` bytes at `offset` of one file),
// and counts the reads of it from then on.
class CancelAtFirstRead final : public QuorTest::ForwardingFileSystemCalls {
public:
    CancelAtFirstRead(std::string path, uint64_t offset, uint64_t size, signed char& cancel)
        : m_Path(std::move(path)), m_Offset(offset), m_Size(size), m_Cancel(cancel) {}
    ssize_t Read(int fd, void* data, size_t size) override {
        Note(fd, lseek(fd, 0, SEEK_CUR));
        return ForwardingFileSystemCalls::Read(fd, data, size);
    }
    ssize_t PRead(int fd, void* data, size_t size, off_t offset) override {
        Note(fd, offset);
        return ForwardingFileSystemCalls::PRead(fd, data, size, offset);
    }
    size_t FRead(void* data, size_t size, size_t count, FILE* stream) override {
        Note(fileno(stream), lseek(fileno(stream), 0, SEEK_CUR));
        return ForwardingFileSystemCalls::FRead(data, size, count, stream);
    }
    unsigned reads = 0;

private:
    void Note(int fd, off_t at) {
        if (at < 0 || static_cast<uint64_t>(at) < m_Offset || static_cast<uint64_t>(at) >= m_Offset + m_Size) return;
        if (QuorTest::PathOfDescriptor(fd) != m_Path) return;
        if (reads++ == 0) __atomic_store_n(&m_Cancel, 1, __ATOMIC_RELEASE);
    }
    const std::filesystem::path m_Path;
    const uint64_t m_Offset, m_Size;
    signed char& m_Cancel;
};

// A repair cancelled while it decodes a kept copy (a managed one, or an archived one in its data
// file) stops inside the copy, at its next read, and leaves it and its release as they were.
TEST_F(KeptCompressedCopyRoadsTest, ARepairCancelledWhileItDecodesAKeptCopyStopsInsideIt) {
    for (const Kind kind : {Kind::kManaged, Kind::kArchived}) {
        SCOPED_TRACE(KindName(kind));
        Clear();
        cancel = 0;
        ASSERT_EQ(S_OK, InstallGame(kGame2));
        std::string path = Managed("game", kGame2, "m/big.bin");
        uint32_t offset = 0, size = static_cast<uint32_t>(std::filesystem::file_size(path));
        if (kind == Kind::kArchived) {
            ASSERT_TRUE(ManagedFileHelper::FindStoredBytes("game", kGame2, "a/big.bin", path, offset, size));
            ManagedFileHelper::Release();
            std::replace(path.begin(), path.end(), '\\', '/');
        }
        ASSERT_GT(size, 4u * 65536) << "a copy of several reads";
        CancelAtFirstRead reads(std::filesystem::canonical(path), offset, size, cancel);
        {
            QuorTest::LogCapture log(Log::WARNING);
            const Vorn::ScopedOsContext os({.files = &reads});
            EXPECT_EQ(E_ABORT, RunRepair(1));
            EXPECT_TRUE(log.Contains("Cancelled while decoding")) << log.All();
        }
        EXPECT_EQ(1u, reads.reads) << "reads of the copy, the first of which raised the flag";
        if (kind == Kind::kArchived) {
            EXPECT_TRUE(ManagedFileHelper::DoesFileOrDirectoryExist("game", kGame2, "a/big.bin"));
            ManagedFileHelper::Release();
        } else {
            EXPECT_TRUE(QuorTest::Exists(path));
        }
        EXPECT_TRUE(QuorTest::Exists(ReleaseFolder("game", kGame2) + "/S_OK"));
    }
}

}  // namespace
}  // namespace Quor::User
