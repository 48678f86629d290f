#pragma once
// Test helper: file-system calls that raise a job's cancel flag as soon as the code under test
// reads from a stream (FRead), after passing the read on, and count those reads. Installed through
// Vorn::ScopedOsContext ({.files = &reads}), it shows that a loader watches the flag between the
// blocks it reads: a loader that does stops after its first read. Thread-safe.
#include <atomic>

#include "foundation/testing/ForwardingFileSystemCalls.h"

namespace QuorTest {

class CancelOnRead final : public ForwardingFileSystemCalls {
public:
    explicit CancelOnRead(signed char& cancel) : m_cancel(cancel) {}

    size_t FRead(void* data, size_t size, size_t count, FILE* stream) override {
        const size_t got = ForwardingFileSystemCalls::FRead(data, size, count, stream);
        ++m_reads;
        __atomic_store_n(&m_cancel, static_cast<signed char>(1), __ATOMIC_RELEASE);
        return got;
    }
    unsigned reads() const { return m_reads.load(); }

private:
    signed char& m_cancel;
    std::atomic<unsigned> m_reads{0};
};

}  // namespace QuorTest
