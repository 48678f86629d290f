#pragma once
// File checks and manifest look-ups shared by installation and update: is a good copy of a
// manifest entry already on disk, which entry has a given name, and how many bytes a work list
// costs to download and to expand.
//
// Free functions without state; they run on the job thread of the calling operation, take every
// object they use as an argument and do not lock. The checks never throw; CheckFile and
// CheckFileFast answer false for any failure (deleting the copy where said), and
// DoesFileExistWithCorrectMD5 returns a failure only when a digest cannot be computed. A copy kept
// compressed (0x10) is judged as on every road, by the rule of install/StoredFileDigest.h: one
// whole stream of the listed content, nothing after it. Byte counts are 32-bit sums, as the
// progress totals take them.
#include <string>
#include <vector>

#include "common/AutoUpdateProgress.h"
#include "common/LocalFileSystem.h"
#include "common/ReleaseManifest.h"
#include "foundation/Types.h"
#include "install/DownloadManager.h"
#include "install/WorkLists.h"
#include "remote/MD5.h"

namespace Quor::User::UpdateAndInstallShared {

// Creates (or empties) the completion mark "S_OK" at okPath; the mark is written last, so its
// presence says that every file of the release was checked. First removes the folder's record of
// earlier releases ("deployfiles.previous"), so that no stop leaves the record beside a mark, then
// flushes the file system that holds the mark's folder, so that the files the mark vouches for
// last a power cut; when either fails (logged) no mark is made and the failure is returned.
// Otherwise logs nothing.
HRESULT CreateOkFile(const std::string& okPath);

// How the file at path stands against entry, read only (nothing is changed or deleted): a good
// copy (MD5 of the plain content; a copy kept compressed (0x10) decoded and hashed as it is read, a
// stream that is not whole or that other bytes follow being unreadable), a plain leftover of an
// entry kept compressed (the plain content, of the plain size), a copy of other bytes, or one that
// cannot be read or measured as such (logged). A missing file is kMissing and logs nothing.
enum class CopyState { kGood, kPlainLeftover, kWrong, kUnreadable, kMissing };
CopyState JudgeCopy(const std::string& path, const Common::ReleaseManifest::ENTRY& entry);

// True when the file at path is a good installed copy of entry (JudgeCopy). A copy
// kept compressed (0x10) is decoded and hashed as it is read (a stream that is not whole, or that
// other bytes follow, is a failure); a plain leftover of such an entry that matches is rewritten in
// its stored form (RewriteInStoredForm) and accepted. A missing file gives false and nothing else;
// a wrong digest gives false and keeps the file; any other failure deletes the file.
bool CheckFile(const std::string& path, const Common::ReleaseManifest::ENTRY& entry,
               Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress);

// Rewrites the plain leftover at path of an entry kept compressed (0x10) in its stored form: compressed
// aside, in {root}/temp, then put in its place whole (install/WholePlacement.h), so that a stop
// leaves the plain copy or the stored one. On failure (logged) the leftover stays as it was.
HRESULT RewriteInStoredForm(const std::string& path, const Common::ReleaseManifest::ENTRY& entry,
                            Common::LocalFileSystem& fileSystem);

// True when the file at path has the entry's stored size (compressed size for 0x10); a file of
// another size, or one whose size cannot be read, is deleted.
bool CheckFileFast(const std::string& path, const Common::ReleaseManifest::ENTRY& entry,
                   Common::LocalFileSystem& fileSystem, AutoUpdateProgress& progress);

// Whether the copy that release `version` of project would use for entry (in the archive pair of
// the entry's version, in managedfiles/, or in the release's deploy folder) exists and is good.
// Sets valid to true for a good copy; for an archived copy that is bad or cannot be read, sets
// valid to false and archivedCopyBad to true. valid is otherwise left as the caller set it;
// archivedCopyBad starts false.
HRESULT DoesFileExistWithCorrectMD5(const std::string& project, const DWORD version,
                                    const Common::ReleaseManifest::ENTRY& entry,
                                    Common::LocalFileSystem& fileSystem, bool& valid, bool& archivedCopyBad);

// A held copy's bytes as read ahead of its check: their digest (ComputeMD5Quietly) and, for an
// archived copy, where they lie in its pair as FindStoredBytes answered before they were read; the
// check then takes that answer in place of a look-up of its own.
struct HeldCopyRead {
    MD5::DIGEST digest = {};
    std::string dataFile;  // empty: a managed copy, or one the check looks up itself
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The same check of a managed or archived copy that an installed release holds, and so keeps as it
// is (its read-only state is left alone): present tells whether a copy stands there at all (a
// missing one is not looked at further); valid and archivedCopyBad as above, with the same messages.
// local: where release `version` keeps entry's copy ({root} followed by GetLocalFilePath).
// ahead: what the caller read of the copy ahead of the check, a regular file at local or, for an
// archived copy, its stored bytes: the check takes it in place of reading the copy, and writes the
// lines at the log's level (DEBUG and above) as one that reads it.
HRESULT CheckHeldCopy(const std::string& project, DWORD version, const Common::ReleaseManifest::ENTRY& entry,
                      const std::string& local, Common::LocalFileSystem& fileSystem, bool& present,
                      bool& valid, bool& archivedCopyBad, const HeldCopyRead* ahead = nullptr);

// The entry of that name (without regard to case) in a manifest sorted by name; null when absent.
// Several entries of the name: an ERROR line and the first.
const Common::ReleaseManifest::ENTRY* FindManifestEntry(const Common::ReleaseManifest& manifest,
                                                        const std::string& name);

// Bytes to fetch: the compressed size for entries fetched compressed (0x04 or 0x20), else the size.
DWORD GetDownloadSize(const std::vector<FileToDownload>& files);
// plainSizes: every entry's size; otherwise as GetDownloadSize.
DWORD GetDownloadPathSize(const std::vector<DownloadManager::DownloadPath>& files, bool plainSizes);
// size + compressed size of every entry fetched compressed and expanded on disk (not 0x10).
DWORD GetExtractSize(const std::vector<DownloadManager::DownloadPath>& files);

}  // namespace Quor::User::UpdateAndInstallShared
