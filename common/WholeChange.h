#pragma once
// The one home of the changes the install tree takes whole: what is to take a place (a copy, a file
// made or fetched) is written aside and one rename puts it there; what is to leave a place is
// renamed aside first and deleted there. A reader, and a stop at any instant, finds the place as it
// was or as changed. LocalFileSystem's CopyFileWhole, MoveFileWhole and MoveAside are made here.
//
// AsideFolder: where such a change is made ready. It is {root}/temp (made when missing), unless
// that lies on another file system than the place's folder (its device differs, or a rename between
// the two is refused with EXDEV): then it is the place's own folder, where a rename never crosses
// file systems. Whatever is made or moved aside takes a new name, "TMP" and six letters or digits,
// chosen under the process-wide lock of temporary names and never replacing anything: no release
// listing reads such a name (it is no version), and what a stop leaves of it goes with the start-up
// tidy (DeleteTemporaryFiles: in {root}/temp, and beside the folders the tree removes whole) or
// with the next repair. Both folders are reached below descriptors without following a link
// (TreePath.h). Failures answer false (or an invalid descriptor) with errno set; nothing here logs.
// One object per change, used on one thread.
#include <functional>
#include <string>

#include "foundation/UniqueFd.h"

namespace Quor::Common {

// Calls make(name) with new temporary names ("TMP" and six letters or digits) under the
// process-wide lock of temporary names, until it answers true (name then holds the name taken) or
// fails with anything but EEXIST (false, errno as make left it); at most 100 names.
bool TakeTemporaryName(std::string& name, const std::function<bool(const std::string&)>& make);
// True for exactly the names TakeTemporaryName makes: "TMP" and six ASCII letters or digits, case
// significant. The archive's builds (mkstemp's "TMPXXXXXX") take names of the same shape.
bool IsTemporaryName(const std::string& name);
// Runs work under that lock, for a creation that picks its own name.
void UnderTemporaryNamesLock(const std::function<void()>& work);

class AsideFolder {
public:
    // place: a path of the install tree (EINVAL otherwise); its folder is opened, made first (0755,
    // with the missing folders on the way) when makeFolders.
    AsideFolder(const std::string& place, bool makeFolders);
    AsideFolder(const AsideFolder&) = delete;
    AsideFolder& operator=(const AsideFolder&) = delete;

    bool IsOpen() const { return m_Place.IsValid() && m_Aside.IsValid(); }
    bool IsBeside() const { return m_Beside; }
    // After a refusal across file systems: the place's own folder becomes the aside folder. False
    // when it already was (or cannot be).
    bool MoveBeside();

    int Folder() const { return m_Aside.Get(); }
    std::string PathOf(const std::string& name) const { return m_AsidePath + "/" + name; }

    // A new regular file aside, open for writing (0666 under the umask).
    Vorn::UniqueFd NewFile(std::string& name);
    // Renames the file `name` of the aside folder over whatever stands at the place but a folder.
    bool Place(const std::string& name);
    // Renames what stands at the place (a link as the link) into the aside folder under a new name;
    // refused across file systems, beside it.
    bool TakeAway(std::string& name);
    // Removes the file `name` made aside; errno is kept.
    void Discard(const std::string& name);

private:
    Vorn::UniqueFd m_Place;  // the place's folder
    std::string m_Leaf;      // the place's name in it
    std::string m_PlaceFolder;
    Vorn::UniqueFd m_Aside;
    std::string m_AsidePath;
    bool m_Beside = false;
};

}  // namespace Quor::Common
