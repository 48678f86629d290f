/*
 * Builds a sorted map of a folder tree for tests to compare, walking it with an explicit stack
 * rather than recursion. Each plain file maps to its MD5 hex, each link to "<link>" and each empty
 * subfolder, keyed "relative/", to "<empty folder>". In a folder holding .zef or .zef.dat files,
 * each stored path read through an archive manager is keyed "<folder>:<stored path>".
 * SnapshotDifference merges two such maps into "-", "+" and "~" lines, and Md5Hex gives matching
 * digest text for bytes in memory, so expected maps can be written by hand.
 */
#include "tests/kit/content/TreeSnapshot.h"

#include <filesystem>
#include <memory>

#include "archive/FolderLock.h"
#include "archive/IArchiveMain.h"
#include "remote/MD5.h"
#include "remote/MD5Helper.h"

namespace QuorTest {

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string DigestText(const MD5::DIGEST& digest) {
    std::string text;
    MD5::ToString(digest, text);
    return text;
}

bool Skipped(const std::string& relative, const std::vector<std::string>& skip) {
    for (const std::string& prefix : skip)
        if (relative.rfind(prefix, 0) == 0) return true;
    return false;
}

// The stored files of the pairs in `folder`, as "<relative>:<stored path>".
void AddArchives(const std::string& folder, const std::string& relative, TreeSnapshot& snapshot) {
    std::shared_ptr<Quor::FileSystem::IManager> manager;
    // When no manager can be made for the folder, one entry with an empty stored path
    // ("relative:") stands for all its archives, so the failure shows in a comparison instead of
    // the stored files silently vanishing.
    if (!Quor::FileSystem::Instance().CreateManager(manager, folder, "")) {
        snapshot[relative + ":"] = "<archives not readable>";
        return;
    }
    std::vector<std::string> stored;
    manager->GetContents(stored);
    for (const std::string& path : stored) {
        std::string archive;
        uint32_t offset = 0, size = 0;
        MD5::DIGEST digest;
        // Find gives the archive file plus the byte range holding the stored file, and the digest
        // covers only that range, so it equals Md5Hex of the stored bytes.
        if (!manager->Find(path, archive, offset, size) ||
            FAILED(Quor::Common::MD5Helper::ComputeMD5(folder + "/" + archive, offset, size, digest)))
            snapshot[relative + ":" + path] = "<not readable>";
        else
            snapshot[relative + ":" + path] = DigestText(digest);
    }
}

}  // namespace

std::string Md5Hex(const std::string& bytes) {
    MD5 md5;
    md5.Update(bytes.data(), static_cast<UINT>(bytes.size()));
    md5.Final();
    return DigestText(md5.GetDigest());
}

TreeSnapshot TakeSnapshot(const std::string& folder, const std::vector<std::string>& skip) {
    TreeSnapshot snapshot;
    // Visit order does not matter: every entry lands in the map, whose keys come out sorted.
    std::vector<fs::path> pending{fs::path(folder)};
    while (!pending.empty()) {
        const fs::path current = pending.back();
        pending.pop_back();
        const std::string currentRelative = fs::relative(current, folder).generic_string();
        // Any entry, even one skipped or the lock file, clears `empty`, so only a truly empty
        // folder is reported as one.
        bool empty = true, archives = false;
        std::error_code ec;
        // With the error code, an unreadable folder yields no entries and is reported as an empty
        // folder instead of throwing.
        for (const auto& entry : fs::directory_iterator(current, ec)) {
            empty = false;
            const std::string relative = fs::relative(entry.path(), folder).generic_string();
            // Testing relative plus "/" lets a skip such as "temp/" drop the folder "temp" itself,
            // not only what lies below it.
            if (Skipped(relative, skip) || Skipped(relative + "/", skip)) continue;
            const std::string name = entry.path().filename().string();
            // Links are checked before directories, so a link to a folder is recorded rather than
            // followed.
            if (entry.is_symlink()) {
                snapshot[relative] = "<link>";
            } else if (entry.is_directory()) {
                pending.push_back(entry.path());
            } else if (EndsWith(name, ".zef") || EndsWith(name, ".zef.dat")) {
                archives = true;
            } else if (name == Quor::FileSystem::Impl::FolderLock::kFileName) {
                continue;  // the archive writers' lock: no content of the tree
            } else {
                MD5::DIGEST digest;
                snapshot[relative] = SUCCEEDED(Quor::Common::MD5Helper::ComputeMD5(entry.path().string(), digest))
                                         ? DigestText(digest)
                                         : "<not readable>";
            }
        }
        // The root itself (".") is never reported as an empty folder.
        if (empty && currentRelative != ".") snapshot[currentRelative + "/"] = "<empty folder>";
        if (archives) AddArchives(current.string(), currentRelative, snapshot);
    }
    return snapshot;
}

std::string SnapshotDifference(const TreeSnapshot& expected, const TreeSnapshot& actual) {
    std::string lines;
    auto e = expected.begin();
    auto a = actual.begin();
    while (e != expected.end() || a != actual.end()) {
        // Two-pointer merge of the sorted keys: a key only in expected gives "- key", one only in
        // actual "+ key", and a key in both with different values gives "~ key: old -> new",
        // unless expected holds kAnyContent.
        if (a == actual.end() || (e != expected.end() && e->first < a->first)) {
            lines += "- " + e->first + "\n";
            ++e;
        } else if (e == expected.end() || a->first < e->first) {
            lines += "+ " + a->first + "\n";
            ++a;
        } else {
            if (e->second != a->second && e->second != kAnyContent) lines += "~ " + e->first + ": " + e->second + " -> " + a->second + "\n";
            ++e;
            ++a;
        }
    }
    return lines;
}

}  // namespace QuorTest
