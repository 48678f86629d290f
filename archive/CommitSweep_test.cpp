// The archive's change of a pair (files added, replaced and deleted, then flushed and committed)
// with the Nth file-system call failed, for N = 1, 2, ... until the change goes through untouched.
// After each failed run, a fresh manager (which recovers an unfinished commit on open) must see
// the old pair or the new one, whole; a run that left the old pair must have reported a failure;
// and running the same change again must then complete it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "archive/IArchiveMain.h"
#include "archive/testing/ArchiveTesting.h"
#include "foundation/OsContext.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "tests/kit/TempDir.h"

namespace Quor::FileSystem::Impl {
namespace {

using ArchiveTesting::Content;
using ArchiveTesting::LogRecorder;
using ArchiveTesting::ReadStretch;
using QuorTest::FaultInjectingFileSystem;
using QuorTest::FileCall;
using QuorTest::PathMatch;
using QuorTest::TempDir;
using QuorTest::WriteFile;

using Files = std::map<std::string, std::string>;

// The calls of a change stop at any of them; a sweep this long means the change never ends.
constexpr unsigned kMostCalls = 5000;

class CommitSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::canonical(dir.path()).string();
        folder = root + "/arch";
        std::filesystem::create_directories(folder);
        {
            auto manager = Open();
            ASSERT_TRUE(manager);
            for (const auto& [path, bytes] : kOld) ASSERT_TRUE(Add(*manager, path, bytes, "old"));
            ASSERT_TRUE(manager->WriteArchiveFiles(false, nullptr));
        }
        ASSERT_TRUE(Shows(kOld)) << Describe(Seen());
        // The sources of the change, written before any call is failed.
        for (const auto& [path, bytes] : kNew) WriteFile(SourceOf(path, "new"), bytes);
    }

    std::shared_ptr<IManager> Open() {
        std::shared_ptr<IManager> manager;
        return Instance().CreateManager(manager, folder, "") ? manager : nullptr;
    }
    std::string SourceOf(const std::string& path, const std::string& generation) const {
        return root + "/src/" + generation + "/" + path;
    }
    bool Add(IManager& manager, const std::string& path, const std::string& bytes,
             const std::string& generation) {
        const std::string source = SourceOf(path, generation);
        WriteFile(source, bytes);
        return manager.Add(path, &source, nullptr);
    }

    // The change from kOld to kAfter: "a" deleted, "b" replaced, "c" added, then the flush. False
    // when any part of it reported a failure (the rest is not tried, as a caller would stop).
    bool Change() {
        auto manager = Open();
        if (!manager || !manager->Delete("a", nullptr) || !manager->Delete("b", nullptr)) return false;
        for (const auto& [path, bytes] : kNew) {
            const std::string source = SourceOf(path, "new");
            if (!manager->Add(path, &source, nullptr)) return false;
        }
        return manager->WriteArchiveFiles(false, nullptr);
    }

    // The files a fresh manager finds, with the bytes a reader gets ("<unreadable>" when the
    // stretch cannot be read back).
    Files Seen() {
        Files seen;
        auto manager = Open();
        if (!manager) return {{"<manager>", "cannot open the archive folder"}};
        std::vector<std::string> contents;
        manager->GetContents(contents);
        for (const std::string& path : contents) {
            std::string name;
            uint32_t offset = 0, size = 0;
            if (!manager->Find(path, name, offset, size)) {
                seen[path] = "<listed but not found>";
                continue;
            }
            seen[path] = size == 0 ? std::string() : ReadStretch(folder + "/" + name, offset, size);
        }
        return seen;
    }

    bool Shows(const Files& expected) { return Seen() == expected; }
    // Each file's name and size, and whether its bytes are those of the old or the new pair.
    std::string Describe(const Files& files) const {
        std::string text;
        for (const auto& [path, bytes] : files) {
            const auto old = kOld.find(path), now = kAfter.find(path);
            text += path + " (" + std::to_string(bytes.size()) + " bytes" +
                    (old != kOld.end() && old->second == bytes ? ", old" : "") +
                    (now != kAfter.end() && now->second == bytes ? ", new" : "") + ") ";
        }
        return text.empty() ? "(empty)" : text;
    }
    const Files kOld{{"a", Content(1, 300)}, {"b", Content(2, 5000)}, {"d/e", Content(3, 70)}};
    const Files kNew{{"b", Content(4, 4000)}, {"c", Content(5, 9000)}};
    const Files kAfter{{"b", Content(4, 4000)}, {"c", Content(5, 9000)}, {"d/e", Content(3, 70)}};

    TempDir dir;
    std::string root, folder;
};

TEST_F(CommitSweepTest, EachFailedCallLeavesTheOldPairOrTheNewAndIsReported) {
    LogRecorder quiet;  // the failures log at ERROR, and so do the readers of a pair left aside
    unsigned n = 1;
    for (; n <= kMostCalls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " failed");
        FaultInjectingFileSystem faults;
        const size_t rule = faults.Fail(FileCall::Any, PathMatch::Below(root), EIO, n);
        bool changed = false;
        {
            Vorn::ScopedOsContext os({.files = &faults});
            changed = Change();
        }
        if (faults.Failed(rule) == 0) {
            // The change made fewer than n calls: it ran untouched.
            ASSERT_TRUE(changed);
            EXPECT_TRUE(Shows(kAfter)) << Describe(Seen());
            break;
        }
        const Files seen = Seen();
        ASSERT_TRUE(seen == kOld || seen == kAfter)
            << "damaged pair: " << Describe(seen) << "; failed call: " << faults.LastFailure();
        if (seen == kOld) {
            EXPECT_FALSE(changed) << "the old pair stands but the change reported success";
            // The same change, run again without a fault, completes it.
            ASSERT_TRUE(Change()) << "the change cannot be made again";
        }
        ASSERT_TRUE(Shows(kAfter)) << Describe(Seen());
        // Back to the old pair for the next call.
        {
            auto manager = Open();
            ASSERT_TRUE(manager);
            ASSERT_TRUE(manager->Delete("b", nullptr));
            ASSERT_TRUE(manager->Delete("c", nullptr));
            for (const auto& [path, bytes] : kOld) {
                if (path == "d/e") continue;
                ASSERT_TRUE(Add(*manager, path, bytes, "old"));
            }
            ASSERT_TRUE(manager->WriteArchiveFiles(false, nullptr));
        }
        ASSERT_TRUE(Shows(kOld)) << Describe(Seen());
    }
    EXPECT_LE(n, kMostCalls) << "the change still met its failed call after " << kMostCalls << " calls";
    EXPECT_GT(n, 20u) << "the sweep failed too few calls to cover the commit";
    std::printf("the change was swept over %u calls\n", n - 1);
}

}  // namespace
}  // namespace Quor::FileSystem::Impl
