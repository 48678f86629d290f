/*
 * Makes whole-file changes to the install tree: a copy is written under a fresh temporary name in
 * an aside folder and then renamed onto its place, and whatever leaves a place is renamed aside
 * under such a name. TakeTemporaryName draws names under one process-wide mutex and lets the
 * caller's own creation reject a taken name with EEXIST. AsideFolder holds descriptors for the
 * place's folder and the aside folder, and falls back to the place's own folder once a rename is
 * refused with EXDEV. CopyWholeIntoTree drives a copy through NewFile, Place and Discard, and the
 * three LocalFileSystem methods turn these steps into HRESULTs and log lines.
 */
#include "common/WholeChange.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>

#include "common/LastError.h"
#include "common/LocalFileSystem.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/TreePath.h"
#include "foundation/Mutex.h"
#include "foundation/OsContext.h"
#include "platform/FileCopy.h"

namespace Quor::Common {

namespace {

// Serialises the choice of temporary names, so that two threads never race for one name.
Vorn::Mutex temporaryNamesMutex(false);

// What follows "TMP" in a temporary name: so many of these letters and digits.
constexpr char kTemporaryNameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTemporaryNameLetterCount = 6;

// A new name for a temporary file or folder: "TMP" and six letters or digits.
std::string TemporaryName() {
    // Seeded once per process from random_device, mixed with the pid shifted into the high 32
    // bits; it is only reached from TakeTemporaryName, under temporaryNamesMutex, which also
    // guards this shared generator.
    static std::mt19937_64 generator{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
    std::string name = LocalFileSystem::DefaultTempFilePrefix;
    for (size_t i = 0; i < kTemporaryNameLetterCount; ++i)
        name += kTemporaryNameLetters[generator() % (sizeof kTemporaryNameLetters - 1)];
    return name;
}

// A file of the tree copied whole from a regular file (never through a link at either end): made
// aside, then renamed over what stands at `to` once `keep` (when given) let it. A rename refused
// across file systems makes the copy once more beside the place, from the copy made aside (observe
// and read saw the source once; keep judges the copy that takes the place). refused: keep said no
// (errno untouched).
bool CopyWholeIntoTree(const std::string& from, const std::string& to, const Platform::CopyObserver& observe,
                       const std::function<bool(const std::string&)>& keep, std::optional<struct stat>* read,
                       bool& refused) {
    // Cleared first so that a false return carries refused only when keep said no.
    refused = false;
    Vorn::UniqueFd source = OpenRegularFile(from);
    if (!source.IsValid()) return false;
    // makeFolders is true, so a missing folder of the place is made along the way.
    AsideFolder aside(to, true);
    if (!aside.IsOpen()) return false;
    // An empty observer for the second pass, which reads the aside copy rather than the caller's
    // source.
    const Platform::CopyObserver none;
    for (bool first = true;; first = false) {
        std::string name;
        Vorn::UniqueFd out = aside.NewFile(name);
        if (!out.IsValid()) return false;
        // Only the first pass reports to observe, so the caller sees the source read once even
        // when the copy is made again beside the place.
        bool copied = Platform::CopyOpenFileWithMetadata(source.Get(), out.Get(), first ? observe : none);
        // A failing close counts as a failed copy, because the written data may not be complete.
        if (::close(out.Release()) != 0) copied = false;
        struct stat status {};
        // The status comes from the original source and is taken only on the first pass; on the
        // second pass source is the aside copy.
        if (copied && first && read && Vorn::Os().files.FStat(source.Get(), &status) == 0) *read = status;
        // keep judges the copy at its aside path; on the second pass that is the copy beside the
        // place.
        if (copied && keep && !keep(aside.PathOf(name))) copied = false, refused = true;
        if (copied && aside.Place(name)) return true;
        // Only the first refusal across file systems is retried: once the folder is beside,
        // IsBeside stops a second loop.
        if (copied && errno == EXDEV && !aside.IsBeside()) {
            // The aside copy is opened as the new source before it is unlinked; the open
            // descriptor keeps its contents readable after Discard removes the name.
            source = Vorn::UniqueFd(
                Vorn::Os().files.OpenAt(aside.Folder(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
            aside.Discard(name);
            // continue sets first to false, so the second pass neither observes nor records read.
            if (source.IsValid() && aside.MoveBeside()) continue;
            return false;
        }
        aside.Discard(name);
        return false;
    }
}

}  // namespace

bool TakeTemporaryName(std::string& name, const std::function<bool(const std::string&)>& make) {
    temporaryNamesMutex.Lock();
    bool made = false;
    // At most 100 names; the loop also ends at the first failure whose errno is not EEXIST.
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        name = TemporaryName();
        made = make(name);
        // Relies on make leaving errno set when it fails; EEXIST means the name was taken and
        // another is drawn.
        if (!made && errno != EEXIST) break;
    }
    // errno is saved around Unlock so the caller sees make's error and not one left by the unlock.
    const int error = errno;
    temporaryNamesMutex.Unlock();
    errno = error;
    return made;
}

bool IsTemporaryName(const std::string& name) {
    const std::string_view prefix = LocalFileSystem::DefaultTempFilePrefix;
    // Only nine-character names pass (three for the prefix, six after it) that also begin with the
    // prefix.
    if (name.size() != prefix.size() + kTemporaryNameLetterCount || !name.starts_with(prefix)) return false;
    const std::string_view letters(kTemporaryNameLetters, sizeof kTemporaryNameLetters - 1);
    // The search starts after the prefix; npos means each of the six characters is one of the 62
    // letters or digits.
    return name.find_first_not_of(letters, prefix.size()) == std::string::npos;
}

void UnderTemporaryNamesLock(const std::function<void()>& work) {
    temporaryNamesMutex.Lock();
    work();
    const int error = errno;
    temporaryNamesMutex.Unlock();
    errno = error;
}

AsideFolder::AsideFolder(const std::string& place, bool makeFolders) {
    // A path outside the tree leaves both descriptors invalid, so IsOpen answers false with errno
    // EINVAL.
    if (!TreePath::Contains(place)) {
        errno = EINVAL;
        return;
    }
    m_Place = TreePath::OpenParent(place, makeFolders, m_Leaf);
    if (!m_Place.IsValid()) return;
    // Drops the leaf and the slash before it: for "a/b/c.txt" with leaf "c.txt", 9 − 5 − 1 = 3
    // keeps "a/b".
    m_PlaceFolder = place.substr(0, place.size() - m_Leaf.size() - 1);
    m_AsidePath = LocalRootFolder::Get() + "/temp";
    m_Aside = TreePath::OpenFolder(m_AsidePath, true);
    struct stat aside {};
    struct stat folder {};
    // Any failure to open or stat either folder counts like a device mismatch and puts the aside
    // folder beside the place.
    if (!m_Aside.IsValid() || Vorn::Os().files.FStat(m_Aside.Get(), &aside) != 0 ||
        Vorn::Os().files.FStat(m_Place.Get(), &folder) != 0 || aside.st_dev != folder.st_dev)
        MoveBeside();
}

bool AsideFolder::MoveBeside() {
    // Already beside, or no place folder: nothing changes and false is returned, which ends the
    // EXDEV retries in CopyWholeIntoTree and TakeAway.
    if (m_Beside || !m_Place.IsValid()) return false;
    // A duplicate of the place's descriptor, so the two members each own their own descriptor.
    m_Aside = Vorn::UniqueFd(::dup(m_Place.Get()));
    m_AsidePath = m_PlaceFolder;
    m_Beside = true;
    return m_Aside.IsValid();
}

Vorn::UniqueFd AsideFolder::NewFile(std::string& name) {
    Vorn::UniqueFd file;
    // O_EXCL turns a taken name into EEXIST, so TakeTemporaryName draws another instead of reusing
    // a file.
    TakeTemporaryName(name, [&](const std::string& candidate) {
        file = Vorn::UniqueFd(Vorn::Os().files.OpenAt(
            m_Aside.Get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        return file.IsValid();
    });
    return file;
}

bool AsideFolder::Place(const std::string& name) {
    // Flags 0 let the rename replace whatever already stands at the leaf in a single step.
    return Vorn::Os().files.RenameAt(m_Aside.Get(), name.c_str(), m_Place.Get(), m_Leaf.c_str(), 0) == 0;
}

bool AsideFolder::TakeAway(std::string& name) {
    for (;;) {
        if (TakeTemporaryName(name, [&](const std::string& candidate) {
                // RENAME_NOREPLACE makes a taken temporary name fail with EEXIST, so nothing
                // already aside is overwritten.
                return Vorn::Os().files.RenameAt(m_Place.Get(), m_Leaf.c_str(), m_Aside.Get(),
                                                 candidate.c_str(), RENAME_NOREPLACE) == 0;
            }))
            return true;
        // On EXDEV the aside folder moves beside the place and the loop retries once; a second
        // EXDEV fails, because MoveBeside then answers false.
        if (errno != EXDEV || !MoveBeside()) return false;
    }
}

void AsideFolder::Discard(const std::string& name) {
    // The caller reports the failure that came before, so the unlink's own errno is dropped.
    const int saved = errno;
    Vorn::Os().files.UnlinkAt(m_Aside.Get(), name.c_str(), 0);
    errno = saved;
}

HRESULT LocalFileSystem::CopyFileWhole(const std::string& from, const std::string& to,
                                       const Platform::CopyObserver& observe,
                                       const std::function<bool(const std::string&)>& keep,
                                       std::optional<struct stat>* read) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::CopyFileWhole(const std::string &, "
        "const std::string &, ...)";
    QUOR_LOG_TAG(Log::VERBOSE, TAG, "(\"%s\", \"%s\")", from.c_str(), to.c_str());
    errno = 0;
    // Cleared first, so read holds a status only when a first copy pass succeeded.
    if (read) read->reset();
    bool refused = false;
    if (CopyWholeIntoTree(from, to, observe, keep, read, refused)) return S_OK;
    // A refusal by keep leaves errno untouched, so it answers E_FAIL instead of an error derived
    // from errno.
    return refused ? E_FAIL : LastErrorFailure(TAG);
}

HRESULT LocalFileSystem::MoveFileWhole(const std::string& from, const std::string& to, DWORD flags,
                                       bool& moved) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::MoveFileWhole(const std::string &, "
        "const std::string &, DWORD, bool &)";
    QUOR_LOG_TAG(Log::VERBOSE, kMoveFileTag, "(\"%s\", \"%s\", %d)", from.c_str(), to.c_str(),
                 static_cast<int>(flags));
    moved = RenameQuietly(from, to, flags);
    // ENOENT on a tree path means the folder may be missing: it is made, with the folders on the
    // way, and the rename tried once more.
    if (!moved && errno == ENOENT && TreePath::Contains(to)) {
        // The place's folder is missing (callers prepare it): it is made, and the rename tried again.
        std::string leaf;
        if (TreePath::OpenParent(to, true, leaf).IsValid())
            moved = RenameQuietly(from, to, flags);
        else
            errno = ENOENT;  // the rename's error is the one to log
    }
    if (moved) return S_OK;
    // Only a refusal across file systems falls through to the copy; any other error ends here.
    if (errno != EXDEV) return MoveFailure(from, to, flags);
    errno = 0;
    bool refused = false;
    // The fallback copy runs with no observer, no keep and no status.
    if (CopyWholeIntoTree(from, to, {}, {}, nullptr, refused)) {
        QUOR_LOG_TAG(Log::DEBUG, TAG, "(\"%s\", \"%s\") rename refused across file systems: copied whole",
                     from.c_str(), to.c_str());
        return S_OK;
    }
    // Failed for good: the refused rename is logged as MoveFile logs it, then what failed the copy.
    const int copyError = errno;
    // EXDEV is set for MoveFailure's log line, then the copy's error is restored for the result.
    errno = EXDEV;
    (void)MoveFailure(from, to, flags);
    errno = copyError;
    return LastErrorFailure(TAG);
}

HRESULT LocalFileSystem::MoveAside(const std::string& path, std::string& out) {
    static const char* const TAG =
        "static HRESULT Quor::Common::LocalFileSystem::MoveAside(const std::string &, std::string &)";
    QUOR_LOG_TAG(Log::DEBUG, TAG, "(\"%s\")", path.c_str());
    // Cleared so that out is empty on any failure.
    out.clear();
    errno = 0;
    // makeFolders is false: the place's folder must already exist.
    AsideFolder aside(path, false);
    std::string name;
    if (aside.IsOpen() && aside.TakeAway(name)) {
        out = aside.PathOf(name);
        return S_OK;
    }
    const HRESULT hr = LastErrorFailure(TAG);
    QUOR_LOG_TAG(Log::ERROR, TAG, "Cannot move \"%s\" out of its place", path.c_str());
    return hr;
}

}  // namespace Quor::Common
