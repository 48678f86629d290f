#pragma once
// Logged file operations on the local disk, each returning an HRESULT.
//
// Every operation is static (the object has no state; callers pass an instance to enumeration
// functions of other layers). Operations log their call with their signature as tag; a failing
// one logs the system's error text and returns the last-error result: E_FAIL (0x80004005) - also
// when the failure left errno at 0, so a failure is never reported as success.
// Temporary files are created with O_EXCL in {root}/temp (or a given folder), named "TMP"
// followed by six characters, each name chosen under the process-wide lock of temporary names
// (common/WholeChange.h).
// Paths of the install tree ({root}/projects, solutions, temp; TreePath.h) are reached without
// following any symbolic link: every component is opened below its parent's descriptor, a link
// found where a folder or a file is expected is removed as damage (WARNING) and never followed;
// creating operations then make a real folder or file there (files with O_EXCL), the others act
// as on a missing name. Listings there report a link as a file. Other paths keep the runtime's
// plain calls.
// Thread-safe; the working folder (SetCurrentDirectory) is process-wide and so is {root}.
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileSystem/File.h"
#include "foundation/FileSystem/FileSystem.h"
#include "foundation/Types.h"
#include "platform/FileCopy.h"

namespace Quor::Common {

class LocalFileSystem {
public:
    static const char* const DefaultTempFilePrefix;  // "TMP"

    LocalFileSystem() = default;

    // The entries of one folder matching pattern (null: "*", every name), appended to out through
    // Vorn::FileSystem::FindFiles; E_FAIL when the folder cannot be opened.
    static HRESULT FindFiles(std::vector<Vorn::FileSystem::FindFileResult>& out, const char* pattern);
    // Names of the entries matching pattern (null: "*") from Vorn::File::CreateFileIterator:
    // folders when `directories` is set, other entries (folders too) when `others` is set; "."
    // and ".." when the iterator yields them. Always S_OK.
    static HRESULT FindFiles(std::vector<std::string>& out, const char* pattern, bool directories,
                             bool others);

    static HRESULT SetCurrentDirectory(const std::string& path);
    static HRESULT GetCurrentDirectory(std::string& out);     // out empty when it cannot be read; S_OK
    static HRESULT CreateDirectory(const std::string& path);  // with every missing parent
    static HRESULT RemoveDirectory(const std::string& path);  // an empty folder
    // The same, for a caller that expects the folder may hold something: notEmpty tells whether
    // the removal was refused for that (ENOTEMPTY or EEXIST from the removal itself); that refusal
    // is E_FAIL and left to the caller to log, every other failure is logged as the last error.
    static HRESULT RemoveDirectory(const std::string& path, bool& notEmpty);
    static HRESULT CreateTempFile(std::string& out);          // in {root}/temp
    // An empty file in folder (null: {root}/temp, created when missing); out = its path, or empty
    // on failure.
    static HRESULT CreateTempFileInDirectory(std::string& out, const char* folder);
    static HRESULT DeleteFile(const std::string& path);
    static bool DoesFileOrDirectoryExist(const std::string& path);  // a folder or a regular file
    static HRESULT CopyFile(const std::string& from, const std::string& to, bool failIfExists);

    // The changes made whole (common/WholeChange.h: made ready aside, in {root}/temp, or beside the
    // place when that lies on another file system, and carried out by one rename).
    //
    // Copies from (a regular file) to a file of the install tree whole: only once keep(the copy's
    // path) answers true (an empty keep keeps every copy) is the copy renamed over what stands at
    // `to` (a file, a link, a pipe: the entry itself, never what it leads to). Missing folders of
    // `to` are made; a folder standing at `to` fails the copy. observe, when given, takes every byte
    // copied in order as it is copied (an observer answering false fails the copy); read, when
    // given, receives the status of the file the copy read (fstat of the descriptor it copied from,
    // once every byte was copied: that file whatever its path led to, with any write to it until
    // then). A copy keep refused is E_FAIL, logged by nobody; any other failure is logged; either
    // way `to` stays as it was and the copy made aside is gone.
    static HRESULT CopyFileWhole(const std::string& from, const std::string& to, const Platform::CopyObserver& observe,
                                 const std::function<bool(const std::string&)>& keep,
                                 std::optional<struct stat>* read = nullptr);
    // Puts the file at from (made aside, in {root}/temp) at `to` of the install tree: MoveFile's
    // rename (flags only logged), the missing folders of `to` made when it finds none; when that
    // rename is refused across file systems, a whole copy takes the place (CopyFileWhole) and from
    // stays, the caller's to delete. moved tells whether from was renamed. A move the copy completed
    // is no failure: one DEBUG line names it, no ERROR line. A failure logs MoveFile's lines (the
    // rename's error text and "Error moving file", under MoveFile's tag), followed, when the copy
    // failed too, by the copy's error text.
    static HRESULT MoveFileWhole(const std::string& from, const std::string& to, DWORD flags, bool& moved);
    // Moves the file or folder at path (of the install tree) aside under a new name, in one rename
    // that follows no link (a link at path moves as the link) and replaces nothing. out = the new
    // path; empty on failure, when nothing moved.
    static HRESULT MoveAside(const std::string& path, std::string& out);

    static HRESULT MoveFile(const std::string& from, const std::string& to, DWORD flags);
    // out = Vorn::FileSystem::File::Create(path, access, share, open, flags); the template file is
    // not used. S_OK when out holds a file.
    static HRESULT CreateFile(Vorn::FileSystem::FilePtr_t& out, const char* path, DWORD access, DWORD share,
                              DWORD open, DWORD flags, void* templateFile);
    // Adds read and write permission for the file's owner (mode | 0600), never for others: an
    // installed file stays writable by its owner alone. E_FAIL when the file is missing.
    static HRESULT RemoveReadOnly(const std::string& path);

private:
    // MoveFile's tag, also on MoveFileWhole's call line and on its lines for a move it could not
    // complete.
    static const char* const kMoveFileTag;
    // MoveFile's rename, which logs nothing of its own: true when from was renamed to `to`, false
    // with errno set otherwise.
    static bool RenameQuietly(const std::string& from, const std::string& to, DWORD flags);
    // MoveFile's lines for a rename that failed with errno (its text, then "Error moving file"),
    // under MoveFile's tag; the result to return.
    static HRESULT MoveFailure(const std::string& from, const std::string& to, DWORD flags);
};

}  // namespace Quor::Common
