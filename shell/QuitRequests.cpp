/*
 * Turns SIGINT and SIGTERM into quit requests that are handled outside the signal handler.
 * StartQuitRequestWatch runs once per process: it makes a pipe, starts a detached thread that
 * reads it, and installs a handler that writes the signal number as one byte. For each byte, the
 * thread calls HandleQuitRequest. That function raises the platform quit request and asks the
 * delegate whether to end now; if the answer is to end now, the process dies by the same signal.
 */
#include "shell/QuitRequests.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/Log.h"
#include "platform/QuitRequest.h"
#include "shell/AppDelegate.h"
#include "shell/ShellApplication.h"
#include "shell/ShellState.h"

namespace Quor::Shell {

namespace {

int g_WriteEnd = -1;

void OnSignal(int signal) {
    // The write may change errno, and the interrupted code may still read it.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // The write end is non-blocking, so if the pipe is full the byte is dropped instead of
    // blocking the handler.
    ssize_t ignored = write(g_WriteEnd, &number, 1);
    (void)ignored;
    errno = saved;
}

// Ends the process as the signal's default action does.
[[noreturn]] void EndBySignal(int signal) {
    // Restores the default action, unblocks the signal and sends it again so the process ends by
    // that signal. _exit(128 + signal), for example 143 for SIGTERM (15), runs only if the signal
    // does not end the process.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    pthread_kill(pthread_self(), signal);
    _exit(128 + signal);
}

void Watch(int readEnd) {
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = read(readEnd, &number, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the watch thread.
        if (n <= 0) return;
        HandleQuitRequest(number);
    }
}

}  // namespace

void HandleQuitRequest(int signal) {
    QUOR_LOG(Log::USER, "Quit requested (signal %d)", signal);
    // Work that runs while the main window is still on screen (the self-update) gives up at once.
    Platform::RaiseQuitRequest();
    AppDelegate* delegate = App().Delegate();
    int answer = TERMINATE_NOW;
    // Without a delegate, the running flag is cleared and the answer stays TERMINATE_NOW, so the
    // process ends.
    if (delegate)
        answer = delegate->ApplicationShouldTerminate();
    else
        Shell().running = false;
    if (answer == TERMINATE_NOW) EndBySignal(signal);
}

void StartQuitRequestWatch() {
    static const bool started = [] {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            QUOR_LOG(Log::ERROR, "No pipe for quit requests: errno %d", errno);
            return false;
        }
        g_WriteEnd = ends[1];
        fcntl(g_WriteEnd, F_SETFL, O_NONBLOCK);
        std::thread(Watch, ends[0]).detach();
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by the handler resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    (void)started;
}

}  // namespace Quor::Shell
