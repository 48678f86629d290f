// Damaged solution and configuration manifests: every one either loads into consistent records or
// fails with an error; none may crash or trip the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/ConfigurationManifest.h"
#include "common/ProjectName.h"
#include "common/SolutionManifest.h"
#include "tests/kit/ManifestFuzz.h"

TEST(SolutionManifestFuzz, SolutionManifests) {
    using Quor::Common::SolutionManifest;
    // The seed has three projects with mixed-case names and flags of 4294967295, plus two
    // configurations, the second listing Beta, alpha, gamma out of case-insensitive order.
    const std::string seed =
        "Quor Solution Manifest\n1.0.0.0\nkiv_game_client_sln\n0.0.0.130\n3\n"
        "alpha\n1.0.0.1\n5\n0\nBeta\n1.0.0.2\n10\n4294967295\ngamma\n0.0.0.1\n0x10\n010\n"
        "2\nde_DE\n0\n1\nalpha\nen_US\n7\n3\nBeta\nalpha\ngamma\n";
    QuorTest::FuzzLoads<SolutionManifest>(
        seed, 3, 3000, QuorTest::Refusal::kAnyFailure,
        [](const SolutionManifest& m, const std::string&, int i) {
            // For each manifest that loads: projects sorted by PredicateByName, every name valid,
            // and every configuration name found among the projects.
            ASSERT_TRUE(std::is_sorted(m.m_Projects.begin(), m.m_Projects.end(),
                                       SolutionManifest::PROJECT::PredicateByName));
            for (const auto& p : m.m_Projects) ASSERT_TRUE(Quor::Common::IsValidProjectName(p.name)) << i;
            for (const auto& c : m.m_Configurations)
                for (const auto& name : c.projects) {
                    // binary_search is sound only because the order under this same predicate was
                    // asserted above; the key needs just its name.
                    SolutionManifest::PROJECT key;
                    key.name = name;
                    ASSERT_TRUE(std::binary_search(m.m_Projects.begin(), m.m_Projects.end(), key,
                                                   SolutionManifest::PROJECT::PredicateByName))
                        << i << ": " << name;
                }
        });
}

TEST(SolutionManifestFuzz, ConfigurationManifests) {
    using Quor::Common::ConfigurationManifest;
    // Seed of a configuration manifest: header lines, a count of 3 and three project names in
    // mixed case.
    const std::string seed = "Quor Configuration Manifest\n1.0.0.0\nen_US\n3\nalpha\nBeta\ngamma\n";
    QuorTest::FuzzLoads<ConfigurationManifest>(
        seed, 5, 3000, QuorTest::Refusal::kAnyFailure,
        [](const ConfigurationManifest& m, const std::string& input, int i) {
            // Every name loaded is a line of the file: nothing was repeated to make up the count.
            ASSERT_LE(m.m_Projects.size(),
                      static_cast<size_t>(std::count(input.begin(), input.end(), '\n')) + 1)
                << i;
            for (const auto& p : m.m_Projects) ASSERT_TRUE(Quor::Common::IsValidProjectName(p)) << i;
        });
}
