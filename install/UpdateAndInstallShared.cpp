#include "install/UpdateAndInstallShared.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "archive/ManagedFileHelper.h"
#include "common/Codec.h"
#include "common/ConvertVersion.h"
#include "common/DiskFlush.h"
#include "common/EntryPlacement.h"
#include "common/FileSysHelper.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/StringHelper.h"
#include "install/PreviousManifest.h"
#include "install/StoredFileDigest.h"
#include "install/WholePlacement.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/MD5Helper.h"
#include "remote/ReleaseManifestPaths.h"

namespace Quor::User::UpdateAndInstallShared {
namespace {

using Common::ReleaseManifest;
using ENTRY = Common::ReleaseManifest::ENTRY;

constexpr DWORD kFetchedCompressed = ReleaseManifest::FLAG_ZLIB | ReleaseManifest::FLAG_LZMA;

// The tag of the existing-copy checks' log lines: DoesFileExistWithCorrectMD5's signature as the
// compiler writes it.
constexpr const char* kCheckTag =
    "HRESULT Quor::User::UpdateAndInstallShared::DoesFileExistWithCorrectMD5(const std::string&, DWORD, "
    "const "
    "{anonymous}::ENTRY&, Quor::Common::LocalFileSystem&, bool&, bool&)";

bool IsFetchedCompressed(const ENTRY& entry) { return (entry.flags & kFetchedCompressed) != 0; }

DWORD FetchedSize(const ENTRY& entry) { return IsFetchedCompressed(entry) ? entry.compressedSize : entry.size; }

}  // namespace

HRESULT CreateOkFile(const std::string& okPath) {
    // Every file placed so far reaches the disk before the mark exists: after a power cut the mark
    // may be missing (the release is checked again), never standing over files that were lost.
    const size_t slash = okPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : okPath.substr(0, slash);
    // Its stale files are gone by now: the record of earlier releases goes before the mark, so that
    // no stop leaves it beside a complete release.
    const HRESULT forgotten = PreviousManifest::Forget(folder);
    if (FAILED(forgotten)) return forgotten;
    // A missing folder is left to the creation below, which reports it as before.
    if (Common::LocalFileSystem::DoesFileOrDirectoryExist(folder)) {
        const HRESULT flushed = Common::FlushFileSystemToDisk(folder);
        if (FAILED(flushed)) return flushed;
    }
    Vorn::FileSystem::FilePtr_t marker;
    return Common::LocalFileSystem::CreateFile(marker, okPath.c_str(), 2, 0, 0, 0, nullptr);
}

CopyState JudgeCopy(const std::string& path, const ENTRY& entry) {
    if (!Common::LocalFileSystem::DoesFileOrDirectoryExist(path)) return CopyState::kMissing;
    HRESULT failure = S_OK;
    MD5::DIGEST digest;
    bool decoded = false;  // digest holds the copy's decoded content
    if (entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED) {
        UINT size = 0xFFFFFFFF;
        failure = Common::FileSysHelper::GetFileSize(path, size);
        if (FAILED(failure)) QUOR_LOG(Log::ERROR, "Failed to get file size");
        bool plainMatches = false;
        if (SUCCEEDED(failure) && size == entry.size) {
            // A plain copy left by an earlier run.
            failure = Common::MD5Helper::VerifyFileMD5(path, entry.md5, plainMatches);
            if (FAILED(failure)) QUOR_LOG(Log::ERROR, "Failed to compute MD5");
        }
        if (FAILED(failure)) return CopyState::kUnreadable;
        if (plainMatches) return CopyState::kPlainLeftover;
        // Judged as every road judges a copy kept compressed: one whole stream of the listed
        // content, nothing after it (any other copy is damage).
        if (FAILED(ComputeStoredFileMD5(__PRETTY_FUNCTION__, path, entry.flags, entry.size, digest)))
            return CopyState::kUnreadable;
        decoded = true;
    }
    bool matches = false;
    if (decoded)
        matches = std::equal(digest, digest + sizeof digest, entry.md5);
    else
        failure = Common::MD5Helper::VerifyFileMD5(path, entry.md5, matches);
    if (FAILED(failure)) {
        QUOR_LOG(Log::ERROR, "Found the file, but failed to compute MD5.");
        return CopyState::kUnreadable;
    }
    if (!matches) {
        QUOR_LOG(Log::WARNING, "Found the file, MD5 did not match.");
        return CopyState::kWrong;
    }
    QUOR_LOG(Log::VERBOSE, "Found the file \"%s\" and verified MD5.", path.c_str());
    return CopyState::kGood;
}

bool CheckFile(const std::string& path, const ENTRY& entry, Common::LocalFileSystem& fileSystem,
               AutoUpdateProgress& progress) {
    (void)progress;
    QUOR_LOG(Log::VERBOSE, "(%s)", path.c_str());
    const CopyState state = JudgeCopy(path, entry);
    HRESULT failure = state == CopyState::kUnreadable ? E_FAIL : S_OK;
    if (state == CopyState::kPlainLeftover) {
        // Kept when it is right, in the stored form; deleted when it cannot be rewritten so.
        failure = RewriteInStoredForm(path, entry, fileSystem);
        if (SUCCEEDED(failure)) return true;
    }
    if (FAILED(failure) && FAILED(Common::LocalFileSystem::DeleteFile(path)))
        QUOR_LOG(Log::ERROR, "Failed to delete invalid file \"%s\".", path.c_str());
    return state == CopyState::kGood;
}

HRESULT RewriteInStoredForm(const std::string& path, const ENTRY& entry, Common::LocalFileSystem& fileSystem) {
    HRESULT hr = S_OK;
    Common::AutoTemporaryFile stored(fileSystem, hr);
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to create auto temp file");
    if (SUCCEEDED(hr)) {
        if (const std::optional<Common::Codec> codec = Common::CodecOf(entry)) {
            hr = Common::CompressFile(*codec, path, stored.GetPath(), 0);
        } else {
            QUOR_LOG(Log::ERROR, "Compression format not specified");
            hr = E_FAIL;
        }
        if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to compress file");
    }
    if (SUCCEEDED(hr)) hr = PlaceWhole(stored, path);
    if (SUCCEEDED(hr))
        QUOR_LOG(Log::VERBOSE, "Validated uncompressed version of \"%s\" and compressed it", path.c_str());
    return hr;
}

bool CheckFileFast(const std::string& path, const ENTRY& entry, Common::LocalFileSystem& fileSystem,
                   AutoUpdateProgress& progress) {
    (void)fileSystem;
    (void)progress;
    QUOR_LOG(Log::VERBOSE, "(%s)", path.c_str());
    if (!Common::LocalFileSystem::DoesFileOrDirectoryExist(path)) return false;
    UINT size = 0xFFFFFFFF;
    if (FAILED(Common::FileSysHelper::GetFileSize(path, size))) {
        QUOR_LOG(Log::ERROR, "Found the file, but failed to compute its filesize.");
    } else {
        const DWORD expected =
            (entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED) ? entry.compressedSize : entry.size;
        if (size == expected) {
            QUOR_LOG(Log::VERBOSE, "Found the file \"%s\" and verified its file size.", path.c_str());
            return true;
        }
        QUOR_LOG(Log::WARNING, "Found the file, but file size was not as expected.");
    }
    if (FAILED(Common::LocalFileSystem::DeleteFile(path)))
        QUOR_LOG(Log::ERROR, "Failed to delete invalid file \"%s\".", path.c_str());
    return false;
}

namespace {

// A copy found where an entry's copy lies: an archived one's stored bytes in their pair, or the
// plain file at path (opened already, or not yet when file is invalid).
struct FoundCopy {
    bool archived = false;
    std::string dataFile;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string path;
    Vorn::UniqueFd file;
};

// Where entry's archived copy lies in the archive pairs of its version; false when none holds it.
bool FindArchivedCopy(const std::string& project, const ENTRY& entry, FoundCopy& copy) {
    return ManagedFileHelper::FindStoredBytes(project, entry.version, entry.name, copy.dataFile, copy.offset,
                                              copy.size);
}

void LogCheckedCopy(const std::string& project, const DWORD version, const ENTRY& entry) {
    QUOR_LOG_TAG(Log::VERBOSE, kCheckTag, "%s [%s] : \"%s\" [%s]", project.c_str(),
                 Common::ConvertVersion::ToString(version).c_str(), entry.name.c_str(),
                 Common::ConvertVersion::ToString(entry.version).c_str());
}

// Whether the copy found holds the entry's plain content (see DoesFileExistWithCorrectMD5). ahead:
// the digest of the plain copy's bytes, read already (null: they are read here).
HRESULT CheckFoundCopy(const ENTRY& entry, FoundCopy& copy, const MD5::DIGEST* ahead, bool& valid,
                       bool& archivedCopyBad) {
    const char* const TAG = kCheckTag;
    const std::string entryVersion = Common::ConvertVersion::ToString(entry.version);
    const bool storedCompressed = (entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED) != 0;
    bool expansionFailed = false;
    MD5::DIGEST digest;
    bool hashed = false;

    if (storedCompressed) {
        // A copy kept compressed is judged by the rule of every road, where its bytes lie: one
        // whole stream whose decoded content the digest describes, nothing after it. A copy opened
        // already is judged by the bytes of that open.
        const HRESULT hr =
            copy.archived      ? ComputeStoredFileMD5(TAG, copy.dataFile, copy.offset, copy.size, entry.flags,
                                                      entry.size, digest)
            : copy.file.IsValid() ? ComputeStoredFileMD5(TAG, copy.file, copy.path, entry.flags, entry.size, digest)
                                  : ComputeStoredFileMD5(TAG, copy.path, entry.flags, entry.size, digest);
        if (FAILED(hr)) {
            QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to decompress source file");
            QUOR_LOG_TAG(Log::ERROR, TAG, "\"%s\" (%s): its copy kept compressed is not one whole stream of its content",
                         entry.name.c_str(), entryVersion.c_str());
            if (copy.archived) {
                valid = false;
                archivedCopyBad = true;
                return S_OK;
            }
            expansionFailed = true;
        }
        hashed = true;
    } else if (ahead) {
        std::copy(*ahead, *ahead + sizeof digest, digest);
        hashed = true;
        // The read of the stored bytes done ahead is logged where it would have been done.
        if (copy.archived) Common::MD5Helper::LogComputeMD5(copy.dataFile, copy.offset, copy.size);
    } else if (copy.archived) {
        // The stored bytes are the plain content: they are hashed where they lie.
        if (FAILED(Common::MD5Helper::ComputeMD5(copy.dataFile, copy.offset, copy.size, digest))) {
            QUOR_LOG_TAG(Log::ERROR, TAG,
                         "Failed to extract existing file to do MD5 check, file archives may be invalid");
            valid = false;
            archivedCopyBad = true;
            return S_OK;
        }
        hashed = true;
    }

    QUOR_LOG_TAG(
        Log::VERBOSE, TAG,
        "\"%s\" (%s) exists unexpectedly, probably due to interrupted installation.  Performing MD5 check.",
        entry.name.c_str(), entryVersion.c_str());
    bool matches = false;
    if (!expansionFailed) {
        if (hashed && ahead && !copy.archived) Common::MD5Helper::LogComputeMD5(copy.path);
        if (!hashed) {
            const HRESULT hr = copy.file.IsValid()
                                   ? Common::MD5Helper::ComputeMD5(copy.file, copy.path, digest)
                                   : Common::MD5Helper::ComputeMD5(copy.path, digest);
            if (FAILED(hr)) {
                QUOR_LOG_TAG(Log::ERROR, TAG, "Failed to compute MD5");
                return hr;
            }
        }
        matches = std::memcmp(digest, entry.md5, sizeof digest) == 0;
    }
    if (matches) {
        QUOR_LOG_TAG(Log::VERBOSE, TAG, "\"%s\" (%s) exists and passed the MD5 check, it will be used.",
                     entry.name.c_str(), entryVersion.c_str());
        valid = true;
    } else {
        QUOR_LOG_TAG(Log::WARNING, TAG, "\"%s\" (%s) exists, but failed the MD5 check.", entry.name.c_str(),
                     entryVersion.c_str());
        if (copy.archived) {
            valid = false;
            archivedCopyBad = true;
        }
    }
    return S_OK;
}

}  // namespace

HRESULT DoesFileExistWithCorrectMD5(const std::string& project, const DWORD version, const ENTRY& entry,
                                    Common::LocalFileSystem& fileSystem, bool& valid, bool& archivedCopyBad) {
    (void)fileSystem;  // every copy is read where it lies: no temporary file is made
    LogCheckedCopy(project, version, entry);
    archivedCopyBad = false;
    FoundCopy copy;
    copy.archived = Common::PlaceOf(entry) == Common::EntryPlace::kArchived;
    if (copy.archived) {
        if (!FindArchivedCopy(project, entry, copy)) return S_OK;
    } else {
        std::string relative;
        Common::GetLocalFilePath(relative, project, version, entry);
        copy.path = Common::LocalRootFolder::Get() + relative;
        if (!Common::LocalFileSystem::DoesFileOrDirectoryExist(copy.path)) return S_OK;
        Common::LocalFileSystem::RemoveReadOnly(copy.path);
    }
    return CheckFoundCopy(entry, copy, nullptr, valid, archivedCopyBad);
}

HRESULT CheckHeldCopy(const std::string& project, const DWORD version, const ENTRY& entry,
                      const std::string& local, Common::LocalFileSystem& fileSystem, bool& present,
                      bool& valid, bool& archivedCopyBad, const HeldCopyRead* ahead) {
    (void)fileSystem;  // every copy is read where it lies: no temporary file is made
    present = false;
    archivedCopyBad = false;
    // A copy kept compressed is judged by its plain content, which nobody hashed ahead.
    if (entry.flags & ReleaseManifest::FLAG_STORED_COMPRESSED) ahead = nullptr;
    const MD5::DIGEST* hashedAhead = ahead ? &ahead->digest : nullptr;
    FoundCopy copy;
    copy.archived = Common::PlaceOf(entry) == Common::EntryPlace::kArchived;
    if (copy.archived && ahead && !ahead->dataFile.empty()) {
        // Where the bytes hashed ahead were found: the pairs are not looked through again.
        copy.dataFile = ahead->dataFile;
        copy.offset = ahead->offset;
        copy.size = ahead->size;
    } else if (copy.archived) {
        if (!FindArchivedCopy(project, entry, copy)) return S_OK;
    } else {
        copy.path = local;
        // One open finds the copy and reads it (a copy hashed ahead was found already); what is
        // not a regular file is looked at as before.
        if (!hashedAhead) copy.file = Common::OpenRegularFile(copy.path, Common::kAnySize, true);
        if (!hashedAhead && !copy.file.IsValid() &&
            (errno == ENOENT || !Common::LocalFileSystem::DoesFileOrDirectoryExist(copy.path)))
            return S_OK;
    }
    present = true;
    LogCheckedCopy(project, version, entry);
    return CheckFoundCopy(entry, copy, hashedAhead, valid, archivedCopyBad);
}

const ENTRY* FindManifestEntry(const ReleaseManifest& manifest, const std::string& name) {
    ENTRY key;
    key.name = Common::StringHelper::FixPathString(name);
    const auto range =
        std::equal_range(manifest.m_Entries.begin(), manifest.m_Entries.end(), key, ENTRY::PredicateByName);
    if (range.first == range.second) return nullptr;
    if (range.second - range.first > 1)
        QUOR_LOG(Log::ERROR, "\"%s\" has multiple entries in manifest. ", name.c_str());
    return &*range.first;
}

DWORD GetDownloadSize(const std::vector<FileToDownload>& files) {
    DWORD total = 0;
    for (const FileToDownload& file : files) total += FetchedSize(*file.m_Entry);
    return total;
}

DWORD GetDownloadPathSize(const std::vector<DownloadManager::DownloadPath>& files, bool plainSizes) {
    DWORD total = 0;
    for (const auto& file : files) total += plainSizes ? file.m_Entry->size : FetchedSize(*file.m_Entry);
    return total;
}

DWORD GetExtractSize(const std::vector<DownloadManager::DownloadPath>& files) {
    DWORD total = 0;
    for (const auto& file : files)
        if (IsFetchedCompressed(*file.m_Entry) && !(file.m_Entry->flags & ReleaseManifest::FLAG_STORED_COMPRESSED))
            total += file.m_Entry->size + file.m_Entry->compressedSize;
    return total;
}

}  // namespace Quor::User::UpdateAndInstallShared
