// The kernel program against a hostile content server (the test kit's scripted server): every
// manifest kind sent without end, manifests that would spell out more entries, paths or strings
// than the kernel's memory holds, patch and package manifests of the most entries in descending
// order, a patch whose result is far larger than its file, a compressed patch that inflates far
// beyond any patch of its file, cancels during the file stage and of a listing. Each road holds its bound:
// bytes sent and kept under {root}, the kernel's peak memory (VmHWM), the answer's code, and a clean
// {root}/temp.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ManifestFile.h"
#include "common/ZLibHelper.h"
#include "foundation/ByteOrder.h"
#include "kernel/testing/KernelClient.h"
#include "protocol/PacketType.h"
#include "remote/RemoteFileServerHTTP.h"
#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/TestData.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/orvane/KernelServing.h"
#include "tests/orvane/OrvaneTest.h"
#include "tools/jojodiff/PatchHeader.h"
#include "tools/jojodiff/Xxh64.h"

namespace OrvaneTest {
namespace {

namespace fs = std::filesystem;
using Quor::OrvaneProtocol::IAppToOrvane;
using QuorTest::KernelClient;
using QuorTest::RecordedCall;

constexpr DWORD kV1 = 0x01000001;  // 1.0.0.1
constexpr DWORD kV2 = 0x01000002;  // 1.0.0.2
constexpr uint64_t kMiB = uint64_t{1} << 20;
// The kernel's memory budget. The sanitizers' shadow memory and quarantine count in a process's
// resident size, so their builds measure nothing against it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint64_t kMemoryBudget = UINT64_MAX;
constexpr bool kSanitized = true;
#else
constexpr uint64_t kMemoryBudget = 256 * kMiB;
constexpr bool kSanitized = false;
#endif
constexpr size_t kFileBytes = 200000;
const HRESULT kAborted = static_cast<HRESULT>(0x80004004u);
const std::string kRelease1 = "/quor/projects/alpha/releases/1.0.0.1/";
const std::string kRelease2 = "/quor/projects/alpha/releases/1.0.0.2/";

// The kernel's peak resident memory so far (VmHWM of /proc/<pid>/status); 0 when unreadable.
uint64_t PeakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// Bytes of the regular files below folder (the logs left out).
uint64_t TreeBytes(const std::string& folder) {
    uint64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && it->path().extension() != ".log")
            total += static_cast<uint64_t>(st.st_size);
    }
    return total;
}

// The most bytes one loopback connection holds sent and not yet read by its peer: a send buffer at
// its largest (the third number of tcp_wmem, 4 MiB when unreadable) and as much again arrived and
// not yet read.
uint64_t LoopbackInFlight() {
    std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
    uint64_t least = 0, initial = 0, largest = 0;
    if (!(wmem >> least >> initial >> largest) || largest == 0) largest = 4 * kMiB;
    return 2 * largest;
}

// The next answer that is no progress report, within `limit` in all (a kernel that reports
// progress without end does not hold the test).
std::optional<RecordedCall> AnswerWithin(KernelClient& client, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const auto call = client.Next(1000);
        if (call && call->operation != "RequestProgress") return call;
    }
    return std::nullopt;
}

std::vector<std::string> TempEntries(const std::string& root) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root + "/temp", error)) names.push_back(entry.path().filename());
    return names;
}

// The most bytes the files below a folder held at once while the object lived (sampled).
class TreeGrowth {
public:
    explicit TreeGrowth(std::string folder) : m_Folder(std::move(folder)), m_Start(TreeBytes(m_Folder)) {
        m_Thread = std::thread([this] {
            while (!m_Stop.load()) {
                const uint64_t now = TreeBytes(m_Folder);
                if (now > m_Peak.load()) m_Peak.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~TreeGrowth() { Stop(); }
    // Growth over the bytes present at the start.
    uint64_t Stop() {
        m_Stop.store(true);
        if (m_Thread.joinable()) m_Thread.join();
        return m_Peak.load() > m_Start ? m_Peak.load() - m_Start : 0;
    }

private:
    std::string m_Folder;
    uint64_t m_Start;
    std::atomic<uint64_t> m_Peak{0};
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

// A release manifest written record by record, for shapes the saver never makes.
struct RawManifest {
    struct Directory {
        DWORD name, firstSubdirectory, subdirectoryCount, firstFile, fileCount;
    };
    std::vector<Directory> directories;
    std::vector<DWORD> fileNames;  // one file record per name index
    std::string strings;           // zero-terminated strings back to back
    DWORD stringCount = 0;

    DWORD AddString(const std::string& text) {
        strings += text;
        strings += '\0';
        return stringCount++;
    }
    std::string Bytes(DWORD release) const {
        std::string out;
        const auto u32 = [&out](DWORD value) {
            char bytes[4];
            Vorn::Bytes::StoreLE32(reinterpret_cast<BYTE*>(bytes), value);
            out.append(bytes, 4);
        };
        u32(0x4D534C52);  // "RLSM"
        u32(0x10002);
        u32(0);  // project name: string 0
        u32(release);
        u32(static_cast<DWORD>(directories.size()));
        for (const Directory& d : directories) {
            u32(d.name);
            u32(d.firstSubdirectory);
            u32(d.subdirectoryCount);
            u32(d.firstFile);
            u32(d.fileCount);
        }
        u32(static_cast<DWORD>(fileNames.size()));
        for (DWORD name : fileNames) {
            u32(name);
            u32(release);
            out.append(16, '\x11');  // MD5
            u32(0);                  // flags
            u32(1);                  // size
            u32(1);                  // compressed size
        }
        u32(stringCount);
        u32(static_cast<DWORD>(strings.size()));
        out += strings;
        return out;
    }
};

// `count` files "f0000000"... in one folder below a chain of folders whose path has `pathLength`
// characters (none: the files lie in the root).
std::string ManyFiles(size_t count, size_t pathLength, size_t nameLength = 8) {
    RawManifest m;
    m.AddString("alpha");
    m.directories.push_back({0xFFFFFFFF, 1, 0, 0, 0});
    std::vector<std::string> segments;
    for (size_t spelled = 0; spelled < pathLength;) {
        const size_t length = std::min<size_t>(200, pathLength - spelled - (spelled ? 1 : 0));
        segments.push_back(std::string(length, static_cast<char>('a' + segments.size() % 26)));
        spelled += length + (spelled ? 1 : 0);
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        m.directories.back().subdirectoryCount = 1;
        m.directories.back().firstSubdirectory = static_cast<DWORD>(m.directories.size());
        m.directories.push_back({m.AddString(segments[i]), 0, 0, 0, 0});
    }
    m.directories.back().fileCount = static_cast<DWORD>(count);
    char name[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "f%0*zu", static_cast<int>(nameLength - 1), i);
        m.fileNames.push_back(m.AddString(name));
    }
    return m.Bytes(kV1);
}

// A patch of the file `original` whose header and frame state a result of resultSize bytes (RLE
// blocks of zeros): valid in every respect the tool checks before decoding, and wrong afterwards.
std::string OversizedResultPatch(const std::string& original, uint64_t resultSize) {
    JojoDiff::PatchHeader header;
    header.originalSize = original.size();
    header.originalHash = JojoDiff::Xxh64(original.data(), original.size());
    header.resultSize = resultSize;
    const auto head = JojoDiff::EncodePatchHeader(header);
    std::string patch(head.begin(), head.end());
    patch += std::string{'\x28', '\xb5', '\x2f', '\xfd', '\xe0'};  // magic, single segment, 8-byte size
    for (int i = 0; i < 8; ++i) patch += static_cast<char>(resultSize >> (8 * i));
    constexpr uint64_t kBlock = 128 * 1024;
    for (uint64_t done = 0; done < resultSize; done += kBlock) {
        const uint64_t size = std::min(kBlock, resultSize - done);
        const uint32_t block = (done + size == resultSize ? 1u : 0u) | (1u << 1) | static_cast<uint32_t>(size << 3);
        patch += {static_cast<char>(block), static_cast<char>(block >> 8), static_cast<char>(block >> 16), '\0'};
    }
    return patch;
}

// size bytes of zeros as a zlib stream.
std::string ZlibOfZeros(uint64_t size, const QuorTest::TempDir& scratch) {
    {
        std::ofstream plain(scratch / "zeros", std::ios::binary);
        const std::string chunk(kMiB, '\0');
        for (uint64_t done = 0; done < size; done += chunk.size()) plain.write(chunk.data(), chunk.size());
    }
    EXPECT_EQ(S_OK, Quor::Common::ZLibHelper::CompressFile(scratch / "zeros", scratch / "zeros.z", 0));
    fs::remove(scratch / "zeros");
    return QuorTest::ReadFile(scratch / "zeros.z");
}

// The patch manifest's line of `name` with its size field (the fourth) set to size.
std::string WithPatchSize(const std::string& manifest, const std::string& name, size_t size) {
    std::istringstream in(manifest);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ",", 0) == 0) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
            if (fields.size() >= 4) fields[3] = std::to_string(size);
            line.clear();
            for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + fields[i];
        }
        out += line + "\n";
    }
    return out;
}

// The text of a manifest: its head lines, then `lines` in descending order without regard to case.
std::string InDescendingOrder(std::string head, std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) > 0;
    });
    for (const std::string& line : lines) head += line + "\n";
    return head;
}

class HostileContentTest : public OrvaneTest {
protected:
    void SetUp() override {
        OrvaneTest::SetUp();
        ASSERT_TRUE(server.started());
        root = std::make_unique<QuorTest::OrvaneRoot>(server.baseUrl());
    }

    // Project alpha: release 1.0.0.1 with `files`, and 1.0.0.2 with each file edited and patches
    // from 1.0.0.1 in `patchForm` (0 plain, 0x01 zlib); all of it served as built.
    void ServeAlpha(const std::vector<std::pair<std::string, DWORD>>& files, DWORD patchForm = 0) {
        description = {};
        auto& project = description.AddProject("alpha");
        auto& first = project.AddRelease(kV1, {"xx"});
        uint32_t seed = 1;
        for (const auto& [name, flags] : files) first.AddFile(name, flags, QuorTest::TextBytes(kFileBytes, seed++));
        auto& second = project.AddRelease(kV2, {"xx"});
        for (const auto& [name, flags] : files) second.AddFile(name, flags, QuorTest::TextBytes(kFileBytes, seed++));
        second.patches.push_back({kV1, patchForm, 0});
        std::string error;
        {
            QuorTest::ScopedCwd cwd(root->system());  // the patches are made by the tree's jdiff
            ASSERT_TRUE(Quor::Tools::ContentTree::BuildContentTree(description, content.path(), error)) << error;
        }
        for (const auto& entry : fs::recursive_directory_iterator(content.path())) {
            if (!entry.is_regular_file()) continue;
            server.SetResponse("/" + fs::relative(entry.path(), content.path()).string(),
                               {.body = QuorTest::ReadFile(entry.path())});
        }
    }
    std::string Served(const std::string& path) const { return QuorTest::ReadFile(content.path() + path); }

    // Solution `solution` of `projects` projects ("<solution>_p0"...), all in the configuration
    // "cfg" of its releases 1.0.0.1 and 1.0.0.2: each project's 1.0.0.1 holds data/a.bin, its
    // 1.0.0.2 data/a.bin edited (with patches from 1.0.0.1) and, with `newFile`, data/b.bin too;
    // all of it served as built. The projects' names.
    std::vector<std::string> ServePatchedSolution(const std::string& solution, size_t projects,
                                                  bool newFile) {
        description = {};
        auto& suite = description.AddSolution(solution);
        suite.AddRelease(kV1, {"xx"});
        suite.AddRelease(kV2, {"xx"});
        std::vector<std::string> names;
        for (size_t i = 0; i < projects; ++i) {
            names.push_back(solution + "_p" + std::to_string(i));
            auto& project = description.AddProject(names.back());
            project.AddRelease(kV1, {"xx"}).AddFile("data/a.bin", 0, QuorTest::TextBytes(4000, 2 * i + 1));
            auto& next = project.AddRelease(kV2, {"xx"});
            next.AddFile("data/a.bin", 0, QuorTest::TextBytes(4000, 2 * i + 2));
            if (newFile) next.AddFile("data/b.bin", 0, QuorTest::TextBytes(4000, 7 * i + 3));
            next.patches.push_back({kV1, 0, 0});
            for (auto& release : suite.releases) {
                release.projects.push_back({names.back(), release.version, static_cast<DWORD>(i), 0});
                release.configurations = {{"cfg", names}};
            }
        }
        std::string error;
        {
            QuorTest::ScopedCwd cwd(root->system());  // the patches are made by the tree's jdiff
            EXPECT_TRUE(Quor::Tools::ContentTree::BuildContentTree(description, content.path(), error))
                << error;
        }
        server.ServeFolder(content.path());
        return names;
    }

    void StartKernel() {
        kernel = std::make_unique<QuorTest::OrvaneRun>(*root, std::vector<std::string>{"-noupdate", "-tsr", "noop"});
        ASSERT_TRUE(WaitServing(*kernel, port)) << kernel->Stderr();
    }

    // Sends the request and waits for its answer.
    std::optional<RecordedCall> Ask(const std::function<void(IAppToOrvane&)>& request) {
        KernelClient client(port);
        if (!client.Request(request)) return std::nullopt;
        return AnswerWithin(client, std::chrono::seconds(120));
    }
    HRESULT Install(DWORD version) {
        const auto answer = Ask([version](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, 1, "alpha", version); });
        return answer ? answer->hr : static_cast<HRESULT>(0xDEADBEEFu);
    }
    static void SendCancel(KernelClient& client, DWORD requestId) {
        ASSERT_TRUE(client.Send(QuorTest::RawRequest(12, requestId, Quor::OrvaneProtocol::PACKET_TYPE_CANCEL)));
    }
    // Waits until {root}/temp holds a file of exactly `size` bytes (a download that arrived whole).
    bool WaitForTempFileOf(uint64_t size) const {
        for (int i = 0; i < 30000; ++i) {
            for (const std::string& name : TempEntries(root->root())) {
                struct stat st;
                if (::lstat((root->root() + "/temp/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<uint64_t>(st.st_size) == size)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Waits until the server was asked for a path that `match` accepts.
    bool WaitForRequest(const std::function<bool(const std::string&)>& match) const {
        for (int i = 0; i < 6000; ++i) {
            for (const QuorTest::RecordedRequest& request : server.requests())
                if (match(request.path)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The body bytes the server sent so far, once every response it began has ended: a body the
    // kernel cut counts when the server's send fails, which may come after the kernel answered.
    uint64_t BodyBytesSent() const {
        EXPECT_TRUE(server.WaitForResponsesEnded()) << "a response of the server never ended";
        return server.bodyBytesSent();
    }

    QuorTest::ScriptedHttpServer server;
    std::unique_ptr<QuorTest::OrvaneRun> kernel;
    Quor::Tools::ContentTree::ContentDescription description;  // what ServeAlpha serves
};

// A body far longer than any manifest of its kind (Content-Length says so): the kernel takes no
// more than the kind's limit, keeps no more under {root}, and answers a failure (or, for the
// package and patch manifests, goes on without one and installs).
TEST_F(HostileContentTest, EachManifestKindSentWithoutEndStopsAtItsLimit) {
    ServeAlpha({{"data/a.bin", 0}});
    const std::string solutionManifest = "/quor/solutions/beta/releases/1.0.0.1/solutionmanifest";
    const struct {
        const char* kind;
        std::string path;
        uint64_t limit;
        bool installedFirst;  // the case updates 1.0.0.1 to 1.0.0.2
        bool installs;        // the request still succeeds
    } cases[] = {  // in the order of their limits: the server counts the longest body of all
        {"solution manifest", solutionManifest, Quor::Common::kMaxSolutionManifestBytes, false, false},
        {"release manifest", kRelease1 + "releasemanifest", Quor::Common::kMaxReleaseManifestBytes, false, false},
        {"package manifest", kRelease1 + "packages/files/packagemanifest", Quor::Common::kMaxPackageManifestBytes,
         false, true},
        {"patch manifest", kRelease2 + "patchmanifests/1.0.0.1.patchmanifest", Quor::Common::kMaxPatchManifestBytes,
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        fs::remove_all(root->root() + "/projects/alpha");
        StartKernel();
        if (c.installedFirst) {
            ASSERT_EQ(S_OK, Install(kV1));
        }
        const std::string original = fs::exists(content.path() + c.path) ? Served(c.path) : std::string();
        server.SetResponse(c.path, {.body = "", .padBodyTo = uint64_t{3} << 30});
        TreeGrowth growth(root->root());
        const auto answer = c.path == solutionManifest
                                ? Ask([](IAppToOrvane& s) { s.InstallSolutionReleaseRequest(0, 2, "beta", kV1, "cfg"); })
                                : Ask([&](IAppToOrvane& s) {
                                      s.InstallProjectReleaseRequest(0, 2, "alpha", c.installedFirst ? kV2 : kV1);
                                  });
        const uint64_t grown = growth.Stop();
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(c.installs, SUCCEEDED(answer->hr)) << std::hex << answer->hr;
        EXPECT_LE(1u, server.RequestCount(c.path)) << "the road was not taken";
        EXPECT_LE(server.largestBodySent(), c.limit + 8 * kMiB);
        EXPECT_LE(grown, 2 * c.limit);
        EXPECT_TRUE(TempEntries(root->root()).empty());
        EXPECT_LT(PeakMemory(kernel->pid()), kMemoryBudget);
        if (!original.empty()) server.SetResponse(c.path, {.body = original});
        kernel.reset();
    }
}

// A solution of many projects whose release manifests come just under their limit, or without
// end, or whose package manifests do: what is fetched ahead for them shares one budget.
// {root}/temp never holds more than 64 MiB (the release itself is small), and endless manifests
// cost the server no more than four times what they cost for a solution of one project. An install
// fails at its first release manifest; one without package manifests goes on and installs.
TEST_F(HostileContentTest, AnswersFetchedAheadForManyProjectsShareOneBudget) {
    StartKernel();
    // Installs `solution` of `projects` projects whose `file` (of each release) is answered with
    // `answer`; the body bytes the server sent.
    const auto install = [&](const std::string& solution, size_t projects, const std::string& file,
                             const QuorTest::ScriptedResponse& answer, bool installs) {
        Quor::Tools::ContentTree::ContentDescription suite;
        auto& release = suite.AddSolution(solution).AddRelease(kV1, {"xx"});
        std::vector<std::string> names;
        for (size_t i = 0; i < projects; ++i) {
            names.push_back(solution + "_p" + std::to_string(i));
            suite.AddProject(names.back()).AddRelease(kV1, {"xx"}).AddFile("data/a.bin", 0, "a");
            release.projects.push_back({names.back(), kV1, static_cast<DWORD>(i), 0});
        }
        release.configurations = {{"cfg", names}};
        std::string error;
        EXPECT_TRUE(Quor::Tools::ContentTree::BuildContentTree(suite, content.path(), error)) << error;
        server.ServeFolder(content.path());
        for (const std::string& name : names)
            server.SetResponse("/quor/projects/" + name + "/releases/1.0.0.1/" + file, answer);
        const uint64_t sentBefore = BodyBytesSent();
        TreeGrowth temp(root->root() + "/temp");
        const auto answered =
            Ask([&](IAppToOrvane& s) { s.InstallSolutionReleaseRequest(0, 2, solution, kV1, "cfg"); });
        const uint64_t peak = temp.Stop();
        EXPECT_TRUE(answered && SUCCEEDED(answered->hr) == installs) << solution;
        const uint64_t sent = BodyBytesSent() - sentBefore;
        std::printf("%s: %zu projects, {root}/temp peak %.1f MiB, %.1f MiB sent\n", solution.c_str(),
                    projects, static_cast<double>(peak) / kMiB, static_cast<double>(sent) / kMiB);
        EXPECT_LE(peak, 64 * kMiB) << solution;
        EXPECT_TRUE(TempEntries(root->root()).empty()) << solution;
        return sent;
    };
    const std::string manifest = "releasemanifest", packages = "packages/files/packagemanifest";
    const QuorTest::ScriptedResponse endless{.body = "", .contentLength = false,
                                             .padBodyTo = uint64_t{3} << 30};
    install("large", 3, manifest, {.body = "", .padBodyTo = Quor::Common::kMaxReleaseManifestBytes - kMiB},
            false);
    install("packages", 2, packages, {.body = "", .padBodyTo = 30 * kMiB}, true);
    const uint64_t one = install("single", 1, manifest, endless, false);
    const uint64_t many = install("endless", 8, manifest, endless, false);
    EXPECT_LE(many, 4 * one) << "eight projects' endless manifests cost more than four times one project's";
}

// Release manifests that would cost the kernel far more memory than their bytes: more entries
// than the limit, folders nested so deep that each short record spells a long path, and a string
// table of empty strings. Each is refused while loading; the largest manifest the limits admit
// loads and plans within the memory budget (its install is cancelled once the files are asked
// for).
TEST_F(HostileContentTest, LargeManifestsStayWithinTheMemoryBudget) {
    RawManifest emptyStrings;
    emptyStrings.AddString("alpha");
    emptyStrings.directories.push_back({0xFFFFFFFF, 0, 0, 0, 0});
    emptyStrings.strings.append(20 * kMiB, '\0');
    emptyStrings.stringCount += static_cast<DWORD>(20 * kMiB);
    // The largest admitted: as many entries as allowed, their paths using most of the path budget.
    const size_t entries = Quor::Common::kMaxManifestEntries;
    const size_t path = Quor::Common::kMaxReleaseManifestNameBytes / entries - 24;
    const struct {
        const char* shape;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"three million entries", ManyFiles(3000000, 0), true},
        {"one entry more than allowed", ManyFiles(entries + 1, 0), true},
        {"folders nested 1000 characters deep", ManyFiles(300000, 1000), true},
        {"twenty million empty strings", emptyStrings.Bytes(kV1), true},
        {"the most the limits admit", ManyFiles(entries, path, 12), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        // Planning the largest admitted manifest under a sanitizer takes minutes and measures no
        // memory there: the plain build runs that case.
        if (kSanitized && !c.refused) continue;
        server.SetDefaultResponse({.status = 404});
        StartKernel();
        // Every file trickles: an admitted install holds in its file stage until it is cancelled.
        server.SetDefaultResponse({.body = std::string(64, 'x'), .trickleEvery = std::chrono::milliseconds(900)});
        server.SetResponse(kRelease1 + "releasemanifest", {.body = c.bytes});
        KernelClient client(port);
        ASSERT_TRUE(client.Request([](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, 3, "alpha", kV1); }));
        if (!c.refused) {
            ASSERT_TRUE(WaitForRequest([](const std::string& p) { return p.find("/files/") != std::string::npos; }))
                << "the install never reached its files";
            SendCancel(client, 3);
        }
        const auto answer = AnswerWithin(client, std::chrono::seconds(120));
        ASSERT_TRUE(answer.has_value()) << "no answer";
        if (c.refused)
            EXPECT_TRUE(FAILED(answer->hr)) << std::hex << answer->hr;
        else
            EXPECT_EQ(kAborted, answer->hr);
        const uint64_t peak = PeakMemory(kernel->pid());
        std::printf("%s: the kernel's peak memory %llu MiB\n", c.shape, static_cast<unsigned long long>(peak / kMiB));
        EXPECT_LT(peak, kMemoryBudget);
        kernel.reset();
    }
}

// Patch and package manifests of the most entries the limits admit, their lines in descending
// order: an update meets the patch manifest, an install the package manifest. Each loads within
// the deadline, so the request is answered (S_OK, or a Cancel sent once the manifest was asked for
// is answered 0x80004004; the files trickle then, so the job is still running when it arrives),
// and the next request is served. A kernel that inserted each line at its sorted place took
// minutes here: the deadline fails the case instead of waiting for it.
TEST_F(HostileContentTest, ManifestsInDescendingOrderLoadAndTheirCancelIsAnswered) {
    constexpr auto kDeadline = std::chrono::seconds(30);
    ServeAlpha({{"data/a.bin", 0}});
    const std::string patchManifest = kRelease2 + "patchmanifests/1.0.0.1.patchmanifest";
    const std::string packageManifest = kRelease1 + "packages/files/packagemanifest";
    const size_t entries = Quor::Common::kMaxManifestEntries;
    std::string patchText, packageText;
    {
        std::istringstream built(Served(patchManifest));
        std::string project, versions;
        std::getline(built, project);
        std::getline(built, versions);
        std::vector<std::string> lines;
        for (std::string line; std::getline(built, line);) lines.push_back(line);
        for (size_t i = lines.size(); i < entries; ++i)
            lines.push_back("filler/f" + std::to_string(i) + ",1.0.0.1,1.0.0.2,1,2");
        patchText = InDescendingOrder(project + "\n" + versions + "\n", lines);
    }
    {
        std::vector<std::string> lines;  // the release has no bins of its own: fillers only
        for (size_t i = 0; i < entries; ++i)
            lines.push_back("/projects/alpha/releases/1.0.0.1/files/filler/f" + std::to_string(i) + ",bin" +
                            std::to_string(i % 997) + ",0,1,0");
        packageText = InDescendingOrder("PKG1\n", lines);
    }
    // Every file and bin below `release` served as built, or trickling.
    const auto files = [this](const std::string& release, bool trickle) {
        for (const auto& entry : fs::recursive_directory_iterator(content.path() + release)) {
            const std::string path = "/" + fs::relative(entry.path(), content.path()).string();
            if (!entry.is_regular_file() || path.find("manifest") != std::string::npos) continue;
            if (trickle)
                server.SetResponse(
                    path, {.body = std::string(64, 'x'), .trickleEvery = std::chrono::milliseconds(900)});
            else
                server.SetResponse(path, {.body = Served(path)});
        }
    };

    const struct {
        const char* road;
        bool update;  // an update meets the patch manifest; an install the package manifest
        bool cancel;
    } cases[] = {
        {"update over a descending patch manifest", true, false},
        {"update over a descending patch manifest, cancelled", true, true},
        {"install over a descending package manifest", false, false},
        {"install over a descending package manifest, cancelled", false, true},
    };
    // The manifest as built (a release may have no package manifest: the server answers 404 then).
    const auto asBuilt = [this](const std::string& path) -> QuorTest::ScriptedResponse {
        if (!fs::exists(content.path() + path)) return {.status = 404};
        return {.body = Served(path)};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        fs::remove_all(root->root() + "/projects/alpha");
        server.SetResponse(patchManifest, asBuilt(patchManifest));
        server.SetResponse(packageManifest, asBuilt(packageManifest));
        files(kRelease1, false);
        files(kRelease2, false);
        StartKernel();
        if (c.update) {
            ASSERT_EQ(S_OK, Install(kV1));
        }
        const std::string& text = c.update ? patchText : packageText;
        server.SetResponse(c.update ? patchManifest : packageManifest, {.body = text});
        files(c.update ? kRelease2 : kRelease1, c.cancel);

        KernelClient client(port);
        ASSERT_TRUE(client.Request([&c](IAppToOrvane& s) {
            if (c.update)
                s.UpdateProjectRequest(0, 7, "alpha");
            else
                s.InstallProjectReleaseRequest(0, 7, "alpha", kV1);
        }));
        // The manifest lies whole in {root}/temp: the kernel loads it now.
        ASSERT_TRUE(WaitForTempFileOf(text.size())) << "the manifest never arrived whole";
        const auto loading = std::chrono::steady_clock::now();
        if (c.cancel) SendCancel(client, 7);
        const auto answer = AnswerWithin(client, kDeadline);
        ASSERT_TRUE(answer.has_value()) << "no answer within " << kDeadline.count()
                                        << " s of the manifest's arrival: the kernel is still loading it";
        const auto answered =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loading)
                .count();
        std::printf("%s: answered %lld ms after the manifest arrived\n", c.road,
                    static_cast<long long>(answered));
        EXPECT_EQ(c.cancel ? kAborted : S_OK, answer->hr) << std::hex << answer->hr;
        if (!c.cancel) {
            const std::string release = c.update ? "1.0.0.2" : "1.0.0.1";
            EXPECT_EQ(Served((c.update ? kRelease2 : kRelease1) + "files/data/a.bin"),
                      QuorTest::ReadFile(root->root() + "/projects/alpha/releases/" + release +
                                         "/deploy/data/a.bin"));
        }

        KernelClient next(port);
        ASSERT_TRUE(
            next.Request([](IAppToOrvane& s) { s.EnumerateInstalledProjectReleasesRequest(0, 8, "alpha"); }));
        const auto listed = AnswerWithin(next, kDeadline);
        ASSERT_TRUE(listed.has_value())
            << "the next request was not answered within " << kDeadline.count() << " s";
        EXPECT_EQ(S_OK, listed->hr);
        kernel.reset();
    }
}

// A patch manifest the update cannot use (cut short, longer than its limit, sent without end with
// or without chunks, more entries than allowed): the update fetches the files whole, as without a
// patch, and ends with the release's tree; the same every time, whichever of the manifest and the
// release manifest fetched beside it comes first. A manifest cut at its limit leaves no connection
// behind for the requests after it: none goes on the manifest's connection, and none fails an
// attempt (one carried to a connection that still holds the rest of the manifest would wait there
// for the stall rule and be asked again).
TEST_F(HostileContentTest, AnUnusablePatchManifestFetchesTheFilesWhole) {
    ServeAlpha({{"data/a.bin", 0}, {"data/b.bin", 0}});
    const std::string manifestPath = kRelease2 + "patchmanifests/1.0.0.1.patchmanifest";
    const std::string manifest = Served(manifestPath);
    std::string tooMany = "alpha\n1.0.0.1,1.0.0.2\n";
    for (size_t i = 0; i <= Quor::Common::kMaxManifestEntries; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "f%07zu,1.0.0.1,1.0.0.2,1,0\n", i);
        tooMany += line;
    }
    const struct {
        const char* manifest;
        QuorTest::ScriptedResponse answer;
        bool cutAtItsLimit;
    } cases[] = {
        {"cut short", {.body = manifest, .cutBodyAfter = manifest.size() / 2}, false},
        {"longer than its limit",
         {.body = manifest, .padBodyTo = Quor::Common::kMaxPatchManifestBytes + 1, .padWith = '\n'}, true},
        {"sent without end",
         {.body = manifest, .contentLength = false, .padBodyTo = uint64_t{3} << 30, .padWith = '\n'}, true},
        {"sent without end in chunks on a kept connection",
         {.body = manifest, .padBodyTo = uint64_t{3} << 30, .padWith = '\n', .chunked = true}, true},
        {"more entries than allowed", {.body = tooMany}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        fs::remove_all(root->root() + "/projects/alpha");
        server.SetResponse(manifestPath, {.body = manifest});
        StartKernel();
        ASSERT_EQ(S_OK, Install(kV1));
        server.SetResponse(manifestPath, c.answer);
        const size_t before = server.requests().size();
        const size_t logged = Log().size();
        const auto answer = Ask([](IAppToOrvane& s) { s.UpdateProjectRequest(0, 2, "alpha"); });
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(S_OK, answer->hr) << std::hex << answer->hr;
        QuorTest::TreeSnapshot tree = InstallTesting::InstalledSnapshot(root->root());
        std::erase_if(tree, [](const auto& item) { return item.first.rfind("projects/", 0) != 0; });
        EXPECT_EQ("", QuorTest::SnapshotDifference(
                          QuorTest::ExpectedProjectInstall(description, content.path(), "alpha", kV2), tree));
        size_t patches = 0, whole = 0;
        const std::vector<QuorTest::RecordedRequest> requests = server.requests();
        for (size_t i = before; i < requests.size(); ++i) {
            patches += requests[i].path.find(kRelease2 + "patches/") == 0;
            whole += requests[i].path.find(kRelease2 + "files/") == 0;
        }
        EXPECT_EQ(0u, patches) << "a patch was fetched";
        EXPECT_EQ(2u, whole) << "the files were not fetched whole";
        EXPECT_TRUE(TempEntries(root->root()).empty());
        if (c.cutAtItsLimit) {
            const auto cut = std::find_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                                          [&](const QuorTest::RecordedRequest& r) {
                                              return r.method == "GET" && r.path == manifestPath;
                                          });
            ASSERT_NE(requests.end(), cut) << "the manifest was not fetched";
            for (auto later = cut + 1; later != requests.end(); ++later)
                EXPECT_NE(cut->connection, later->connection)
                    << later->method << " " << later->path << " went on the cut manifest's connection";
            const std::string update = Log().substr(logged);
            size_t failed = 0;
            for (size_t at = update.find("perform request failed with code"); at != std::string::npos;
                 at = update.find("perform request failed with code", at + 1))
                ++failed;
            EXPECT_EQ(1u, failed) << "a request besides the cut manifest failed an attempt:\n" << update;
        }
        kernel.reset();
    }
}

// A solution update whose projects' patch manifests cannot be used (sent without end, not a
// manifest at 23, 20 (chunked) and 8 MiB, or found but answered with an error page): every
// project's files are fetched whole and the update ends with the release's tree, while the
// unusable manifests of the whole request share one
// budget: for many projects the server sends no more than four times what one project's endless
// manifest costs it.
TEST_F(HostileContentTest, UnusablePatchManifestsOfOneRequestShareOneBudget) {
    constexpr size_t kProjects = 40;
    StartKernel();
    // Installs 1.0.0.1 of `solution` (of `projects` projects, each updated by patches in 1.0.0.2),
    // then updates it with every patch manifest answered by `answers` (in turn, the last one
    // repeated): the body bytes the update cost the server.
    const auto update = [&](const std::string& solution, size_t projects,
                            const std::vector<QuorTest::ScriptedResponse>& answers) {
        SCOPED_TRACE(solution);
        const std::vector<std::string> names = ServePatchedSolution(solution, projects, false);
        const auto installed =
            Ask([&](IAppToOrvane& s) { s.InstallSolutionReleaseRequest(0, 2, solution, kV1, "cfg"); });
        EXPECT_TRUE(installed && installed->hr == S_OK) << "the first release was not installed";
        for (const std::string& name : names)
            server.SetResponses(
                "/quor/projects/" + name + "/releases/1.0.0.2/patchmanifests/1.0.0.1.patchmanifest", answers);
        const uint64_t sentBefore = BodyBytesSent();
        const auto start = std::chrono::steady_clock::now();
        const auto updated = Ask([&](IAppToOrvane& s) { s.UpdateSolutionRequest(0, 3, solution, "cfg"); });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t sent = BodyBytesSent() - sentBefore;
        std::printf("%s: %zu projects, %.1f MiB sent in %.1f s\n", solution.c_str(), projects,
                    static_cast<double>(sent) / kMiB, seconds);
        EXPECT_TRUE(updated && updated->hr == S_OK) << (updated ? std::to_string(updated->hr) : "no answer");
        QuorTest::TreeSnapshot tree = InstallTesting::InstalledSnapshot(root->root());
        std::erase_if(tree, [&solution](const auto& item) {
            return item.first.rfind("solutions/" + solution + "/", 0) != 0 &&
                   item.first.rfind("projects/" + solution + "_p", 0) != 0;
        });
        EXPECT_EQ("", QuorTest::SnapshotDifference(QuorTest::ExpectedSolutionInstall(
                                                       description, content.path(), solution, kV2, "cfg"),
                                                   tree));
        EXPECT_TRUE(TempEntries(root->root()).empty());
        return sent;
    };
    const QuorTest::ScriptedResponse endless{
        .body = "", .contentLength = false, .padBodyTo = uint64_t{3} << 30};
    const std::string notAManifest = "beta\nnot a version pair\n";
    const uint64_t one = update("single", 1, {endless});
    const struct {
        const char* solution;
        std::vector<QuorTest::ScriptedResponse> answers;
    } cases[] = {
        {"endless", {endless}},
        {"notamanifest23", {{.body = notAManifest, .padBodyTo = 23 * kMiB}}},
        {"chunked20", {{.body = notAManifest, .padBodyTo = 20 * kMiB, .chunked = true}}},
        {"notamanifest8", {{.body = notAManifest, .padBodyTo = 8 * kMiB}}},
        // The look for the manifest finds it; every fetch of it is a 16 MiB error page.
        {"errorpage16", {{.body = ""}, {.status = 500, .body = "", .padBodyTo = 16 * kMiB}}},
    };
    for (const auto& c : cases) {
        const uint64_t many = update(c.solution, kProjects, c.answers);
        EXPECT_LE(many, 4 * one)
            << c.solution << ": " << kProjects
            << " projects' unusable patch manifests cost more than four times one project's";
    }
}

// A solution of many projects whose package manifests, of the release's files and of its
// patches, are junk at their limit: the install and the update each answer S_OK with the
// release's tree, and the unusable package manifests of each request share the one budget of the
// request: the server sends no more than that budget, one more manifest at its limit (a junk
// manifest comes whole, in one attempt), what is fetched ahead in one go and the release's own
// files, where each project fetching its own manifest sent one manifest at its limit per project.
// Twelve projects: the go ahead asks for their manifests on all of its connections at once. The
// fetches of package manifests the server answered hold the same bound whatever the host's socket
// buffers: the go's, then no more than two.
TEST_F(HostileContentTest, UnusablePackageManifestsOfOneRequestShareOneBudget) {
    constexpr size_t kProjects = 12;
    const std::string solution = "junkpackages";
    // 1.0.0.2 patches a.bin and brings b.bin, which its patch manifest does not name (below): its
    // patch step and its download step each look for their package manifest.
    const std::vector<std::string> names = ServePatchedSolution(solution, kProjects, true);
    ASSERT_FALSE(HasFailure());
    for (const std::string& name : names) {
        const std::string path = "/quor/projects/" + name + "/releases/1.0.0.2/patchmanifests/1.0.0.1.patchmanifest";
        std::istringstream in(Served(path));
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("data/b.bin,", 0) != 0) kept += line + "\n";
        server.SetResponse(path, {.body = kept});
    }
    const QuorTest::ScriptedResponse junk{.body = "not a package manifest\n",
                                          .padBodyTo = Quor::Common::kMaxPackageManifestBytes};
    for (const std::string& name : names) {
        const std::string release = "/quor/projects/" + name + "/releases/";
        server.SetResponse(release + "1.0.0.1/packages/files/packagemanifest", junk);
        server.SetResponse(release + "1.0.0.2/packages/files/packagemanifest", junk);
        server.SetResponse(release + "1.0.0.2/packages/patches/1.0.0.1/packagemanifest", junk);
    }
    // What one request may cost the server: the files it serves (each at most once) besides the
    // budget, one more manifest and one go of answers fetched ahead. The go receives at most its
    // budget, and each of its connections closes with what it held sent and not yet read when the
    // go's bodies were cut at that budget.
    using Quor::User::RemoteFileServerHTTP;
    const uint64_t ahead =
        RemoteFileServerHTTP::kMostBytesAhead + RemoteFileServerHTTP::kJobTransfersInFlight * LoopbackInFlight();
    const uint64_t bound = Quor::User::UnusableManifestBudget::kMostUnusableBytes +
                           Quor::Common::kMaxPackageManifestBytes + ahead + TreeBytes(content.path());
    // The bytes in flight depend on the host's socket buffers; the fetches of package manifests do
    // not: the go ahead fetches at most one on each of its connections (one junk manifest alone
    // fills what a go may hold), and after it the budget admits one manifest whole and, as above,
    // one more; each project fetching its own would ask for one per project and phase.
    static_assert(Quor::Common::kMaxPackageManifestBytes >= RemoteFileServerHTTP::kMostBytesAhead);
    constexpr size_t kMostFetches = RemoteFileServerHTTP::kJobTransfersInFlight + 2;
    StartKernel();
    const auto ask = [&](const char* request, DWORD version, const std::function<void(IAppToOrvane&)>& send) {
        SCOPED_TRACE(request);
        const uint64_t sentBefore = BodyBytesSent();
        const size_t askedBefore = server.requests().size();
        const auto answer = Ask(send);
        const uint64_t sent = BodyBytesSent() - sentBefore;
        const std::vector<QuorTest::RecordedRequest> asked = server.requests();
        const size_t fetches = static_cast<size_t>(
            std::count_if(asked.begin() + static_cast<std::ptrdiff_t>(askedBefore), asked.end(), [](const auto& r) {
                return r.method == "GET" && r.path.ends_with("/packagemanifest");
            }));
        std::printf("%s: %zu projects, %.1f MiB sent (bound %.1f MiB), %zu package manifests fetched (bound %zu)\n",
                    request, kProjects, static_cast<double>(sent) / kMiB, static_cast<double>(bound) / kMiB, fetches,
                    kMostFetches);
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(S_OK, answer->hr) << std::hex << answer->hr;
        EXPECT_LE(sent, bound);
        EXPECT_LE(fetches, kMostFetches);
        QuorTest::TreeSnapshot tree = InstallTesting::InstalledSnapshot(root->root());
        std::erase_if(tree, [&solution](const auto& item) {
            return item.first.rfind("solutions/" + solution + "/", 0) != 0 &&
                   item.first.rfind("projects/" + solution + "_p", 0) != 0;
        });
        EXPECT_EQ("", QuorTest::SnapshotDifference(
                          QuorTest::ExpectedSolutionInstall(description, content.path(), solution, version, "cfg"),
                          tree));
        EXPECT_TRUE(TempEntries(root->root()).empty());
    };
    ask("InstallSolutionRelease", kV1,
        [&](IAppToOrvane& s) { s.InstallSolutionReleaseRequest(0, 2, solution, kV1, "cfg"); });
    ask("UpdateSolution", kV2, [&](IAppToOrvane& s) { s.UpdateSolutionRequest(0, 3, solution, "cfg"); });
}

// A patch manifest of ten million ",," lines: every entry line's name is refused, and the load stops
// at the most entry lines the limits admit. The update fetches the files whole, its log grows by at
// most 1 MiB (the refused lines are logged a bounded number of times, then counted), and the lines
// written before it stay in quor_orvane.log.
TEST_F(HostileContentTest, APatchManifestOfRefusedLinesAddsABoundedAmountToTheLog) {
    ServeAlpha({{"data/a.bin", 0}});
    const std::string manifestPath = kRelease2 + "patchmanifests/1.0.0.1.patchmanifest";
    StartKernel();
    ASSERT_EQ(S_OK, Install(kV1));
    const std::string log = root->root() + "/quor_orvane.log";
    // Every file of the log: the file itself and its rotated copies.
    const auto logFiles = [this] {
        std::vector<std::string> texts;
        for (const auto& entry : fs::directory_iterator(root->root()))
            if (entry.path().filename().string().rfind("quor_orvane.log", 0) == 0)
                texts.push_back(QuorTest::ReadFile(entry.path()));
        return texts;
    };
    const auto logBytes = [&logFiles] {
        uint64_t bytes = 0;
        for (const std::string& text : logFiles()) bytes += text.size();
        return bytes;
    };
    const std::string history = QuorTest::ReadFile(log);
    ASSERT_NE(std::string::npos, history.find("InstallProjectRelease"))
        << "the install left no lines to keep";
    const uint64_t before = logBytes();

    std::string manifest = "alpha\n1.0.0.1,1.0.0.2\n";
    constexpr size_t kLines = 10000000;
    manifest.reserve(manifest.size() + 3 * kLines);
    for (size_t i = 0; i < kLines; ++i) manifest += ",,\n";
    ASSERT_LE(manifest.size(), Quor::Common::kMaxPatchManifestBytes);
    server.SetResponse(manifestPath, {.body = manifest});
    const auto answer = Ask([](IAppToOrvane& s) { s.UpdateProjectRequest(0, 2, "alpha"); });
    ASSERT_TRUE(answer.has_value()) << "no answer";
    EXPECT_EQ(S_OK, answer->hr) << std::hex << answer->hr;
    EXPECT_EQ(Served(kRelease2 + "files/data/a.bin"),
              QuorTest::ReadFile(root->root() + "/projects/alpha/releases/1.0.0.2/deploy/data/a.bin"));

    const uint64_t added = logBytes() - before;
    size_t refused = 0;
    bool counted = false;  // the lines left out are counted in one line
    for (const std::string& text : logFiles()) {
        for (size_t at = text.find("Invalid name \"\""); at != std::string::npos;
             at = text.find("Invalid name \"\"", at + 1))
            ++refused;
        counted |= text.find("more lines of this kind were not logged: Invalid name") != std::string::npos;
    }
    std::printf("the update added %llu bytes to the log, %zu lines of refused names\n",
                static_cast<unsigned long long>(added), refused);
    EXPECT_LE(added, kMiB);
    EXPECT_TRUE(counted) << "the refused lines left out of the log were not counted";
    EXPECT_EQ(0u, QuorTest::ReadFile(log).rfind(history, 0)) << "the log's earlier lines were rotated away";
    kernel.reset();
}

// A patch stating a result of 256 MiB for a file of 200,000 bytes, and a zlib patch that inflates
// to 64 MiB: each fails at once, leaves {root} no larger than twice the release, and the file is
// fetched whole.
TEST_F(HostileContentTest, PatchesBeyondTheirFileFailAtOnceAndTheFileIsFetchedWhole) {
    QuorTest::TempDir scratch;
    const struct {
        const char* road;
        DWORD form;
        std::function<std::string(const std::string& original)> patch;
    } cases[] = {
        {"result of 256 MiB", 0, [](const std::string& original) { return OversizedResultPatch(original, 256 * kMiB); }},
        {"zlib bomb of 64 MiB", 0x01, [&scratch](const std::string&) { return ZlibOfZeros(64 * kMiB, scratch); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        fs::remove_all(root->root() + "/projects/alpha");
        fs::remove_all(content.path() + "/quor");
        ServeAlpha({{"data/a.bin", 0}}, c.form);
        StartKernel();
        ASSERT_EQ(S_OK, Install(kV1));
        const std::string deployed = root->root() + "/projects/alpha/releases/1.0.0.1/deploy/data/a.bin";
        const std::string patch = c.patch(QuorTest::ReadFile(deployed));
        const std::string manifestPath = kRelease2 + "patchmanifests/1.0.0.1.patchmanifest";
        server.SetResponse(manifestPath, {.body = WithPatchSize(Served(manifestPath), "data/a.bin", patch.size())});
        const std::string patchPath = kRelease2 + "patches/1.0.0.1/data/a.bin" + (c.form ? ".z" : "");
        server.SetResponse(patchPath, {.body = patch});

        TreeGrowth growth(root->root());
        EXPECT_EQ(S_OK, Install(kV2));
        EXPECT_LE(growth.Stop(), 2 * 2 * kFileBytes + kMiB);
        EXPECT_EQ(1u, server.RequestCount(patchPath)) << "the patch was not tried";
        EXPECT_EQ(Served(kRelease2 + "files/data/a.bin"),
                  QuorTest::ReadFile(root->root() + "/projects/alpha/releases/1.0.0.2/deploy/data/a.bin"));
        EXPECT_TRUE(TempEntries(root->root()).empty());
        kernel.reset();
    }
}

// Cancels while an archived file trickles and two others of the release already lie in
// {root}/temp for their archive: each cancel is answered as a cancel and leaves {root}/temp empty.
TEST_F(HostileContentTest, CancelsDuringTheFileStageLeaveTheTemporaryFolderEmpty) {
    constexpr DWORD kArchived = 0x02;
    ServeAlpha({{"data/a.bin", kArchived}, {"data/b.bin", kArchived}, {"data/z.bin", kArchived}});
    for (const char* form : {"", ".compressed", ".lzma2"})
        server.SetResponse(kRelease1 + "files/data/z.bin" + form,
                           {.body = std::string(64, 'z'), .trickleEvery = std::chrono::milliseconds(900)});
    StartKernel();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("cancel " + std::to_string(round + 1));
        KernelClient client(port);
        const DWORD id = 10 + static_cast<DWORD>(round);
        ASSERT_TRUE(client.Request([id](IAppToOrvane& s) { s.InstallProjectReleaseRequest(0, id, "alpha", kV1); }));
        // The two small files are down and handed to their archive while the third trickles.
        bool waiting = false;
        for (int i = 0; i < 6000 && !waiting; ++i) {
            waiting = TempEntries(root->root()).size() >= 3;
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(waiting) << "the file stage never held three files";
        SendCancel(client, id);
        const auto answer = client.Answer();
        ASSERT_TRUE(answer.has_value()) << "no answer";
        EXPECT_EQ(kAborted, answer->hr);
        EXPECT_TRUE(TempEntries(root->root()).empty())
            << "left in temp: " << ::testing::PrintToString(TempEntries(root->root()));
    }
}

// A release listing that trickles: the cancel of its Enumerate request is answered as a cancel.
TEST_F(HostileContentTest, ACancelledListingIsAnsweredAsACancel) {
    const std::string listing = "/quor/projects/alpha/releases/releaselisting_xx";
    server.SetResponse(listing, {.body = "1.0.0.1\n", .trickleEvery = std::chrono::milliseconds(900)});
    server.SetResponse("/quor/projects/alpha/releases/releaselisting",
                       {.body = "1.0.0.1\n", .trickleEvery = std::chrono::milliseconds(900)});
    StartKernel();
    KernelClient client(port);
    ASSERT_TRUE(client.Request([](IAppToOrvane& s) { s.EnumerateAvailableProjectReleasesRequest(0, 4, "alpha"); }));
    ASSERT_TRUE(WaitForRequest([](const std::string& p) { return p.find("releaselisting") != std::string::npos; }));
    SendCancel(client, 4);
    const auto answer = client.Answer();
    ASSERT_TRUE(answer.has_value()) << "no answer";
    EXPECT_EQ("EnumerateAvailableProjectReleasesResponse", answer->operation);
    EXPECT_EQ(kAborted, answer->hr) << std::hex << answer->hr;
}

}  // namespace
}  // namespace OrvaneTest
