// Look-ups with hints answer as those without, whatever order a walk takes the names in.
#include "install/CopyHolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace Quor::User {
namespace {

using Common::ReleaseManifest;

// Only the name is set, which is all PredicateByName compares.
ReleaseManifest::ENTRY Named(const std::string& name) {
    ReleaseManifest::ENTRY entry;
    entry.name = name;
    return entry;
}

TEST(LookupHintsTest, RangesAreThoseOfTheSearchWithoutHintsInAnyOrder) {
    // Names of a manifest, some twice but for case, and names between, before and after them.
    ReleaseManifest manifest;
    const unsigned char md5[16] = {};
    // Probes cover the empty name, a prefix, a name beyond all others and names falling between
    // stored ones.
    std::vector<std::string> probes = {"", "0", "zzzz", "m/", "m/d0001/f0000"};
    for (int i = 0; i < 300; ++i) {
        // For example, i=0 gives m/d1000/f0 and i=37 gives m/d1003/f259.
        const std::string name = "m/d" + std::to_string(1000 + i / 10) + "/f" + std::to_string(i * 7);
        manifest.AddUnsorted(name, 1, md5, 0x01, 0, 0);
        // The upper-case copies of i=0,37,…,296 add nine entries, each making a two-entry equal
        // range when matched without regard to case.
        if (i % 37 == 0) {
            std::string upper = name;
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            manifest.AddUnsorted(upper, 2, md5, 0x02, 0, 0);
        }
        probes.push_back(name);
        probes.push_back(name + "a");
    }
    // Both equal_range and the hints assume entries sorted by PredicateByName.
    ASSERT_EQ(S_OK, manifest.SortEntries(nullptr));
    const ReleaseManifest empty;

    std::vector<std::string> ascending = probes;
    std::sort(ascending.begin(), ascending.end(), [](const std::string& a, const std::string& b) {
        return ReleaseManifest::ENTRY::PredicateByName(Named(a), Named(b));
    });
    // Descending order makes each earlier answer lie past the new name, so every hint is rejected
    // and the search restarts from zero.
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::string> shuffled = probes;
    // A fixed seed keeps the shuffled order the same on every run.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const auto* order : {&ascending, &descending, &shuffled}) {
        LookupHints hints;
        for (const std::string& name : *order) {
            SCOPED_TRACE(name);
            const ReleaseManifest::ENTRY probe = Named(name);
            // Both manifests share one hints object, checking that their places are kept apart and
            // that an empty manifest answers at zero.
            for (const ReleaseManifest* m : {static_cast<const ReleaseManifest*>(&manifest), &empty}) {
                const auto want = std::equal_range(m->m_Entries.cbegin(), m->m_Entries.cend(), probe,
                                                   ReleaseManifest::ENTRY::PredicateByName);
                const auto got = hints.NameRange(*m, probe);
                EXPECT_EQ(want.first - m->m_Entries.cbegin(), got.first - m->m_Entries.cbegin());
                EXPECT_EQ(want.second - m->m_Entries.cbegin(), got.second - m->m_Entries.cbegin());
            }
        }
    }
}

// A hint left past the end of a manifest that lost entries since answers as a search without it.
TEST(LookupHintsTest, AHintPastTheEndOfAShrunkManifestIsNotTrusted) {
    ReleaseManifest manifest;
    const unsigned char md5[16] = {};
    for (int i = 0; i < 100; ++i) manifest.AddUnsorted("f" + std::to_string(1000 + i), 1, md5, 0x01, 0, 0);
    ASSERT_EQ(S_OK, manifest.SortEntries(nullptr));
    LookupHints hints;
    // Leaves the stored place near index 90.
    hints.NameRange(manifest, Named("f1090"));
    // After shrinking, the stored place lies past the end, so NameRange must restart from zero
    // rather than index out of range.
    manifest.m_Entries.resize(10);
    for (const char* name : {"f1095", "f1005", "f1009", "zz"}) {
        const auto want = std::equal_range(manifest.m_Entries.cbegin(), manifest.m_Entries.cend(),
                                           Named(name), ReleaseManifest::ENTRY::PredicateByName);
        const auto got = hints.NameRange(manifest, Named(name));
        EXPECT_EQ(want.first, got.first) << name;
        EXPECT_EQ(want.second, got.second) << name;
    }
}

}  // namespace
}  // namespace Quor::User
