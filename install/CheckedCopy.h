#pragma once
// A deploy file copied from an installed release's folder and checked against the entry it is to
// hold as it is made: a plain file is hashed while it is copied (never read twice), one kept
// compressed is judged from the copy by the rule of every road (install/StoredFileDigest.h). The
// project copy step and the solution deploy copy both place files so, so that no release is
// marked complete over bytes its entry does not describe.
//
// Every copy is made aside and checked there; only a copy that holds the entry's bytes takes its
// place, whole (LocalFileSystem::CopyFileWhole), so that the target holds what it held or the
// copy, at any instant a stop may land. Runs on the job's thread; no state.
#include <string>

#include "common/LocalFileSystem.h"
#include "common/ReleaseManifest.h"
#include "foundation/Types.h"

namespace Quor::User::UpdateAndInstallShared {

// Copies source aside, checks the copy against entry and puts it in target's place. The copy's or
// the placement's failure (held stays true: nothing was learnt of the source's bytes), or E_FAIL
// with held false (logged) when the copy does not hold the entry's bytes (target is left as it
// was), or S_OK.
HRESULT CopyChecked(const std::string& source, const std::string& target,
                    const Common::ReleaseManifest::ENTRY& entry, bool& held);
}  // namespace Quor::User::UpdateAndInstallShared
