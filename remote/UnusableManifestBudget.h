#pragma once
// Quor::User::UnusableManifestBudget: what the patch manifests and the package manifests (of a
// release's files and of its patches) of one operation cost that could not be used (cut at their
// bound, broken off, or not loadable), against one budget for the whole operation: a solution's
// project phases share it. An unusable manifest means the files are fetched whole (without a
// patch, without a package); once the budget is spent the rest of the operation asks for no patch
// manifest and no package manifest and fetches its files whole too, so that a server whose
// manifests are all unusable costs one operation about one manifest at its limit, not one or two
// per project.
//
// A plain counter, kept by the operation's server (IRemoteFileServer::GetUnusableManifestBudget)
// and used on the operation's thread. The sum saturates; nothing else can fail.
#include <cstdint>

#include "common/ManifestFile.h"

namespace Quor::User {

class UnusableManifestBudget {
public:
    // Room for one patch or package manifest at its limit.
    static constexpr uint64_t kMostUnusableBytes = Common::kMaxPatchManifestBytes;
    static_assert(Common::kMaxPackageManifestBytes <= kMostUnusableBytes);

    // Adds the bytes of one manifest that could not be used.
    void CountUnusable(uint64_t bytes) {
        m_Unusable = bytes > UINT64_MAX - m_Unusable ? UINT64_MAX : m_Unusable + bytes;
    }
    uint64_t Unusable() const { return m_Unusable; }
    // Whether the operation asks for no further patch or package manifest.
    bool Spent() const { return m_Unusable >= kMostUnusableBytes; }

private:
    uint64_t m_Unusable = 0;
};

}  // namespace Quor::User
