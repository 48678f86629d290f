// A host for the crash reporter's tests. It registers (quiet, suppress reply, the files "a" and
// "b", an empty description) and then, by its first argument:
//   null       writes through a null pointer
//   stress     writes through a null pointer while another thread allocates and frees
//   recursion  recurses without bound
//   holding    opens a pipe and a loopback connection as libcurl opens its sockets (without
//              close-on-exec), then writes through a null pointer
//   holding-without-close-range  the same on a kernel that refuses close_range (a filter answers
//              ENOSYS, as kernels before 5.9 do)
//   abort, pipe  raises SIGABRT or SIGPIPE and, when it survives, exits with 0
#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "crashreport/Tamrix.h"

// Kept out of line and exported (-rdynamic) so that the report can name it.
extern "C" __attribute__((noinline, no_sanitize("undefined"))) void CrashThroughNullPointer() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

volatile int g_neverReached = -1;

extern "C" __attribute__((noinline)) int RecurseWithoutEnd(int depth) {
    if (depth == g_neverReached) return 0;
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return RecurseWithoutEnd(depth + 1) + frame[0];
}

// A pipe, and both ends of a loopback connection with its listener, all inheritable; false when
// one cannot be made. They stay open until the process ends.
bool OpenInheritableDescriptors() {
    int ends[2];
    if (pipe(ends) != 0) return false;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    int client = socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    return accept(listener, nullptr, nullptr) >= 0;
}

// From now on close_range fails with ENOSYS in this process and the processes it starts.
bool RefuseCloseRange() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           syscall(SYS_close_range, ~0U, ~0U, 0) != 0 && errno == ENOSYS;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Tamrix::Tamrix reporter("CrashDatabase", "CrashHost", "2.5");
    reporter.setQuietMode(true);
    reporter.setSuppressReply(true);
    reporter.addAdditionalFile("a");
    reporter.addAdditionalFile("b");
    reporter.setDescription("");
    const char* mode = argv[1];
    if (strcmp(mode, "null") == 0) CrashThroughNullPointer();
    if (strcmp(mode, "holding") == 0 || strcmp(mode, "holding-without-close-range") == 0) {
        if (!OpenInheritableDescriptors()) return 3;
        if (strcmp(mode, "holding-without-close-range") == 0 && !RefuseCloseRange()) return 4;
        CrashThroughNullPointer();
    }
    if (strcmp(mode, "recursion") == 0) return RecurseWithoutEnd(0);
    if (strcmp(mode, "stress") == 0) {
        std::atomic<bool> started{false};
        std::thread allocator([&started] {
            for (unsigned i = 0;; ++i) {
                auto block = std::make_unique<char[]>(16 + i % 4096);
                block[0] = 1;
                started.store(true);
            }
        });
        while (!started.load()) {
        }
        CrashThroughNullPointer();
        allocator.join();
    }
    if (strcmp(mode, "abort") == 0) raise(SIGABRT);
    if (strcmp(mode, "pipe") == 0) raise(SIGPIPE);
    return 0;
}
