#pragma once
// Quor::Common::HTTPAnswer: what one attempt of a request received from the content server, as
// the connection read it when the transfer ended: the status, the announced length and, for a GET,
// what became of its body. The answers fetched ahead are kept in this form too (FetchedAhead), with
// the file that holds a body that carries the file. A plain value; copies share that file.
#include <cstdint>
#include <memory>

#include "remote/AutoTemporaryFile.h"

namespace Quor::Common {

struct HTTPAnswer {
    // The HTTP status; 0 when no whole answer came (a transport failure, a body cut at its bound, a
    // local error).
    long status = 0;
    int64_t length = -1;  // the announced Content-Length, -1: none
    // A GET answered 200-299 whose body arrived whole: a matching length, or chunked to its end.
    bool confirmed = false;
    bool cut = false;       // a GET's body passed its bound or the budget it shares
    int64_t bodyBytes = 0;  // a GET's body bytes written
    // A GET's body kept ahead when the status was 200-299; null otherwise.
    std::shared_ptr<AutoTemporaryFile> body;
};

}  // namespace Quor::Common
