#pragma once
// The archive's drop check (archive/DropCheck.h) for the process that keeps the install tree: a
// pair of {root}/projects/{project}/filearchives/{v} may be written without stored files that its
// data file lost only once no complete release still lists one of them.
//
// - WithdrawReleasesListing takes the "S_OK" of every complete release of the project whose
//   manifest lists an archived entry of version v under one of those paths (compared as the
//   archive finds them, without regard to case), and of one whose manifest cannot be read (it
//   cannot be shown not to list them), each through WithdrawProjectRelease: the complete solution
//   releases over it lose theirs first. True when every such mark is gone; false (ERROR lines)
//   when one cannot be taken, the releases cannot be listed, or the folder is no archive folder of
//   the tree: the archive then writes nothing.
// - ArchiveDropWithdrawal sets that check for its lifetime and puts back the one it replaced: the
//   operations that may change the tree hold one, a process that must leave the tree as it is
//   (a reader, the kernel at its start) none.
// - DropKeepingMarks is the check a validation holds instead (FileSystem::ScopedDropCheck): it leaves
//   every mark standing over the damage it finds, a lost file included, and fetches again what the
//   releases it walks list. A pair of an archive folder of the tree is then written without its
//   lost files at once and no mark is taken: a reader found them neither before nor after.
// - Scopes nest, on one thread at a time (the kernel holds them on its job thread, where every
//   operation and every reader's lock runs). The check runs on the thread that loads the archive
//   folder; the working folder is put back on return.
#include <string>
#include <vector>

#include "archive/DropCheck.h"

namespace Quor::User {

bool WithdrawReleasesListing(const std::string& folder, const std::vector<std::string>& dropped);
bool DropKeepingMarks(const std::string& folder, const std::vector<std::string>& dropped);

class ArchiveDropWithdrawal {
public:
    ArchiveDropWithdrawal();
    ArchiveDropWithdrawal(const ArchiveDropWithdrawal&) = delete;
    ArchiveDropWithdrawal& operator=(const ArchiveDropWithdrawal&) = delete;

private:
    FileSystem::ScopedDropCheck m_Check;
};

}  // namespace Quor::User
