#pragma once
// The mark that a request server of this user, {root} and instance runs, which no other user of
// the machine can make, take or remove: an exclusive lock, tied to one open file description
// (F_OFD_SETLK), on the file "quor_orvane" + instance suffix + ".lock" in {root}/system. The
// folder must be one that only its owner (this user or root) can change, and so must every folder
// on the way to it; the file is made 0600 with O_CREAT|O_NOFOLLOW and must be a regular file of
// this user's. The file stays; the lock ends with Release, with the object, or with the process
// however it ends, so a killed server leaves no mark behind.
//
// Where the mark cannot be trusted (no such folder, a folder on the way that others may change, a
// file at the name that is not a regular file of this user's, a file that cannot be opened or
// locked), Take and ProbeInstanceMarker answer kUnusable: the mark then says nothing, and the
// caller decides as it would without it. ProbeInstanceMarker only looks (F_OFD_GETLK), so that a
// client's look never makes a starting server find the mark taken.
// ProbeInstanceMarker and the name and path functions are thread-safe; an InstanceMarker has one owner.
#include <string>

#include "foundation/UniqueFd.h"

namespace Quor::Common {

// The marker file's name for this process's instance, and its path in this process's {root}.
std::string InstanceMarkerName();
std::string InstanceMarkerPath();

enum class InstanceMark {
    kFree,      // no server holds the mark
    kHeld,      // a server holds it
    kUnusable,  // the mark cannot be trusted here
};

// Whether a server holds the mark now; never takes it.
InstanceMark ProbeInstanceMarker();

class InstanceMarker {
public:
    enum class Result {
        kTaken,     // this object holds the mark
        kBusy,      // another server holds it
        kUnusable,  // the mark cannot be trusted here (the reason is logged)
    };

    // Takes the mark without waiting.
    Result Take();
    void Release() { m_Fd.Reset(); }
    bool IsHeld() const { return m_Fd.IsValid(); }

private:
    Vorn::UniqueFd m_Fd;
};

}  // namespace Quor::Common
