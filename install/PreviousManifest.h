#pragma once
// The record of the releases a release folder was moved from: "deployfiles.previous" in a project
// or solution release folder, a file in the release manifest format whose deploy entries name the
// plain files of every release that the folder held before it was given its present version,
// each name in its exact spelling (a manifest holds a name once without regard to case, and a
// folder under one spelling: a further spelling of a name, or of a folder on its way, goes into a
// further file of the record, "deployfiles.previous.2" and so on; the solution releases a folder
// held can spell one name differently, and so can the releases of a project whose updates stopped
// half-way). Only the deploy entries are read; a merge keeps no
// other kind, so a name one release archives and the next keeps plain is recorded. An update in
// place makes it when it moves its source's folder to the target's name (when it copies the source
// over a folder standing there instead, it adds the source's names first); an install over a folder
// that still holds another release's manifest makes it from that manifest (merged into a record
// already there). A solution release's copy step adds the names it is about to place in a release
// that is not complete (a stop half-way leaves them a release's files, whatever that release's
// manifests say). It lives until just before the folder's "S_OK" is written (Forget), so that an
// interrupted update, run again, and an install over its folder know which files in the deploy
// folder are stale copies of an earlier release and which the program and its user keep there.
//
// Each change of a file of the record is one rename (a merge is written aside in {root}/temp
// first), so a crash leaves the old file or the new one, never a torn one; a crash between two
// files leaves fewer names recorded. A file of the record that cannot be read names nothing:
// nothing is removed on its word. Runs on the job's thread; no state.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "common/AutoUpdateProgress.h"
#include "common/ReleaseManifest.h"
#include "foundation/Types.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User::PreviousManifest {

inline constexpr const char* kFileName = "deployfiles.previous";
// Files the record is kept in, at most: kFileName, then kFileName + ".2" and so on, one more for
// each further spelling of a name or folder (a spelling past the last is not recorded, and its
// file stays).
inline constexpr size_t kMostRecordFiles = 8;

// Whether path is one of the files of the record of releaseFolder.
bool IsRecordFile(const std::string& releaseFolder, const std::string& path);

// Keeps a copy of the folder's "releasemanifest" (the source's, the folder having just been moved)
// as its record, in place of one left there; the manifest stays until the target's replaces it, so
// that the folder never lacks one. Undo puts the record back as the manifest.
HRESULT TakeFromMovedFolder(const std::string& releaseFolder);
HRESULT Undo(const std::string& releaseFolder);

// Before a release is installed over a folder without "S_OK": when the folder's "releasemanifest"
// describes another release of the project, its deploy entries join the record. A manifest that
// is missing, unreadable or of another project says nothing and is left as it is.
HRESULT KeepForeign(const std::string& project, DWORD version, const std::string& releaseFolder,
                    const signed char* cancel);

// The solution release folder's counterpart of KeepForeign: when its "solutionmanifest"
// describes another release of the solution, the files that release's configuration (its
// "configurationmanifest") takes from its projects join the record, each in the spelling of the
// project that provided it (the highest priority, as the copy chose). What cannot be read says
// nothing. A project release of that configuration that is no longer installed gives its files by
// the server's manifest of it (`server`); one that cannot be fetched either leaves out only the
// files it gave.
HRESULT KeepForeignSolution(const std::string& solution, DWORD version, const std::string& releaseFolder,
                            IRemoteFileServer& server, AutoUpdateProgress& progress);

// Adds the names (relative to the deploy folder) to the record, which is made when missing.
HRESULT AddNames(const std::string& releaseFolder, const std::vector<std::string>& names, const signed char* cancel);

// Adds to names every spelling the record holds (none when there is no record; a file of it that
// cannot be read names nothing).
HRESULT Load(const std::string& releaseFolder, std::set<std::string>& names, const signed char* cancel);

// Removes the record (a missing one is no failure; a failure is logged). Just before a release's
// "S_OK" is written, its stale files removed (UpdateAndInstallShared::CreateOkFile).
HRESULT Forget(const std::string& releaseFolder);

// Whenever a complete release is found with a record: Forget, whose failure is only logged (the
// record of a complete release is removed by the next install or validation of it).
void ForgetOnceComplete(const std::string& project, DWORD version);
void ForgetOnceCompleteFolder(const std::string& releaseFolder);

}  // namespace Quor::User::PreviousManifest
