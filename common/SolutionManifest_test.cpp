/*
 * Exercises SolutionManifest through files in the fixture's folder dir. It builds a manifest with
 * AddProject and AddConfiguration and saves it, loads every field of a known text and saves it
 * back, and checks that damaged files are refused with the messages their faults log. Further
 * cases load two thousand names in ascending, descending and shuffled order and require the same
 * saved file each time. Others check that the first repeated name ends its list with nothing after
 * it read, and that priorities are ordered unsigned.
 */
#include "common/SolutionManifest.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <random>

#include "common/testing/LogCapture.h"
#include "tests/kit/ManifestFileTest.h"
#include "tests/kit/TempDir.h"

using Quor::Common::SolutionManifest;
using QuorTest::LogCapture;

namespace {

const char* const kText =
    "Quor Solution Manifest\n"
    "1.0.0.0\n"
    "kiv_game_client_sln\n"
    "0.0.0.130\n"
    "2\n"
    "alpha\n1.0.0.1\n5\n0\n"
    "Beta\n1.0.0.2\n10\n4294967295\n"
    "2\n"
    "de_DE\n0\n1\nalpha\n"
    "en_US\n7\n2\nBeta\nalpha\n";

class SolutionManifestTest : public QuorTest::ManifestFileTest<SolutionManifest> {
protected:
    SolutionManifestTest() : ManifestFileTest("solutionmanifest") {}
};

}  // namespace

// Beta is added before alpha yet saved after it, because projects are inserted in case-insensitive
// order.
TEST_F(SolutionManifestTest, SavesProjectsAndConfigurationsSortedWithoutCase) {
    SolutionManifest m;
    m.m_Name = "kiv_game_client_sln";
    m.m_Version = 130;
    ASSERT_EQ(m.AddProject("Beta", 0x01000002, 10, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(m.AddProject("alpha", 0x01000001, 5, 0), S_OK);
    // BETA matches Beta without regard to case, so it is refused and the saved file holds two
    // projects.
    EXPECT_EQ(m.AddProject("BETA", 1, 1, 1), E_FAIL);
    ASSERT_EQ(m.AddConfiguration("en_US", {"Beta", "alpha"}, 7), S_OK);
    // ALPHA resolves to the project alpha because names are compared without case; de_DE is added
    // last but sorts, and is saved, first.
    ASSERT_EQ(m.AddConfiguration("de_DE", {"ALPHA"}, 0), S_OK);
    // EN_us repeats en_US ignoring case, so it is refused even with an empty list.
    EXPECT_EQ(m.AddConfiguration("EN_us", {}, 0), E_FAIL);

    ASSERT_EQ(m.Save(dir / "out"), S_OK);
    // A configuration keeps its list as given; "ALPHA" was given in that spelling.
    std::string expected = kText;
    // The first count line of 1 followed by alpha is de_DE's list, since the project count line
    // reads 2; 8 is the length of those two lines.
    expected.replace(expected.find("1\nalpha\n"), 8, "1\nALPHA\n");
    EXPECT_EQ(QuorTest::ReadFile(dir / "out"), expected);
}

TEST_F(SolutionManifestTest, LoadReadsEveryField) {
    ASSERT_EQ(LoadText(kText), S_OK);
    EXPECT_EQ(manifest.m_Name, "kiv_game_client_sln");
    EXPECT_EQ(manifest.m_Version, 130u);
    ASSERT_EQ(manifest.m_Projects.size(), 2u);
    // Projects come back in case-insensitive order, so alpha is index 0 although Beta has the
    // higher priority; likewise en_US is configuration 1, after de_DE.
    EXPECT_EQ(manifest.m_Projects[0].name, "alpha");
    EXPECT_EQ(manifest.m_Projects[1].name, "Beta");
    EXPECT_EQ(manifest.m_Projects[1].version, 0x01000002u);
    EXPECT_EQ(manifest.m_Projects[1].priority, 10u);
    // The file's 4294967295 reads back as 0xFFFFFFFF, the largest DWORD, without loss.
    EXPECT_EQ(manifest.m_Projects[1].flags, 0xFFFFFFFFu);
    ASSERT_EQ(manifest.m_Configurations.size(), 2u);
    EXPECT_EQ(manifest.m_Configurations[1].name, "en_US");
    EXPECT_EQ(manifest.m_Configurations[1].flags, 7u);
    // Names of a loaded configuration are sorted without regard to case.
    EXPECT_EQ(manifest.m_Configurations[1].projects, (std::vector<std::string>{"alpha", "Beta"}));

    // What was loaded saves to the same text, the configuration's names now in their sorted order.
    ASSERT_EQ(manifest.Save(dir / "again"), S_OK);
    std::string expected = kText;
    // rfind lands in en_US's list, the only place Beta is followed by alpha; 11 is the length of
    // those two lines.
    expected.replace(expected.rfind("Beta\nalpha\n"), 11, "alpha\nBeta\n");
    EXPECT_EQ(QuorTest::ReadFile(dir / "again"), expected);
}

TEST_F(SolutionManifestTest, AcceptsMagicInAnyCaseAndEmptyLists) {
    // The magic in lower case and CRLF line ends are accepted; counts of 0 give empty lists.
    ASSERT_EQ(LoadText("quor solution manifest\r\n1.0.0.0\r\nsln\r\n0.0.0.1\r\n0\r\n0\r\n"), S_OK);
    EXPECT_EQ(manifest.m_Name, "sln");
    EXPECT_TRUE(manifest.m_Projects.empty());
    EXPECT_TRUE(manifest.m_Configurations.empty());
}

TEST_F(SolutionManifestTest, BadFilesFailWithTheirMessages) {
    const std::string header = "Quor Solution Manifest\n1.0.0.0\nsln\n0.0.0.1\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> messages;
    };
    // The cases follow the file from the magic through the header, the projects and the
    // configurations. Where two or three messages are listed, the fault's own message is logged
    // and so is the step above it, such as Failed to load header.
    const Case cases[] = {
        {"other magic",
         "Quor Solution Manifesto\n1.0.0.0\n",
         {"Magic string does not match", "Failed to load header"}},
        {"file version 1.0.0.1",
         "Quor Solution Manifest\n1.0.0.1\nsln\n0.0.0.1\n0\n0\n",
         {"File version mismatch"}},
        {"bad file version", "Quor Solution Manifest\nnew\n", {"Invalid format for file version string"}},
        {"bad solution version",
         "Quor Solution Manifest\n1.0.0.0\nsln\n1.2.3\n",
         {"Invalid format for solution version string"}},
        {"empty file", "", {"Failure while getting magic string"}},
        {"file ends in the header",
         "Quor Solution Manifest\n1.0.0.0\nsln\n",
         {"Failure while getting solutino version string"}},
        {"no project count", header, {"fgets failed while reading project count", "Failed to load projects"}},
        {"fewer projects than counted",
         header + "3\na\n1.0.0.0\n0\n0\nb\n1.0.0.0\n0\n0\n",
         {"Failed to read project name"}},
        {"project ends early", header + "1\na\n1.0.0.0\n0\n", {"Failed to read flags"}},
        {"bad project version", header + "1\na\nx\n0\n0\n", {"Failed to read project version"}},
        {"bad priority", header + "1\na\n1.0.0.0\nhigh\n0\n", {"Failed to read priority"}},
        {"duplicate project",
         header + "2\na\n1.0.0.0\n0\n0\nA\n1.0.0.0\n0\n0\n0\n",
         {"Failed to add project"}},
        {"project name leaving the tree",
         header + "1\n../x\n1.0.0.0\n0\n0\n0\n",
         {"Invalid project name \"../x\""}},
        {"project name with a folder",
         header + "1\na/b\n1.0.0.0\n0\n0\n0\n",
         {"Invalid project name \"a/b\""}},
        {"solution name leaving the tree",
         "Quor Solution Manifest\n1.0.0.0\n../../x\n0.0.0.1\n0\n0\n",
         {"Invalid solution name \"../../x\"", "Failed to load header"}},
        {"absolute solution name",
         "Quor Solution Manifest\n1.0.0.0\n/x\n0.0.0.1\n0\n0\n",
         {"Invalid solution name \"/x\""}},
        {"solution name with a folder",
         "Quor Solution Manifest\n1.0.0.0\nsln/x\n0.0.0.1\n0\n0\n",
         {"Invalid solution name \"sln/x\""}},
        {"solution name with a backslash",
         "Quor Solution Manifest\n1.0.0.0\n..\\x\n0.0.0.1\n0\n0\n",
         {"Invalid solution name \"..\\x\""}},
        {"empty solution name",
         "Quor Solution Manifest\n1.0.0.0\n\n0.0.0.1\n0\n0\n",
         {"Invalid solution name \"\""}},
        {"configuration name leaving the tree",
         header + "1\na\n1.0.0.0\n0\n0\n1\n../c\n0\n1\na\n",
         {"Invalid configuration name \"../c\"", "Failed to load configurations"}},
        {"configuration name with a folder",
         header + "1\na\n1.0.0.0\n0\n0\n1\nc/d\n0\n0\n",
         {"Invalid configuration name \"c/d\""}},
        {"no configuration count",
         header + "1\na\n1.0.0.0\n0\n0\n",
         {"fgets failed while reading project count", "Failed to load configurations"}},
        {"same project twice in a configuration",
         header + "1\na\n1.0.0.0\n0\n0\n1\nc\n0\n2\na\nA\n",
         {"Duplicate project in configuration"}},
        {"unknown project in a configuration",
         header + "1\na\n1.0.0.0\n0\n0\n1\nc\n0\n1\nb\n",
         {"Configuration references unknown project.  Add projects before configurations.",
          "Failed to add configuration", "Failed to load configurations"}},
        {"fewer configuration names than counted",
         header + "1\na\n1.0.0.0\n0\n0\n1\nc\n0\n5\na\n",
         {"Failed to read name of project in configuration"}},
        {"duplicate configuration",
         header + "1\na\n1.0.0.0\n0\n0\n2\nc\n0\n0\nC\n0\n0\n",
         {"Failed to add configuration"}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // A fresh manifest for each case, because a failed load leaves whatever it read before the
        // fault.
        SolutionManifest m;
        QuorTest::WriteFile(dir / "bad", c.text);
        // Only failure is required, not a particular HRESULT; the logged messages tell the cases
        // apart.
        EXPECT_TRUE(FAILED(m.Load(dir / "bad"))) << c.what;
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.HasError(message)) << c.what << ": no \"" << message << "\" in\n" << log.Errors();
    }
}

// The projects, configurations and a configuration's names come in any order: ascending,
// descending or shuffled, each loads to the same manifest (saved, it writes the same file).
TEST_F(SolutionManifestTest, AnyOrderOfTheNamesLoadsTheSameManifest) {
    const auto less = [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    };
    std::vector<std::string> canonical;
    // i * 7919 % 2003 gives distinct numbers for i below 2003, since 2003 is prime and does not
    // divide 7919, so all 2000 names differ; the prefix alternates case, e.g. i = 1 gives P1910.
    for (int i = 0; i < 2000; ++i) canonical.push_back((i % 2 ? "P" : "p") + std::to_string(i * 7919 % 2003));
    std::sort(canonical.begin(), canonical.end(), less);
    // A fixed seed makes the shuffled file the same on every run.
    std::mt19937 random(3);
    // The names in the order of the file.
    const auto ordered = [&](std::vector<std::string> names, const std::string& order) {
        if (order == "shuffled")
            std::shuffle(names.begin(), names.end(), random);
        else
            std::sort(names.begin(), names.end(), less);
        // Descending is the sorted order reversed; shuffled is left as drawn.
        if (order == "descending") std::reverse(names.begin(), names.end());
        return names;
    };
    std::string saved;
    for (const std::string order : {"ascending", "descending", "shuffled"}) {
        std::string text =
            "Quor Solution Manifest\n1.0.0.0\nsln\n0.0.0.1\n" + std::to_string(canonical.size()) + "\n";
        for (const std::string& name : ordered(canonical, order))
            text += name + "\n1.0.0." + std::to_string(name.size()) + "\n3\n0\n";
        text += std::to_string(canonical.size()) + "\n";
        std::vector<size_t> configurations(canonical.size());
        for (size_t k = 0; k < configurations.size(); ++k) configurations[k] = k;
        if (order == "descending") std::reverse(configurations.begin(), configurations.end());
        if (order == "shuffled") std::shuffle(configurations.begin(), configurations.end(), random);
        for (const size_t k : configurations) {  // configuration c<name k> lists three names
            const size_t n = canonical.size();
            // Configuration c<name k> lists names k, k+1 and k+7 modulo 2000, three distinct
            // projects written in the chosen order; e.g. k = 1999 lists names 1999, 0 and 6.
            text += "c" + canonical[k] + "\n0\n3\n";
            for (const std::string& name :
                 ordered({canonical[k], canonical[(k + 1) % n], canonical[(k + 7) % n]}, order))
                text += name + "\n";
        }
        ASSERT_EQ(S_OK, LoadText(text)) << order;
        ASSERT_EQ(canonical.size(), manifest.m_Projects.size()) << order;
        ASSERT_EQ(canonical.size(), manifest.m_Configurations.size()) << order;
        ASSERT_EQ(S_OK, manifest.Save(dir / "saved"));
        // The first order's saved file is the reference; every later order must save it byte for
        // byte.
        if (saved.empty()) saved = QuorTest::ReadFile(dir / "saved");
        EXPECT_TRUE(saved == QuorTest::ReadFile(dir / "saved")) << order << " loads to another manifest";
    }
}

// A name repeated (also in another case) ends its list at the first repeat: the load fails, and
// what was read before the repeat stays, whatever its place in the order. Nothing past the repeat
// is read or reported: each file ends with a fault of a later line (its count promises more, or a
// later configuration names no project of the manifest).
TEST_F(SolutionManifestTest, TheFirstRepeatedNameEndsItsList) {
    const std::string header = "Quor Solution Manifest\n1.0.0.0\nsln\n0.0.0.1\n";
    const auto project = [](const std::string& name) { return name + "\n1.0.0.0\n0\n0\n"; };
    // message must be logged exactly once and later never; projects and configurations are the
    // names that stay, in their saved order.
    const struct {
        const char* what;
        std::string text;
        std::string message, later;
        std::vector<std::string> projects, configurations;
    } cases[] = {
        {"projects",
         header + "5\n" + project("c") + project("a") + project("C") + project("b"),
         "Failed to add project",
         "Failed to read project name",
         {"a", "c"},
         {}},
        {"configurations",
         header + "2\n" + project("a") + project("b") + "5\ny\n0\n0\nx\n0\n0\nY\n0\n0\nX\n0\n0\n",
         "Failed to add configuration",
         "Failed to read name",
         {"a", "b"},
         {"x", "y"}},
        {"configurations, then one naming no project of the manifest",
         header + "2\n" + project("a") + project("b") + "3\ny\n0\n0\nY\n0\n0\nw\n0\n1\nnone\n",
         "Failed to add configuration",
         "Configuration references unknown project.  Add projects before configurations.",
         {"a", "b"},
         {"y"}},
        {"names in a configuration",
         header + "3\n" + project("a") + project("b") + project("c") + "1\nz\n0\n5\nc\na\nC\nb\n",
         "Duplicate project in configuration",
         "Failed to read name of project in configuration",
         {"a", "b", "c"},
         {}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        // In the projects case, c and a are read before C repeats c, so a and c stay. b is never
        // read: had reading gone on, the count of 5 would have led to a failed read of a fifth
        // name, which must not be logged.
        EXPECT_EQ(E_FAIL, LoadText(c.text)) << c.what;
        EXPECT_EQ(1u, log.Count(c.message)) << c.what << "\n" << log.Errors();
        EXPECT_FALSE(log.HasError(c.later)) << c.what << ": reported past the repeat\n" << log.Errors();
        std::vector<std::string> projects, configurations;
        for (const auto& p : manifest.m_Projects) projects.push_back(p.name);
        for (const auto& k : manifest.m_Configurations) configurations.push_back(k.name);
        EXPECT_EQ(c.projects, projects) << c.what;
        EXPECT_EQ(c.configurations, configurations) << c.what;
    }
}

TEST_F(SolutionManifestTest, MissingFileFailsToOpen) {
    LogCapture log;
    EXPECT_TRUE(FAILED(manifest.Load(dir / "absent")));
    // The message quotes the full path that failed to open.
    EXPECT_TRUE(log.HasError("Failed to open \"" + (dir / "absent") + "\"."));
    // Saving into a folder that does not exist fails the same way.
    EXPECT_TRUE(FAILED(manifest.Save(dir / "no/such/folder/file")));
}

TEST(SolutionManifestPredicates, PriorityOrdersHighestFirst) {
    SolutionManifest::PROJECT low, high;
    low.priority = 1;
    // 0x80000000 would be negative as a signed 32-bit value, so ranking it above 1 shows the
    // comparison is unsigned.
    high.priority = 0x80000000;  // compared unsigned
    EXPECT_TRUE(SolutionManifest::PROJECT::PredicateByPriority(high, low));
    EXPECT_FALSE(SolutionManifest::PROJECT::PredicateByPriority(low, high));
    // A project is never before itself, the strict order that sorting requires.
    EXPECT_FALSE(SolutionManifest::PROJECT::PredicateByPriority(low, low));
}
