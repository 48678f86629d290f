#include "common/EntryPlacement.h"

#include "common/ConvertVersion.h"
#include "foundation/CStd/CStdStrings.h"

namespace Quor::Common {
namespace {

using Flags = ReleaseManifest;

// The bytes a copy holds: plain, or kept compressed with zlib (0x04 wins, as the checks expand
// it) or LZMA.
DWORD StoredForm(const ReleaseManifest::ENTRY& entry) {
    if (!(entry.flags & Flags::FLAG_STORED_COMPRESSED)) return 0;
    if (entry.flags & Flags::FLAG_ZLIB) return Flags::FLAG_STORED_COMPRESSED | Flags::FLAG_ZLIB;
    return entry.flags & (Flags::FLAG_STORED_COMPRESSED | Flags::FLAG_LZMA);
}

}  // namespace

EntryPlace PlaceOf(const ReleaseManifest::ENTRY& entry) {
    if (entry.flags & Flags::FLAG_MANAGED) return EntryPlace::kManaged;
    if (entry.flags & Flags::FLAG_ARCHIVED) return EntryPlace::kArchived;
    return EntryPlace::kDeploy;
}

std::string ManagedFilePath(const std::string& projectFolder, const ReleaseManifest::ENTRY& entry) {
    return projectFolder + "/managedfiles/" + ConvertVersion::ToString(entry.version) + "/" + entry.name;
}

bool SharesLocation(const ReleaseManifest::ENTRY& a, const ReleaseManifest::ENTRY& b) {
    if (a.version != b.version || PlaceOf(a) != PlaceOf(b)) return false;
    // A managed copy is a file of its own under each spelling; an archive finds one stored path
    // under any spelling of it.
    return PlaceOf(a) == EntryPlace::kManaged ? a.name == b.name
                                              : Vorn::std_stricmp(a.name.c_str(), b.name.c_str()) == 0;
}

bool UsesSameCopy(const ReleaseManifest::ENTRY& a, const ReleaseManifest::ENTRY& b) {
    return SharesLocation(a, b) && StoredForm(a) == StoredForm(b);
}

}  // namespace Quor::Common
