#include "remote/ReleaseListing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "common/CRT.h"
#include "common/ConvertVersion.h"
#include "common/LastError.h"
#include "common/LocalDirectoryStructure.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/TextFileHelper.h"
#include "common/UniqueFile.h"
#include "foundation/CStd/CStd.h"
#include "remote/AutoTemporaryFile.h"
#include "remote/ServerPaths.h"
#include "remote/ServerSettings.h"

namespace Quor::Common::ReleaseListing {

namespace {

// Chooses between the projects and solutions trees through TreeOf; anything other than SOLUTION
// maps to Projects.
enum ListingType { PROJECT = 0, SOLUTION = 1 };

ServerPaths::Tree TreeOf(ListingType type) {
    return type == SOLUTION ? ServerPaths::Tree::Solutions : ServerPaths::Tree::Projects;
}

// Fixed log tags spelling out the full signatures; each is used only by the function it names.
const char* const TAG_RETRIEVE =
    "HRESULT Quor::Common::ReleaseListing::RetrieveReleaseListing(Quor::Common::ReleaseListing::ListingType, "
    "const std::string &, const std::string &, Quor::Common::HTTPConnection &, Quor::Common::LocalFileSystem &, "
    "std::vector<DWORD> &)";
const char* const TAG_RETRIEVE_PROJECT =
    "HRESULT Quor::Common::ReleaseListing::RetrieveProjectReleaseListing(const std::string &, const std::string &, "
    "Quor::Common::HTTPConnection &, Quor::Common::LocalFileSystem &, std::vector<DWORD> &)";
const char* const TAG_RETRIEVE_SOLUTION =
    "HRESULT Quor::Common::ReleaseListing::RetrieveSolutionReleaseListing(const std::string &, const std::string &, "
    "Quor::Common::HTTPConnection &, Quor::Common::LocalFileSystem &, std::vector<DWORD> &)";
const char* const TAG_UPDATE =
    "HRESULT Quor::Common::ReleaseListing::UpdateReleaseListing(Quor::Common::ReleaseListing::ListingType, "
    "const std::string &, const std::string &, const std::vector<DWORD> &, Quor::Common::FTPConnection &, "
    "Quor::Common::LocalFileSystem &)";
const char* const TAG_UPDATE_PROJECT =
    "HRESULT Quor::Common::ReleaseListing::UpdateProjectReleaseListing(const std::string &, const std::string &, "
    "const std::vector<DWORD> &, Quor::Common::FTPConnection &, Quor::Common::LocalFileSystem &)";
const char* const TAG_UPDATE_SOLUTION =
    "HRESULT Quor::Common::ReleaseListing::UpdateSolutionReleaseListing(const std::string &, const std::string &, "
    "const std::vector<DWORD> &, Quor::Common::FTPConnection &, Quor::Common::LocalFileSystem &)";

// Listing lines longer than this come back in pieces (and then fail as versions).
constexpr SIZE_T kLineBuffer = 1024;

// Appends the versions of a listing's lines (empty lines skipped, CR LF read as LF); the first
// line that is not a version fails, logged under tag unless it is null.
HRESULT ReadVersions(FILE* stream, const char* tag, std::vector<DWORD>& versions) {
    for (;;) {
        std::string line;
        // Trailing carriage returns and line feeds are removed here, so CR LF lines read like LF ones.
        HRESULT result = TextFileHelper::ReadString(stream, line, kLineBuffer);
        // End of file is success even when nothing was appended; callers decide whether an empty
        // result is an error (retrieval does, ReadListingFile does not).
        if (result == TextFileHelper::E_END_OF_FILE) return S_OK;
        if (FAILED(result)) return result;
        if (line.empty()) continue;
        DWORD version = 0;
        result = ConvertVersion::ToNumber(line, version);
        if (FAILED(result)) {
            if (tag)
                QUOR_LOG_TAG(Log::ERROR, tag, "Failed to create version number from release listing entry \"%s\"",
                             line.c_str());
            // Versions read before the bad line are left in the vector.
            return result;
        }
        versions.push_back(version);
    }
}

// Shared worker behind RetrieveProject/SolutionReleaseListing. It validates, downloads to a
// temporary file, reads it back and requires at least one version, returning the first failure's
// HRESULT.
HRESULT RetrieveReleaseListing(ListingType type, const std::string& name, const std::string& region,
                               HTTPConnection& connection, LocalFileSystem& fileSystem, std::vector<DWORD>& versions) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_RETRIEVE, "(\"%s\")", name.c_str());
    if (name.empty()) {
        QUOR_LOG_TAG(Log::ERROR, TAG_RETRIEVE, "Empty project name, aborting.");
        return E_FAIL;
    }
    // An empty region means the general listing and is allowed; a non-empty one must pass the same
    // single-name check as the project name.
    if (!LocalDirectoryStructure::IsValidName(name) || (!region.empty() && !LocalDirectoryStructure::IsValidName(region))) {
        QUOR_LOG_TAG(Log::ERROR, TAG_RETRIEVE, "Invalid name \"%s\" or region \"%s\", aborting.", name.c_str(),
                     region.c_str());
        return E_FAIL;
    }

    HRESULT created = S_OK;
    AutoTemporaryFile temporary(fileSystem, created);  // a failed creation fails the download below

    const std::string path = ServerPaths::ReleaseListingPath(GetDownloadPath(), TreeOf(type), name, region);

    // The transfer is bounded to kMaxListingBytes (1 MiB), so an oversized listing fails in
    // GetFile before it is parsed.
    TransferBound bound(kMaxListingBytes);
    HRESULT result = connection.GetFile(path, temporary.GetPath(), &bound, false, true, false, nullptr);
    if (FAILED(result)) {
        QUOR_LOG_TAG(Log::ERROR, TAG_RETRIEVE, "Failed to download listing file from \"%s\" to temp file \"%s\"",
                     path.c_str(), temporary.GetPath().c_str());
        return result;
    }

    // Clearing errno means an error read after a failed fopen comes from this call, not from
    // earlier work.
    errno = 0;
    // Declared after temporary, so it is destroyed first and the stream is closed before the
    // temporary object ends, on every return path.
    UniqueFile stream(CRT::fopen(temporary.GetPath().c_str(), "rt"));
    if (!stream) {
        result = LastErrorFailure(TAG_RETRIEVE);
        QUOR_LOG_TAG(Log::ERROR, TAG_RETRIEVE, "Failed to open \"%s\".", temporary.GetPath().c_str());
        return result;
    }

    // The vector is appended to, not cleared, so emptiness is judged by growth. For example, 3
    // entries going in and a listing of only blank lines leaves 3, which fails with E_FAIL.
    const size_t before = versions.size();
    result = ReadVersions(stream.get(), TAG_RETRIEVE, versions);
    if (FAILED(result)) return result;
    if (versions.size() == before) {
        QUOR_LOG_TAG(Log::ERROR, TAG_RETRIEVE, "Release listing \"%s\" holds no release version", path.c_str());
        return E_FAIL;
    }
    return S_OK;
}

// Shared worker behind UpdateProject/SolutionReleaseListing: writes the listing newest first to a
// temporary file, then uploads it under the FTP root.
HRESULT UpdateReleaseListing(ListingType type, const std::string& name, const std::string& region,
                             const std::vector<DWORD>& versions, FTPConnection& ftp, LocalFileSystem& fileSystem) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_UPDATE, "(%i, %s, %s)", static_cast<int>(type), name.c_str(), region.c_str());
    if (name.empty()) {
        QUOR_LOG_TAG(Log::ERROR, TAG_UPDATE, "Empty project name not allowed when creating release listing");
        return E_FAIL;
    }
    std::vector<DWORD> sorted(versions);
    std::sort(sorted.begin(), sorted.end(), std::greater<DWORD>());

    HRESULT result = S_OK;
    // Unlike retrieval, a failed temporary-file creation stops the update at once.
    AutoTemporaryFile temporary(fileSystem, result);
    if (FAILED(result)) return result;

    errno = 0;
    FILE* stream = CRT::fopen(temporary.GetPath().c_str(), "wt");
    if (!stream) {
        result = LastErrorFailure(TAG_UPDATE);
    } else {
        for (DWORD version : sorted) {
            // fprintf returns a negative count on a write error; the loop stops at the first one
            // and keeps that failure.
            if (std::fprintf(stream, "%s\n", ConvertVersion::ToString(version).c_str()) < 0) {
                result = LastErrorFailure(TAG_UPDATE);
                QUOR_LOG_TAG(Log::ERROR, TAG_UPDATE, "Error writing to temporary release listing file \"%s\"",
                             temporary.GetPath().c_str());
                break;
            }
        }
        // A close error is only logged; if every write succeeded, the upload still goes ahead.
        if (std::fclose(stream) != 0) {
            // errno is copied before logging so the logged code is the one fclose left.
            const int error = errno;
            QUOR_LOG_TAG(Log::ERROR, TAG_UPDATE,
                         "Error %i closing temporary release listing file %s. Attempting to continue anyway.", error,
                         temporary.GetPath().c_str());
        }
    }
    if (FAILED(result)) {
        QUOR_LOG_TAG(Log::ERROR, TAG_UPDATE, "Aborting release listing update due to previous error. File not uploaded");
        return result;
    }

    const std::string remote =
        ServerPaths::ReleaseListingPath(GetFTPServerRootFolder(), TreeOf(type), name, region);
    // The temporary file still exists here, since temporary lives until the function returns.
    result = ftp.PutFile(temporary.GetPath(), remote, 0);
    if (FAILED(result))
        QUOR_LOG_TAG(Log::ERROR, TAG_UPDATE, "Failed to copy release listing file to ftp server at path \"%s\".",
                     remote.c_str());
    else
        QUOR_LOG_TAG(Log::USER, TAG_UPDATE, "Successfully uploaded release listing for region %s to %s",
                     region.c_str(), remote.c_str());
    return result;
}

}  // namespace

// Reads a local listing through OpenRegularFileStream capped at kMaxListingBytes; a null stream
// gives E_FAIL. The null tag keeps ReadVersions silent, and an empty file gives S_OK with nothing
// appended.
HRESULT ReadListingFile(const std::string& path, std::vector<DWORD>& versions) {
    UniqueFile stream(OpenRegularFileStream(path, static_cast<uint64_t>(kMaxListingBytes)));
    if (!stream) return E_FAIL;
    return ReadVersions(stream.get(), nullptr, versions);
}

// The four public entry points each log their own tag and then call the shared worker with PROJECT
// or SOLUTION.
HRESULT RetrieveProjectReleaseListing(const std::string& name, const std::string& region, HTTPConnection& connection,
                                      LocalFileSystem& fileSystem, std::vector<DWORD>& versions) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_RETRIEVE_PROJECT, "(\"%s\")", name.c_str());
    return RetrieveReleaseListing(PROJECT, name, region, connection, fileSystem, versions);
}

HRESULT RetrieveSolutionReleaseListing(const std::string& name, const std::string& region, HTTPConnection& connection,
                                       LocalFileSystem& fileSystem, std::vector<DWORD>& versions) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_RETRIEVE_SOLUTION, "(\"%s\")", name.c_str());
    return RetrieveReleaseListing(SOLUTION, name, region, connection, fileSystem, versions);
}

HRESULT UpdateProjectReleaseListing(const std::string& name, const std::string& region,
                                    const std::vector<DWORD>& versions, FTPConnection& ftp,
                                    LocalFileSystem& fileSystem) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_UPDATE_PROJECT, "(\"%s\")", name.c_str());
    return UpdateReleaseListing(PROJECT, name, region, versions, ftp, fileSystem);
}

HRESULT UpdateSolutionReleaseListing(const std::string& name, const std::string& region,
                                     const std::vector<DWORD>& versions, FTPConnection& ftp,
                                     LocalFileSystem& fileSystem) {
    QUOR_LOG_TAG(Log::DEBUG, TAG_UPDATE_SOLUTION, "(\"%s\")", name.c_str());
    return UpdateReleaseListing(SOLUTION, name, region, versions, ftp, fileSystem);
}

}  // namespace Quor::Common::ReleaseListing
