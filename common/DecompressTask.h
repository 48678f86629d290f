#pragma once
// The cooperative task that decodes a buffer on a pool thread, one body for both codecs; each
// helper names its own (ZLibHelper::DecompressCooperativeTask, LZMA::DecompressCooperativeTask).
//
// DoWork decodes the whole input in one step and answers kDone (output set) or kFailed; the
// budget is not used. Made with a size, it decodes as DecompressToSize does (exactly that many
// bytes), else as Decompress does. The owner keeps the task alive until its driver has completed
// and reads the output after that.
#include <memory>

#include "common/Codec.h"
#include "common/ICooperativeTask.h"
#include "foundation/Types.h"
#include "foundation/api/IBuffer.h"

namespace Quor::Common {

template <Codec kCodec>
class DecompressTask : public ICooperativeTask {
public:
    explicit DecompressTask(std::shared_ptr<Quor::API::IBuffer> input) : m_Input(std::move(input)) {}
    DecompressTask(std::shared_ptr<Quor::API::IBuffer> input, DWORD size)
        : m_Input(std::move(input)), m_SizeKnown(true), m_Size(size) {}
    DWORD DoWork(DWORD budget) override;
    const std::shared_ptr<Quor::API::IBuffer>& GetOutput() const { return m_Output; }

private:
    std::shared_ptr<Quor::API::IBuffer> m_Input;
    std::shared_ptr<Quor::API::IBuffer> m_Output;
    bool m_SizeKnown = false;
    DWORD m_Size = 0;
};

extern template class DecompressTask<Codec::kZlib>;
extern template class DecompressTask<Codec::kLzma>;

}  // namespace Quor::Common
