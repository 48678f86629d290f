#pragma once
// The download step of an installation or update: fetches every file that no cheaper way could
// provide and puts it in its place.
//
// Up to three passes, each over the failures of the one before: compressed forms through package
// bins, compressed forms one by one, plain forms one by one. Each pass runs one DownloadManager and
// places what it finished while the worker keeps downloading. Every file is made and checked aside,
// in {root}/temp, against the manifest's MD5 (a decoded file while it is written, never past the
// manifest's size), before it takes its place: a compressed form (zlib, LZMA2) is decoded once,
// into a second temporary file or, for an archived entry the archive takes so, straight into its
// pair, unless the entry stays compressed on disk (0x10); other downloads are checked as they
// came. A file for the tree then takes its place whole (install/WholePlacement.h: renamed over
// what stands there, a link or special file included); an archived one is handed to its archive
// (one flush per pass), and one whose pair stores a copy already (a bad one) replaces it in the
// commit that stores it. What fails is retried in the next pass; what stood in its place stays as
// it was, so that a stop at any instant leaves each file as it was or whole.
// Results: S_OK when every file was placed; E_ABORT when cancelled; a pass's failure (a placement,
// archive or worker failure); E_QUOR_DOWNLOAD_AND_EXTRACT_FAILED when files are still missing after
// the third pass (each named on a " * path" log line). Runs on the job thread; the list's entries
// point into manifests that outlive the call. Every worker has ended when the step returns.
#include <vector>

#include "common/AutoUpdateProgress.h"
#include "common/LocalFileSystem.h"
#include "common/ReleaseManifest.h"
#include "foundation/Types.h"
#include "install/WorkLists.h"
#include "remote/IRemoteFileServer.h"

namespace Quor::User::UpdateAndInstallShared {

HRESULT DownloadFilesStep(const std::vector<FileToDownload>& files, const Common::ReleaseManifest& manifest,
                          IRemoteFileServer& server, Common::LocalFileSystem& fileSystem,
                          AutoUpdateProgress& progress);

}  // namespace Quor::User::UpdateAndInstallShared
