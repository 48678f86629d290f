/*
 * Decodes a task's whole input in one step through the codec's decode operations, for zlib and
 * LZMA alike.
 */
#include "common/DecompressTask.h"

namespace Quor::Common {

template <Codec kCodec>
DWORD DecompressTask<kCodec>::DoWork(DWORD /*budget*/) {
    // With a known size, the output must be exactly that many bytes; otherwise the decoder sizes
    // the output itself.
    const HRESULT hr = m_SizeKnown ? DecompressToSize(kCodec, m_Input, m_Output, m_Size)
                                   : Decompress(kCodec, m_Input, m_Output, 0);
    return SUCCEEDED(hr) ? kDone : kFailed;
}

// These explicit instantiations match the extern declarations, so users of the header link against
// these two.
template class DecompressTask<Codec::kZlib>;
template class DecompressTask<Codec::kLzma>;

}  // namespace Quor::Common
