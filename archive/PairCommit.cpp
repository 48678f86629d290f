#include "archive/PairCommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/Crc32.h"
#include "archive/FileFormat.h"
#include "archive/FolderEntries.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/RegularFile.h"
#include "common/SystemErrorText.h"
#include "common/WholeChange.h"
#include "foundation/ByteOrder.h"
#include "foundation/CStd/CStd.h"
#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"

namespace Quor::FileSystem::Impl::PairCommit {

namespace {

constexpr uint32_t kJournalMagic = 0x314A4151;       // "QAJ1"
constexpr uint32_t kGroupJournalMagic = 0x324A4151;  // "QAJ2"
constexpr size_t kTempNameLength = 9;                // "TMP" + 6
constexpr size_t kMaxIndexNameLength = 255;          // a name in a folder

// A pair a journal names: its index name ("" in a journal of one pair, which is named after it)
// and the temporary name of its build.
struct Entry {
    std::string indexName;
    std::string tempName;
    bool operator==(const Entry& other) const = default;
};
using Entries = std::vector<Entry>;

std::atomic<StepHook> g_StepHook{nullptr};

void Passed(Step step) {
    if (StepHook hook = g_StepHook.load()) hook(step);
}

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Rename(const std::string& from, const std::string& to) {
    if (Vorn::Os().files.Rename(from.c_str(), to.c_str()) == 0) return true;
    const int error = errno;
    QUOR_LOG(Log::ERROR, "rename(\"%s\", \"%s\") failed: %s", from.c_str(), to.c_str(),
             Common::SystemErrorText(error).c_str());
    errno = error;
    return false;
}

void RemoveQuietly(const std::string& path) { Vorn::Os().files.Unlink(path.c_str()); }

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = Vorn::Os().files.Write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The journal naming the builds of members (of one pair: its build alone).
std::vector<uint8_t> EncodeJournal(const std::vector<Member>& members) {
    std::vector<uint8_t> bytes;
    Vorn::Bytes::ByteWriter writer(bytes);
    const auto name = [&writer](const std::string& text) {
        writer.U32(static_cast<uint32_t>(text.size()));
        writer.Raw(text.data(), text.size());
    };
    if (members.size() == 1) {
        writer.U32(kJournalMagic);
        name(BaseName(members.front().tempIndex));
    } else {
        writer.U32(kGroupJournalMagic);
        writer.U32(static_cast<uint32_t>(members.size()));
        for (const Member& member : members) {
            name(member.indexName);
            name(BaseName(member.tempIndex));
        }
    }
    writer.U32(Crc32(0, bytes.data(), bytes.size()));
    return bytes;
}

// Writes the journal under a fresh temporary name, then gives it its name; false (nothing left
// behind) when anything fails, also when something already holds the journal's name.
bool WriteJournal(const std::string& folder, const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string written = Join(folder, "TMPXXXXXX");
    Vorn::UniqueFd fd(Vorn::Os().files.MkTemp(written.data(), O_CLOEXEC));
    if (!fd.IsValid()) {
        QUOR_LOG(Log::ERROR, "Failed to create the commit journal in \"%s\": %s", folder.c_str(),
                 Common::SystemErrorText(errno).c_str());
        return false;
    }
    bool ok = WriteAll(fd.Get(), bytes.data(), bytes.size());
    if (!ok)
        QUOR_LOG(Log::ERROR, "Failed to write the commit journal \"%s\": %s", written.c_str(),
                 Common::SystemErrorText(errno).c_str());
    ok = ok && Vorn::Os().files.FChmod(fd.Get(), 0644) == 0 && SyncFile(fd.Get(), written);
    fd.Reset();
    if (ok && Vorn::Os().files.RenameAt(AT_FDCWD, written.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        QUOR_LOG(Log::ERROR, "Failed to put the commit journal \"%s\" in place: %s", path.c_str(),
                 Common::SystemErrorText(errno).c_str());
        ok = false;
    }
    if (!ok) RemoveQuietly(written);
    return ok;
}

// A name of a pair's index as a group journal holds it: a plain name of an index directly in the
// folder.
bool IsIndexName(const std::string& name) {
    const std::string extension = "." + FileFormat::skDirectoryFileNameExtension;
    return name.size() > extension.size() && name.size() <= kMaxIndexNameLength && name.ends_with(extension) &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Decodes a whole journal; empty when it is not a sound journal of ours.
Entries DecodeJournal(const uint8_t* bytes, size_t size) {
    Vorn::Bytes::ByteReader reader(bytes, size);
    uint32_t magic = 0, count = 1;
    if (!reader.U32(magic) || (magic != kJournalMagic && magic != kGroupJournalMagic)) return {};
    // Every pair of a group takes at least two lengths and a build's name.
    if (magic == kGroupJournalMagic &&
        (!reader.U32(count) || count < 2 || count > reader.Remaining() / (8 + kTempNameLength)))
        return {};
    Entries entries(count);
    const auto name = [&reader](std::string& text, size_t most) {
        uint32_t length = 0;
        if (!reader.U32(length) || length > most || length > reader.Remaining()) return false;
        text.assign(length, '\0');
        return reader.Raw(text.data(), length);
    };
    for (Entry& entry : entries) {
        if (magic == kGroupJournalMagic && (!name(entry.indexName, kMaxIndexNameLength) || !IsIndexName(entry.indexName)))
            return {};
        if (!name(entry.tempName, kTempNameLength) || !Common::IsTemporaryName(entry.tempName)) return {};
    }
    const size_t covered = reader.Position();
    uint32_t crc = 0;
    if (!reader.U32(crc) || reader.Remaining() != 0 || Crc32(0, bytes, covered) != crc) return {};
    // No pair and no build twice.
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (entries[i].tempName == entries[j].tempName ||
                (!entries[i].indexName.empty() && entries[i].indexName == entries[j].indexName))
                return {};
    return entries;
}

// Reads a journal: false when it cannot be read (it may still be ours); else entries are the pairs
// it names, in commit order, or none when it is not a whole and sound journal (or is gone).
bool ReadJournal(const std::string& path, Entries& entries) {
    entries.clear();
    struct stat st;
    if (Vorn::Os().files.LStat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) return true;  // a link or anything else is none of ours
    Vorn::UniqueFd fd = Common::OpenRegularFile(path, kMaxJournalSize);
    if (!fd.IsValid()) return errno == EFBIG || errno == EINVAL;  // larger than any journal, or no file
    std::vector<uint8_t> bytes(kMaxJournalSize + 1);
    ssize_t n = 0;
    size_t size = 0;
    while (size < bytes.size() &&
           (n = Vorn::Os().files.Read(fd.Get(), bytes.data() + size, bytes.size() - size)) > 0)
        size += static_cast<size_t>(n);
    if (n < 0) return false;
    if (size > kMaxJournalSize) return true;
    entries = DecodeJournal(bytes.data(), size);
    return true;
}

}  // namespace

std::string JournalName(const std::string& indexName) { return indexName + ".commit"; }

void SetStepHookForTesting(StepHook hook) { g_StepHook.store(hook); }

bool SyncFile(int fd, const std::string& pathForLog) {
    if (Vorn::Os().files.Fsync(fd) == 0) return true;
    QUOR_LOG(Log::ERROR, "Failed to flush \"%s\" to the disk: %s", pathForLog.c_str(),
             Common::SystemErrorText(errno).c_str());
    return false;
}

bool SyncDirectory(const std::string& folder) {
    Vorn::UniqueFd fd(Vorn::Os().files.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!fd.IsValid()) {
        QUOR_LOG(Log::ERROR, "Failed to open the folder \"%s\": %s", folder.c_str(),
                 Common::SystemErrorText(errno).c_str());
        return false;
    }
    return SyncFile(fd.Get(), folder);
}

namespace {

void RemoveBuild(const std::string& tempIndex) {
    RemoveQuietly(tempIndex);
    RemoveQuietly(tempIndex + ".dat");
}

std::string JournalOf(const std::string& folder, const Member& member) {
    return Join(folder, JournalName(member.indexName));
}

// Takes back the journals of a commit that replaced nothing yet: those of members[order[k]] for k
// below placed are in place, and the first pair's journal (the last of the order) makes it a
// commit. The builds go, except those kept for their caller; a kept build is changed afterwards
// (cut back, written again), and a journal that might come back after a power cut would have that
// half-rewritten build renamed over its pair, so they are kept only once the removal of every
// journal is on the disk; else they go too (kBuildRemoved). A first pair's journal that cannot be
// removed stays, and with it the commit: the builds are left as they are, for the next writer (or
// Recover) to put in place.
CommitResult Withdraw(const std::string& folder, const std::vector<Member>& members, const std::vector<size_t>& order,
                      size_t placed) {
    if (placed == order.size()) {
        const std::string journal = JournalOf(folder, members.front());
        if (Vorn::Os().files.Unlink(journal.c_str()) != 0 && errno != ENOENT) {
            QUOR_LOG(Log::ERROR, "Failed to remove \"%s\": %s; the rewrite it names is finished later", journal.c_str(),
                     Common::SystemErrorText(errno).c_str());
            SyncDirectory(folder);
            return CommitResult::kUnfinished;
        }
    }
    // The other pairs' journals name a commit that no longer is: one left is taken back later.
    bool gone = true;
    for (size_t k = 0; k < placed; ++k) {
        if (order[k] == 0) continue;
        const std::string journal = JournalOf(folder, members[order[k]]);
        if (Vorn::Os().files.Unlink(journal.c_str()) == 0 || errno == ENOENT) continue;
        QUOR_LOG(Log::ERROR, "Failed to remove \"%s\": %s", journal.c_str(), Common::SystemErrorText(errno).c_str());
        gone = false;
    }
    // The journals' removal reaches the disk before the builds': a journal must never come back
    // naming half a build.
    if (placed > 0) gone = SyncDirectory(folder) && gone;
    bool removed = false;
    for (const Member& member : members) {
        if (member.onFailure == BuildOnFailure::kKeep && gone) continue;
        // A build that cannot be removed either is whole and no longer touched: a journal coming
        // back would put in place what it was built as.
        removed = removed || member.onFailure == BuildOnFailure::kKeep;
        RemoveBuild(member.tempIndex);
    }
    if (!removed) return CommitResult::kNotStarted;
    SyncDirectory(folder);
    return CommitResult::kBuildRemoved;
}

}  // namespace

CommitResult Commit(const std::string& folder, const std::string& indexName, const std::string& tempIndex,
                    BuildOnFailure onFailure) {
    return Commit(folder, std::vector<Member>{{indexName, tempIndex, onFailure}});
}

CommitResult Commit(const std::string& folder, const std::vector<Member>& members) {
    // The journals: the other pairs' first, the first pair's last; it makes the commit.
    std::vector<size_t> order;
    for (size_t i = 1; i < members.size(); ++i) order.push_back(i);
    order.push_back(0);
    bool valid = !members.empty();
    for (const Member& member : members) valid = valid && Common::IsTemporaryName(BaseName(member.tempIndex));
    const std::vector<uint8_t> journal = valid ? EncodeJournal(members) : std::vector<uint8_t>();
    if (journal.size() > kMaxJournalSize) {
        QUOR_LOG(Log::ERROR, "The rewrite of %zu archives in \"%s\" cannot be committed as one: the journal would hold %zu bytes",
                 members.size(), folder.c_str(), journal.size());
        valid = false;
    }
    size_t placed = 0;
    if (valid)
        while (placed < order.size() && WriteJournal(folder, JournalOf(folder, members[order[placed]]), journal))
            ++placed;
    if (!valid || placed < order.size() || !SyncDirectory(folder)) {
        // Only journals this call put in place are taken back.
        const int error = errno;
        const CommitResult withdrawn = Withdraw(folder, members, order, placed);
        errno = error;
        return withdrawn;
    }
    Passed(Step::kJournalWritten);
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        const std::string indexPath = Join(folder, member.indexName);
        if (!Rename(member.tempIndex + ".dat", indexPath + ".dat")) {
            // Nothing was replaced yet: withdraw the commit and keep the old pairs. Once a pair
            // was replaced, the journals stay and Recover finishes the rest.
            if (i > 0) return CommitResult::kUnfinished;
            const int error = errno;
            const CommitResult withdrawn = Withdraw(folder, members, order, placed);
            errno = error;
            return withdrawn;
        }
        Passed(Step::kDataRenamed);
        if (!Rename(member.tempIndex, indexPath) && !Rename(member.tempIndex, indexPath))
            return CommitResult::kUnfinished;
        SyncDirectory(folder);
        Passed(Step::kIndexRenamed);
    }
    for (size_t i : order) {
        // The first pair's journal goes once the others' removal is on the disk: a journal of
        // another pair without it reads as a commit that never happened.
        if (i == 0 && members.size() > 1 && !SyncDirectory(folder)) return CommitResult::kUnfinished;
        const std::string path = JournalOf(folder, members[i]);
        if (Vorn::Os().files.Unlink(path.c_str()) != 0 && errno != ENOENT) {
            // The pairs are in place; the journal left would name a later build that happens to get
            // the same temporary name, and holds this pair's next commit off: Recover removes it.
            QUOR_LOG(Log::ERROR, "Failed to remove \"%s\": %s", path.c_str(), Common::SystemErrorText(errno).c_str());
            return CommitResult::kUnfinished;
        }
    }
    Passed(Step::kJournalRemoved);
    return CommitResult::kCommitted;
}

void Discard(const Member& member) {
    if (member.onFailure == BuildOnFailure::kRemove) RemoveBuild(member.tempIndex);
}

namespace {

// Puts every build that entries name in place of its pair, then removes the journals of the
// group, the first pair's (at journal) last.
RecoverResult RollForward(const std::string& folder, const std::string& journal, const Entries& entries) {
    // Whichever half of a build is still there is renamed; one that cannot be looked at leaves the
    // commit unfinished.
    for (const Entry& entry : entries) {
        const std::string tempIndex = Join(folder, entry.tempName);
        const std::string indexPath = Join(folder, entry.indexName);
        for (const auto& [from, to] :
             {std::pair{tempIndex + ".dat", indexPath + ".dat"}, std::pair{tempIndex, indexPath}}) {
            struct stat st;
            if (Vorn::Os().files.LStat(from.c_str(), &st) != 0) {
                if (errno == ENOENT) continue;
                QUOR_LOG(Log::ERROR, "Failed to look at \"%s\": %s", from.c_str(), Common::SystemErrorText(errno).c_str());
                return RecoverResult::kFailed;
            }
            if (S_ISREG(st.st_mode) && !Rename(from, to)) return RecoverResult::kFailed;
        }
    }
    SyncDirectory(folder);
    // The other pairs' journals that name this group go first (one that names anything else is
    // not this commit's and stays); the first pair's journal goes once their removal is on disk.
    for (size_t i = 1; i < entries.size(); ++i) {
        const std::string theirs = Join(folder, JournalName(entries[i].indexName));
        Entries named;
        if (!ReadJournal(theirs, named)) {
            QUOR_LOG(Log::ERROR, "Failed to read the commit journal \"%s\": %s", theirs.c_str(),
                     Common::SystemErrorText(errno).c_str());
            return RecoverResult::kFailed;
        }
        if (named == entries && Vorn::Os().files.Unlink(theirs.c_str()) != 0 && errno != ENOENT) {
            QUOR_LOG(Log::ERROR, "Failed to remove \"%s\": %s", theirs.c_str(), Common::SystemErrorText(errno).c_str());
            return RecoverResult::kFailed;
        }
    }
    if (entries.size() > 1 && !SyncDirectory(folder)) return RecoverResult::kFailed;
    if (Vorn::Os().files.Unlink(journal.c_str()) != 0 && errno != ENOENT) {
        // Left, it would name a later build that happens to get the same temporary name.
        QUOR_LOG(Log::ERROR, "Failed to remove \"%s\" after finishing the rewrite of \"%s\": %s", journal.c_str(),
                 Join(folder, entries.front().indexName).c_str(), Common::SystemErrorText(errno).c_str());
        return RecoverResult::kFailed;
    }
    for (const Entry& entry : entries)
        QUOR_LOG(Log::WARNING, "Finished the interrupted rewrite of \"%s\"", Join(folder, entry.indexName).c_str());
    return RecoverResult::kRolledForward;
}

// The journal of a later pair of a group (the pair `own`): the group's commit is made when the
// first pair's journal names the same group, and never was when there is none.
RecoverResult RecoverLater(const std::string& folder, const std::string& journal, const Entries& entries,
                           const Entry& own) {
    const std::string first = Join(folder, JournalName(entries.front().indexName));
    struct stat st;
    if (Vorn::Os().files.LStat(first.c_str(), &st) == 0) {
        Entries named;
        if (!ReadJournal(first, named)) {
            QUOR_LOG(Log::ERROR, "Failed to read the commit journal \"%s\": %s", first.c_str(),
                     Common::SystemErrorText(errno).c_str());
            return RecoverResult::kFailed;
        }
        if (named != entries) {
            QUOR_LOG(Log::ERROR, "\"%s\" names a rewrite that \"%s\" does not; both are left as they are",
                     journal.c_str(), first.c_str());
            return RecoverResult::kFailed;
        }
        return RollForward(folder, first, entries);
    }
    if (errno != ENOENT) {
        // A journal that cannot be looked at may name a commit that was made.
        QUOR_LOG(Log::ERROR, "Failed to look at \"%s\": %s", first.c_str(), Common::SystemErrorText(errno).c_str());
        return RecoverResult::kFailed;
    }
    if (Vorn::Os().files.Unlink(journal.c_str()) != 0 && errno != ENOENT) {
        QUOR_LOG(Log::ERROR, "Failed to remove \"%s\": %s", journal.c_str(), Common::SystemErrorText(errno).c_str());
        return RecoverResult::kFailed;
    }
    // The build is a leftover now; it goes at once (a regular file only).
    const std::string tempIndex = Join(folder, own.tempName);
    for (const std::string& path : {tempIndex + ".dat", tempIndex})
        if (Common::IsRegularFile(path)) RemoveQuietly(path);
    SyncDirectory(folder);
    QUOR_LOG(Log::WARNING, "Took back the rewrite of \"%s\", which was never committed",
             Join(folder, own.indexName).c_str());
    return RecoverResult::kRolledBack;
}

}  // namespace

RecoverResult Recover(const std::string& folder, const std::string& indexName) {
    const std::string journal = Join(folder, JournalName(indexName));
    struct stat journalStat;
    if (Vorn::Os().files.LStat(journal.c_str(), &journalStat) != 0) {
        if (errno == ENOENT) return RecoverResult::kNothing;
        // A journal that cannot be looked at may name a commit that was made.
        QUOR_LOG(Log::ERROR, "Failed to look at \"%s\": %s", journal.c_str(), Common::SystemErrorText(errno).c_str());
        return RecoverResult::kFailed;
    }
    Entries entries;
    if (!ReadJournal(journal, entries)) {
        QUOR_LOG(Log::ERROR, "Failed to read the commit journal \"%s\": %s", journal.c_str(),
                 Common::SystemErrorText(errno).c_str());
        return RecoverResult::kFailed;
    }
    if (entries.size() == 1) entries.front().indexName = indexName;  // named after its pair
    const auto own = std::find_if(entries.begin(), entries.end(),
                                  [&indexName](const Entry& entry) { return entry.indexName == indexName; });
    if (own == entries.end()) {
        // Journals are put in place whole, each under the name of a pair it names: any other is not ours.
        QUOR_LOG(Log::WARNING, "\"%s\" is not a commit journal; it is left as it is", journal.c_str());
        return RecoverResult::kNotOurs;
    }
    if (own != entries.begin()) return RecoverLater(folder, journal, entries, *own);
    return RollForward(folder, journal, entries);
}

void RemoveLeftovers(const std::string& folder) {
    const std::vector<std::string> entries = FolderEntries(folder);
    const Log::BoundedRepeats bounded;  // what each entry of the folder logs
    // A build that a journal still names is the pair to be: it stays for Recover. While a journal
    // cannot be read, nothing is known to be a leftover.
    std::vector<std::string> held;
    for (const std::string& entry : entries) {
        if (!entry.ends_with(JournalName(""))) continue;
        Entries named;
        if (!ReadJournal(Join(folder, entry), named)) {
            QUOR_LOG(Log::WARNING, "Temporary files in \"%s\" are kept: the commit journal \"%s\" cannot be read",
                     folder.c_str(), entry.c_str());
            return;
        }
        for (const Entry& pair : named) held.push_back(pair.tempName);
    }
    for (const std::string& entry : entries) {
        std::string base = entry;
        if (base.size() == kTempNameLength + 4 && base.compare(kTempNameLength, 4, ".dat") == 0)
            base.resize(kTempNameLength);
        if (!Common::IsTemporaryName(base)) continue;
        if (std::find(held.begin(), held.end(), base) != held.end()) continue;
        const std::string path = Join(folder, entry);
        if (!Common::IsRegularFile(path)) continue;
        QUOR_LOG(Log::WARNING, "Removing \"%s\", left over by an archive rewrite that did not finish", path.c_str());
        RemoveQuietly(path);
    }
}

}  // namespace Quor::FileSystem::Impl::PairCommit
