/*
 * Keeps settings from a text file of "key = value" lines in a map, and writes the map back. Each
 * constructor records a file name or a path, runs Load at once and hands its result back through
 * the reference argument. Load turns a bare name into a path that Save reuses, so Save writes
 * wherever Load resolved the name. Get and Set touch only the in-memory map; nothing reaches the
 * file until Save is called.
 */
#include "common/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/LastError.h"
#include "common/LocalFileSystem.h"
#include "common/LocalRootFolder.h"
#include "common/Log.h"
#include "common/LogRepeats.h"
#include "common/ReadLine.h"
#include "common/UniqueFile.h"
#include "foundation/CStd/CStd.h"

namespace Quor::Common::SettingsFile {

namespace {

// Load and Save pass these as the log tag and to LastErrorFailure.
const char* const LOAD_TAG = "HRESULT Quor::Common::SettingsFile::SettingsFile::Load()";
const char* const SAVE_TAG = "HRESULT Quor::Common::SettingsFile::SettingsFile::Save()";
// White space of the default locale.
const char* const SPACES = " \t\n\v\f\r";

}  // namespace

SettingsFile::SettingsFile(const std::string& name, HRESULT& result) : m_fileName(name) {
    result = Load();
}

// With isPath set, the argument is used as given and Load skips the search under the system
// folders; otherwise it is a bare name.
SettingsFile::SettingsFile(const std::string& nameOrPath, HRESULT& result, bool isPath) {
    if (isPath)
        m_path = nameOrPath;
    else
        m_fileName = nameOrPath;
    result = Load();
}

SettingsFile::SettingsFile(const std::string& name, const std::string& second, HRESULT& result)
    : m_fileName(name), m_secondName(second) {
    result = Load();
}

HRESULT SettingsFile::Load() {
    // A name is looked up first under the relative folder quor/system, then under the local root's
    // system folder. When neither exists, m_path keeps the second, so a later Save creates the
    // file there.
    if (m_path.empty()) {
        if (m_fileName.find(".cfg") == std::string::npos)
            QUOR_LOG_TAG(Log::WARNING, LOAD_TAG,
                         "Did not find \".cfg\" in settings filename \"%s\". Suspicious, but attempting to "
                         "continue with load.",
                         m_fileName.c_str());
        m_path = "quor/system/" + m_fileName;
        if (!LocalFileSystem::DoesFileOrDirectoryExist(m_path))
            m_path = LocalRootFolder::Get() + "/system/" + m_fileName;
    }

    // A missing file is not a failure: the map stays as it is (empty after construction) and S_OK
    // is returned, so callers get empty values through Get.
    if (!LocalFileSystem::DoesFileOrDirectoryExist(m_path)) {
        QUOR_LOG_TAG(Log::ERROR, LOAD_TAG, "Settings file \"%s\" does not exist, and was not opened.",
                     m_path.c_str());
        return S_OK;
    }

    // errno is cleared so that any errno seen after a failed fopen comes from that call.
    errno = 0;
    UniqueFile stream(Vorn::std_fopen(m_path.c_str(), "rt"));
    if (!stream) {
        HRESULT hr = LastErrorFailure(LOAD_TAG);
        QUOR_LOG_TAG(Log::ERROR, LOAD_TAG, "Failed to open settings file \"%s\" for input.", m_path.c_str());
        return hr;
    }

    std::string line, trimmed, key, value;
    const Log::BoundedRepeats bounded;  // what each invalid line logs
    while (ReadLine(stream.get(), line)) {
        StringHelper::Trim(line, trimmed, SPACES);
        // Blank lines and lines whose first non-space character is one of : ; / # are treated as
        // comments and skipped.
        if (trimmed.empty() || std::strchr(":;/#", trimmed[0])) continue;
        // The split is at the first '=', so a value may hold more of them: "  a = b=c " gives key
        // "a" and value "b=c". An empty key or an empty value is kept.
        const size_t equals = trimmed.find('=');
        if (equals == std::string::npos) {
            QUOR_LOG_TAG(Log::ERROR, LOAD_TAG, "Skipping invalid line in launcher config file: %s",
                         trimmed.c_str());
            continue;
        }
        StringHelper::Trim(trimmed.substr(0, equals), key, SPACES);
        StringHelper::Trim(trimmed.substr(equals + 1), value, SPACES);
        // A key seen again replaces the earlier value, so the last line for a key wins.
        m_map[key] = value;
    }
    // ferror separates a read error from a normal end of input; entries already parsed stay in the
    // map either way.
    if (std::ferror(stream.get())) {
        HRESULT hr = LastErrorFailure(LOAD_TAG);
        QUOR_LOG_TAG(Log::ERROR, LOAD_TAG, "Failed to read settings file \"%s\".", m_path.c_str());
        return hr;
    }
    return S_OK;
}

std::string SettingsFile::Get(const std::string& key) const {
    auto it = m_map.find(key);
    // A missing key gives an empty string, the same as a key set to an empty value.
    return it == m_map.end() ? std::string() : it->second;
}

void SettingsFile::Set(const std::string& key, const std::string& value) {
    m_map[key] = value;
}

HRESULT SettingsFile::Save() {
    errno = 0;
    // Mode "wt" truncates the file, so comment and invalid lines read by Load are lost; only the
    // map's entries are written.
    UniqueFile stream(Vorn::std_fopen(m_path.c_str(), "wt"));
    if (!stream) {
        HRESULT hr = LastErrorFailure(SAVE_TAG);
        QUOR_LOG_TAG(Log::ERROR, SAVE_TAG, "Failed to open settings file \"%s\" for output.", m_path.c_str());
        return hr;
    }
    bool written = true;
    for (const auto& [key, value] : m_map)
        written = written && std::fprintf(stream.get(), "%s = %s\n", key.c_str(), value.c_str()) >= 0;
    // Close is evaluated first, so it is attempted even after a failed write; this flushes
    // buffered output and releases the handle before the result is chosen.
    if (!stream.Close() || !written) {
        HRESULT hr = LastErrorFailure(SAVE_TAG);
        QUOR_LOG_TAG(Log::ERROR, SAVE_TAG, "Failed to write settings file \"%s\".", m_path.c_str());
        return hr;
    }
    return S_OK;
}

}  // namespace Quor::Common::SettingsFile
