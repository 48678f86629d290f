#pragma once
// Test helper: watches a decode of one compressed source through the file-system calls, to show
// what the decoder took and what it wrote.
//
// At every read of a stream whose path `source` matches, the process's address space is noted
// (/proc/self/statm): the first read of a file is the container's header, read before a decoder
// starts and takes its memory, so Growth() is the largest growth seen from the first read of a
// source file to a later read of the same file.
// A thread that read the source is a decoding one: the bytes it writes through streams are counted
// per file, and MostWritten() is the largest count of one file. Install it through
// Vorn::ScopedOsContext ({.files = &watch}); calls may come from any thread.
//
// AskingForTheLargestDictionary makes a container of the stored files' LZMA2 form hostile in the
// two ways its header allows.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "foundation/testing/DescriptorPath.h"
#include "foundation/testing/FaultInjectingFileSystem.h"
#include "foundation/testing/ForwardingFileSystemCalls.h"

namespace QuorTest {

// The process's address space in bytes (the first figure of /proc/self/statm, in pages).
inline uint64_t AddressSpace() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// What a decode watched through DecodeWatch may add to the address space: far below the 4 GiB a
// hostile header asks for, far above what the process's other threads may add meanwhile (a thread's
// first allocation reserves a malloc arena of 64 MiB, a new thread its 8 MiB stack).
constexpr uint64_t kDecodeGrowthBound = uint64_t{1} << 30;

// The container (property byte, 64-bit size, stream: common/LzmaContainer.h) with a header that
// asks for the largest dictionary (property byte 40: 4 GiB - 1) and states no size; the stream is
// kept. A container shorter than its header is returned as it is.
inline std::string AskingForTheLargestDictionary(std::string container) {
    if (container.size() < 9) return container;
    container[0] = 40;
    std::fill(container.begin() + 1, container.begin() + 9, '\xff');
    return container;
}

class DecodeWatch final : public ForwardingFileSystemCalls {
public:
    explicit DecodeWatch(PathMatch source) : m_Source(std::move(source)) {}

    size_t FRead(void* data, size_t size, size_t count, FILE* stream) override {
        const std::string path = PathOfStream(stream);
        if (m_Source.Matches(path)) {
            const uint64_t now = AddressSpace();
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Reads;
            const auto seen = m_Seen.try_emplace(path, now).first;
            seen->second.peak = std::max(seen->second.peak, now);
            m_Decoders.insert(std::this_thread::get_id());
        }
        return Inner().FRead(data, size, count, stream);
    }
    size_t FWrite(const void* data, size_t size, size_t count, FILE* stream) override {
        const size_t written = Inner().FWrite(data, size, count, stream);
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Decoders.count(std::this_thread::get_id())) m_Written[PathOfStream(stream)] += written * size;
        return written;
    }

    // Reads of the source seen.
    unsigned SourceReads() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Reads;
    }
    // The largest growth from the first read of a source file to a later read of the same file.
    uint64_t Growth() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uint64_t most = 0;
        for (const auto& [path, seen] : m_Seen) most = std::max(most, seen.peak - seen.first);
        return most;
    }
    uint64_t MostWritten() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        uint64_t most = 0;
        for (const auto& [path, bytes] : m_Written) most = std::max(most, bytes);
        return most;
    }

private:
    struct Seen {
        explicit Seen(uint64_t at) : first(at), peak(at) {}
        uint64_t first;
        uint64_t peak;
    };

    const PathMatch m_Source;
    mutable std::mutex m_Mutex;
    unsigned m_Reads = 0;
    // The address space at the first read of each source file, and the most at its reads.
    std::map<std::string, Seen> m_Seen;
    std::set<std::thread::id> m_Decoders;
    std::map<std::string, uint64_t> m_Written;
};

}  // namespace QuorTest
