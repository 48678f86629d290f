// Damaged package and patch manifests: every one either loads into consistent entries or fails
// with an error; none may crash or trip the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/RelativeName.h"
#include "remote/PackageManifest.h"
#include "remote/PatchManifest.h"
#include "tests/kit/ManifestFuzz.h"

TEST(ManifestTextFuzz, PackageManifests) {
    using Quor::Common::PackageManifest;
    const std::string seed =
        "PKG1\n/projects/p/releases/0.0.0.1/files/a.bin,bin0,0,100,0\nb/c.dds,bin0,100,50,7\n\n"
        "d,BIN1,0,3000000000,1\ne.txt,bin1,5,5,5\n";
    QuorTest::FuzzLoads<PackageManifest>(
        seed, 7, 3000, QuorTest::Refusal::kEFailOnly,
        [](const PackageManifest& m, const std::string&, int i) {
            ASSERT_TRUE(std::is_sorted(
                m.m_Entries.begin(), m.m_Entries.end(),
                static_cast<bool (*)(const PackageManifest::ENTRY&, const PackageManifest::ENTRY&)>(
                    PackageManifest::PredicateByName)))
                << i;
            for (const auto& e : m.m_Entries) {
                PackageManifest::PACKAGE p;
                ASSERT_EQ(m.FindPackage(e.bin, p), S_OK) << i;
                ASSERT_TRUE(Quor::Common::IsValidRelativeName(e.bin)) << i;
            }
        });
}

TEST(ManifestTextFuzz, PatchManifests) {
    using Quor::Common::PatchManifest;
    const std::string seed =
        "kiv_game\n0.0.0.1,0.0.0.2\na,0.0.0.1,0.0.0.2\nb/c.bin,0.0.0.1,0.0.0.2,300\n"
        "d,0.0.0.1,0.0.0.2,-1,13\ne,1.2.3.4,5.6.7.8,5,8\n";
    QuorTest::FuzzLoads<PatchManifest>(
        seed, 11, 3000, QuorTest::Refusal::kEFailOnly, [](const PatchManifest& m, const std::string&, int i) {
            ASSERT_TRUE(
                std::is_sorted(m.m_Entries.begin(), m.m_Entries.end(), PatchManifest::ENTRY::PredicateByName))
                << i;
            for (const auto& e : m.m_Entries)
                ASSERT_TRUE(Quor::Common::IsValidRelativeName(e.name)) << i << ": " << e.name;
        });
}
