#!/usr/bin/env bash
# Runs scripts/check-os-calls (the argument) on a small tree that calls the system only through the
# seam, then on copies of it with one direct call planted each: every plant must fail the check,
# naming the file, the line and the call. Calls the check must not take for the system's pass.
set -uo pipefail
check=$1
. "$(dirname "$0")/../kit/expect-refused.sh"
start_planting

put "$clean" archive/Commit.cpp '#include "foundation/OsContext.h"' \
  'int Move(const char* a, const char* b) { return Vorn::Os().files.Rename(a, b); }' \
  'int Look(const char* a, struct stat* s) { return Vorn::Os().files.LStat(a, s); }' \
  '// A comment may say ::unlink(path) and rename(a, b).' \
  'const char* kText = "open(path, O_RDONLY) failed";' \
  'FILE* CRT::fopen(const char* path, const char* mode);' \
  'static FILE* fopen(const char* path, const char* mode);' \
  'struct stat status {};' \
  'bool ok = stream.read(buffer, n) && file->write(buffer, n);'
put "$clean" common/Open_test.cpp 'int fd = ::open("x", O_RDONLY);'
put "$clean" common/testing/Helper.h 'int n = ::read(fd, buffer, size);'
put "$clean" bench/patch/Bench.cpp 'FILE* f = fopen("x", "r");'
put "$clean" tests/kit/TempDir.cpp 'mkdtemp(pattern);'
put "$clean" remote/process/ProcessTestSupport.h 'chmod(path.c_str(), 0755);'

expect_accepted "$check" "$clean"

# name | file | line to add | expected message
plants=(
  "global-qualified write|archive/Builder.cpp|    const ssize_t n = ::write(fd, data, size);|archive/Builder.cpp:1: write called directly"
  "unqualified open for reading|common/Reader.cpp|Vorn::UniqueFd fd(open(path.c_str(), O_RDONLY));|common/Reader.cpp:1: open called directly"
  "std-qualified fread|api/File.cpp|n = std::fread(buffer, 1, size, m_Stream);|api/File.cpp:1: fread called directly"
  "stat after a condition|install/Finish.cpp|if (ok && ::lstat(path.c_str(), &status) != 0) return;|install/Finish.cpp:1: lstat called directly"
  "directory read|remote/Tree.cpp|while (dirent* entry = ::readdir(dir.get())) {}|remote/Tree.cpp:1: readdir called directly"
  "renameat2|archive/Manager.cpp|::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);|archive/Manager.cpp:1: renameat2 called directly"
  "temporary file|kernel/Stage.cpp|int fd = mkstemp(name.data());|kernel/Stage.cpp:1: mkstemp called directly"
  "truncation|common/Log.cpp|return ::ftruncate(fd, 0) == 0;|common/Log.cpp:1: ftruncate called directly"
  "permission change|crashreport/Prefs.cpp|fchmod(fd, 0644);|crashreport/Prefs.cpp:1: fchmod called directly"
  "process start|crashreport/Start.cpp|bool running = posix_spawn(&pid, path, nullptr, nullptr, argv, environ) == 0;|crashreport/Start.cpp:1: posix_spawn called directly"
  "std::filesystem walk|update/Tidy.cpp|fs::recursive_directory_iterator walk(folder, error);|update/Tidy.cpp:1: std::filesystem::recursive_directory_iterator called directly"
  "file stream|shell/Prefs.cpp|std::ofstream out(path);|shell/Prefs.cpp:1: std::ofstream called directly"
  "shipped tool|tools/archive/Tool.cpp|::unlink(m_Path.c_str());|tools/archive/Tool.cpp:1: unlink called directly"
  "platform stand-in|platform/SmallFile.cpp|int fd = open(path.c_str(), O_RDONLY);|platform/SmallFile.cpp:1: open called directly"
)
n=0
for plant in "${plants[@]}"; do
  IFS='|' read -r name file line expected <<<"$plant"
  tree=$work/plant$((n++))
  cp -r "$clean" "$tree"
  put "$tree" "$file" "$line"
  expect_refused "$name" "$file: $line" "$expected" "$check" "$tree"
done

# The counts name each layer's direct calls.
tree=$work/plant$((n++))
cp -r "$clean" "$tree"
put "$tree" archive/Two.cpp '::unlink(a);' 'fsync(fd);'
out=$("$check" --count "$tree" 2>&1)
if ! grep -qx "direct calls in archive: 2" <<<"$out"; then
  echo "FAILED: --count did not report the two calls of archive"; status=1
else
  echo "ok: counts per layer"
fi
exit $status
