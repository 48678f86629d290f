#pragma once
// The randomized model test's generator, oracle and loop, shared by its two drivers: the in-process
// one (ReleaseModel_test.cpp) and the one that drives the kernel program over the protocol
// (KernelModel_test.cpp); see their header comments for what each exercises and how to replay a
// seed.
//
// From one seed MakeHistory generates a release history (2-3 projects of 4-6 releases each, 20-60
// files; files added, removed, changed and changing letter case, in their leaf or with a folder of
// their project's own, at the top of the deploy folder or below; flags moving among managed,
// archived, both, the zlib and LZMA server forms, kept compressed and run-me; entry versions kept
// across releases with or without a change of flags; managed and archived entries renamed by
// case alone at the same entry version, some in another stored form; patches between some
// releases; two solutions whose configurations share a project; entries kept compressed wherever
// they live), and MakeOperations a sequence of operations, a function of the seed alone, which
// Widen widens: some interrupted operations are not run again, a follow-up on the same products
// coming next (another update target, older ones too, an install of another release, a
// validation, a solution's update or install), before some installs and updates a deploy copy they
// may copy is damaged and left so, and AddRoads lays orders of operations over the sequence (an
// update that copies a release holding the user's links over a partial folder; two updates killed
// and not run again, a repair, an update back); WidenOutside adds damage from outside and stops
// (deploy copies an install or update may copy damaged at moments while it runs: a byte changed
// with the size and times put back, bytes appended, the file cut short; bytes appended to a
// kept-compressed copy before an operation; repairs and validations cancelled or killed at a
// random moment; an archive's data file cut before a project's update, inside an entry the
// update's target no longer lists). QUOR_MODEL_FEATURES (kFeatureNames, joined by ",",
// "-name" leaving one out; "all" by default) narrows what is made; QUOR_MODEL_TRACE prints every
// operation and the complete releases after it; QUOR_MODEL_KEEP=<dir> copies the tree there when
// the model breaks.
//
// The oracle (ReleaseModelFixture), derived from the description and never from the install code:
// - every release holding "S_OK" holds exactly the files its description implies
//   (ExpectedProjectInstall / ExpectedSolutionInstall): its own folder nothing more (no stale copy
//   under a spelling it does not list exactly) and nothing less but the user's files put there, the
//   managed and archived copies it lists present with their content (a damaged copy is not copied
//   into it; an archived copy under any spelling of its name, as the archives find names); a
//   solution release holding it lists project releases that hold it, also right after a kill;
// - a file no release lists, put into a deploy folder before some operations (some named as a
//   listed file in another letter case: "bin/F3.dat" beside "bin/f3.dat", "BIN/f3.dat"), is still
//   there byte for byte after every operation but repair and uninstall, in its folder or in the
//   folder an update moved that folder to (a folder copied instead stays where it was); so is a
//   symbolic link of the user's at such a name (the same link, as it reads), and what a link points
//   to outside {root} never changes: no operation follows it;
// - operations that nothing disturbed succeed (a repair and a validation too), an uninstall of a
//   project release that a complete solution release lists is refused and leaves it complete;
// - no release lost "S_OK" without a cause the operation gives (Losses; a stopped repair may leave
//   the releases it walked without it); a validation, whether it ends, fails or is stopped, takes
//   no mark but those a copy taken into a complete release's own stored form displaces, and
//   changes nothing beyond the project it is asked for, or the solution and the project releases
//   its release folders list (BeyondReach);
// - a copy damaged from outside is exempt while it is as the damage left it: a damage while
//   copying (wherever its inode lies now) and a tail until the operation ends, then what it left
//   is put back where the operation neither walked nor changed it (a tail stays to be judged in a
//   release the operation walked); after a stopped check a release may stand over a damaged copy
//   only as the damage left it, never over one in a third state (a validation's archived copy as
//   well: its flipped bytes, or gone with its pair's data); a cut archive pair is not read until
//   the product has loaded it (its index changed), then the copies the cut lost are judged in
//   every release that lists them; but for a validation's load, which takes no mark: each lost
//   copy then stays the damage it was while it is missing, until a repair runs;
// - with the wide checks (the kernel's driver): no file lies where no description puts one
//   (Strays); what an interrupted operation not run again left may wait until the next operation
//   on its products has ended.
// Test code only; one test at a time per process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "archive/FolderLock.h"
#include "archive/IArchiveMain.h"
#include "common/ConvertVersion.h"
#include "tests/kit/RunCommand.h"
#include "tests/kit/content/InstalledTree.h"
#include "tests/kit/install/InstallFixture.h"

namespace InstallE2E::Model {

using Quor::Common::ConvertVersion;
using Quor::Tools::ContentTree::ProductSpec;

constexpr DWORD kNewest = 0xFFFFFFFF;
inline const std::string kConfiguration = "en_US";

inline std::string Text(DWORD version) { return version == kNewest ? "newest" : ConvertVersion::ToString(version); }

inline unsigned long EnvNumber(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoul(value, nullptr, 10) : fallback;
}

// What a history and its operations may hold; a run leaves out what it is not given.
enum Feature : unsigned {
    kBoth = 1u << 0,             // entries both managed and archived (0x03)
    kReflag = 1u << 1,           // an entry kept at its entry version under other flags
    kShared = 1u << 2,           // a second solution sharing a project with the first
    kCancel = 1u << 3,           // cancels at a random fetch
    kKill = 1u << 4,             // kills at a random moment
    kCase = 1u << 5,             // files changing letter case
    kRunMe = 1u << 6,            // run-me entries
    kPatches = 1u << 7,          // patches between releases
    kUninstall = 1u << 8,        // uninstalls
    kRepair = 1u << 9,           // repairs and validations
    kSolutions = 1u << 10,       // solutions and their operations
    kProjectUpdates = 1u << 11,  // project updates (else only installs reach a project release)
    kPacked = 1u << 12,          // managed and archived entries kept compressed (0x10) too
    kOnward = 1u << 13,          // an interrupted operation sometimes not run again: another follows
    kDowngrade = 1u << 14,       // the kernel's updates reach any release (the server lists up to it)
    kStandingDamage = 1u << 15,  // a deploy copy damaged before an install or update that may copy it
    kUsersCase = 1u << 16,       // user's files named as listed files in another letter case
    kSameCase = 1u << 17,        // stored copies renamed by case alone at their entry version
    kLinks = 1u << 18,           // the user's links at unlisted names, to files and folders outside
    kCopyRoad = 1u << 19,        // a release with the user's links copied over a partial folder
    kKillChain = 1u << 20,       // updates killed and not run again, a repair, an update back
    kCopyDamage = 1u << 21,      // deploy copies an install or update may copy damaged while it runs
    kPackedTail = 1u << 22,      // bytes appended to a kept-compressed copy before an operation
    kRepairStops = 1u << 23,     // repairs and validations cancelled or killed at a random moment
    kArchiveCut = 1u << 24,      // an archive's data file cut before an update that drops entries of it
    kAll = (1u << 25) - 1,
};
inline const std::pair<const char*, unsigned> kFeatureNames[] = {
    {"both", kBoth},           {"reflag", kReflag},
    {"shared", kShared},       {"cancel", kCancel},
    {"kill", kKill},           {"case", kCase},
    {"runme", kRunMe},         {"patches", kPatches},
    {"uninstall", kUninstall}, {"repair", kRepair},
    {"solutions", kSolutions}, {"projectupdates", kProjectUpdates},
    {"packed", kPacked},       {"onward", kOnward},
    {"downgrade", kDowngrade}, {"standingdamage", kStandingDamage},
    {"userscase", kUsersCase}, {"samecase", kSameCase},
    {"links", kLinks},         {"copyroad", kCopyRoad},
    {"killchain", kKillChain}, {"copydamage", kCopyDamage},
    {"packedtail", kPackedTail}, {"repairstops", kRepairStops},
    {"archivecut", kArchiveCut}, {"all", kAll},
};

// QUOR_MODEL_FEATURES: names joined by ",", a leading "-" leaving one out ("all,-both").
inline unsigned FeaturesFromEnvironment(unsigned fallback) {
    const char* value = std::getenv("QUOR_MODEL_FEATURES");
    if (!value || !*value) return fallback;
    unsigned features = 0;
    std::istringstream list(value);
    std::string item;
    while (std::getline(list, item, ',')) {
        const bool without = item.starts_with("-");
        const std::string name = without ? item.substr(1) : item;
        for (const auto& [known, bit] : kFeatureNames)
            if (name == known) features = without ? (features & ~bit) : (features | bit);
    }
    return features;
}

inline std::string FeatureText(unsigned features) {
    std::string text;
    for (const auto& [name, bit] : kFeatureNames)
        if (bit != kAll && (features & bit)) text += (text.empty() ? "" : ",") + std::string(name);
    return text;
}

// ---- The history ---------------------------------------------------------------------------

class Generator {
public:
    Generator(unsigned seed, unsigned features) : m_Random(seed), m_Features(features) {}
    unsigned Below(unsigned n) { return n ? static_cast<unsigned>(m_Random() % n) : 0; }
    bool Chance(unsigned percent) { return Below(100) < percent; }

    // Flags of a new entry: where it lives, its server form, kept compressed, run-me.
    DWORD Flags(bool runMe) {
        static constexpr DWORD kStorage[] = {0, 0, 0, 0, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03};
        static constexpr DWORD kForm[] = {0, 0, 0x04, 0x20};
        DWORD flags = kStorage[Below(10)] | kForm[Below(4)] | (runMe ? 0x08 : 0);
        if (((flags & 0x03) == 0 || (m_Features & kPacked)) && (flags & 0x24) && !runMe && Chance(40)) flags |= 0x10;
        return Legal(flags);
    }
    // Moves the flags of a kept entry to another combination for the same content.
    DWORD MovedFlags(DWORD flags) {
        switch (Below(4)) {
            case 0: return Legal((flags & ~0x34u) | (Chance(50) ? 0x04 : 0x20));  // another server form
            case 1: return Legal((flags & ~0x03u) | Below(4));                   // another place
            case 2: return Legal(flags ^ 0x10);                                  // kept compressed or not
            default: return Flags(flags & 0x08);
        }
    }
    // What a manifest allows: kept compressed only for a file with a server form and no run-me
    // (for managed and archived ones when wanted); a run-me entry never only archived (it could not
    // be started); 0x03 when wanted.
    DWORD Legal(DWORD flags) const {
        if ((flags & 0x03) == 0x03 && !(m_Features & kBoth)) flags &= ~0x02u;
        if ((flags & 0x10) && (((flags & 0x03) && !(m_Features & kPacked)) || !(flags & 0x24) || (flags & 0x08)))
            flags &= ~0x10u;
        if ((flags & 0x08) && (flags & 0x03) == 0x02) flags = (flags & ~0x03u) | ((m_Features & kBoth) ? 0x03 : 0x01);
        return flags;
    }
    // The same file kept in the same place in another stored form: its server form, and whether it
    // is kept compressed (0x31 -> 0x01, say).
    DWORD Reformed(DWORD flags) {
        static constexpr DWORD kForms[] = {0, 0x04, 0x20, 0x14, 0x30};
        for (int attempt = 0; attempt < 4; ++attempt)
            if (const DWORD next = Legal((flags & ~0x34u) | kForms[Below(5)]); next != flags) return next;
        return flags;
    }
    std::string Bytes(bool runMe) {
        const unsigned tag = static_cast<unsigned>(m_Random());
        if (runMe) return "#!/bin/sh\n# " + std::to_string(tag) + "\nexit 0\n";
        const size_t size = Chance(10) ? 20000 + Below(40000) : 100 + Below(4000);
        return InstallE2E::Bytes(size, tag);
    }

    unsigned Features() const { return m_Features; }

private:
    std::mt19937 m_Random;
    const unsigned m_Features;
};

struct History {
    ContentDescription description;
    std::vector<std::string> projects;
    std::vector<std::string> solutions;
    std::string summary;   // one line per release, for the failure report
    unsigned renamed = 0;  // managed and archived entries renamed by case at the same entry version
};

// The spellings a slot's file takes: its leaf "f<slot>.dat" in one of three letter cases, in one of
// five folders every project shares, at the top of the deploy folder, or in a folder of the
// project's own whose letter case changes between releases ("SavesA" or "savesa"): one project's
// releases spell that folder one way each, and no other project has it, so that a solution's deploy
// folder never meets two spellings of one folder.
inline std::string SlotName(unsigned project, unsigned slot, unsigned leafCase, bool folderUpper) {
    static const char* const kFolders[] = {"bin/", "data/", "lib/x/", "Media/", "a/b/c/", ""};
    std::string leaf = "f" + std::to_string(slot) + ".dat";
    if (leafCase > 0) leaf[0] = 'F';
    if (leafCase > 1) leaf.replace(leaf.size() - 3, 3, "DAT");
    if (slot % 7 < 6) return kFolders[slot % 7] + leaf;
    const char letter = static_cast<char>((folderUpper ? 'A' : 'a') + project);
    return (folderUpper ? std::string("Saves") : std::string("saves")) + letter + "/" + leaf;
}

inline History MakeHistory(unsigned seed, unsigned features) {
    Generator random(seed, features);
    // The draws of later features, apart, so that a seed's history without them stays as it was.
    Generator later(seed ^ 0x9e3779b9u, features);
    History history;
    static const char* const kProjects[] = {"alpha", "beta", "gamma"};
    const unsigned projects = 2 + random.Below(2);
    std::ostringstream summary;
    for (unsigned p = 0; p < projects; ++p) {
        ProductSpec& product = history.description.AddProject(kProjects[p]);
        product.regionListings = {"xx"};
        history.projects.push_back(product.name);
        const unsigned releases = 4 + random.Below(3);
        unsigned nextSlot = 0;
        std::map<unsigned, unsigned> leafCase;  // slot -> current letter case of its leaf
        bool folderUpper = true;                // the letter case of the project's own folder
        std::vector<unsigned> previousSlots;    // the slot of each file of the previous release
        for (unsigned r = 1; r <= releases; ++r) {
            const DWORD version = 0x01000000 + r;
            std::vector<FileSpec> files;
            std::vector<unsigned> slots;
            if (r > 1) {
                const ReleaseSpec& previous = product.releases.back();
                // The project's own folder changes letter case for every file in it.
                if ((features & kCase) && random.Chance(20)) folderUpper = !folderUpper;
                for (size_t k = 0; k < previous.files.size(); ++k) {
                    const FileSpec& old = previous.files[k];
                    const unsigned slot = previousSlots[k];
                    const unsigned roll = random.Below(100);
                    FileSpec file = old;
                    if (roll < 10) continue;  // removed
                    if (roll < 35) {          // changed content, maybe flags too
                        file.version = version;
                        file.bytes = random.Bytes(file.flags & 0x08);
                        if (random.Chance(30)) file.flags = random.MovedFlags(file.flags);
                    } else if (roll < 50) {  // same entry version, other flags
                        if (features & kReflag) file.flags = random.MovedFlags(file.flags);
                    } else if (roll < 56 && (features & kCase)) {  // its leaf changes letter case
                        leafCase[slot] = (leafCase[slot] + 1 + random.Below(2)) % 3;
                    } else if (roll < 64 && (features & kSameCase) && (file.flags & 0x03)) {
                        leafCase[slot] =
                            (leafCase[slot] + 1 + later.Below(2)) % 3;  // a stored copy's, more often
                    }
                    const std::string name = SlotName(p, slot, leafCase[slot], folderUpper);
                    if (name != file.name) {  // another spelling: a new entry, the old one goes
                        const bool unchanged = file.version == old.version && file.bytes == old.bytes;
                        file.name = name;
                        file.version = version;
                        if (random.Chance(50)) file.bytes = random.Bytes(file.flags & 0x08);
                        // Or the very same stored copy, renamed: its entry version and bytes stay,
                        // sometimes in another stored form.
                        if ((features & kSameCase) && unchanged && (old.flags & 0x03) &&
                            (file.flags & 0x03) && later.Chance(60)) {
                            file.version = old.version;
                            file.bytes = old.bytes;
                            if (later.Chance(40)) file.flags = later.Reformed(file.flags);
                            ++history.renamed;
                        }
                    }
                    files.push_back(file);
                    slots.push_back(slot);
                }
            }
            const unsigned added = r == 1 ? 7 + random.Below(12) : random.Below(5);
            for (unsigned i = 0; i < added; ++i) {
                const unsigned slot = nextSlot++;
                const bool runMe = random.Chance(6) && (features & kRunMe);
                FileSpec file;
                file.name = SlotName(p, slot, leafCase[slot], folderUpper);
                file.version = version;
                file.flags = random.Flags(runMe);
                file.bytes = random.Bytes(runMe);
                files.push_back(file);
                slots.push_back(slot);
            }
            previousSlots = slots;
            ReleaseSpec& release = product.AddRelease(version, {"xx"});
            release.files = files;
            if (random.Chance(30)) release.binBytes = 16384;  // first downloads from package bins
            if (r > 1 && random.Chance(60) && (features & kPatches))
                release.patches.push_back({version - 1, std::vector<DWORD>{0, 0x01, 0x04}[random.Below(3)],
                                           random.Chance(30) ? 16384u : 0u});
            if (r > 2 && random.Chance(25) && (features & kPatches)) release.patches.push_back({version - 2, 0, 0});
            summary << product.name << " " << Text(version) << ":";
            for (const FileSpec& file : files)
                summary << " " << file.name << "@" << (file.version & 0xFF) << "/0x" << std::hex << file.flags
                        << std::dec;
            for (const auto& patch : release.patches)
                summary << " patch-from-" << (patch.source & 0xFF) << (patch.binBytes ? "-in-bins" : "");
            if (release.binBytes) summary << " bins";
            summary << "\n";
        }
    }
    // Two solutions sharing the second project (or only the first).
    std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> solutions;
    if (features & kSolutions) solutions.push_back({"suite", {0, 1}});
    if ((features & kSolutions) && (features & kShared)) solutions.push_back({"combo", {1, projects == 3 ? 2u : 0u}});
    std::vector<DWORD> sharedReleases;  // the shared project's releases the first solution lists
    for (const auto& [name, members] : solutions) {
        ProductSpec& solution = history.description.AddSolution(name);
        solution.regionListings = {"xx"};
        history.solutions.push_back(name);
        const unsigned releases = 2 + random.Below(2);
        DWORD first = 0, second = 0;  // release numbers, never going down
        for (unsigned r = 1; r <= releases; ++r) {
            const ProductSpec& a = history.description.projects[members.first];
            const ProductSpec& b = history.description.projects[members.second];
            first = std::max<DWORD>(first, 1 + random.Below(static_cast<unsigned>(a.releases.size())));
            if (name == "combo" && !sharedReleases.empty() && random.Chance(60))  // often the very same release
                first = std::max<DWORD>(first, sharedReleases[random.Below(static_cast<unsigned>(sharedReleases.size()))]);
            second = std::max<DWORD>(second, 1 + random.Below(static_cast<unsigned>(b.releases.size())));
            if (name == "suite") sharedReleases.push_back(second);
            ReleaseSpec& release = solution.AddRelease(0x02000000 + r, {"xx"});
            const DWORD high = 5 + random.Below(5);  // never equal priorities: no tie to break
            release.projects = {{a.name, 0x01000000 + first, high, 0}, {b.name, 0x01000000 + second, 13 - high, 0}};
            release.configurations = {{kConfiguration, {a.name, b.name}}};
            summary << name << " " << Text(0x02000000 + r) << ": " << a.name << " " << Text(0x01000000 + first)
                    << " (" << high << "), " << b.name << " " << Text(0x01000000 + second) << " (" << 13 - high
                    << ")\n";
        }
    }
    history.summary = summary.str();
    return history;
}

// ---- The operations ------------------------------------------------------------------------

enum class Kind {
    kInstallProject,
    kUpdateProject,
    kInstallSolution,
    kUpdateSolution,
    kUninstallProject,
    kUninstallSolution,
    kRepair,
    kValidateProject,
    kValidateSolution,
    kCancel,  // of `inner`, at fetch `cancelAt`, then the same operation again
    kKill,    // of `inner` (a project or solution update) in the child, then a rerun
};

struct Operation {
    Kind kind = Kind::kRepair;
    Kind inner = Kind::kRepair;
    std::string name;
    DWORD version = kNewest;
    unsigned cancelAt = 0;
    unsigned killPercent = 0;  // of the longest whole run seen so far (the kernel's cancels too)
    bool cancelByDelay = false;  // a cancel at killPercent of the run, not at a fetch
    bool cancelAtDeletion = false;  // in process: a cancel once the run deleted or renamed cancelAt files
    bool damage = false;       // a copy of a complete release damaged first (see DamageOneCopy)
    bool standing = false;     // that damage is to a deploy copy an install or update may copy,
                               // nothing checks it first, and the damage tool undoes it after
    unsigned damageSeed = 0;
    bool rerun = true;  // an interrupted operation is run again at once (else the next
                        // operation is another one on the same products: see Widen)
    bool links = false;  // the user's links put into the deploy folders of its project's complete
                         // releases first
    unsigned copyDamages = 0;  // deploy copies it may copy damaged while it runs (CopyDamage)
    unsigned copySeed = 0;
    bool tail = false;  // bytes appended to a kept-compressed copy first (PutPackedTail)
    unsigned tailSeed = 0;
    bool cut = false;  // an archive's data file cut first, at an entry the update drops (CutArchive)
    unsigned cutSeed = 0;

    bool Solution() const {
        const Kind what = kind == Kind::kCancel || kind == Kind::kKill ? inner : kind;
        return what == Kind::kInstallSolution || what == Kind::kUpdateSolution || what == Kind::kUninstallSolution ||
               what == Kind::kValidateSolution;
    }
};

inline std::string KindText(Kind kind) {
    switch (kind) {
        case Kind::kInstallProject: return "install-project";
        case Kind::kUpdateProject: return "update-project";
        case Kind::kInstallSolution: return "install-solution";
        case Kind::kUpdateSolution: return "update-solution";
        case Kind::kUninstallProject: return "uninstall-project";
        case Kind::kUninstallSolution: return "uninstall-solution";
        case Kind::kRepair: return "repair";
        case Kind::kValidateProject: return "validate-project";
        case Kind::kValidateSolution: return "validate-solution";
        case Kind::kCancel: return "cancel";
        case Kind::kKill: return "kill";
    }
    return "?";
}

inline std::string Describe(const Operation& op) {
    const auto plain = [](Kind kind, const Operation& o) {
        std::string text = KindText(kind);
        if (kind == Kind::kRepair) return text;
        text += " " + o.name;
        if (kind != Kind::kValidateProject && kind != Kind::kValidateSolution) text += " " + Text(o.version);
        return text;
    };
    const std::string damage = op.damage ? std::string(op.standing ? "lasting " : "") + "damage " +
                                               std::to_string(op.damageSeed) + ", then "
                                         : "";
    const std::string onward = std::string(op.rerun ? "" : ", not run again") +
                               (op.copyDamages ? ", " + std::to_string(op.copyDamages) + " damages " +
                                                     std::to_string(op.copySeed) + " while it runs"
                                               : "");
    const std::string links = std::string(op.links ? "the user's links put, then " : "") +
                              (op.tail ? "a tail " + std::to_string(op.tailSeed) + ", then " : "") +
                              (op.cut ? "an archive cut " + std::to_string(op.cutSeed) + ", then " : "");
    if (op.kind == Kind::kCancel && op.cancelAtDeletion)
        return links + damage + "cancel after deletion " + std::to_string(op.cancelAt) + " of " +
               plain(op.inner, op) + onward;
    if (op.kind == Kind::kCancel && op.cancelByDelay)
        return links + damage + "cancel at " + std::to_string(op.killPercent) + "% of " +
               plain(op.inner, op) + onward;
    if (op.kind == Kind::kCancel)
        return links + damage + "cancel at fetch " + std::to_string(op.cancelAt) + " of " +
               plain(op.inner, op) + onward;
    if (op.kind == Kind::kKill)
        return links + damage + "kill at " + std::to_string(op.killPercent) + "% of " + plain(op.inner, op) +
               onward;
    return links + damage + plain(op.kind, op) + onward;
}

// The sequence depends on the seed only (never on what the operations did), so that a subset of
// it can be replayed.
inline std::vector<Operation> MakeOperations(unsigned seed, unsigned features, const History& history, size_t count) {
    Generator random(seed * 7919u + 17u, features);
    struct Weighted {
        Kind kind;
        unsigned weight;
    };
    static const Weighted kMix[] = {
        {Kind::kInstallProject, 12}, {Kind::kUpdateProject, 14},    {Kind::kInstallSolution, 9},
        {Kind::kUpdateSolution, 9},  {Kind::kUninstallProject, 7},  {Kind::kUninstallSolution, 5},
        {Kind::kRepair, 6},          {Kind::kValidateProject, 4},   {Kind::kValidateSolution, 4},
        {Kind::kCancel, 10},         {Kind::kKill, 14},
    };
    const auto allowed = [features](Kind kind) {
        switch (kind) {
            case Kind::kCancel: return (features & kCancel) != 0;
            case Kind::kKill: return (features & kKill) != 0;
            case Kind::kUninstallProject: return (features & kUninstall) != 0;
            case Kind::kUninstallSolution: return (features & kUninstall) && (features & kSolutions);
            case Kind::kRepair:
            case Kind::kValidateProject: return (features & kRepair) != 0;
            case Kind::kValidateSolution: return (features & kRepair) && (features & kSolutions);
            case Kind::kInstallSolution:
            case Kind::kUpdateSolution: return (features & kSolutions) != 0;
            case Kind::kUpdateProject: return (features & kProjectUpdates) != 0;
            default: return true;
        }
    };
    unsigned total = 0;
    for (const auto& item : kMix) total += allowed(item.kind) ? item.weight : 0;
    const auto releasesOf = [&](const std::string& name, bool solution) {
        for (const auto& product : solution ? history.description.solutions : history.description.projects)
            if (product.name == name) return static_cast<unsigned>(product.releases.size());
        return 0u;
    };
    std::vector<Operation> operations;
    for (size_t i = 0; i < count; ++i) {
        Operation op;
        unsigned pick = random.Below(total);
        for (const auto& item : kMix) {
            if (!allowed(item.kind)) continue;
            if (pick < item.weight) {
                op.kind = item.kind;
                break;
            }
            pick -= item.weight;
        }
        op.inner = op.kind;
        if (op.kind == Kind::kCancel) {
            static constexpr Kind kCancellable[] = {Kind::kInstallProject, Kind::kUpdateProject,
                                                    Kind::kInstallSolution, Kind::kUpdateSolution};
            op.inner = kCancellable[random.Below((features & kSolutions) ? 4 : 2)];
            if (op.inner == Kind::kUpdateProject && !(features & kProjectUpdates)) op.inner = Kind::kInstallProject;
            op.cancelAt = random.Below(12);
        } else if (op.kind == Kind::kKill) {
            const bool project = (random.Chance(60) || !(features & kSolutions)) && (features & kProjectUpdates);
            op.inner = project ? Kind::kUpdateProject : Kind::kUpdateSolution;
            if (!(features & (kProjectUpdates | kSolutions))) op.kind = op.inner = Kind::kInstallProject;
            op.killPercent = random.Below(101);
        }
        const bool solution = op.Solution();
        const auto& names = solution ? history.solutions : history.projects;
        op.name = names[random.Below(static_cast<unsigned>(names.size()))];
        const unsigned releases = releasesOf(op.name, solution);
        op.version = (solution ? 0x02000000u : 0x01000000u) + 1 + random.Below(releases);
        if ((op.inner == Kind::kUpdateProject || op.inner == Kind::kUpdateSolution) && random.Chance(35))
            op.version = kNewest;
        operations.push_back(op);
    }
    return operations;
}

// The project releases and solutions of the description that a follow-up picks from.
inline std::vector<DWORD> VersionsOf(const History& history, const std::string& name, bool solution) {
    std::vector<DWORD> versions;
    for (const ProductSpec& product : solution ? history.description.solutions : history.description.projects)
        if (product.name == name)
            for (const ReleaseSpec& release : product.releases) versions.push_back(release.version);
    return versions;
}
// The projects any release of a solution lists, and the solutions any of whose releases lists a project.
inline std::vector<std::string> ProjectsOf(const History& history, const std::string& solution) {
    std::set<std::string> names;
    for (const ProductSpec& product : history.description.solutions)
        if (product.name == solution)
            for (const ReleaseSpec& release : product.releases)
                for (const auto& project : release.projects) names.insert(project.name);
    return {names.begin(), names.end()};
}
inline std::vector<std::string> SolutionsWith(const History& history, const std::string& project) {
    std::vector<std::string> names;
    for (const ProductSpec& product : history.description.solutions) {
        const auto projects = ProjectsOf(history, product.name);
        if (std::find(projects.begin(), projects.end(), project) != projects.end())
            names.push_back(product.name);
    }
    return names;
}

// The operation that goes on after an interrupted one that is not run again: on the same project
// (or solution, or one of its projects), another update target (older ones too), an install of
// another release, a validation, or a solution update or install over it.
inline Operation FollowUp(const Operation& interrupted, std::mt19937& random, unsigned features,
                          const History& history) {
    const bool solution = interrupted.Solution() && (features & kSolutions);
    std::string project = interrupted.name, suite = interrupted.name;
    if (interrupted.inner == Kind::kRepair) project = history.projects[random() % history.projects.size()];
    if (solution) {
        const auto projects = ProjectsOf(history, suite);
        project = projects[random() % projects.size()];
    } else {
        const auto suites = SolutionsWith(history, project);
        suite = suites.empty() ? "" : suites[random() % suites.size()];
    }
    std::vector<Kind> kinds = {Kind::kInstallProject};
    if (features & kProjectUpdates) kinds.insert(kinds.end(), {Kind::kUpdateProject, Kind::kUpdateProject});
    if (features & kRepair) kinds.push_back(solution ? Kind::kValidateSolution : Kind::kValidateProject);
    if ((features & kSolutions) && !suite.empty())
        kinds.insert(kinds.end(), {Kind::kUpdateSolution, Kind::kInstallSolution});
    Operation next;
    next.kind = next.inner = kinds[random() % kinds.size()];
    next.name = next.Solution() ? suite : project;
    const std::vector<DWORD> versions = VersionsOf(history, next.name, next.Solution());
    next.version = versions[random() % versions.size()];
    if (next.name == interrupted.name && next.version == interrupted.version && versions.size() > 1)
        next.version =
            versions[(std::find(versions.begin(), versions.end(), next.version) - versions.begin() + 1) %
                     versions.size()];
    if ((next.inner == Kind::kUpdateProject || next.inner == Kind::kUpdateSolution) && random() % 5 == 0)
        next.version = kNewest;
    // After a project's update, often an update of it back to its first release: below every
    // complete release left, it is installed over the newest incomplete folder.
    if (interrupted.inner == Kind::kUpdateProject && (features & kProjectUpdates) && random() % 5 < 2) {
        next.kind = next.inner = Kind::kUpdateProject;
        next.name = interrupted.name;
        next.version = VersionsOf(history, next.name, false).front();
    }
    return next;
}

// Roads that reach a fault only in a certain order, laid over a driver's sequence (a function of
// the seed alone; drawn apart, so that a sequence without them stays as it was):
// - kCopyRoad: a solution release installed, the user's links put into the deploy folders of one
//   of its projects' complete releases, an install of the release of that project a later
//   solution release lists cancelled and not run again (its partial folder stays), then the
//   solution updated to that later release: the project's update finds the partial folder where it
//   would move its release to, and copies the release instead;
// - kKillChain: a project release installed, updates of it to two later releases killed and not
//   run again (the second takes over the folder the first left), an operation, a repair, an
//   operation, then an update to the first update's target: older than the folder left.
inline void AddRoads(std::vector<Operation>& operations, unsigned seed, unsigned features,
                     const History& history) {
    std::mt19937 random(seed * 2654435761u + 99991u);
    const auto plain = [](Kind kind, const std::string& name, DWORD version) {
        Operation op;
        op.kind = op.inner = kind;
        op.name = name;
        op.version = version;
        return op;
    };
    const auto interrupted = [&random, &plain](Kind kind, Kind inner, const std::string& name,
                                               DWORD version) {
        Operation op = plain(inner, name, version);
        op.kind = kind;
        op.rerun = false;
        op.cancelAt = 2 + static_cast<unsigned>(random() % 6);
        op.killPercent = 5 + static_cast<unsigned>(random() % 60);
        return op;
    };
    for (size_t i = 0; i < operations.size(); ++i) {
        const unsigned roll = static_cast<unsigned>(random() % 100);
        if (roll < 3 && (features & kCopyRoad) && (features & kSolutions) && (features & kCancel) &&
            i + 3 <= operations.size()) {
            // {solution, earlier release, later release, project, its release in the later one}
            std::vector<std::tuple<std::string, DWORD, DWORD, std::string, DWORD>> roads;
            for (const ProductSpec& solution : history.description.solutions)
                for (size_t a = 0; a < solution.releases.size(); ++a)
                    for (size_t b = a + 1; b < solution.releases.size(); ++b)
                        for (const auto& later : solution.releases[b].projects)
                            for (const auto& earlier : solution.releases[a].projects)
                                if (earlier.name == later.name && earlier.version < later.version)
                                    roads.emplace_back(solution.name, solution.releases[a].version,
                                                       solution.releases[b].version, later.name,
                                                       later.version);
            if (roads.empty()) continue;
            const auto& [solution, from, to, project, version] = roads[random() % roads.size()];
            operations[i] = plain(Kind::kInstallSolution, solution, from);
            operations[i + 1] = interrupted(Kind::kCancel, Kind::kInstallProject, project, version);
            operations[i + 1].links = (features & kLinks) != 0;
            // Once its files are coming: a cancel in the discovery takes the folders it made away.
            operations[i + 1].cancelAt += 2;
            operations[i + 1].killPercent += 30;
            operations[i + 2] = plain(Kind::kUpdateSolution, solution, to);
            i += 2;
        } else if (roll < 6 && (features & kKillChain) && (features & kKill) &&
                   (features & kProjectUpdates) && i + 7 <= operations.size()) {
            const std::string& project = history.projects[random() % history.projects.size()];
            const std::vector<DWORD> versions = VersionsOf(history, project, false);
            std::vector<DWORD> three;  // three releases in order
            std::sample(versions.begin(), versions.end(), std::back_inserter(three), 3, random);
            if (three.size() < 3) continue;
            operations[i] = plain(Kind::kInstallProject, project, three[0]);
            operations[i + 1] = interrupted(Kind::kKill, Kind::kUpdateProject, project, three[1]);
            operations[i + 2] = interrupted(Kind::kKill, Kind::kUpdateProject, project, three[2]);
            operations[i + 4] = plain(Kind::kRepair, "", kNewest);
            operations[i + 6] = plain(Kind::kUpdateProject, project, three[1]);
            i += 6;
        }
    }
}

// Damage from outside and stops, drawn apart so that a sequence without them stays as it was:
// deploy copies an install or update may copy damaged at moments while it runs (kCopyDamage);
// bytes appended to a kept-compressed copy before an operation (kPackedTail); repairs and
// validations cancelled or killed at a random moment (kRepairStops); an archive's data file cut
// before a project's update, at an entry the update's target no longer lists (kArchiveCut).
inline void WidenOutside(std::vector<Operation>& operations, unsigned seed, unsigned features) {
    for (size_t i = 0; i < operations.size(); ++i) {
        Operation& op = operations[i];
        std::mt19937 random(seed * 2246822519u + 3266489917u + static_cast<unsigned>(i));
        const bool copies = op.inner == Kind::kInstallProject || op.inner == Kind::kUpdateProject ||
                            op.inner == Kind::kInstallSolution || op.inner == Kind::kUpdateSolution;
        if ((features & kCopyDamage) && copies && random() % 100 < 30) {
            op.copyDamages = 1 + static_cast<unsigned>(random() % 4);
            op.copySeed = static_cast<unsigned>(random());
        }
        if ((features & kPackedTail) && random() % 100 < 15) {
            op.tail = true;
            op.tailSeed = static_cast<unsigned>(random());
        }
        const bool check = op.kind == Kind::kRepair || op.kind == Kind::kValidateProject ||
                           op.kind == Kind::kValidateSolution;
        if ((features & kRepairStops) && check && random() % 100 < 60) {
            op.kind = (features & kKill) && random() % 2 ? Kind::kKill : Kind::kCancel;
            op.cancelByDelay = op.kind == Kind::kCancel;
            op.killPercent = static_cast<unsigned>(random() % 101);
            op.rerun = !(features & kOnward) || random() % 3 != 0;
            // In process, half the cancels come once the run deleted or renamed some files.
            const bool atDeletion = random() % 2;
            const unsigned deletions = 1 + static_cast<unsigned>(random() % 12);
            if (op.kind == Kind::kCancel && atDeletion) {
                op.cancelAtDeletion = true;
                op.cancelByDelay = false;
                op.cancelAt = deletions;
            }
            // Most with a copy to mend first, as the kernel's driver has them.
            const bool damage = random() % 100 < 75;
            const unsigned damageSeed = static_cast<unsigned>(random());
            if (!op.damage && damage) {
                op.damage = true;
                op.damageSeed = damageSeed;
            }
            if (op.damage) op.rerun = true;  // the run again mends it
        }
        if ((features & kArchiveCut) && op.kind == Kind::kUpdateProject && random() % 100 < 35) {
            op.cut = true;
            op.cutSeed = static_cast<unsigned>(random());
        }
    }
}

// Widens a driver's sequence (a function of the seed alone): some interrupted operations are not
// run again, the next operation being a follow-up on the same products (kOnward); before some
// installs and updates a deploy copy they may copy is damaged and left so (kStandingDamage).
inline void Widen(std::vector<Operation>& operations, unsigned seed, unsigned features,
                  const History& history) {
    for (size_t i = 0; i < operations.size(); ++i) {
        Operation& op = operations[i];
        std::mt19937 random(seed * 15485863u + static_cast<unsigned>(i));
        const bool copies = op.inner == Kind::kInstallProject || op.inner == Kind::kUpdateProject ||
                            op.inner == Kind::kInstallSolution || op.inner == Kind::kUpdateSolution;
        if ((features & kStandingDamage) && copies && !op.damage && random() % 100 < 20) {
            op.damage = op.standing = true;
            op.damageSeed = static_cast<unsigned>(random());
        }
        const bool interrupted = op.kind == Kind::kCancel || op.kind == Kind::kKill;
        if ((features & kOnward) && interrupted && !op.damage && i + 1 < operations.size() &&
            random() % 100 < 45) {
            op.rerun = false;
            // Half of them an early moment of a project's update (after its folder moved, in its
            // patch or archive step), the road of three releases in a row.
            if ((features & kProjectUpdates) && random() % 2) {
                op.inner = Kind::kUpdateProject;
                op.name = history.projects[random() % history.projects.size()];
                const std::vector<DWORD> versions = VersionsOf(history, op.name, false);
                op.version = versions[random() % versions.size()];
                op.killPercent = static_cast<unsigned>(random() % 25);
                op.cancelAt = static_cast<unsigned>(random() % 6);
            }
            operations[i + 1] = FollowUp(op, random, features, history);
            // Before an update back to the first release, sometimes its uninstall: the update then
            // finds no complete release below its target.
            const Operation& next = operations[i + 1];
            if (next.inner == Kind::kUpdateProject && next.name == op.name && (features & kUninstall) &&
                next.version == VersionsOf(history, next.name, false).front() && i + 2 < operations.size() &&
                random() % 2) {
                operations[i + 2] = next;
                operations[i + 1].kind = operations[i + 1].inner = Kind::kUninstallProject;
            }
        }
    }
    AddRoads(operations, seed, features, history);
    WidenOutside(operations, seed, features);
}

struct Counts {
    unsigned long operations = 0, kills = 0, cancels = 0, violations = 0, damages = 0;
    unsigned long refused = 0;  // uninstalls of project releases a complete solution lists
    unsigned long onward = 0;   // interruptions not run again
    unsigned long cased = 0;    // user's files named as a listed file in another letter case
    unsigned long links = 0;    // the user's links put into deploy folders
    unsigned long renamed = 0;  // managed and archived entries renamed by case at the same entry version
    unsigned long copyDamages = 0;  // deploy copies damaged while an operation that may copy them ran
    unsigned long keptTimes = 0;    // of those, the same size with the times put back
    unsigned long tails = 0;        // bytes appended to kept-compressed copies
    unsigned long stopped = 0;      // repairs and validations cancelled or killed
    unsigned long cuts = 0;         // archive data files cut
};

inline std::string FirstLines(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t i = 0; i < count && end != std::string::npos; ++i) end = text.find('\n', end ? end + 1 : 0);
    return end == std::string::npos ? text : text.substr(0, end + 1) + "  ...\n";
}

// ---- The oracle and the loop ---------------------------------------------------------------

using Release = std::pair<std::string, DWORD>;  // "projects/alpha" and the version
using Releases = std::set<Release>;

class ReleaseModelFixture : public InstallFixture {
protected:
    // The error lines of each operation are kept for the failure report (every line with QUOR_MODEL_LOG).
    void SetUp() override {
        InstallFixture::SetUp();
        Quor::Log::SetLogLevel(std::getenv("QUOR_MODEL_LOG") ? Quor::Log::VERBOSE : Quor::Log::ERROR);
        // Into a file of the test's own, not onto the console.
        (void)Quor::Log::SetLogFile((outside.path() + "/model.log").c_str());
    }

    // The release folders of projects and solutions (as "projects/alpha" and the version) that
    // hold `inside` (a file or folder).
    Releases ReleasesHolding(const char* inside) const {
        Releases found;
        for (const char* top : {"projects", "solutions"}) {
            std::error_code none;
            for (const auto& product : std::filesystem::directory_iterator(root + "/" + top, none))
                for (const auto& release : std::filesystem::directory_iterator(product.path() / "releases", none)) {
                    DWORD version = 0;
                    if (std::filesystem::exists(release.path() / inside, none) &&
                        SUCCEEDED(ConvertVersion::ToNumber(release.path().filename().string(), version)))
                        found.insert({std::string(top) + "/" + product.path().filename().string(), version});
                }
        }
        return found;
    }
    // The releases of a project or solution that hold "S_OK".
    Releases CompleteReleases() const { return ReleasesHolding("S_OK"); }
    static std::string Folder(const Release& release) {
        return release.first + "/releases/" + ConvertVersion::ToString(release.second) + "/";
    }

    // Lines for every way a complete release differs from its description: its own folder exactly,
    // and every other file it needs present with its content. The archived copies of a project an
    // interrupted operation not run again left work in are looked at after the next operation
    // there: opening its archives would finish an interrupted commit in the kernel's place.
    // With `skipArchives` no archived copy is looked at (a kill may have left a commit to finish);
    // a copy `asLeft` names (snapshot key -> its md5 as a damage left it, empty when it is gone; for
    // a repair's archived copy "present" when its bytes were changed in place, else "*") is not
    // either while it is as the damage left it: a change by the operation is judged.
    std::string Violations(bool skipArchives = false, const std::map<std::string, std::string>& asLeft = {}) const {
        std::vector<std::string> skip;
        for (const std::string& product : m_Pending)
            if (product.starts_with("projects/")) skip.push_back(product + "/filearchives");
        if (skipArchives)
            for (const std::string& folder : ReleaseFoldersOf("projects")) skip.push_back(folder + "/filearchives");
        // A cut pair is left to the product's first load: a load here would mend it.
        for (const ArchiveCut& cut : m_Cuts) skip.push_back(cut.folder + "/");
        const QuorTest::TreeSnapshot actual = InstallTesting::InstalledSnapshot(root, skip);
        // Read after the snapshot: a damage while copying is noted before it is done.
        const std::set<std::string> fromOutside = OutsideExempt();
        const QuorTest::TreeSnapshot copies = ByCopy(actual);
        const auto skipped = [&](const std::string& path) {
            return std::any_of(skip.begin(), skip.end(),
                               [&](const std::string& from) { return path.starts_with(from); });
        };
        std::string lines;
        for (const auto& release : CompleteReleases()) {
            const QuorTest::TreeSnapshot expected = ExpectedOf(release);
            const std::string own = Folder(release);
            std::string differences;
            for (const auto& [path, md5] : expected) {
                const auto left = asLeft.find(path);
                if (left != asLeft.end()) {
                    const auto now = copies.find(CopyKey(path));
                    if (left->second == "*" || (left->second == "present" && now != copies.end()) ||
                        (now == copies.end() ? left->second.empty() : now->second == left->second))
                        continue;
                }
                const auto found = copies.find(CopyKey(path));
                if (skipped(path) || path == m_Lasting.key || fromOutside.count(path) || CutExempt(path) ||
                    (found == copies.end() && m_LostKept.count(CopyKey(path))))
                    continue;  // the damage tool's, until it undoes it
                if (found == copies.end())
                    differences += "  - " + path + "\n";
                else if (md5 != QuorTest::kAnyContent && md5 != found->second) differences += "  ~ " + path + "\n";
            }
            for (auto it = actual.lower_bound(own); it != actual.end() && it->first.starts_with(own); ++it)
                if (!expected.count(it->first) && !IsUsersFile(it->first)) differences += "  + " + it->first + "\n";
            differences += Unmarked(release);
            if (!differences.empty())
                lines += "complete release " + release.first + " " + ConvertVersion::ToString(release.second) +
                         " differs from its description:\n" + differences;
        }
        return lines;
    }

    // The key of the stored copy a snapshot's key names: an archived copy
    // ("projects/p/filearchives/e:name") with its name in small letters, as the archives find a
    // name without regard to case, so that one stored copy serves every spelling of its name at
    // its entry version; any other key as it is.
    static std::string CopyKey(std::string key) {
        const size_t colon = key.find(':');
        if (colon != std::string::npos)
            std::transform(key.begin() + static_cast<std::ptrdiff_t>(colon), key.end(),
                           key.begin() + static_cast<std::ptrdiff_t>(colon),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return key;
    }
    // A snapshot by the keys of its stored copies (the first of two spellings wins).
    static QuorTest::TreeSnapshot ByCopy(const QuorTest::TreeSnapshot& snapshot) {
        QuorTest::TreeSnapshot copies;
        for (const auto& [key, md5] : snapshot) copies.emplace(CopyKey(key), md5);
        return copies;
    }

    // A complete solution release stands over complete project releases only: the lines for each
    // project release it lists that holds no "S_OK".
    std::string Unmarked(const Release& solution) const {
        std::string lines;
        for (const Release& listed : ListedBy(solution))
            if (!CompleteReleases().count(listed))
                lines += "  lists " + Folder(listed) + " without \"S_OK\"\n";
        return lines;
    }
    // The same for every complete solution release, at any moment (after a kill too): read from
    // the markers alone.
    std::string BareSolutions() const {
        std::string lines;
        for (const Release& release : CompleteReleases())
            if (const std::string unmarked = Unmarked(release); !unmarked.empty())
                lines += "complete release " + release.first + " " +
                         ConvertVersion::ToString(release.second) + ":\n" + unmarked;
        return lines;
    }

    // What the server lists of `product` ("projects/alpha"): its releases up to `newest` (every one
    // for kNewest), newest first, in the general listing and in each region's; an update that asks
    // for the newest reaches `newest` then.
    void Publish(const std::string& product, DWORD newest) const {
        const bool solution = product.starts_with("solutions/");
        for (const ProductSpec& spec : solution ? description.solutions : description.projects) {
            if (product != (solution ? "solutions/" : "projects/") + spec.name) continue;
            std::string text;
            for (auto release = spec.releases.rbegin(); release != spec.releases.rend(); ++release)
                if (release->version <= newest) text += ConvertVersion::ToString(release->version) + "\n";
            const std::string folder =
                content.path() + description.downloadPath + "/" + product + "/releases/";
            std::vector<std::string> names = {"releaselisting"};
            for (const std::string& region : spec.regionListings) names.push_back("releaselisting_" + region);
            for (const std::string& name : names) {  // whole, for a reader at any moment
                QuorTest::WriteFile(folder + name + ".new", text);
                std::filesystem::rename(folder + name + ".new", folder + name);
            }
        }
    }

    // A file of the program's or its user's in a deploy folder: its product ("projects/alpha"),
    // the release folder it is in now, its name below deploy/ (no release lists it) and its bytes;
    // or the user's symbolic link there, to a file or folder outside {root}.
    struct UsersFile {
        std::string product;
        DWORD version = 0;
        std::string name;
        std::string bytes;
        bool gone = false;   // a repair or an uninstall removed it
        std::string target;  // a link's, as it reads; empty for a file
        std::string Path() const {
            return product + "/releases/" + ConvertVersion::ToString(version) + "/deploy/" + name;
        }
    };
    // A user's file, or the folder that held it, in any release folder of its product: an update
    // may have moved the folder since.
    bool IsUsersFile(const std::string& path) const {
        return std::any_of(m_UsersFiles.begin(), m_UsersFiles.end(), [&](const UsersFile& file) {
            const std::string releases = file.product + "/releases/";
            if (!path.starts_with(releases)) return false;
            const size_t slash = path.find('/', releases.size());
            if (slash == std::string::npos) return false;
            const std::string rest = path.substr(slash), own = "/deploy/" + file.name;
            return rest == own || (own.starts_with(rest + "/") && rest.size() > std::string("/deploy").size());
        });
    }
    // Before about a third of the operations (a function of the seed and the step): a user's file
    // into the deploy folder of a random release folder that has one. With kUsersCase, half of them are
    // named as a file some release of the product lists (that release's own, most often) in
    // another letter case, in a leaf or in a folder (so "bin/F3.dat" beside a listed "bin/f3.dat",
    // or "BIN/f3.dat"), under a spelling no release of the history lists exactly.
    bool MaybePutUsersFile(unsigned seed, size_t step, unsigned features, Counts& counts) {
        std::mt19937 random(seed * 7919u + static_cast<unsigned>(step));
        if (random() % 3 != 0) return false;
        const auto holding = ReleasesHolding("deploy");
        const std::vector<std::pair<std::string, DWORD>> folders(holding.begin(), holding.end());
        if (folders.empty()) return false;
        const auto& [product, version] = folders[random() % folders.size()];
        const std::string id = std::to_string(m_UsersFiles.size());
        std::string name = random() % 2 ? "user" + id + ".cfg" : "saves" + id + "/slot.sav";
        if ((features & kUsersCase) && random() % 2) {
            const std::string cased = CaseVariant(product, version, random);
            if (!cased.empty()) {
                name = cased;
                ++counts.cased;
            }
        }
        UsersFile file{product, version, name, "the user's file " + id + std::string(random() % 3000, 'u'),
                       false,   ""};
        if (ThroughLink(root + "/" + file.Path())) return false;  // never written into a link's target
        QuorTest::WriteFile(root + "/" + file.Path(), file.bytes);
        m_UsersFiles.push_back(std::move(file));
        return true;
    }
    // Before about one operation in six (with kLinks; a function of the seed and the step): the
    // user's symbolic link in the deploy folder of a random release folder that has one, to a file
    // or to a folder outside {root}, at a name no release of the history lists or passes through;
    // with kUsersCase, half of them named as a listed file or folder in another letter case ("Bin"
    // beside a listed "bin/f3.dat").
    bool MaybePutUsersLink(unsigned seed, size_t step, unsigned features, Counts& counts) {
        std::mt19937 random(seed * 48271u + static_cast<unsigned>(step));
        if (!(features & kLinks) || random() % 6 != 0) return false;
        const Releases holding = ReleasesHolding("deploy");
        const std::vector<Release> folders(holding.begin(), holding.end());
        if (folders.empty()) return false;
        return PutUsersLink(folders[random() % folders.size()], random() % 2, features, random, counts);
    }
    // A link to a file and one to a folder into the deploy folder of every complete release of
    // `product`; the links put, for the report.
    std::string PutUsersLinks(const std::string& product, unsigned seed, size_t step, unsigned features,
                              Counts& counts) {
        std::mt19937 random(seed * 69621u + static_cast<unsigned>(step));
        std::string put;
        for (const Release& release : CompleteReleases())
            if (release.first == product)
                for (const bool folder : {false, true})
                    if (PutUsersLink(release, folder, features, random, counts))
                        put += " " + m_UsersFiles.back().Path();
        return put;
    }
    bool PutUsersLink(const Release& release, bool folder, unsigned features, std::mt19937& random,
                      Counts& counts) {
        namespace fs = std::filesystem;
        const std::string id = std::to_string(m_UsersFiles.size());
        UsersFile link{
            release.first, release.second, folder ? "linked" + id : "link-" + id + ".cfg", "", false, ""};
        if ((features & kUsersCase) && random() % 2) {
            const std::string cased = CaseVariant(release.first, release.second, random, folder);
            if (!cased.empty()) link.name = cased;
        }
        const std::string path = root + "/" + link.Path();
        std::error_code none;
        if (ThroughLink(path) || fs::exists(fs::symlink_status(path, none))) return false;
        link.target = outside.path() + "/links/" + id + (folder ? "" : ".cfg");
        if (folder) {
            QuorTest::WriteFile(link.target + "/save.dat", "the user's save " + id);
            QuorTest::WriteFile(link.target + "/old/slot.sav", "an older save " + id);
        } else {
            QuorTest::WriteFile(link.target, "the user's settings " + id);
        }
        fs::create_directories(fs::path(path).parent_path(), none);
        if (!none) fs::create_symlink(link.target, path, none);
        if (none) return false;  // a file stands where its folder would be
        m_LinkTargets.emplace_back(link.target, TargetState(link.target));
        m_UsersFiles.push_back(std::move(link));
        ++counts.links;
        return true;
    }
    // Whether a folder on the way from {root} to `path` is a symbolic link.
    bool ThroughLink(const std::string& path) const {
        std::error_code none;
        for (size_t slash = path.find('/', root.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            if (std::filesystem::is_symlink(std::filesystem::symlink_status(path.substr(0, slash), none)))
                return true;
        return false;
    }
    // What a link's target outside {root} holds: each name below it, its bytes, and each folder's
    // time of change (a file made and removed again through the link shows there).
    static std::string TargetState(const std::string& target) {
        namespace fs = std::filesystem;
        const auto state = [](const fs::path& path) {
            std::error_code none;
            const auto status = fs::symlink_status(path, none);
            if (fs::is_directory(status))
                return "folder " + std::to_string(fs::last_write_time(path, none).time_since_epoch().count());
            if (!fs::is_regular_file(status)) return std::string("no file");
            std::ifstream in(path, std::ios::binary);
            return "file " + std::string(std::istreambuf_iterator<char>(in), {});
        };
        std::set<std::string> lines{state(target)};
        std::error_code none;
        if (fs::is_directory(fs::symlink_status(target, none)))
            for (auto it = fs::recursive_directory_iterator(target, none);
                 it != fs::recursive_directory_iterator(); it.increment(none))
                lines.insert(it->path().string() + ": " + state(it->path()));
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
    // The targets of the user's links that something changed: a link was followed.
    std::string FollowedLinks() const {
        std::string lines;
        for (const auto& [target, before] : m_LinkTargets)
            if (TargetState(target) != before) lines += "  " + target + "\n";
        return lines.empty()
                   ? ""
                   : "the target of a link of the user's changed (the link was followed):\n" + lines;
    }
    // The project releases whose files a release folder of `product` holds: its own, or those a
    // solution release lists.
    std::vector<const ReleaseSpec*> ProjectReleasesIn(const std::string& product, DWORD version) const {
        std::vector<const ReleaseSpec*> releases;
        const Releases members =
            product.starts_with("solutions/") ? ListedBy({product, version}) : Releases{{product, version}};
        for (const Release& member : members)
            for (const ProductSpec& spec : description.projects)
                if (member.first == "projects/" + spec.name)
                    if (const ReleaseSpec* release = spec.FindRelease(member.second))
                        releases.push_back(release);
        return releases;
    }
    // A name a release of `product` lists (the one at `version`, or any) with the letter case of
    // some of its letters changed, that neither a release of the history nor a user's file there
    // spells so; empty when a few tries find none. For a folder: the folder of such a name, which
    // no release of the history passes through under that spelling.
    std::string CaseVariant(const std::string& product, DWORD version, std::mt19937& random,
                            bool folder = false) const {
        std::vector<std::string> names, every;
        for (const ProductSpec& spec : description.projects)
            for (const ReleaseSpec& release : spec.releases)
                for (const FileSpec& file : release.files) every.push_back(file.name);
        const bool solution = product.starts_with("solutions/");
        std::vector<const ReleaseSpec*> releases = ProjectReleasesIn(product, version);
        if (random() % 3 == 0)  // any release of the product
            for (const ProductSpec& spec : solution ? description.solutions : description.projects)
                if (product == (solution ? "solutions/" : "projects/") + spec.name)
                    for (const ReleaseSpec& release : spec.releases)
                        for (const ReleaseSpec* member : ProjectReleasesIn(product, release.version))
                            releases.push_back(member);
        for (const ReleaseSpec* release : releases)
            for (const FileSpec& file : release->files)
                if (!folder || file.name.find('/') != std::string::npos)
                    names.push_back(folder ? file.name.substr(0, file.name.rfind('/')) : file.name);
        // Whether a release of the history, or a user's file or link there, spells the name or
        // passes through it.
        const auto passed = [&](const std::string& name) {
            const auto through = [&name](const std::string& other) {
                return other == name || other.starts_with(name + "/") || name.starts_with(other + "/");
            };
            return std::any_of(every.begin(), every.end(), through) ||
                   std::any_of(m_UsersFiles.begin(), m_UsersFiles.end(), [&](const UsersFile& other) {
                       return other.product == product && through(other.name);
                   });
        };
        for (int attempt = 0; attempt < 8 && !names.empty(); ++attempt) {
            std::string name = names[random() % names.size()];
            if (folder) {  // some letters of a folder on the way, the last letter at least
                bool changed = false;
                for (size_t i = 0; i < name.size(); ++i) {
                    const unsigned char letter = static_cast<unsigned char>(name[i]);
                    if (!std::isalpha(letter) || !(random() % 2 || (!changed && i + 1 == name.size())))
                        continue;
                    name[i] =
                        static_cast<char>(std::isupper(letter) ? std::tolower(letter) : std::toupper(letter));
                    changed = true;
                }
                if (changed && !passed(name)) return name;
                continue;
            }
            // Some letters of the leaf, or of its folders, in the other case (the last one at least).
            const size_t slash = name.rfind('/');
            const bool leaf = slash == std::string::npos || random() % 2;
            const size_t from = leaf && slash != std::string::npos ? slash + 1 : 0;
            const size_t to = leaf ? name.size() : slash;
            bool changed = false;
            for (size_t i = from; i < to; ++i) {
                const unsigned char letter = static_cast<unsigned char>(name[i]);
                if (!std::isalpha(letter) || !(random() % 2 || (!changed && i + 1 == to))) continue;
                name[i] =
                    static_cast<char>(std::isupper(letter) ? std::tolower(letter) : std::toupper(letter));
                changed = true;
            }
            const bool taken =
                std::find(every.begin(), every.end(), name) != every.end() ||
                std::any_of(m_UsersFiles.begin(), m_UsersFiles.end(), [&](const UsersFile& other) {
                    return other.product == product && other.name == name;
                });
            if (changed && !taken) return name;
        }
        return "";
    }
    // After an operation: each user's file is where it was, or in another release folder of its
    // product (an update moved the folder; one copied stays where it was), and each of the user's
    // links the same link; a repair or an uninstall may have removed them, but never follows a link.
    std::string CheckUsersFiles(Kind kind) {
        const bool mayRemove = kind == Kind::kRepair || kind == Kind::kUninstallProject ||
                               kind == Kind::kUninstallSolution;
        std::string lines = FollowedLinks();
        for (UsersFile& file : m_UsersFiles) {
            if (file.gone) continue;
            const auto holds = [&](const UsersFile& at) {
                namespace fs = std::filesystem;
                const std::string path = root + "/" + at.Path();
                std::error_code none;
                if (!at.target.empty())
                    return fs::is_symlink(fs::symlink_status(path, none)) &&
                           fs::read_symlink(path, none) == at.target;
                return fs::is_regular_file(fs::symlink_status(path, none)) &&
                       QuorTest::ReadFile(path) == at.bytes;
            };
            bool found = holds(file);
            std::error_code none;
            for (const auto& release : std::filesystem::directory_iterator(root + "/" + file.product + "/releases", none)) {
                if (found) break;
                UsersFile moved = file;
                if (FAILED(ConvertVersion::ToNumber(release.path().filename().string(), moved.version))) continue;
                if ((found = holds(moved))) file.version = moved.version;
            }
            if (!found && !mayRemove)
                lines += "  lost the user's " + std::string(file.target.empty() ? "file " : "link ") +
                         file.Path() + "\n";
            file.gone = !found;
        }
        return lines.empty() ? "" : "a file or link no release lists was lost:\n" + lines;
    }


    // The tree a complete release's description implies.
    QuorTest::TreeSnapshot ExpectedOf(const Release& release) const {
        const std::string name = release.first.substr(release.first.find('/') + 1);
        return release.first.starts_with("solutions/")
                   ? QuorTest::ExpectedSolutionInstall(description, content.path(), name, release.second, kConfiguration)
                   : QuorTest::ExpectedProjectInstall(description, content.path(), name, release.second);
    }

    // Files that an operation, interrupted or not, left where no description puts them: anything
    // in {root}/temp, in an archive folder anything but its pairs and the writers' lock (commit
    // journals, staged pairs, plain copies of archived entries), staged files ("TMP...") anywhere
    // below a product, and managed copies that no release of the project lists at that entry
    // version. Read from the folders alone: opening the archives would finish what an
    // interrupted commit left. What a release folder without "S_OK" holds, and the plain copy of
    // an archived entry such a release lists (which the next attempt at it takes into its
    // archive), may wait for that attempt; whatever an interrupted operation not run again left
    // below a product waits for the next operation there to end (m_Pending).
    std::string Strays() const {
        namespace fs = std::filesystem;
        std::string lines;
        std::error_code none;
        for (const auto& entry : fs::directory_iterator(root + "/temp", none))
            lines += "  + temp/" + entry.path().filename().string() + "\n";
        const Releases complete = CompleteReleases();
        for (const char* top : {"projects", "solutions"})
            for (const auto& product : fs::directory_iterator(root + "/" + top, none)) {
                const std::string name = product.path().filename().string();
                if (m_Pending.count(std::string(top) + "/" + name)) continue;
                std::set<std::string> managed;  // "{entry version}/{name}" of every managed entry described
                std::set<std::string>
                    waiting;  // "{entry version}/{name}" of the archived entries of incomplete releases
                for (const ProductSpec& spec : description.projects)
                    if (std::string(top) == "projects" && spec.name == name)
                        for (const ReleaseSpec& release : spec.releases) {
                            const bool incomplete =
                                !complete.count({"projects/" + name, release.version}) &&
                                fs::is_directory(root + "/" + Folder({"projects/" + name, release.version}),
                                                 none);
                            for (const FileSpec& file : release.files) {
                                const std::string key =
                                    ConvertVersion::ToString(file.version) + "/" + file.name;
                                if (file.flags & 0x01)
                                    managed.insert(key);
                                else if ((file.flags & 0x02) && incomplete)
                                    waiting.insert(key);
                            }
                        }
                for (auto it = fs::recursive_directory_iterator(product.path(), none);
                     it != fs::recursive_directory_iterator(); it.increment(none)) {
                    if (it->is_directory(none) && !it->is_symlink(none)) continue;
                    const std::string relative = fs::relative(it->path(), product.path()).generic_string();
                    const std::string leaf = it->path().filename().string();
                    bool stray = leaf.starts_with("TMP");
                    if (relative.starts_with("filearchives/")) {
                        const bool pair = leaf.ends_with(".zef") || leaf.ends_with(".zef.dat") ||
                                          leaf == Quor::FileSystem::Impl::FolderLock::kFileName;
                        stray =
                            stray || (!(pair && it.depth() == 2) &&
                                      !waiting.count(relative.substr(std::string("filearchives/").size())));
                    } else if (relative.starts_with("managedfiles/")) {
                        stray = stray || !managed.count(relative.substr(std::string("managedfiles/").size()));
                    } else if (relative.starts_with("releases/")) {
                        const std::string version = relative.substr(9, relative.find('/', 9) - 9);
                        DWORD number = 0;
                        if (SUCCEEDED(ConvertVersion::ToNumber(version, number)) &&
                            !complete.count({std::string(top) + "/" + name, number}))
                            stray = false;  // an incomplete release's, for the next attempt at it
                    }
                    if (stray) lines += "  + " + std::string(top) + "/" + name + "/" + relative + "\n";
                }
            }
        return lines.empty() ? "" : "files left where no description puts them:\n" + lines;
    }

    // The project releases a solution release's configuration lists.
    Releases ListedBy(const Release& solution) const {
        Releases listed;
        for (const ProductSpec& spec : description.solutions)
            if (solution.first == "solutions/" + spec.name)
                if (const ReleaseSpec* release = spec.FindRelease(solution.second))
                    for (const auto& member : release->projects) listed.insert({"projects/" + member.name, member.version});
        return listed;
    }

    // The releases an operation may leave without "S_OK" that held it before: those it removes,
    // moves (an update takes over the newest release folder of its product), installs again, or
    // whose copies it rewrites in another stored form; those over a damaged copy and those a
    // stopped repair walked, but for a validation, which keeps every mark while it mends, whether
    // it ends, fails or is stopped; and every solution release over a project release that lost
    // its "S_OK" or is installed again, or (but after a validation) that lists a copy its archive
    // pair lost (the pair is not written without it before those marks are gone).
    std::string Losses(Kind kind, const Operation& op, const Releases& before, const std::set<std::string>& damaged) const {
        const Releases after = CompleteReleases();
        const std::string top = op.Solution() ? "solutions/" : "projects/";
        Releases targets;  // what the operation installs
        if (kind == Kind::kInstallProject || kind == Kind::kUpdateProject || kind == Kind::kInstallSolution ||
            kind == Kind::kUpdateSolution) {
            targets.insert({top + op.name, Target(op)});
            if (op.Solution()) targets.merge(ListedBy({top + op.name, Target(op)}));
        }
        // What the operation installs and what it made complete (a validation completes the
        // releases it walks): a copy in another form there displaces.
        QuorTest::TreeSnapshot installed;
        for (const Release& target : targets) installed.merge(ByCopy(ExpectedOf(target)));
        for (const Release& release : after)
            if (!before.count(release)) installed.merge(ByCopy(ExpectedOf(release)));
        std::set<std::string> hurt;  // the stored copies damaged
        for (const std::string& path : damaged) hurt.insert(CopyKey(path));
        Releases moved;  // what an update may take over: its product's releases, and a solution's projects'
        if (kind == Kind::kUpdateProject || kind == Kind::kUpdateSolution)
            for (const Release& release : before)
                if (release.first == top + op.name) {
                    moved.insert(release);
                    if (op.Solution())
                        for (const Release& listed : ListedBy(release))
                            for (const Release& other : before)
                                if (other.first == listed.first) moved.insert(other);
                }
        if (kind == Kind::kUpdateSolution)
            for (const Release& target : targets)
                for (const Release& other : before)
                    if (other.first == target.first) moved.insert(other);
        const bool validation = kind == Kind::kValidateProject || kind == Kind::kValidateSolution;
        const auto caused = [&](const Release& release) {
            if (targets.count(release) || moved.count(release) || m_StoppedWalk.count(release)) return true;
            if ((kind == Kind::kUninstallProject || kind == Kind::kUninstallSolution) &&
                release == Release{top + op.name, op.version})
                return true;
            if (kind == Kind::kUninstallSolution && ListedBy({top + op.name, op.version}).count(release)) return true;
            for (const auto& [path, md5] : ExpectedOf(release)) {
                // A repair, or a copy step that meets a copy it cannot make, withdraws the mark; a
                // validation puts each copy it mends in its place whole, under the marks.
                if (hurt.count(CopyKey(path)) && !validation) return true;
                const auto other = installed.find(CopyKey(path));
                if (other != installed.end() && other->second != md5 && md5 != QuorTest::kAnyContent) return true;
            }
            for (const Release& listed : ListedBy(release)) {
                if (!after.count(listed) || targets.count(listed)) return true;
                // A pair is written without the copies its data file lost only once the releases
                // listing them, and the solution releases over those, lost their marks: a repair
                // may mark the project releases again, the solution releases stay without.
                if (m_PairLost && !validation)
                    for (const auto& [path, md5] : ExpectedOf(listed))
                        if (hurt.count(CopyKey(path))) return true;
            }
            return false;
        };
        std::string lines;
        for (const Release& release : before)
            if (!after.count(release) && !caused(release)) lines += "  lost \"S_OK\": " + Folder(release) + "\n";
        return lines.empty() ? "" : "complete releases lost \"S_OK\" without cause:\n" + lines;
    }

    // The copies (keys of their expected snapshots) that the complete releases in `scope` hold in
    // deploy folders, managedfiles/ and filearchives/.
    std::vector<std::string> CopiesOf(const Releases& scope) const {
        std::set<std::string> copies;
        for (const Release& release : scope)
            for (const auto& [path, md5] : ExpectedOf(release))
                if (md5 != QuorTest::kAnyContent && !CutExempt(path) &&
                    (path.find("/deploy/") != std::string::npos || path.find("/managedfiles/") != std::string::npos ||
                     path.find("/filearchives/") != std::string::npos))
                    copies.insert(path);
        return {copies.begin(), copies.end()};
    }
    // Damages one of the copies: a byte flipped, the file cut short or deleted; for an archived
    // copy, in its pair's data file (cut short there, or the data file deleted). Only a damage
    // whose every hurt copy is one of `copies` is done (the check that follows is asked to mend
    // those alone): a few are tried. What was damaged (the snapshot keys whose bytes changed),
    // empty when nothing was. With `deleteOnly`, the copy is deleted; `original` receives the bytes
    // a plain file held before. m_PairLost tells whether an archive pair's data file was cut short
    // or deleted, m_FlippedStored what an archived copy's stored bytes hold after a flip in place.
    std::set<std::string> DamageOneCopy(unsigned seed, const std::vector<std::string>& copies,
                                        std::string& what, bool deleteOnly = false,
                                        std::string* original = nullptr) {
        std::mt19937 random(seed);
        for (int attempt = 0; attempt < 8 && !copies.empty(); ++attempt) {
            const std::string key = copies[random() % copies.size()];
            unsigned how = random() % 3;
            if (deleteOnly) how = 2;
            const uint64_t pick = random();
            std::string file = root + "/" + key;
            uint64_t offset = 0, size = 0;
            const size_t colon = key.find(':');
            std::set<std::string> damaged{key};
            if (colon != std::string::npos) {  // "projects/p/filearchives/e:name"
                const std::string folder = root + "/" + key.substr(0, colon);
                std::shared_ptr<Quor::FileSystem::IManager> manager;
                std::string archive;
                uint32_t at = 0, length = 0;
                if (!Quor::FileSystem::Instance().CreateManager(manager, folder, "") ||
                    !manager->Find(key.substr(colon + 1), archive, at, length))
                    continue;
                // The other copies stored in the same data file that change with it.
                std::vector<std::string> stored;
                manager->GetContents(stored);
                const uint64_t cut = at + (length ? pick % length : 0);
                for (const std::string& path : stored) {
                    std::string other;
                    uint32_t otherAt = 0, otherLength = 0;
                    if (manager->Find(path, other, otherAt, otherLength) && other == archive &&
                        (how == 2 || (how == 1 && otherAt + otherLength > cut)))
                        damaged.insert(key.substr(0, colon + 1) + path);
                }
                file = folder + "/" + archive;
                offset = at;
                size = length;
            } else {
                std::error_code none;
                size = std::filesystem::file_size(file, none);
            }
            // Every copy hurt, under each spelling a release in reach lists (the archives find a
            // name without regard to case), is one of `copies`.
            std::set<std::string> hurt;
            for (const std::string& path : damaged) hurt.insert(CopyKey(path));
            damaged.clear();
            for (const std::string& copy : copies)
                if (hurt.count(CopyKey(copy))) damaged.insert(copy);
            if (damaged.empty() || std::any_of(hurt.begin(), hurt.end(), [&](const std::string& copy) {
                    return std::none_of(damaged.begin(), damaged.end(),
                                        [&](const std::string& listed) { return CopyKey(listed) == copy; });
                }))
                continue;
            std::error_code none;
            if (original && colon == std::string::npos) *original = QuorTest::ReadFile(file);
            if (how == 0 && size > 0) {
                std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
                const uint64_t where = offset + pick % size;
                char byte = 0;
                stream.seekg(static_cast<std::streamoff>(where));
                stream.get(byte);
                stream.seekp(static_cast<std::streamoff>(where));
                stream.put(static_cast<char>(byte ^ 0x5a));
                what = "flipped byte " + std::to_string(where - offset) + " of " + key;
                if (colon != std::string::npos) {  // the stored bytes, as a snapshot reads them
                    std::string stored(size, '\0');
                    stream.seekg(static_cast<std::streamoff>(offset));
                    stream.read(stored.data(), static_cast<std::streamsize>(size));
                    m_FlippedStored = QuorTest::Md5Hex(stored);
                }
            } else if (how == 1 && size > 0) {
                std::filesystem::resize_file(file, offset + pick % size, none);
                what = "cut " + key + " short";
            } else {
                std::filesystem::remove(file, none);
                what = "deleted " + key + (colon != std::string::npos ? " (its pair's data file)" : "");
            }
            m_PairLost = colon != std::string::npos && !(how == 0 && size > 0);
            return damaged;
        }
        return {};
    }

    // The target an update reached: the version asked for, or the newest described.
    DWORD Target(const Operation& op) const {
        if (op.version != kNewest) return op.version;
        for (const auto& product : op.Solution() ? description.solutions : description.projects)
            if (product.name == op.name) return product.releases.back().version;
        return kNewest;
    }
    // What is wrong with the result of an operation nothing but a damage disturbed (empty when
    // nothing is); `before`, the complete releases before it.
    std::string CheckResult(Kind kind, const Operation& op, HRESULT hr, const Releases& before) const {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
        const std::string top = op.Solution() ? "solutions/" : "projects/";
        const auto complete = CompleteReleases();
        switch (kind) {
            case Kind::kInstallSolution:
            case Kind::kUpdateSolution:
                // A project's deploy copy the damage tool deleted: the solution's copy step fails.
                if (hr != S_OK && !m_Lasting.key.empty()) return Tolerated(code, "a project's copy deleted");
                // A project's deploy copy damaged while it ran, or with a tail: the copy step refuses it.
                if (hr != S_OK && m_CopyDamaged > 0) return Tolerated(code, "a project's copy damaged while copying");
                if (hr != S_OK && m_Tail.active && m_Tail.key.find("/deploy/") != std::string::npos)
                    return Tolerated(code, "a project's copy with a tail");
                [[fallthrough]];
            case Kind::kInstallProject:
            case Kind::kUpdateProject:
                if (hr != S_OK) return "failed with " + std::string(code) + " on a sound server\n";
                if (!complete.count({top + op.name, Target(op)}))
                    return "answered S_OK but " + Text(Target(op)) + " holds no \"S_OK\"\n";
                return "";
            case Kind::kUninstallProject:
                if (ListedByCompleteSolution(before, op.name, op.version)) {
                    if (SUCCEEDED(hr)) return "removed a release that a complete solution release lists\n";
                    if (!complete.count({top + op.name, op.version}))
                        return "was refused but the release lost its \"S_OK\"\n";
                    return "";
                }
                [[fallthrough]];
            case Kind::kUninstallSolution:
                if (hr == S_OK && complete.count({top + op.name, op.version}))
                    return "answered S_OK but the release still holds \"S_OK\"\n";
                return "";
            case Kind::kValidateProject:
            case Kind::kValidateSolution:
                // A validation walks the incomplete release folders too and fails on a manifest it
                // cannot read there (one an interrupted operation left half fetched).
                if (hr != S_OK && HalfFetched(Touched(op))) return Tolerated(code, "a manifest half fetched");
                [[fallthrough]];
            case Kind::kRepair:
                if (hr != S_OK) return "failed with " + std::string(code) + "\n";
                return "";
            case Kind::kCancel:
            case Kind::kKill: break;
        }
        return "";
    }

    // No violation: a failure the state explains, noted for the report.
    std::string Tolerated(const char* code, const char* why) const {
        m_Tolerated += std::string(m_Tolerated.empty() ? "" : ", ") + "answered " + code + " (" + why + ")";
        return "";
    }
    // Whether a release folder without "S_OK" of one of `products` holds its manifest otherwise
    // than the server has it.
    bool HalfFetched(const std::set<std::string>& products) const {
        const Releases complete = CompleteReleases();
        for (const Release& release : ReleasesHolding("."))
            if (products.count(release.first) && !complete.count(release)) {
                const bool solution = release.first.starts_with("solutions/");
                const std::string name = release.first.substr(release.first.find('/') + 1);
                const std::string manifest = solution ? "solutionmanifest" : "releasemanifest";
                const std::string served = Quor::Tools::ContentTree::ReleaseFolder(
                                               content.path(), description, name, release.second, solution) +
                                           "/" + manifest;
                const std::string held = root + "/" + Folder(release) + manifest;
                if (!std::filesystem::is_regular_file(held) ||
                    QuorTest::ReadFile(held) != QuorTest::ReadFile(served))
                    return true;
            }
        return false;
    }

    // Whether a complete solution release's configuration names that project release.
    bool ListedByCompleteSolution(const Releases& complete, const std::string& name,
                                  DWORD version) const {
        for (const auto& [folder, solutionVersion] : complete) {
            if (!folder.starts_with("solutions/")) continue;
            for (const auto& solution : description.solutions)
                if ("solutions/" + solution.name == folder)
                    if (const ReleaseSpec* release = solution.FindRelease(solutionVersion))
                        for (const auto& listed : release->projects)
                            if (listed.name == name && listed.version == version) return true;
        }
        return false;
    }


    // Runs one operation (a cancel or a kill with its rerun); what went wrong, empty when nothing did.
    virtual std::string Run(const Operation& op, Counts& counts) = 0;
    // Called once the content is served, before the first operation.
    virtual void Started() {}
    // The error lines the operation logged, for the failure report (every line with QUOR_MODEL_LOG).
    virtual std::string ErrorLines() const {
        return std::getenv("QUOR_MODEL_LOG") ? quiet.All() : FirstLines(quiet.Errors(), 25);
    }
    // Called before each operation.
    virtual void OperationStarts() {}
    // Called before and after a copy is damaged (the driver lets go of the archives meanwhile).
    virtual void BeforeDamage() { Quor::User::ManagedFileHelper::Release(); }
    virtual void AfterDamage() {}
    // The operations of the seed for this driver.
    virtual std::vector<Operation> Operations(unsigned seed, unsigned features, const History& history, size_t count) {
        std::vector<Operation> operations = MakeOperations(seed, features, history, count);
        Widen(operations, seed, features, history);
        return operations;
    }

    // The complete releases a damage before `op` may hit: every one before a repair, a project's
    // or a solution's before its validation; not those of a product an interrupted operation left
    // work in (a damage to an archived copy opens its archives).
    Releases DamageScope(const Operation& op) const {
        Releases scope;
        for (const Release& release : CompleteReleases())
            if (!m_Pending.count(release.first) &&
                (op.inner == Kind::kRepair ||
                 (op.inner == Kind::kValidateProject && release.first == "projects/" + op.name) ||
                 (op.inner == Kind::kValidateSolution && release.first == "solutions/" + op.name)))
                scope.insert(release);
        return scope;
    }
    // The deploy copies a lasting damage before `op` may hit: for an install of a project release,
    // those of the project's other complete releases whose entry (name, entry version, flags) the
    // release lists too, which its copy step may copy; for an update, those of the project's
    // complete releases; for a solution's install or update, those of the complete project
    // releases its target lists, which the solution's deploy folder is filled from.
    std::vector<std::string> StandingCopies(const Operation& op) const {
        const Releases complete = CompleteReleases();
        Releases scope;
        if (op.Solution()) {
            for (const Release& listed : ListedBy({"solutions/" + op.name, Target(op)}))
                if (complete.count(listed)) scope.insert(listed);
        } else {
            for (const Release& release : complete)
                if (release.first == "projects/" + op.name &&
                    (op.inner != Kind::kInstallProject || release.second != op.version))
                    scope.insert(release);
        }
        const auto spec = [&](const Release& release) -> const ReleaseSpec* {
            for (const ProductSpec& product : description.projects)
                if (release.first == "projects/" + product.name) return product.FindRelease(release.second);
            return nullptr;
        };
        const ReleaseSpec* target =
            op.inner == Kind::kInstallProject ? spec({"projects/" + op.name, op.version}) : nullptr;
        std::vector<std::string> copies;
        for (const Release& release : scope) {
            if (m_Pending.count(release.first)) continue;
            const ReleaseSpec* held = spec(release);
            for (const FileSpec& file : held ? held->files : std::vector<FileSpec>()) {
                if (file.flags & 0x03) continue;
                const bool shared =
                    !target ||
                    std::any_of(target->files.begin(), target->files.end(), [&](const FileSpec& listed) {
                        return listed.name == file.name && listed.version == file.version &&
                               listed.flags == file.flags;
                    });
                if (shared) copies.push_back(Folder(release) + "deploy/" + file.name);
            }
        }
        std::sort(copies.begin(), copies.end());
        return copies;
    }

    // The products below {root}/<top> ("projects/alpha", ...).
    std::vector<std::string> ReleaseFoldersOf(const char* top) const {
        std::vector<std::string> products;
        std::error_code none;
        for (const auto& product : std::filesystem::directory_iterator(root + "/" + top, none))
            products.push_back(std::string(top) + "/" + product.path().filename().string());
        return products;
    }
    // The release a snapshot key of a release folder names ("projects/p/releases/v/deploy/x").
    static bool ReleaseOfKey(const std::string& key, Release& release) {
        const size_t at = key.find("/releases/");
        if (at == std::string::npos) return false;
        const size_t end = key.find('/', at + 10);
        release.first = key.substr(0, at);
        return SUCCEEDED(ConvertVersion::ToNumber(key.substr(at + 10, end - at - 10), release.second));
    }

    // ---- Damage from outside while an operation runs, and before it ----

    // A deploy copy damaged while an operation that may copy it runs: the file (by its key and its
    // inode, for an update may move its folder), its bytes before the first damage and after the last.
    struct CopyDamage {
        std::string key;
        std::string original;
        std::string damaged;
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Reads a whole file through its descriptor.
    static std::string ReadAll(int fd) {
        std::string bytes;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
            at += got;
        }
        return bytes;
    }
    // One damage of `key` now: a byte changed with the size and the times put back (`how` 0), bytes
    // appended (1) or the file cut short (2). Never follows a link, never makes a file.
    void DamageWhileCopying(const std::string& key, unsigned how, uint64_t pick) {
        const std::string path = root + "/" + key;
        if (ThroughLink(path)) return;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            return;
        }
        const std::string before = ReadAll(fd);
        const off_t size = status.st_size;
        {
            std::lock_guard<std::mutex> lock(m_CopyMutex);
            const bool known = std::any_of(m_CopyDamages.begin(), m_CopyDamages.end(), [&](const CopyDamage& d) {
                return d.device == status.st_dev && d.inode == status.st_ino;
            });
            if (!known) m_CopyDamages.push_back({key, before, before, status.st_dev, status.st_ino});
        }
        if (size == 0 && how != 1) how = 1;
        bool done = false;
        if (how == 0) {
            const off_t where = static_cast<off_t>(pick % static_cast<uint64_t>(size));
            const char byte = static_cast<char>(before[static_cast<size_t>(where)] ^ 0x5a);
            const struct timespec times[2] = {status.st_atim, status.st_mtim};
            done = ::pwrite(fd, &byte, 1, where) == 1 &&
                   ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
            if (done) ++m_KeptTimes;
        } else if (how == 1) {
            const std::string tail = "appended from outside " + std::to_string(pick % 1000);
            done = ::pwrite(fd, tail.data(), tail.size(), size) == static_cast<ssize_t>(tail.size());
        } else {
            done = ::ftruncate(fd, static_cast<off_t>(pick % static_cast<uint64_t>(size))) == 0;
        }
        const std::string after = ReadAll(fd);
        ::close(fd);
        std::lock_guard<std::mutex> lock(m_CopyMutex);
        for (CopyDamage& damage : m_CopyDamages)
            if (damage.device == status.st_dev && damage.inode == status.st_ino) damage.damaged = after;
        if (done) ++m_CopyDamaged;
    }
    // Starts the damages planned for `op` (at moments spread over the longest run of its kind seen so
    // far, on the deploy copies it may copy); StopCopyDamage ends them.
    void StartCopyDamage(const Operation& op) {
        {
            std::lock_guard<std::mutex> lock(m_CopyMutex);
            m_CopyDamages.clear();
        }
        if (!op.copyDamages) return;
        const std::vector<std::string> sources = StandingCopies(op);
        if (sources.empty()) return;
        const auto found = m_LongestRun.find(op.inner);
        const auto longest = found == m_LongestRun.end() ? std::chrono::microseconds(300000) : found->second;
        std::mt19937 random(op.copySeed);
        struct Planned {
            std::chrono::microseconds at;
            std::string key;
            unsigned how;
            uint64_t pick;
        };
        std::vector<Planned> plan;
        for (unsigned k = 0; k < op.copyDamages; ++k) {
            const auto at = std::chrono::microseconds(longest.count() * static_cast<long>(random() % 101) / 100);
            const std::string key = sources[random() % sources.size()];
            const unsigned how = static_cast<unsigned>(random() % 3);
            plan.push_back({at, key, how, random()});
        }
        std::sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) { return a.at < b.at; });
        m_CopyStop = false;
        m_CopyThread = std::thread([this, plan] {
            const auto start = std::chrono::steady_clock::now();
            for (const Planned& damage : plan) {
                while (std::chrono::steady_clock::now() - start < damage.at) {
                    if (m_CopyStop) return;
                    std::this_thread::sleep_for(std::chrono::microseconds(500));  // the moment, not an order
                }
                if (m_CopyStop) return;
                DamageWhileCopying(damage.key, damage.how, damage.pick);
            }
        });
    }
    unsigned long StopCopyDamage(Counts& counts) {
        m_CopyStop = true;
        if (m_CopyThread.joinable()) m_CopyThread.join();
        const unsigned long done = m_CopyDamaged.exchange(0);
        counts.copyDamages += done;
        counts.keptTimes += m_KeptTimes.exchange(0);
        return done;
    }
    // The keys a damage while copying hurt: the key damaged and wherever its inode lies now in a
    // release's deploy folder.
    std::set<std::string> CopyDamaged() const {
        std::set<std::pair<dev_t, ino_t>> inodes;
        std::set<std::string> keys;
        {
            std::lock_guard<std::mutex> lock(m_CopyMutex);
            for (const CopyDamage& damage : m_CopyDamages) {
                inodes.insert({damage.device, damage.inode});
                keys.insert(damage.key);
            }
        }
        if (inodes.empty()) return keys;
        namespace fs = std::filesystem;
        for (const char* top : {"projects", "solutions"})
            for (const std::string& product : ReleaseFoldersOf(top)) {
                std::error_code none;
                for (const auto& release : fs::directory_iterator(root + "/" + product + "/releases", none)) {
                    const fs::path deploy = release.path() / "deploy";
                    if (fs::is_symlink(fs::symlink_status(deploy, none))) continue;
                    for (auto it = fs::recursive_directory_iterator(deploy, none);
                         it != fs::recursive_directory_iterator(); it.increment(none)) {
                        struct stat status {};
                        if (::lstat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                            inodes.count({status.st_dev, status.st_ino}))
                            keys.insert(fs::relative(it->path(), root).generic_string());
                    }
                }
            }
        return keys;
    }
    // After the damages ended: each hurt copy still as the last damage left it in a complete release
    // gets its bytes back (the operation's own harm, and copies it made, stay to be judged).
    void UndoCopyDamage() {
        const Releases complete = CompleteReleases();
        const std::set<std::string> hurt = CopyDamaged();
        std::lock_guard<std::mutex> lock(m_CopyMutex);
        for (const std::string& key : hurt) {
            Release release;
            if (!ReleaseOfKey(key, release) || !complete.count(release)) continue;
            const std::string path = root + "/" + key;
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
            const std::string now = QuorTest::ReadFile(path);
            for (const CopyDamage& damage : m_CopyDamages)
                if ((damage.key == key || (damage.device == status.st_dev && damage.inode == status.st_ino)) &&
                    now == damage.damaged && now != damage.original) {
                    QuorTest::WriteFile(path, damage.original);
                    break;
                }
        }
        m_CopyDamages.clear();
    }

    // The kept-compressed copies (deploy and managed, 0x10) the complete project releases of
    // `products` list, as snapshot keys, with the releases that list each.
    std::map<std::string, Releases> PackedCopies(const std::set<std::string>& products) const {
        std::map<std::string, Releases> copies;
        for (const Release& release : CompleteReleases()) {
            if (!products.count(release.first) || m_Pending.count(release.first)) continue;
            for (const ProductSpec& spec : description.projects) {
                if (release.first != "projects/" + spec.name) continue;
                const ReleaseSpec* held = spec.FindRelease(release.second);
                for (const FileSpec& file : held ? held->files : std::vector<FileSpec>()) {
                    if (!(file.flags & 0x10) || (file.flags & 0x03) == 0x02) continue;
                    const std::string key =
                        (file.flags & 0x01) ? release.first + "/managedfiles/" + ConvertVersion::ToString(file.version) +
                                                  "/" + file.name
                                            : Folder(release) + "deploy/" + file.name;
                    copies[key].insert(release);
                }
            }
        }
        // Every complete release listing a managed copy holds it, whichever product it is of.
        for (auto& [key, holders] : copies)
            if (key.find("/managedfiles/") != std::string::npos)
                for (const Release& release : CompleteReleases())
                    if (release.first == key.substr(0, key.find("/managedfiles/")) && ExpectedOf(release).count(key))
                        holders.insert(release);
        return copies;
    }
    // Bytes appended to one kept-compressed copy of the products `op` works on; what was done,
    // empty when nothing was. The copy stays so until UndoPackedTail.
    std::string PutPackedTail(const Operation& op) {
        const std::map<std::string, Releases> copies = PackedCopies(Touched(op));
        if (copies.empty()) return "";
        std::mt19937 random(op.tailSeed);
        auto chosen = copies.begin();
        std::advance(chosen, static_cast<std::ptrdiff_t>(random() % copies.size()));
        const std::string path = root + "/" + chosen->first;
        if (ThroughLink(path)) return "";
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return "";
        struct stat status {};
        std::string tail(1 + random() % 64, '\0');
        for (char& byte : tail) byte = static_cast<char>(random());
        bool done = false;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            m_Tail = {chosen->first, ReadAll(fd), "", false, {}};
            done = ::pwrite(fd, tail.data(), tail.size(), status.st_size) == static_cast<ssize_t>(tail.size());
            m_Tail.damaged = ReadAll(fd);
            m_Tail.active = done;
            m_Tail.holders = chosen->second;
        }
        ::close(fd);
        return done ? std::to_string(tail.size()) + " bytes appended to " + chosen->first : "";
    }
    // The releases an operation that ran to its end walked: every complete one for a repair, a
    // project's for its validation, a solution's and those its releases list for its validation,
    // what an install or update installs that was not complete before.
    Releases Walked(const Operation& op, const Releases& before) const {
        Releases walked;
        const std::string top = op.Solution() ? "solutions/" : "projects/";
        for (const Release& release : before) {
            if (op.inner == Kind::kRepair || (op.inner == Kind::kValidateProject && release.first == top + op.name))
                walked.insert(release);
            if (op.inner == Kind::kValidateSolution && release.first == top + op.name) {
                walked.insert(release);
                walked.merge(ListedBy(release));
            }
        }
        if (op.inner == Kind::kInstallProject || op.inner == Kind::kUpdateProject ||
            op.inner == Kind::kInstallSolution || op.inner == Kind::kUpdateSolution) {
            Releases targets{{top + op.name, Target(op)}};
            if (op.Solution()) targets.merge(ListedBy({top + op.name, Target(op)}));
            for (const Release& target : targets)
                if (!before.count(target)) walked.insert(target);  // one complete already is left as it is
        }
        return walked;
    }
    // What a validation may not change: the files below projects/ and solutions/ beyond the project
    // it is asked for, or beyond the solution with the project releases its release folders list
    // and the copies those list (archives aside: a look into a pair could mend a damage in the
    // validation's place).
    QuorTest::TreeSnapshot BeyondReach(const Operation& op) const {
        std::vector<std::string> skip;
        for (const std::string& folder : ReleaseFoldersOf("projects")) skip.push_back(folder + "/filearchives");
        QuorTest::TreeSnapshot beyond = InstallTesting::InstalledSnapshot(root, skip);
        const std::string own = (op.Solution() ? "solutions/" : "projects/") + op.name + "/";
        std::vector<std::string> folders{own};
        std::set<std::string> copies;
        for (const Release& folder : ReleasesHolding("."))
            if (folder.first + "/" == own)
                for (const Release& listed : ListedBy(folder)) {
                    folders.push_back(Folder(listed));
                    for (const auto& [path, md5] : ExpectedOf(listed)) copies.insert(path);
                }
        std::erase_if(beyond, [&](const auto& item) {
            const std::string& key = item.first;
            return !(key.starts_with("projects/") || key.starts_with("solutions/")) || copies.count(key) ||
                   std::any_of(folders.begin(), folders.end(),
                               [&](const std::string& folder) { return key.starts_with(folder); });
        });
        return beyond;
    }
    // Lines for what a validation changed beyond its reach, against BeyondReach before it ran (a
    // mark that went is for Losses to judge).
    std::string Untouched(const Operation& op, const QuorTest::TreeSnapshot& before) const {
        std::istringstream differences(QuorTest::SnapshotDifference(before, BeyondReach(op)));
        std::string lines;
        for (std::string line; std::getline(differences, line);)
            if (!(line.starts_with("- ") && line.ends_with("/S_OK"))) lines += "  " + line + "\n";
        return lines.empty() ? "" : "the validation changed what it was not asked for:\n" + lines;
    }
    // After the operation: the tail stays to be judged where a complete release the operation
    // walked lists the copy; else the copy, still as left, gets its bytes back.
    void UndoPackedTail(const Operation& op, const Releases& before) {
        if (!m_Tail.active) return;
        m_Tail.active = false;
        const bool ended = (op.kind != Kind::kCancel && op.kind != Kind::kKill) || op.rerun;
        const Releases walked = ended ? Walked(op, before) : Releases();
        const Releases complete = CompleteReleases();
        // (A solution release walks its own deploy folder; its projects' copies are theirs.)
        for (const Release& release : complete)
            if (walked.count(release) && ExpectedOf(release).count(m_Tail.key) &&
                (release.first.starts_with("projects/") || m_Tail.key.starts_with(Folder(release))))
                return;
        const std::string path = root + "/" + m_Tail.key;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path)) &&
            QuorTest::ReadFile(path) == m_Tail.damaged)
            QuorTest::WriteFile(path, m_Tail.original);
    }
    struct PackedTail {
        std::string key;
        std::string original;
        std::string damaged;
        bool active = false;
        Releases holders;
    };

    // The copies no check looks at while an operation runs: those damaged while copying, and a
    // kept-compressed copy with its tail.
    std::set<std::string> OutsideExempt() const {
        std::set<std::string> keys = CopyDamaged();
        if (m_Tail.active) keys.insert(m_Tail.key);
        return keys;
    }

    // An archive's data file cut: the pair's folder and index, the index's bytes then, every copy
    // the pair stores and those the cut lost (CopyKey form).
    struct ArchiveCut {
        std::string folder;  // "projects/p/filearchives/e"
        std::string index;
        std::string indexBytes;
        std::set<std::string> stored;
        std::set<std::string> lost;
    };
    // Before a project's update: the data file of a pair storing an archived copy that a complete
    // release of the project lists and the update's target does not, cut inside that copy. What
    // was done, empty when nothing was.
    std::string CutArchive(const Operation& op) {
        const std::string product = "projects/" + op.name;
        if (m_Pending.count(product)) return "";
        std::set<std::string> kept;
        for (const auto& [path, md5] : ExpectedOf({product, Target(op)})) kept.insert(CopyKey(path));
        std::set<std::string> dropped;
        for (const Release& release : CompleteReleases())
            if (release.first == product)
                for (const auto& [path, md5] : ExpectedOf(release))
                    if (path.find("/filearchives/") != std::string::npos && !kept.count(CopyKey(path)))
                        dropped.insert(path);
        if (dropped.empty()) return "";
        std::mt19937 random(op.cutSeed);
        auto chosen = dropped.begin();
        std::advance(chosen, static_cast<std::ptrdiff_t>(random() % dropped.size()));
        const std::string key = *chosen;
        const size_t colon = key.find(':');
        const std::string folder = root + "/" + key.substr(0, colon);
        BeforeDamage();
        std::string what;
        {
            std::shared_ptr<Quor::FileSystem::IManager> manager;
            std::string archive;
            uint32_t at = 0, length = 0;
            if (Quor::FileSystem::Instance().CreateManager(manager, folder, "") &&
                manager->Find(key.substr(colon + 1), archive, at, length) && length > 0) {
                ArchiveCut cut;
                cut.folder = key.substr(0, colon);
                const uint64_t size = at + random() % length;
                std::vector<std::string> stored;
                manager->GetContents(stored);
                for (const std::string& path : stored) {
                    std::string other;
                    uint32_t otherAt = 0, otherLength = 0;
                    if (!manager->Find(path, other, otherAt, otherLength) || other != archive) continue;
                    cut.stored.insert(CopyKey(key.substr(0, colon + 1) + path));
                    if (otherAt + otherLength > size) cut.lost.insert(CopyKey(key.substr(0, colon + 1) + path));
                }
                manager.reset();
                const std::string data = folder + "/" + archive;
                cut.index = data.substr(0, data.size() - 4);  // without ".dat"
                cut.indexBytes = QuorTest::ReadFile(cut.index);
                std::error_code none;
                std::filesystem::resize_file(data, size, none);
                if (!none) {
                    what = "cut the data file of " + key + " to " + std::to_string(size) + " bytes (" +
                           std::to_string(cut.lost.size()) + " of its " + std::to_string(cut.stored.size()) +
                           " copies lost)";
                    m_Cuts.push_back(std::move(cut));
                }
            }
        }
        AfterDamage();
        return what;
    }
    // Until the product has loaded a cut pair (its index changed), no check reads its folder: a load
    // by the test would mend it in the product's place.
    bool CutExempt(const std::string& path) const {
        return std::any_of(m_Cuts.begin(), m_Cuts.end(),
                           [&](const ArchiveCut& cut) { return path.starts_with(cut.folder + ":"); });
    }
    // After an operation: the cuts a writer has mended are checked from now on; the copies they lost,
    // for the losses this operation may cause.
    std::set<std::string> MendedCuts() {
        std::set<std::string> lost;
        for (auto it = m_Cuts.begin(); it != m_Cuts.end();) {
            std::error_code none;
            const bool present = std::filesystem::exists(it->index, none);
            if (present && QuorTest::ReadFile(it->index) == it->indexBytes) {
                ++it;
                continue;
            }
            lost.insert(it->lost.begin(), it->lost.end());
            it = m_Cuts.erase(it);
        }
        return lost;
    }

    // Plays the seed's history and operations; the counts, the failure text in `report`.
    Counts Play(unsigned seed, unsigned features, size_t count, const std::string& steps, std::string& report) {
        Counts counts;
        const History history = MakeHistory(seed, features);
        counts.renamed = history.renamed;
        description = history.description;
        tree.InstallPatchTools();  // the builder makes the patches with our jdiff
        Serve();
        if (!HasFailure()) Started();
        if (HasFailure()) {
            report = "seed " + std::to_string(seed) + ": the content could not be served\n";
            return counts;
        }
        const std::vector<Operation> all = Operations(seed, features, history, count);
        std::vector<size_t> chosen;
        if (steps.empty()) {
            for (size_t i = 0; i < all.size(); ++i) chosen.push_back(i);
        } else {
            std::istringstream list(steps);
            std::string item;
            while (std::getline(list, item, ','))
                if (!item.empty() && std::stoul(item) < all.size()) chosen.push_back(std::stoul(item));
        }
        std::string played;
        for (const size_t index : chosen) {
            const Operation& op = all[index];
            played += "  " + std::to_string(index) + ": " + Describe(op) + "\n";
            ++counts.operations;
            quiet.Clear();
            OperationStarts();
            if (MaybePutUsersFile(seed, index, features, counts))
                played += "     (the user's file " + m_UsersFiles.back().Path() + ")\n";
            if (MaybePutUsersLink(seed, index, features, counts))
                played += "     (the user's link " + m_UsersFiles.back().Path() + ")\n";
            if (op.links)
                if (const std::string put =
                        PutUsersLinks("projects/" + op.name, seed, index, features, counts);
                    !put.empty())
                    played += "     (the user's links" + put + ")\n";
            // What an interrupted operation not run again leaves below its products waits for the
            // next operation there; an operation that runs to its end is held to everything (a
            // solution's validation works on the solution's folders alone, and a repair leaves the
            // plain copies an archive step left to the next operation on their project).
            const bool onward = (op.kind == Kind::kCancel || op.kind == Kind::kKill) && !op.rerun;
            for (const std::string& product : Touched(op))
                if (onward)
                    m_Pending.insert(product);
                else if (op.kind != Kind::kRepair &&
                         (op.kind != Kind::kValidateSolution || product.starts_with("solutions/")))
                    m_Pending.erase(product);
            counts.onward += onward;
            const Releases before = CompleteReleases();
            std::set<std::string> damaged;
            m_Lasting = LastingDamage();
            m_PairLost = false;
            m_FlippedStored.clear();
            if (op.damage) {
                std::string what;
                if (op.standing) {  // a deploy copy: the kernel may go on
                    damaged = DamageOneCopy(op.damageSeed, StandingCopies(op), what,
                                            op.inner != Kind::kInstallProject, &m_Lasting.original);
                } else if (op.inner == Kind::kRepair || !HalfFetched(Touched(op))) {
                    // (A validation that meets a manifest half fetched fails before it mends.)
                    BeforeDamage();
                    damaged = DamageOneCopy(op.damageSeed, CopiesOf(DamageScope(op)), what);
                    AfterDamage();
                }
                if (!damaged.empty()) {
                    ++counts.damages;
                    played += "     (" + what + ")\n";
                    if (op.standing) m_Lasting.Took(root, *damaged.begin());
                }
            }
            if (op.tail)
                if (const std::string what = PutPackedTail(op); !what.empty()) {
                    ++counts.tails;
                    played += "     (" + what + ")\n";
                    damaged.insert(m_Tail.key);
                }
            if (op.cut && op.inner == Kind::kUpdateProject)
                if (const std::string what = CutArchive(op); !what.empty()) {
                    ++counts.cuts;
                    played += "     (" + what + ")\n";
                }
            const bool check = op.inner == Kind::kRepair || op.inner == Kind::kValidateProject ||
                               op.inner == Kind::kValidateSolution;
            // Stopped at a fetch or, with kRepairStops, anywhere.
            const bool stopped = check && (op.kind == Kind::kCancel || op.kind == Kind::kKill);
            counts.stopped += stopped && (features & kRepairStops);
            m_Features = features;
            const bool validation = op.inner == Kind::kValidateProject || op.inner == Kind::kValidateSolution;
            m_Damaged.clear();  // each damaged copy as the damage left it
            for (const std::string& key : damaged) {
                const std::string path = root + "/" + key;
                std::error_code none;
                if (key.find(':') == std::string::npos)
                    m_Damaged[key] = std::filesystem::is_regular_file(std::filesystem::symlink_status(path, none))
                                         ? QuorTest::Md5Hex(QuorTest::ReadFile(path))
                                         : "";
                else if (validation)  // its flipped bytes, or gone with its pair's data
                    m_Damaged[key] = m_FlippedStored;
                else  // a repair's: present in any bytes after a flip, else in any state
                    m_Damaged[key] = m_FlippedStored.empty() ? "*" : "present";
            }
            // A validation changes nothing beyond the project or solution it is asked for.
            const QuorTest::TreeSnapshot beyond = validation ? BeyondReach(op) : QuorTest::TreeSnapshot();
            const auto start = std::chrono::steady_clock::now();
            StartCopyDamage(op);
            std::string broken = Run(op, counts);
            const unsigned long copyDamages = StopCopyDamage(counts);
            const std::string touched = validation ? Untouched(op, beyond) : "";  // before a tail is undone
            const std::set<std::string> hurtWhileRunning = CopyDamaged();
            if (copyDamages) {
                played += "     (" + std::to_string(copyDamages) + " damages while it ran:";
                for (const std::string& key : hurtWhileRunning) played += " " + key;
                played += ")\n";
            }
            if (op.kind == op.inner) {  // the moments of later damages are spread over the longest run
                auto& longest = m_LongestRun[op.inner];
                longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - start));
            }
            damaged.insert(hurtWhileRunning.begin(), hurtWhileRunning.end());
            UndoCopyDamage();
            UndoPackedTail(op, before);
            // A validation writes a cut pair without its lost copies and takes no mark: they stay the
            // damage they were, also under releases it did not walk, until they are fetched again.
            if (op.kind == Kind::kRepair) m_LostKept.clear();
            for (const std::string& key : MendedCuts()) {
                damaged.insert(key);
                if (validation) m_LostKept.insert(key);
            }
            for (const ArchiveCut& cut : m_Cuts) damaged.insert(cut.lost.begin(), cut.lost.end());
            // A stopped repair may leave the releases it walked without "S_OK"; a validation keeps them.
            m_StoppedWalk = stopped && op.inner == Kind::kRepair ? Walked(op, before) : Releases();
            if (!m_Tolerated.empty()) played += "     (" + m_Tolerated + ")\n";
            m_Tolerated.clear();
            m_Lasting.Undo(root, CompleteReleases());
            m_Lasting = LastingDamage();
            if (std::getenv("QUOR_MODEL_TRACE")) {
                std::string complete;
                for (const Release& release : CompleteReleases())
                    complete += " " + release.first.substr(release.first.find('/') + 1) + "@" + std::to_string(release.second & 0xFF);
                std::printf("[model] %zu: %s:%s%s\n", index, Describe(op).c_str(), complete.c_str(),
                            damaged.empty() ? "" : " (after a damage)");
            }
            if (broken.empty()) broken = Violations();
            if (broken.empty() && m_Wide) broken = Strays();
            if (broken.empty()) broken = Losses(op.inner, op, before, damaged);
            if (broken.empty()) broken = touched;
            if (broken.empty()) broken = CheckUsersFiles(op.inner);
            if (!broken.empty()) {
                ++counts.violations;
                if (const char* keep = std::getenv("QUOR_MODEL_KEEP"))  // the tree, for a closer look
                    (void)QuorTest::RunCommand("cp -a " + QuorTest::ShellQuote(root) + " " + QuorTest::ShellQuote(keep));
                report = "model violation, seed " + std::to_string(seed) + " (replay: QUOR_MODEL_SEED=" +
                         std::to_string(seed) + " QUOR_MODEL_OPS=" + std::to_string(count) +
                         " QUOR_MODEL_FEATURES=" + FeatureText(features) + " --gtest_filter=" + TestName() +
                         ")\noperations run:\n" + played + "operation " + std::to_string(index) + " (" +
                         Describe(op) + ") broke the model: " + broken + "its error lines:\n" +
                         ErrorLines() +
                         "history:\n" + history.summary;
                break;
            }
        }
        return counts;
    }

    // A deploy copy damaged before an install or update and left so: after the operation the
    // damage tool puts back what it changed, where the release still holds "S_OK" and the copy is
    // still as the damage left it (the operation's own harm, and copies it made, stay to be judged).
    struct LastingDamage {
        std::string key;       // "projects/p/releases/v/deploy/name"
        std::string original;  // its bytes before
        std::string damaged;   // its bytes after, when it was not deleted
        bool deleted = false;
        void Took(const std::string& root, const std::string& what) {
            key = what;
            deleted = !std::filesystem::exists(root + "/" + key);
            if (!deleted) damaged = QuorTest::ReadFile(root + "/" + key);
        }
        void Undo(const std::string& root, const Releases& complete) const {
            if (key.empty()) return;
            const std::string folder = key.substr(0, key.find("/deploy/"));  // "projects/p/releases/v"
            const size_t slash = folder.rfind('/');
            DWORD version = 0;
            if (FAILED(ConvertVersion::ToNumber(folder.substr(slash + 1), version)) ||
                !complete.count({folder.substr(0, folder.find("/releases/")), version}))
                return;
            const std::string path = root + "/" + key;
            const bool present = std::filesystem::is_regular_file(path);
            const bool asLeft = deleted ? !present : present && QuorTest::ReadFile(path) == damaged;
            if (asLeft) QuorTest::WriteFile(path, original);
        }
    };

    // The products an operation works on: a project's own, a solution and every project its
    // releases list, everything for a repair.
    std::set<std::string> Touched(const Operation& op) const {
        std::set<std::string> products;
        for (const ProductSpec& spec : description.projects)
            if (op.inner == Kind::kRepair || (!op.Solution() && spec.name == op.name))
                products.insert("projects/" + spec.name);
        for (const ProductSpec& spec : description.solutions)
            if (op.inner == Kind::kRepair || (op.Solution() && spec.name == op.name)) {
                products.insert("solutions/" + spec.name);
                for (const ReleaseSpec& release : spec.releases)
                    for (const auto& member : release.projects) products.insert("projects/" + member.name);
            }
        return products;
    }

    // This test's gtest name ("ReleaseModelTest.FixedSeed").
    static std::string TestName() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->test_suite_name()) + "." + info->name();
    }

    // One seed (QUOR_MODEL_SEED, else `seed`), QUOR_MODEL_OPS operations (else `count`), the
    // counts printed and written to QUOR_MODEL_REPORT when set.
    void PlayOneSeed(unsigned seed, size_t count) {
        seed = static_cast<unsigned>(EnvNumber("QUOR_MODEL_SEED", seed));
        count = EnvNumber("QUOR_MODEL_OPS", count);
        const char* steps = std::getenv("QUOR_MODEL_STEPS");
        const unsigned features = FeaturesFromEnvironment(kAll);
        std::string report;
        const Counts counts = Play(seed, features, count, steps ? steps : "", report);
        if (const char* out = std::getenv("QUOR_MODEL_REPORT")) {
            std::ofstream(out) << counts.operations << " " << counts.kills << " " << counts.cancels << " "
                               << counts.violations << " " << counts.damages << " " << counts.onward << " "
                               << counts.cased << " " << counts.links << " " << counts.renamed << " "
                               << counts.copyDamages << " " << counts.keptTimes << " " << counts.tails << " "
                               << counts.stopped << " " << counts.cuts << "\n"
                               << report;
        }
        if (!report.empty()) ADD_FAILURE() << report;
        std::printf("[model] features %s\n", FeatureText(features).c_str());
        std::printf(
            "[model] seed %u: %lu operations, %lu kills, %lu cancels, %lu interruptions not run again, %lu "
            "damages, "
            "%lu user's files in another letter case, %lu user's links, %lu renamed by case at their entry "
            "version, %lu uninstalls refused, %lu damages while copying (%lu kept size and times), %lu tails, "
            "%lu stopped checks, %lu archive cuts, %lu violations\n",
            seed, counts.operations, counts.kills, counts.cancels, counts.onward, counts.damages,
            counts.cased, counts.links, counts.renamed, counts.refused, counts.copyDamages, counts.keptTimes,
            counts.tails, counts.stopped, counts.cuts, counts.violations);
    }

    // The long run: histories of consecutive seeds from QUOR_MODEL_SEED (default 1000), each played
    // by the test `oneSeed` of this program in a child process, QUOR_MODEL_HISTORY_OPS operations
    // each (default 100), until QUOR_MODEL_OPS operations (default `wanted`) were run or
    // QUOR_MODEL_MAX_VIOLATIONS histories (default 5) broke the model; prints the counts and the time.
    void LongRun(const std::string& oneSeed, unsigned long wanted) {
        const unsigned first = static_cast<unsigned>(EnvNumber("QUOR_MODEL_SEED", 1000));
        wanted = EnvNumber("QUOR_MODEL_OPS", wanted);
        const unsigned long perHistory = EnvNumber("QUOR_MODEL_HISTORY_OPS", 100);
        const unsigned features = FeaturesFromEnvironment(kAll);
        const unsigned long enough = EnvNumber("QUOR_MODEL_MAX_VIOLATIONS", 5);
        QuorTest::TempDir scratch("quormodel");
        Counts total;
        unsigned histories = 0;
        std::string failures;
        const auto start = std::chrono::steady_clock::now();
        for (unsigned seed = first; total.operations < wanted && total.violations < enough; ++seed, ++histories) {
            const std::string report = scratch / ("report-" + std::to_string(seed));
            const std::string output = scratch / ("output-" + std::to_string(seed));
            const std::string command =
                "QUOR_MODEL_SEED=" + std::to_string(seed) +
                " QUOR_MODEL_OPS=" + std::to_string(std::min(perHistory, wanted - total.operations)) +
                " QUOR_MODEL_FEATURES=" + FeatureText(features) + " QUOR_MODEL_REPORT=" + QuorTest::ShellQuote(report) +
                " " + QuorTest::ShellQuote(std::filesystem::read_symlink("/proc/self/exe").string()) +
                " --gtest_filter=" + oneSeed + " >" + QuorTest::ShellQuote(output) + " 2>&1";
            const int status = QuorTest::RunCommand(command);
            std::ifstream in(report);
            Counts counts;
            if (!(in >> counts.operations >> counts.kills >> counts.cancels >> counts.violations >>
                  counts.damages >> counts.onward >> counts.cased >> counts.links >> counts.renamed >>
                  counts.copyDamages >> counts.keptTimes >> counts.tails >> counts.stopped >> counts.cuts)) {
                failures += "seed " + std::to_string(seed) + ": no report (exit " + std::to_string(status) +
                            "), output in " + output + "\n";
                ++total.violations;
                break;
            }
            total.operations += counts.operations;
            total.kills += counts.kills;
            total.cancels += counts.cancels;
            total.damages += counts.damages;
            total.violations += counts.violations;
            total.onward += counts.onward;
            total.cased += counts.cased;
            total.links += counts.links;
            total.renamed += counts.renamed;
            total.copyDamages += counts.copyDamages;
            total.keptTimes += counts.keptTimes;
            total.tails += counts.tails;
            total.stopped += counts.stopped;
            total.cuts += counts.cuts;
            if (counts.violations) failures += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
            std::printf(
                "[model] seed %u: %lu operations, %lu kills, %lu cancels, %lu not run again, %lu damages, "
                "%lu user's files in another case, %lu links, %lu renamed by case, %lu damages while copying "
                "(%lu kept size and times), %lu tails, %lu stopped checks, %lu archive cuts, %lu violations\n",
                seed, counts.operations, counts.kills, counts.cancels, counts.onward, counts.damages,
                counts.cased, counts.links, counts.renamed, counts.copyDamages, counts.keptTimes, counts.tails,
                counts.stopped, counts.cuts, counts.violations);
            std::fflush(stdout);
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        std::printf(
            "[model] long run from seed %u: %u histories, %lu operations, %lu kills, %lu cancels, "
            "%lu not run again, %lu damages, %lu user's files in another case, %lu links, %lu renamed by "
            "case, %lu damages while copying (%lu kept size and times), %lu tails, %lu stopped checks, %lu "
            "archive cuts, %lu violations, %lld s\n",
            first, histories, total.operations, total.kills, total.cancels, total.onward, total.damages,
            total.cased, total.links, total.renamed, total.copyDamages, total.keptTimes, total.tails,
            total.stopped, total.cuts, total.violations, static_cast<long long>(seconds));
        if (!failures.empty()) ADD_FAILURE() << failures;
    }

    bool m_Wide = false;  // the stray check after every operation
    std::vector<UsersFile> m_UsersFiles;                             // and links
    std::vector<std::pair<std::string, std::string>> m_LinkTargets;  // each link's target and what it held
    std::set<std::string> m_Pending;  // products an interrupted operation not run again left work in
    LastingDamage m_Lasting;          // a lasting damage done before the operation, while it runs
    unsigned m_Features = 0;          // of the run
    std::map<std::string, std::string> m_Damaged;  // what was damaged before the operation, as left
    Releases m_StoppedWalk;           // what a stopped repair walked
    std::map<Kind, std::chrono::microseconds> m_LongestRun;  // of each kind of operation run to its end
    mutable std::mutex m_CopyMutex;   // guards m_CopyDamages, which the damage thread adds to
    std::vector<CopyDamage> m_CopyDamages;
    std::thread m_CopyThread;
    std::atomic<bool> m_CopyStop{false};
    std::atomic<unsigned long> m_CopyDamaged{0}, m_KeptTimes{0};
    PackedTail m_Tail;                // bytes appended to a kept-compressed copy before the operation
    std::vector<ArchiveCut> m_Cuts;   // cut pairs no writer has loaded yet
    std::set<std::string> m_LostKept;  // copies a validation dropped from a cut pair: missing until fetched
    mutable std::string m_Tolerated;  // the failures of the operation the state explains
    bool m_PairLost = false;          // the damage cut an archive pair's data file short or deleted it
    std::string m_FlippedStored;      // the MD5 of an archived copy's stored bytes after the damage flipped one
};

}  // namespace InstallE2E::Model
