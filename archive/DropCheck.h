#pragma once
// The question a writer asks before it writes a pair without the files its data file no longer
// holds whole (Manager.h): may those stored paths go? The archive knows nothing of what its files
// stand for; the layer that does sets the check, and answers true only once nothing that vouches
// for those files is left standing (so that it may then be written that they are gone).
//
// - Process-wide. None is set at first: without a check every such drop is refused, and the pair
//   stays on disk as it is for a writer that has one.
// - The check is called on the thread that loads the folder, with the folder (as the manager's
//   root directory spells it) and the stored paths as the index spells them; it must not reach an
//   archive manager. Setting and asking are safe from any thread; a check being asked keeps
//   running with the function it was asked of after it is replaced.
#include <functional>
#include <string>
#include <vector>

namespace Quor::FileSystem {

using DropCheck = std::function<bool(const std::string& folder, const std::vector<std::string>& dropped)>;

// Sets the check (an empty one: none) and returns the one it replaces.
DropCheck SetDropCheck(DropCheck check);

// The check's answer; false when none is set.
bool MayDrop(const std::string& folder, const std::vector<std::string>& dropped);

// Sets a check for its lifetime and puts back the one it replaced.
class ScopedDropCheck {
public:
    explicit ScopedDropCheck(DropCheck check) : m_Replaced(SetDropCheck(std::move(check))) {}
    ~ScopedDropCheck() { SetDropCheck(std::move(m_Replaced)); }
    ScopedDropCheck(const ScopedDropCheck&) = delete;
    ScopedDropCheck& operator=(const ScopedDropCheck&) = delete;

private:
    DropCheck m_Replaced;
};

}  // namespace Quor::FileSystem
