/*
 * Small checks shared by project and solution validation; each gives a yes/no or an HRESULT and
 * logs an ERROR when it refuses. ItemToHashAhead and IsGoodCopy work as a pair: a digest that
 * DigestAhead computes for an item index is taken by IsGoodCopy for the same index, and when none
 * is there the copy is judged by UpdateAndInstallShared::JudgeCopy.
 */
#include "update/ValidationChecks.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/ConvertVersion.h"
#include "common/EntryPlacement.h"
#include "common/LocalFileSystem.h"
#include "common/Log.h"
#include "foundation/CStd/CStdStrings.h"
#include "foundation/OsContext.h"
#include "install/UpdateAndInstallShared.h"

namespace Quor::User::Validation {
namespace {

bool Describes(const char* kind, const std::string& listedName, DWORD listedVersion, const std::string& name,
               DWORD version) {
    // The name is compared without regard to case and the version exactly; a mismatch in either is
    // logged and refused.
    if (Vorn::std_stricmp(listedName.c_str(), name.c_str()) == 0 && listedVersion == version) return true;
    QUOR_LOG(Log::ERROR, "The %s manifest of %s %s describes %s %s.", kind, name.c_str(),
             Common::ConvertVersion::ToString(version).c_str(), listedName.c_str(),
             Common::ConvertVersion::ToString(listedVersion).c_str());
    return false;
}

}  // namespace

bool CancelRequested(AutoUpdateProgress& progress) {
    if (!Common::IsCancelRequested(progress.GetCancelFlag())) return false;
    QUOR_LOG(Log::ERROR, "Cancellation request detected, aborting");
    return true;
}

bool IsGoodCopy(const std::string& path, const Common::ReleaseManifest::ENTRY& entry, DigestAhead& ahead,
                const size_t item, bool* plainLeftover) {
    // Cleared first so that every early return below leaves the caller a false flag.
    if (plainLeftover) *plainLeftover = false;
    struct stat status {};
    // lstat, so a symlink is judged as itself and never followed to its target.
    if (Vorn::Os().files.LStat(path.c_str(), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return false;  // the fetched copy's rename replaces it
    MD5::DIGEST digest;
    // A digest computed ahead is used as it is, and the file is not read again here.
    if (ahead.Take(item, digest)) return std::equal(digest, digest + sizeof digest, entry.md5);
    const UpdateAndInstallShared::CopyState state = UpdateAndInstallShared::JudgeCopy(path, entry);
    // Only JudgeCopy can report a plain leftover; a digest taken ahead never sets the flag.
    if (plainLeftover) *plainLeftover = state == UpdateAndInstallShared::CopyState::kPlainLeftover;
    return state == UpdateAndInstallShared::CopyState::kGood;
}

DigestAhead::Item ItemToHashAhead(const std::string& path, const Common::ReleaseManifest::ENTRY& entry) {
    // Only entries neither archived nor kept compressed are hashed whole ahead; the others get an
    // item without a path.
    const bool plain = Common::PlaceOf(entry) != Common::EntryPlace::kArchived &&
                       !(entry.flags & Common::ReleaseManifest::FLAG_STORED_COMPRESSED);
    return plain ? DigestAhead::Item{path, false, 0, entry.size} : DigestAhead::Item{};
}

bool DescribesRelease(const Common::ReleaseManifest& manifest, const std::string& project, DWORD version) {
    return Describes("release", manifest.m_ProjectName, manifest.m_ReleaseVersion, project, version);
}

bool DescribesRelease(const Common::SolutionManifest& manifest, const std::string& solution, DWORD version) {
    return Describes("solution", manifest.m_Name, manifest.m_Version, solution, version);
}

// CreateOkFile's HRESULT is passed up unchanged and logged when it fails.
HRESULT MarkComplete(const std::string& okPath) {
    const HRESULT hr = UpdateAndInstallShared::CreateOkFile(okPath);
    if (FAILED(hr)) QUOR_LOG(Log::ERROR, "Failed to create S_OK file");
    return hr;
}

}  // namespace Quor::User::Validation
