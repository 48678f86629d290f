#pragma once
// The project the validation tests install: alpha 1.0.0.1 with a plain, a zlib-fetched, a managed
// and two archived files (and, when asked, one kept compressed), and alpha 1.0.0.2 keeping the
// managed and archived ones, adding its own first file and changing bin/run.sh; and the damage
// of an archived copy where its pair stores it. Test code only.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "archive/ManagedFileHelper.h"
#include "foundation/Types.h"
#include "tools/contenttree/ContentDescription.h"

namespace InstallTesting {

// Adds project alpha with releases `first` and `second`.
inline void AddAlphaReleases(Quor::Tools::ContentTree::ContentDescription& description, DWORD first,
                             DWORD second, bool keptCompressed) {
    auto& alpha = description.AddProject("alpha");
    auto& one = alpha.AddRelease(first, {"xx"});
    one.AddFile("bin/run.sh", 0, "#!/bin/sh\necho one\n");
    one.AddFile("data/z.txt", 0x04, std::string(7000, 'z'));
    if (keptCompressed) one.AddFile("c/packed.bin", 0x14, std::string(3000, 'c'));
    one.AddFile("m/shared.dat", 0x01, "managed bytes");
    one.AddFile("a/t1.bin", 0x06, std::string(2000, 't'));
    one.AddFile("a/t2.bin", 0x02, "archived bytes");
    auto& two = alpha.AddRelease(second, {"xx"});
    for (const auto& file : alpha.FindRelease(first)->files)
        if (file.flags & 3) two.files.push_back(file);
    two.AddFile("0/first.txt", 0, "first of the second release");
    two.AddFile("bin/run.sh", 0, "#!/bin/sh\necho two\n");
}

// Changes the first byte of `project` `version`'s archived file `name` where its pair stores it:
// the pair stays whole and the file keeps its size.
inline void FlipStoredByte(const std::string& project, DWORD version, const std::string& name) {
    std::shared_ptr<Quor::FileSystem::IManager> manager;
    ASSERT_EQ(S_OK, Quor::User::ManagedFileHelper::GetFileSystemManager(project, version, manager));
    std::string archive;
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(manager->Find(name, archive, offset, size));
    std::fstream data(manager->GetRootDirectory() + "/" + archive,
                      std::ios::in | std::ios::out | std::ios::binary);
    data.seekg(offset);
    const char byte = static_cast<char>(data.get() ^ 0x20);
    data.seekp(offset);
    data.write(&byte, 1);
    ASSERT_TRUE(data.good());
    data.close();
    Quor::User::ManagedFileHelper::Release();
}

}  // namespace InstallTesting
