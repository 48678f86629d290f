/*
 * Fetches a list of server files into their local paths, through the server's concurrent transfers
 * when there are at least two files and the server creates them, else by sequential GetFile calls.
 * One Listener per file carries that file's bound and adds the received bytes and cut flag into
 * its FetchedTogether entry. A file's index in the list is its transfer id, so results reported by
 * Run are written back to the matching entry.
 */
#include "install/FetchTogether.h"

#include <memory>

#include "common/Log.h"

namespace Quor::User {

namespace {

// Bounds one file's download and tells its FetchedTogether what it heard.
class Listener final : public Common::IGetFileProgressCallback {
public:
    explicit Listener(FetchedTogether& file) : m_File(file) {}
    HRESULT GetFileProgressCallback(const SIZE_T) override { return S_OK; }
    int64_t GetFileMaximumBytes() const override { return m_File.maximum; }
    void GetFileAttemptEnded(const uint64_t bodyBytes, const bool cut) override {
        // Saturates instead of wrapping: with received at UINT64_MAX - 5 and 10 more bytes, the
        // total stays UINT64_MAX.
        m_File.received = bodyBytes > UINT64_MAX - m_File.received ? UINT64_MAX : m_File.received + bodyBytes;
        // Once any attempt is cut, the file stays marked even if a later attempt completes.
        m_File.cut = m_File.cut || cut;
    }

private:
    FetchedTogether& m_File;
};

}  // namespace

void FetchTogether(IRemoteFileServer& server, std::vector<FetchedTogether>& files) {
    // Reserved up front so emplace_back never reallocates, since each transfer holds &bounds[i]
    // while it runs.
    std::vector<Listener> bounds;
    bounds.reserve(files.size());
    for (FetchedTogether& file : files) {
        // Reset so that counts from an earlier call with the same entries do not carry over.
        file.received = 0;
        file.cut = false;
        bounds.emplace_back(file);
    }
    // One file (or none) gains nothing from parallel transfers and always takes GetFile, as does a
    // null from CreateFileTransfers.
    std::unique_ptr<Common::IFileTransfers> transfers = files.size() > 1 ? server.CreateFileTransfers() : nullptr;
    if (!transfers) {
        for (size_t i = 0; i < files.size(); ++i)
            files[i].result = server.GetFile(files[i].remotePath, files[i].localPath, &bounds[i], false);
        return;
    }
    // More files than slots start as slots come free, in list order.
    size_t next = 0;
    std::vector<Common::IFileTransfers::Ended> ended;
    while (next < files.size() || transfers->Running() > 0) {
        // A failed Start still advances next, so that file is not tried again and keeps its
        // failure.
        while (next < files.size() && transfers->Running() < transfers->Capacity()) {
            FetchedTogether& file = files[next];
            file.result = transfers->Start(next, file.remotePath, file.localPath, &bounds[next]);
            if (FAILED(file.result)) QUOR_LOG(Log::ERROR, "Failed to start the download of %s", file.remotePath.c_str());
            ++next;
        }
        // Cleared each round so that only what Run reports now is applied.
        ended.clear();
        transfers->Run(ended);
        for (const Common::IFileTransfers::Ended& one : ended)
            if (one.id < files.size()) files[one.id].result = one.result;
    }
}

}  // namespace Quor::User
