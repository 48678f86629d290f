// The server paths every request takes: the content server's layout, below the root given. (The
// paths of a patch manifest's entries are GetRemoteFilePath's test.)
#include "remote/ServerPaths.h"

#include <gtest/gtest.h>

namespace {

namespace Paths = Quor::Common::ServerPaths;
using Paths::Tree;

// Each case pairs a path built by the functions under test with its literal spelling, covering
// both trees, an empty and a non-empty region, a nested file name and both package roots.
TEST(ServerPaths, SpellTheContentServersLayout) {
    // Plain DWORD versions whose ToString spelling is the dotted form in the comment; wherever
    // both appear, k2 is the release and k1 the source.
    constexpr DWORD k2 = 0x00000002, k1 = 0x00000001;  // 0.0.0.2, 0.0.0.1
    const struct {
        // Held by value, so the strings returned by the builders stay alive for the whole loop.
        std::string built;
        const char* expected;
    } cases[] = {
        {Paths::ReleaseListingPath("/quor", Tree::Projects, "p", ""),
         "/quor/projects/p/releases/releaselisting"},
        {Paths::ReleaseListingPath("/quor", Tree::Solutions, "s", "xx"),
         "/quor/solutions/s/releases/releaselisting_xx"},
        {Paths::ProjectVersionListingPath("/quor", Tree::Solutions, "s"),
         "/quor/solutions/s/releases/projectversionlisting"},
        {Paths::RegionMarkerPath("/quor", Tree::Projects, "p", k2, "xx"),
         "/quor/projects/p/releases/0.0.0.2/xx_OK"},
        {Paths::ReleaseManifestItem("p", k2), "p/releases/0.0.0.2/releasemanifest"},
        {Paths::ReleaseManifestPath("/quor", "p", k2), "/quor/projects/p/releases/0.0.0.2/releasemanifest"},
        {Paths::SolutionManifestPath("/quor", "s", k2),
         "/quor/solutions/s/releases/0.0.0.2/solutionmanifest"},
        {Paths::PatchManifestPath("/quor", "p", k2, k1),
         "/quor/projects/p/releases/0.0.0.2/patchmanifests/0.0.0.1.patchmanifest"},
        {Paths::FilePath("/quor", "p", k2, "data/a.bin"),
         "/quor/projects/p/releases/0.0.0.2/files/data/a.bin"},
        {Paths::PackageManifestPath(Paths::FilePackageRoot("/quor", "p", k2)),
         "/quor/projects/p/releases/0.0.0.2/packages/files/packagemanifest"},
        {Paths::PackageManifestPath(Paths::PatchPackageRoot("/quor", "p", k2, k1)),
         "/quor/projects/p/releases/0.0.0.2/packages/patches/0.0.0.1/packagemanifest"},
        {Paths::SystemFolderPath("/quor"), "/quor/system/"},
        {Paths::SystemFolderPath(""), "/system/"},
    };
    // EXPECT_EQ compares the const char* with the std::string by content, and it keeps checking
    // the remaining cases after one fails.
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.built);
}

}  // namespace
