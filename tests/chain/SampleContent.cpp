/*
 * Builds the content server tree for the chain tests. The constructor reads the sample
 * description, cuts it down to the first release when asked, and writes the description, the
 * launcher and two levels files into a work folder. It then parses the description and runs
 * quor-content over it to build the tree below contentRoot. ExpectedInstall and ChangedBytes read
 * only the parsed description, so they are meaningful only once built() is true.
 */
#include "tests/chain/SampleContent.h"

#include <gtest/gtest.h>

#include "common/ConvertVersion.h"
#include "tests/kit/RunCommand.h"
#include "tests/kit/TestData.h"
#include "tests/kit/content/ExpectedInstall.h"

namespace ChainTest {

namespace {

// Levels data: random bytes of a fixed seed; the second release changes a few bytes in the middle
// and appends some.
std::string Levels(bool second) {
    std::string bytes = QuorTest::RandomBytes((1 << 20) + (second ? 65536 : 0), 29);
    // The replacement is exactly 18 characters, so only the 65536 appended bytes change the size.
    if (second) bytes.replace(500000, 18, "level 7 redesigned");
    return bytes;
}

}  // namespace

SampleContent::SampleContent(const std::string& contentRoot, DWORD last) : m_ContentRoot(contentRoot) {
    std::string text = QuorTest::ReadFile(QUOR_SAMPLE_CONTENT);
    if (last == kFirstRelease) {
        const size_t second = text.find("\n  release 0.0.0.2");
        if (second == std::string::npos) {
            ADD_FAILURE() << QUOR_SAMPLE_CONTENT << " has no release 0.0.0.2";
            return;
        }
        // Keeping second + 1 bytes keeps the newline that ends the first release's last line.
        text.resize(second + 1);
    }
    const std::string description = m_Work / "kiv_launcher.content";
    QuorTest::WriteFile(description, text);
    QuorTest::WriteFile(m_Work / "files/KivLauncher", QuorTest::ReadFile(QUOR_SAMPLE_LAUNCHER));
    QuorTest::WriteFile(m_Work / "files/levels-1.bin", Levels(false));
    QuorTest::WriteFile(m_Work / "files/levels-2.bin", Levels(true));

    std::string error;
    if (!Quor::Tools::ContentTree::ReadContentDescription(description, m_Description, error)) {
        ADD_FAILURE() << error;
        return;
    }
    const std::string errors = m_Work / "quor-content.errors";
    // Standard error goes to a file so that a failure can show the tool's own message.
    const int status = QuorTest::RunCommand(
        QuorTest::ShellQuote(QUOR_CONTENT_TOOL) + " build " + QuorTest::ShellQuote(description) + " " +
        QuorTest::ShellQuote(contentRoot) + " --jdiff " + QuorTest::ShellQuote(QuorTest::JDiffPath()) + " 2>" +
        QuorTest::ShellQuote(errors));
    if (status != 0) {
        ADD_FAILURE() << "quor-content failed (" << status << "): " << QuorTest::ReadFile(errors);
        return;
    }
    m_Built = true;
}

QuorTest::TreeSnapshot SampleContent::ExpectedInstall(DWORD release) const {
    return QuorTest::ExpectedProjectInstall(m_Description, m_ContentRoot, kProject, release);
}

uint64_t SampleContent::ChangedBytes(DWORD release) const {
    uint64_t bytes = 0;
    // A file counts only when its version equals `release`, which leaves out files carried over
    // unchanged from earlier releases; the plain bytes are summed, not any patch sizes.
    for (const auto& project : m_Description.projects)
        if (const auto* described = project.FindRelease(release))
            for (const auto& file : described->files)
                if (file.version == release) bytes += file.bytes.size();
    return bytes;
}

std::string LauncherLine(const std::string& root, DWORD release) {
    const std::string version = Quor::Common::ConvertVersion::ToString(release);
    return "KivLauncher: release " + version + " in " + root + "/projects/" + kProject + "/releases/" + version +
           "/deploy, arguments: none\n";
}

}  // namespace ChainTest
