/*
 * Adapts stdio files, a memory block and a growing heap block to the byte reader and writer
 * interfaces the container loops use. Readers shrink size to what they delivered, with 0 at the
 * end; writers return how many bytes they took, and 0 means failure.
 */
#include "common/LzmaAdapters.h"

#include <cstdlib>
#include <cstring>

#include "foundation/OsContext.h"

namespace Quor::Common::LzmaContainer {

int FileReader::Read(void* data, size_t& size) {
    const size_t asked = size;
    // A short count is a read error only when the file's error flag is set; otherwise it is the
    // end of the file.
    size = asked ? Vorn::Os().files.FRead(data, 1, asked, m_file) : 0;
    if (size < asked && ferror(m_file)) return kReadError;
    return kOk;
}

size_t FileWriter::Write(const void* data, size_t size) {
    return size ? Vorn::Os().files.FWrite(data, 1, size, m_file) : 0;
}

int MemoryReader::Read(void* data, size_t& size) {
    const size_t left = m_size - m_position;
    // Requests past the end are cut to what is left, so reading never fails.
    if (size > left) size = left;
    if (size) {
        std::memcpy(data, m_data + m_position, size);
        m_position += size;
    }
    return kOk;
}

HeapWriter::~HeapWriter() { free(m_data); }

size_t HeapWriter::Write(const void* data, size_t size) {
    if (size == 0) return 0;
    // Checked before adding so that m_size + size cannot wrap.
    if (size > kMaxSize - m_size) return 0;
    const size_t needed = m_size + size;
    if (needed > m_capacity) {
        // Growth starts from the first write's size and doubles: writing 100 then 150 needs 250,
        // so the capacity goes 100, 200, 400.
        size_t capacity = m_capacity ? m_capacity : size;
        while (capacity < needed) capacity = capacity > kMaxSize / 2 ? kMaxSize : capacity * 2;
        void* grown = realloc(m_data, capacity);
        if (!grown) return 0;
        m_data = static_cast<uint8_t*>(grown);
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_size, data, size);
    m_size = needed;
    return size;
}

bool HeapWriter::Reserve(size_t capacity) {
    // Only a writer with no block yet allocates; an existing block is kept as it is.
    if (m_data || capacity == 0) return true;
    if (capacity > kMaxSize) return false;
    m_data = static_cast<uint8_t*>(malloc(capacity));
    if (!m_data) return false;
    m_capacity = capacity;
    return true;
}

// The caller owns the returned block and must free it.
void* HeapWriter::Release() {
    void* data = m_data;
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
    return data;
}

}  // namespace Quor::Common::LzmaContainer
