// FetchProbesAhead against the scripted loopback server, one probe at a time so that they are
// asked in the list's order: the bodies of one go share its budget, and a body cut at its bound or
// at that budget ends fetching ahead, so that what comes after it is not asked.
#include "remote/AheadProbes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/kit/ScriptedHttpServer.h"
#include "tests/kit/TempDir.h"

namespace {

using Quor::Common::AheadProbe;

TEST(FetchProbesAheadTest, ABodyPastItsBoundOrTheSharedBudgetEndsFetchingAhead) {
    QuorTest::QuorTree tree;
    QuorTest::ScriptedHttpServer server;
    ASSERT_TRUE(server.started());
    HRESULT result = E_FAIL;
    Quor::Common::HTTPConnection model(result, server.baseUrl(), 80, 60, false, nullptr);
    ASSERT_EQ(S_OK, result);
    Quor::Common::HTTPTransfers transfers(result, model, 1);
    ASSERT_EQ(S_OK, result);
    Quor::Common::LocalFileSystem fileSystem;
    constexpr size_t kBody = 600;
    const struct {
        const char* name;
        int64_t bound;    // each GET's
        uint64_t budget;  // the go's
        size_t kept;      // answers kept; one more is asked when a body is cut
        bool cut;
    } cases[] = {
        {"within both", 1000, 3 * kBody, 3, false},
        {"past its bound", kBody - 1, 3000, 0, true},
        {"past the budget", 1000, 2 * kBody - 1, 1, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string folder = "/quor/" + std::to_string(i) + "/";
        std::vector<AheadProbe> probes;
        for (const char* name : {"a", "b", "c"}) {
            server.SetResponse(folder + name, {.body = std::string(kBody, *name)});
            probes.push_back({false, folder + name, c.bound, {}});
        }
        const size_t before = server.requests().size();
        Quor::Common::FetchedAhead answers;
        Quor::Common::FetchProbesAhead(transfers, answers, fileSystem, probes, 16, c.budget,
                                       [] { return false; });
        EXPECT_EQ(c.kept, answers.Size());
        EXPECT_EQ(c.kept * kBody, answers.Bytes());
        EXPECT_EQ(c.kept + (c.cut ? 1 : 0), server.requests().size() - before) << "asked after a cut body";
        answers.Clear();
        EXPECT_EQ(0u, answers.Bytes());
        EXPECT_TRUE(std::filesystem::is_empty(tree.temp()));
    }
}

}  // namespace
