/*
 * Saves the user's mouse acceleration to a file under HOME, turns acceleration off, and later puts
 * the saved value back. SaveAndDisableMouseAcceleration writes the current value only when no
 * saved file exists, so a repeated call keeps the first saved value; it registers the restore at
 * process exit only once. RestoreMouseAcceleration writes the saved value back only while
 * acceleration still holds the disabled value. Once the HID parameters open, it deletes the file
 * whether or not it restored anything.
 */
#include "shell/MouseAcceleration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Log.h"
#include "common/RegularFile.h"
#include "foundation/OsContext.h"
#include "foundation/UniqueFd.h"
#include "platform/HidParameters.h"

namespace Quor::Shell {

namespace {

constexpr const char* ACCELERATION = "HIDMouseAcceleration";

bool SavedValuePath(std::string& path) {
    const char* home = getenv("HOME");
    // With no HOME, or an empty one, nothing is saved or restored.
    if (!home || !*home) return false;
    path = std::string(home) + "/.kivrecordedvals";
    return true;
}

// The 4 saved bytes; false when the file cannot be opened or holds fewer.
bool ReadSavedValue(const std::string& path, uint32_t& value) {
    Vorn::UniqueFd fd = Common::OpenRegularFile(path);
    if (!fd.IsValid()) return false;
    unsigned char bytes[sizeof value];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = Vorn::Os().files.Read(fd.Get(), bytes + got, sizeof bytes - got);
        // Retries on EINTR. End of file or any other error ends the loop, and a short read then
        // counts as no saved value.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got != sizeof bytes) return false;
    // The bytes are in host order, as WriteSavedValue wrote them.
    memcpy(&value, bytes, sizeof value);
    return true;
}

void WriteSavedValue(const std::string& path, uint32_t value) {
    Vorn::UniqueFd fd(
        Vorn::Os().files.Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.IsValid() ||
        Vorn::Os().files.Write(fd.Get(), &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
        QUOR_LOG(Log::ERROR, "The acceleration could not be saved in %s: %s", path.c_str(), strerror(errno));
        // Removes the file only when this call created it, so a short write does not leave behind
        // a value that a restore would read.
        if (fd.IsValid()) Vorn::Os().files.Unlink(path.c_str());
    }
}

void RestoreAtExit() { RestoreMouseAcceleration(); }

}  // namespace

void RestoreMouseAcceleration() {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    std::string path;
    if (!SavedValuePath(path)) return;
    Platform::IHidParameters& hid = Platform::HidParameters();
    if (!hid.Open()) return;
    uint32_t current = 0;
    // A value the user changed while acceleration was off is left as it is.
    if (hid.Get(ACCELERATION, current) && current == DISABLED_MOUSE_ACCELERATION) {
        uint32_t saved = 0;
        if (ReadSavedValue(path, saved))
            hid.Set(ACCELERATION, saved);
        else
            QUOR_LOG(Log::WARNING, "No saved acceleration in %s", path.c_str());
    }
    // The file is removed even when nothing was restored, so the next save records a fresh value.
    Vorn::Os().files.Unlink(path.c_str());
    hid.Close();
}

void SaveAndDisableMouseAcceleration() {
    QUOR_LOG(Log::VERBOSE, "%s", "");
    std::string path;
    if (!SavedValuePath(path)) return;
    Platform::IHidParameters& hid = Platform::HidParameters();
    if (hid.Open()) {
        // An existing file means a value was already saved and must not be overwritten by the
        // disabled value.
        if (!Common::OpenRegularFile(path).IsValid()) {
            uint32_t current = 0;
            if (hid.Get(ACCELERATION, current)) WriteSavedValue(path, current);
        }
        hid.Set(ACCELERATION, DISABLED_MOUSE_ACCELERATION);
        hid.Close();
    }
    // The static is initialised once, so the exit handler is registered at most once per process.
    static const bool registered = atexit(RestoreAtExit) == 0;
    (void)registered;
}

}  // namespace Quor::Shell
