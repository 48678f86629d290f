#pragma once
// The tidying of the stores of installed projects ({root}/projects/{p}/managedfiles/{v}/ and the
// archive folders {root}/projects/{p}/filearchives/{v}/), which interrupted operations leave
// holding copies that nothing takes in any more.
//
// TidyArchiveFolders: at a kernel start, before any job runs, every archive folder of every
// installed project is brought to the state its last committed change describes: a rewrite
// committed but not put in place is finished, the temporary pairs of rewrites that never committed
// are removed (the archive layer's tidying at load, done under the folder's writer lock when no
// other writer holds it), and plain copies of stored files that an archive step left beside its
// archive after the flush are deleted. A plain file that the archive does not store stays: an
// interrupted install takes it into the archive. The cached managers are released on return.
//
// TidyProjectStores: at the end of an operation that completed a release of the project (an
// install, an update, a validation) or removed one, whatever the project's stores hold that no
// release of the project lists there goes: a managed copy no release lists at its entry version
// under exactly its spelling; a stored file no release lists as archived at the archive folder's
// version (names compared without regard to case, as archives compare them); a plain file in an
// archive folder that its archive stores, or that no release lists there under exactly its
// spelling. The releases are those of every release folder of the project, complete or not: an
// incomplete one keeps what a later run of its install would take in. When a release folder's
// manifest cannot be read, nothing is removed (what that release needs is unknown). The changed
// archives are written out at the end; the managers stay cached. It watches the job's cancel flag
// (null: none) while it reads the releases, walks the stores and removes what they hold: once the
// flag is raised it stops there with E_ABORT (logged), the removals it queued in an archive
// dropped, and leaves the rest to the next operation's tidy.
//
// Both run on the calling thread (the job's, or the start's before any job) through
// ManagedFileHelper; they follow no link and remove nothing but regular files, and leave the
// archive layer's own files (pairs, journals, staged builds, the writer's lock) to it. Every
// other failure is logged and passed over: a start never fails here, and an operation only by its
// cancel.
#include <string>

#include "common/LocalFileSystem.h"
#include "foundation/Types.h"

namespace Quor::User {

void TidyArchiveFolders(Common::LocalFileSystem& fileSystem);
HRESULT TidyProjectStores(const std::string& project, Common::LocalFileSystem& fileSystem,
                          const signed char* cancel);

}  // namespace Quor::User
