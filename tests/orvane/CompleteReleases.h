#pragma once
// What the kernel program's tests check after each step over a content tree: that no release
// marked complete ("S_OK") misses a file or holds other bytes (another stored form included) than
// an installation of it leaves. Test code only.
#include <string>

#include "common/ConvertVersion.h"
#include "tests/kit/TempDir.h"
#include "tests/kit/content/ExpectedInstall.h"
#include "tests/kit/content/TreeSnapshot.h"
#include "tools/contenttree/ContentDescription.h"

namespace OrvaneTest {

// One line for each file a release of description, complete under root, misses or holds in other
// bytes; serverRoot is the content tree it was built into. A solution release is compared as
// installed in "en_US".
inline std::string WrongCopiesOfCompleteReleases(const std::string& root, const std::string& serverRoot,
                                                 const Quor::Tools::ContentTree::ContentDescription& description) {
    using Quor::Common::ConvertVersion;
    const QuorTest::TreeSnapshot actual = QuorTest::TakeSnapshot(root, {"system/", "temp/"});
    std::string wrong;
    const auto check = [&](const std::string& release, const QuorTest::TreeSnapshot& expected) {
        for (const auto& [path, md5] : expected) {
            const auto found = actual.find(path);
            if (found == actual.end())
                wrong += release + " is complete without " + path + "\n";
            else if (md5 != QuorTest::kAnyContent && found->second != md5)
                wrong += release + " is complete over other bytes at " + path + "\n";
        }
    };
    const auto complete = [&](const char* tree, const std::string& name, DWORD version) {
        return QuorTest::Exists(root + "/" + tree + "/" + name + "/releases/" + ConvertVersion::ToString(version) +
                                "/S_OK");
    };
    for (const auto& project : description.projects)
        for (const auto& release : project.releases)
            if (complete("projects", project.name, release.version))
                check(project.name + " " + ConvertVersion::ToString(release.version),
                      QuorTest::ExpectedProjectInstall(description, serverRoot, project.name, release.version));
    for (const auto& solution : description.solutions)
        for (const auto& release : solution.releases)
            if (complete("solutions", solution.name, release.version))
                check(solution.name + " " + ConvertVersion::ToString(release.version),
                      QuorTest::ExpectedSolutionInstall(description, serverRoot, solution.name, release.version,
                                                        "en_US"));
    return wrong;
}

}  // namespace OrvaneTest
