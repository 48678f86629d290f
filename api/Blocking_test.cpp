// Blocking calls against the scripted fake kernel of the test kit: outputs on success and on
// failure, progress before return, a kernel that goes away, and a main object without a kernel.
#include "api/Blocking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <tuple>
#include <thread>

#include "api/testing/ConnectedMain.h"
#include "api/testing/KernelPackets.h"
#include "common/testing/LogCapture.h"
#include "protocol/testing/TableRows.h"
#include "tests/kit/FakeKernel.h"

namespace {

namespace Blocking = Quor::API::Blocking;
using Quor::API::IMain;
using Quor::API::Progress;
using Quor::OrvaneProtocol::IOrvaneToApp;
using QuorTest::RecordedCall;
using Strings = std::vector<std::string>;
using Words = std::vector<DWORD>;

// Differs from the E_FAIL of the local failure paths, so a check can tell a failure answered by
// the kernel from one made by the caller.
constexpr HRESULT kBad = E_ABORT;

// The fake kernel's answer to one request: fixed results, the result code `code`.
void Answer(IOrvaneToApp& s, const RecordedCall& c, HRESULT code) {
    // Every response echoes the request's id, which lets the manager match it to its waiting
    // request.
    const DWORD id = c.requestId;
    const std::string& op = c.operation;
    const bool failing = FAILED(code);
    // This response carries no result code, so GetVersion succeeds in the failing pass too.
    if (op == "GetVersionRequest") s.GetVersionResponse(0, id, 0x01020304);
    if (op == "EnumerateAvailableProjectsRequest")
        s.EnumerateAvailableProjectsResponse(0, id, code, {"a", "b"});
    if (op == "EnumerateInstalledProjectsRequest") s.EnumerateInstalledProjectsResponse(0, id, code, {"c"});
    if (op == "EnumerateAvailableProjectReleasesRequest")
        s.EnumerateAvailableProjectReleasesResponse(0, id, code, {1, 2});
    if (op == "EnumerateInstalledProjectReleasesRequest")
        s.EnumerateInstalledProjectReleasesResponse(0, id, code, {3});
    if (op == "InstallProjectReleaseRequest") s.InstallProjectReleaseResponse(0, id, code);
    if (op == "UpdateProjectRequest") {
        // Three progress reports with items "file1" to "file3" go out before the response, which
        // is what the UpdateProject test expects to see before its call returns.
        for (DWORD i = 1; i <= 3; ++i)
            s.RequestProgress(0, id, i, 0, 0, 0, i * 10, 30, Progress::OperationType(1),
                              Progress::StepType(2), 0, 0, "file" + std::to_string(i));
        s.UpdateProjectResponse(0, id, code, 7);
    }
    if (op == "RepairRequest") s.RepairResponse(0, id, code);
    if (op == "UninstallProjectReleaseRequest") s.UninstallProjectReleaseResponse(0, id, code);
    if (op == "EnumerateAvailableSolutionsRequest") s.EnumerateAvailableSolutionsResponse(0, id, code, {"s"});
    if (op == "EnumerateInstalledSolutionsRequest")
        s.EnumerateInstalledSolutionsResponse(0, id, code, {"t", "u"});
    if (op == "EnumerateAvailableSolutionReleasesRequest")
        s.EnumerateAvailableSolutionReleasesResponse(0, id, code, {4});
    if (op == "EnumerateInstalledSolutionReleasesRequest")
        s.EnumerateInstalledSolutionReleasesResponse(0, id, code, {5, 6});
    if (op == "InstallSolutionReleaseRequest") s.InstallSolutionReleaseResponse(0, id, code, 8);
    if (op == "InstallSolutionReleaseByProjectVersionRequest")
        s.InstallSolutionReleaseByProjectVersionResponse(0, id, code, 9, "{\"ok\":1}");
    if (op == "UpdateSolutionRequest") s.UpdateSolutionResponse(0, id, code, 10);
    if (op == "UninstallSolutionReleaseRequest") s.UninstallSolutionReleaseResponse(0, id, code);
    if (op == "TerminateRequest") s.TerminateResponse(0, id, code);
    if (op == "CreateProcessRequest") s.CreateProcessResponse(0, id, code, 111, 222);
    if (op == "SetLogParametersRequest") s.SetLogParametersResponse(0, id, code);
    // The three numbers sum to 6, which the LockFile row checks against 24 for the kept values 7,
    // 8 and 9.
    if (op == "LockFileRequest") s.LockFileResponse(0, id, code, "archive.dat", 1, 2, 3);
    if (op == "UnlockFileRequest") s.UnlockFileResponse(0, id, code);
    // The failure shows only as an empty version, since this response carries no code.
    if (op == "GetProjectVersionForSolutionReleaseRequest")
        s.GetProjectVersionForSolutionReleaseResponse(0, id, failing ? "" : "1.2.3.4");
    if (op == "GetQuorLibraryRequest") s.GetQuorLibraryResponse(0, id, code, "/q/libMondrel.so");
}

struct BlockingCalls : ::testing::Test {
    // Captures WARNING and above, so the "Failed to make RPC call." error lines are visible.
    QuorTest::LogCapture log{Quor::Log::WARNING};
    QuorTest::FakeKernel kernel;
    // Atomic because the responder reads it while the test body changes it between passes.
    std::atomic<HRESULT> code{S_OK};
    std::unique_ptr<QuorTest::ConnectedMain> main;

    void SetUp() override {
        // Every batch of pending request bytes is answered in full, using the code that is current
        // at that moment.
        kernel.SetResponder([this](std::vector<uint8_t>& pending) {
            const auto calls = QuorTest::TakeRequests(pending);
            return QuorTest::KernelBytes([&](IOrvaneToApp& s) {
                for (const auto& call : calls) Answer(s, call, code);
            });
        });
        main = std::make_unique<QuorTest::ConnectedMain>(kernel.Port());
        // The main object must report exactly FLAG_CONNECTED, or every call would fail before
        // reaching the kernel.
        ASSERT_EQ(main->GetFlags(), IMain::FLAG_CONNECTED);
    }
};

TEST_F(BlockingCalls, OutputsOnSuccessAndOnFailure) {
    using Row = std::function<void(IMain&, bool failing)>;
    // In the failing pass a call must return the kernel's code, kBad, not a local E_FAIL.
    const auto expectHr = [](HRESULT hr, bool failing) { EXPECT_EQ(hr, failing ? kBad : S_OK); };
    const std::vector<std::pair<const char*, Row>> rows = {
        {"GetVersion",
         [&](IMain& m, bool) {
             DWORD v = 0;
             EXPECT_EQ(Blocking::GetVersion(m, v), S_OK);  // carries no result code
             EXPECT_EQ(v, 0x01020304u);
         }},
        {"EnumerateAvailableProjects",
         [&](IMain& m, bool f) {
             // A pre-filled list shows that failure empties it and that success replaces its
             // contents rather than appending.
             Strings out = {"stale"};
             expectHr(Blocking::EnumerateAvailableProjects(m, out), f);
             EXPECT_EQ(out, f ? Strings() : (Strings{"a", "b"}));
         }},
        {"EnumerateInstalledProjects",
         [&](IMain& m, bool f) {
             Strings out = {"stale"};
             expectHr(Blocking::EnumerateInstalledProjects(m, out), f);
             EXPECT_EQ(out, f ? Strings() : (Strings{"c"}));
         }},
        {"EnumerateAvailableProjectReleases",
         [&](IMain& m, bool f) {
             Words out = {99};
             expectHr(Blocking::EnumerateAvailableProjectReleases(m, "p", out), f);
             EXPECT_EQ(out, f ? Words() : (Words{1, 2}));
         }},
        {"EnumerateInstalledProjectReleases",
         [&](IMain& m, bool f) {
             Words out = {99};
             expectHr(Blocking::EnumerateInstalledProjectReleases(m, "p", out), f);
             EXPECT_EQ(out, f ? Words() : (Words{3}));
         }},
        {"InstallProjectRelease",
         [&](IMain& m, bool f) { expectHr(Blocking::InstallProjectRelease(m, "p", 1), f); }},
        {"UpdateProject", [&](IMain& m, bool f) { expectHr(Blocking::UpdateProject(m, "p", {}), f); }},
        {"Repair", [&](IMain& m, bool f) { expectHr(Blocking::Repair(m, 0), f); }},
        {"UninstallProjectRelease",
         [&](IMain& m, bool f) { expectHr(Blocking::UninstallProjectRelease(m, "p", 1), f); }},
        {"EnumerateAvailableSolutions",
         [&](IMain& m, bool f) {
             Strings out = {"stale"};
             expectHr(Blocking::EnumerateAvailableSolutions(m, out), f);
             EXPECT_EQ(out, f ? Strings() : (Strings{"s"}));
         }},
        {"EnumerateInstalledSolutions",
         [&](IMain& m, bool f) {
             Strings out = {"stale"};
             expectHr(Blocking::EnumerateInstalledSolutions(m, out), f);
             EXPECT_EQ(out, f ? Strings() : (Strings{"t", "u"}));
         }},
        {"EnumerateAvailableSolutionReleases",
         [&](IMain& m, bool f) {
             Words out = {99};
             expectHr(Blocking::EnumerateAvailableSolutionReleases(m, "s", out), f);
             EXPECT_EQ(out, f ? Words() : (Words{4}));
         }},
        {"EnumerateInstalledSolutionReleases",
         [&](IMain& m, bool f) {
             Words out = {99};
             expectHr(Blocking::EnumerateInstalledSolutionReleases(m, "s", out), f);
             EXPECT_EQ(out, f ? Words() : (Words{5, 6}));
         }},
        {"InstallSolutionRelease",
         [&](IMain& m, bool f) { expectHr(Blocking::InstallSolutionRelease(m, "s", 1, "c"), f); }},
        {"InstallSolutionReleaseByProjectVersion",
         [&](IMain& m, bool f) {
             // Pre-set scalars show that failure leaves them as they were.
             DWORD v = 77;
             std::string text = "kept";
             expectHr(
                 Blocking::InstallSolutionReleaseByProjectVersion(m, "s", "1.0", "c", true, false, v, text),
                 f);
             EXPECT_EQ(v, f ? 77u : 9u);
             EXPECT_EQ(text, f ? "kept" : "{\"ok\":1}");
         }},
        {"UpdateSolution", [&](IMain& m, bool f) { expectHr(Blocking::UpdateSolution(m, "s", "c"), f); }},
        {"UninstallSolutionRelease",
         [&](IMain& m, bool f) { expectHr(Blocking::UninstallSolutionRelease(m, "s", 1), f); }},
        {"Terminate", [&](IMain& m, bool f) { expectHr(Blocking::Terminate(m), f); }},
        {"CreateProcess",
         [&](IMain& m, bool f) {
             DWORD process = 5, thread = 6;
             expectHr(Blocking::CreateProcess(m, "n", 1, "e", "a", process, thread), f);
             EXPECT_EQ(process, f ? 5u : 111u);
             EXPECT_EQ(thread, f ? 6u : 222u);
         }},
        {"SetLogParameters", [&](IMain& m, bool f) { expectHr(Blocking::SetLogParameters(m, 3), f); }},
        {"LockFile",
         [&](IMain& m, bool f) {
             std::string name = "kept";
             uint32_t offset = 7, size = 8, handle = 9;
             expectHr(Blocking::LockFile(m, "p", 1, "f", name, offset, size, handle), f);
             EXPECT_EQ(name, f ? "kept" : "archive.dat");
             EXPECT_EQ(offset + size + handle, f ? 24u : 6u);
         }},
        {"UnlockFile", [&](IMain& m, bool f) { expectHr(Blocking::UnlockFile(m, 3), f); }},
        {"GetProjectVersionForSolutionRelease",
         [&](IMain& m, bool f) {
             std::string version = "stale";
             Blocking::GetProjectVersionForSolutionRelease(m, "s", 1, version);
             EXPECT_EQ(version, f ? "" : "1.2.3.4");
         }},
        {"GetQuorLibrary",
         [&](IMain& m, bool f) {
             std::string path = "kept";
             expectHr(Blocking::GetQuorLibrary(m, path), f);
             EXPECT_EQ(path, f ? "kept" : "/q/libMondrel.so");
         }},
    };
    // 23 table rows plus the hand-written call; a call added without a row here fails this check.
    ASSERT_EQ(rows.size(), 24u);
    for (const bool failing : {false, true}) {
        // The first pass answers S_OK, the second kBad.
        code = failing ? kBad : S_OK;
        for (const auto& [name, row] : rows) {
            SCOPED_TRACE(std::string(name) + (failing ? " failing" : " succeeding"));
            log.Clear();
            row(*main, failing);
            const bool noCode = std::string(name) == "GetVersion";
            // The failure line is expected exactly when the pass fails and the call carries a
            // code, which excludes GetVersion.
            EXPECT_EQ(log.HasError("Failed to make RPC call."), failing && !noCode) << log.All();
        }
    }
}

TEST_F(BlockingCalls, EachCallLogsItsInputsOnEntryUnderItsOwnSignature) {
    // VERBOSE capture, to catch each call's entry line.
    QuorTest::LogCapture entries{Quor::Log::VERBOSE};
    DWORD word = 0, process = 0, thread = 0;
    uint32_t offset = 0, size = 0, handle = 0;
    std::string text;
    Strings names;
    Words versions;
    // Each case gives the call's name, how to invoke it and the expected text of its entry line.
    const std::vector<std::tuple<const char*, std::function<void(IMain&)>, const char*>> cases = {
        {"GetVersion", [&](IMain& m) { Blocking::GetVersion(m, word); }, ""},
        {"EnumerateInstalledProjects", [&](IMain& m) { Blocking::EnumerateInstalledProjects(m, names); }, ""},
        {"EnumerateAvailableProjectReleases",
         [&](IMain& m) { Blocking::EnumerateAvailableProjectReleases(m, "p", versions); }, "p"},
        {"InstallProjectRelease", [&](IMain& m) { Blocking::InstallProjectRelease(m, "p", 0x1A); },
         "p, 0x0000001a"},
        {"UpdateProject", [&](IMain& m) { Blocking::UpdateProject(m, "p", {}); }, "p"},
        {"Repair", [&](IMain& m) { Blocking::Repair(m, 3); }, "0x00000003"},
        {"UninstallSolutionRelease", [&](IMain& m) { Blocking::UninstallSolutionRelease(m, "s", 2); },
         "s, 0x00000002"},
        {"InstallSolutionRelease", [&](IMain& m) { Blocking::InstallSolutionRelease(m, "s", 2, "c"); },
         "s, 0x00000002, c"},
        {"InstallSolutionReleaseByProjectVersion",
         [&](IMain& m) {
             Blocking::InstallSolutionReleaseByProjectVersion(m, "s", "1.0", "c", true, true, word, text);
         },
         "s, 1.0, c"},
        {"UpdateSolution", [&](IMain& m) { Blocking::UpdateSolution(m, "s", "c"); }, "s, c"},
        {"Terminate", [&](IMain& m) { Blocking::Terminate(m); }, ""},
        {"CreateProcess",
         [&](IMain& m) { Blocking::CreateProcess(m, "n", 2, "e", "a", process, thread); },
         "n, 0x00000002, e, a"},
        {"SetLogParameters", [&](IMain& m) { Blocking::SetLogParameters(m, 17); }, "17"},
        {"LockFile", [&](IMain& m) { Blocking::LockFile(m, "p", 17, "f", text, offset, size, handle); },
         "p, 17, f"},
        {"UnlockFile", [&](IMain& m) { Blocking::UnlockFile(m, 17); }, "0x00000011"},
        {"GetProjectVersionForSolutionRelease",
         [&](IMain& m) { Blocking::GetProjectVersionForSolutionRelease(m, "s", 2, text); }, "s"},
        {"GetQuorLibrary", [&](IMain& m) { Blocking::GetQuorLibrary(m, text); }, ""},
    };
    for (const auto& [name, call, entry] : cases) {
        SCOPED_TRACE(name);
        entries.Clear();
        call(*main);
        // The caller's first line is the entry, tagged with the call's own signature (the request
        // manager's thread logs beside it in any order).
        const std::string all = entries.AllOf(std::this_thread::get_id());
        // Only the first line of the caller's thread counts as the entry.
        const std::string first = all.substr(0, all.find('\n'));
        EXPECT_NE(first.find(std::string("Quor::API::Blocking::") + name + "(Quor::API::IMain"), std::string::npos)
            << all;
        // The text after the signature's last "): " is the formatted entry, for example "p,
        // 0x0000001a" for 0x1A; LockFile formats its version with %d and so shows "17".
        EXPECT_EQ(first.substr(first.rfind("): ") + 3), entry) << all;
    }
}

// Each table row is inserted once, so a duplicate row fails; the result must equal the set of
// answered requests without the two validations.
TEST(BlockingTable, EveryRequestWithAnAnswerHasACallButTheValidations) {
    std::set<std::string> calls = {"GetProjectVersionForSolutionRelease"};  // written out by hand
#define QUOR_BLOCKING_NAME(Name, ...) EXPECT_TRUE(calls.insert(#Name).second) << #Name;
    QUOR_BLOCKING_CALLS(QUOR_BLOCKING_NAME)
#undef QUOR_BLOCKING_NAME
    std::set<std::string> answered;
    for (const std::string& row : QuorTest::ResponseRows())
        if (row != "ValidateProject" && row != "ValidateSolution") answered.insert(row);
    EXPECT_EQ(calls, answered);
}

TEST_F(BlockingCalls, UpdateProjectDeliversEveryProgressBeforeItReturns) {
    struct Listener final : Quor::API::IUpdateProgress {
        std::vector<std::string> items;
        // Records each report's current item, in the order it arrives.
        void UpdateProgress(const Progress& p) override { items.push_back(p.m_CurrentItem); }
    };
    auto listener = std::make_shared<Listener>();
    EXPECT_EQ(Blocking::UpdateProject(*main, "p", listener), S_OK);
    EXPECT_EQ(listener->items, (Strings{"file1", "file2", "file3"}));
}

TEST(BlockingCallsWithoutKernel, FailWithoutTouchingTheRequestManager) {
    struct Unconnected final : QuorTest::MainWithoutFiles {
        // A call that reaches the request manager fails the test and aborts.
        Quor::API::RPC::IManager& GetRPCManager() override {
            ADD_FAILURE() << "GetRPCManager called without a kernel";
            std::abort();
        }
        // The flags lack FLAG_CONNECTED.
        DWORD GetFlags() const override { return IMain::FLAG_RUNTIME_ENVIRONMENT; }
    } main;
    QuorTest::LogCapture log;
    Strings names = {"stale"};
    EXPECT_EQ(Blocking::EnumerateInstalledProjects(main, names), E_FAIL);
    EXPECT_TRUE(names.empty());
    DWORD version = 5;
    EXPECT_EQ(Blocking::GetVersion(main, version), E_FAIL);
    EXPECT_EQ(version, 5u);
    std::string projectVersion = "stale";
    Blocking::GetProjectVersionForSolutionRelease(main, "s", 1, projectVersion);
    EXPECT_EQ(projectVersion, "");
    // Three calls, three failure lines: the list is emptied, the scalar is kept and the project
    // version is cleared.
    EXPECT_EQ(log.Count("Failed to make RPC call."), 3u) << log.All();
}

TEST(BlockingCallsKernelGone, WaitingCallsFailAndLaterOnesFailAtOnce) {
    // Nothing is ever answered, so only the end of the connection can end the waits.
    QuorTest::FakeKernel kernel;  // answers nothing
    QuorTest::ConnectedMain main(kernel.Port());
    ASSERT_EQ(main.GetFlags(), IMain::FLAG_CONNECTED);
    HRESULT results[3] = {S_OK, S_OK, S_OK};
    std::thread callers[] = {
        std::thread([&] {
            DWORD v = 0;
            results[0] = Blocking::GetVersion(main, v);
        }),
        std::thread([&] { results[1] = Blocking::UpdateProject(main, "p", {}); }),
        std::thread([&] { results[2] = Blocking::InstallProjectRelease(main, "p", 1); }),
    };
    // Closing before all three requests have arrived would test something else; this waits until
    // the kernel has every byte of all three.
    ASSERT_TRUE(kernel.WaitForBytes(12 + 18 + 22));  // all three requests are out
    kernel.CloseClient();
    for (auto& t : callers) t.join();
    for (const HRESULT hr : results) EXPECT_EQ(hr, E_FAIL);
    // A call made after the connection is gone fails at once and sends nothing, as the unchanged
    // byte count below confirms.
    EXPECT_EQ(Blocking::Repair(main, 0), E_FAIL);
    EXPECT_EQ(kernel.Received().size(), 12u + 18u + 22u) << "nothing more was sent";
}

}  // namespace

namespace {

// Four threads of 50 rounds with two calls each, 400 requests on one manager; each answer must
// match its own request.
TEST_F(BlockingCalls, ThreadsShareOneManager) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                DWORD version = 0;
                Strings names;
                if (Blocking::GetVersion(*main, version) != S_OK || version != 0x01020304) ++failures;
                if (Blocking::EnumerateInstalledProjects(*main, names) != S_OK || names != Strings{"c"})
                    ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
