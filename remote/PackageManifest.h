#pragma once
// PackageManifest: the text file "packagemanifest" that says, for every file of a release held
// in a package bin, which bin holds it and where ("PKG1", then "name,bin,offset,length,value"
// lines).
//
// - Entries are kept sorted by name and package records by bin, both without regard to case;
//   names are unique under that comparison, and each bin's record sums the lengths of its files.
// - Load adds the file's records to those held. It treats the file as untrusted: a bad line stops
//   the load with E_FAIL and its line number; a name whose segments include "..", "." or empty
//   ones (one leading "/" allowed: names are server paths), or a bin name that is not a relative
//   name, is a bad line. Entries read before a failure stay. Load sorts once, after reading, so
//   its cost grows as n log n whatever order the lines come in; a duplicate name ends the load at
//   its line, as a sorted insert per line would: nothing after it is taken or reported
//   (NameOrder.h, RepeatDue). Past kMaxManifestEntries entries it stops reading and fails.
// - Errors are HRESULTs, logged at ERROR: E_ABORT once the caller's cancel flag is set (read
//   before every line and during the sort; the records held before the load then stay, and none
//   of the file's is added).
// - No lock: one thread uses an object at a time; the cancel flag may be set from another thread.
#include <string>
#include <vector>

#include "foundation/Types.h"

namespace Quor::Common {

class PackageManifest {
public:
    struct ENTRY {
        std::string name;
        std::string bin;
        DWORD offset = 0;  // byte offset of the file in the bin
        DWORD length = 0;  // byte length of the file in the bin
        DWORD value = 0;   // stored and written back; not interpreted
    };
    struct PACKAGE {
        std::string bin;
        DWORD total = 0;     // sum of the lengths of the bin's entries
        DWORD reserved = 0;  // always 0
    };

    static bool PredicateByName(const ENTRY& a, const ENTRY& b);
    static bool PredicateByName(const PACKAGE& a, const PACKAGE& b);

    // cancel: the job's cancel flag (null: none).
    HRESULT Load(const std::string& path, const signed char* cancel);
    HRESULT Load(const std::string& path) { return Load(path, nullptr); }
    HRESULT Save(const std::string& path);
    // E_FAIL when an entry of that name (without regard to case) exists; otherwise inserts it and
    // adds its length to its bin's record (created when new).
    HRESULT AddEntry(const std::string& name, const std::string& bin, DWORD offset, DWORD length,
                     DWORD value);
    // S_OK and a copy of the record, or E_FAIL when there is none; nothing is logged.
    HRESULT FindEntry(const std::string& name, ENTRY& entry) const;
    HRESULT FindPackage(const std::string& bin, PACKAGE& package) const;

    std::vector<ENTRY> m_Entries;
    std::vector<PACKAGE> m_Packages;

private:
    // Load's end: the entries held and those read (in the file's order) sorted into m_Entries, up
    // to the first duplicate name, and the lengths of those taken added to their bins' records.
    // hr: the reading's result, returned unless a duplicate (E_FAIL) or a cancel (E_ABORT, nothing
    // changed) comes first.
    HRESULT AddSorted(const char* tag, const signed char* cancel, std::vector<ENTRY>& read, HRESULT hr);
    // Adds the lengths of the entries [first, last) to their bins' records, making the records
    // that are missing.
    void AddToPackages(std::vector<ENTRY>::const_iterator first,
                       std::vector<ENTRY>::const_iterator last);
};

}  // namespace Quor::Common
