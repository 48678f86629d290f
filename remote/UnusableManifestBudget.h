#pragma once
// Quor::User::UnusableManifestBudget: what the patch manifests of one operation cost that could not
// be used (cut at their bound, broken off, or not loadable), against one budget for the whole
// operation: a solution's project phases share it. An unusable patch manifest means the files are
// fetched whole; once the budget is spent the rest of the operation asks for no patch manifest
// and fetches its files whole too, so that a server whose patch manifests are all unusable costs
// one operation about one manifest at its limit, not one per project.
//
// A plain counter, kept by the operation's server (IRemoteFileServer::GetUnusableManifestBudget) and
// used on the operation's thread. The sum saturates; nothing else can fail.
#include <cstdint>

#include "common/ManifestFile.h"

namespace Quor::User {

class UnusableManifestBudget {
public:
    // Room for one patch manifest at its limit.
    static constexpr uint64_t kMostUnusableBytes = Common::kMaxPatchManifestBytes;

    // Adds the bytes of one patch manifest that could not be used.
    void CountUnusable(uint64_t bytes) {
        m_Unusable = bytes > UINT64_MAX - m_Unusable ? UINT64_MAX : m_Unusable + bytes;
    }
    uint64_t Unusable() const { return m_Unusable; }
    // Whether the operation asks for no further patch manifest.
    bool Spent() const { return m_Unusable >= kMostUnusableBytes; }

private:
    uint64_t m_Unusable = 0;
};

}  // namespace Quor::User
