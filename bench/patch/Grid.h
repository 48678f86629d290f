#pragma once
// The grid of the patch benchmark: small edits on pairs of every size from 64 KiB to 64 MiB, so
// that a patch that loses part of its original at some sizes shows (the fault depends on content
// and size together, so the sizes between 4 and 8 MiB, where it used to show, take two draws).
//
//   kinds  incompressible (seeded bytes, as compressed game data looks), machine code (a slice of
//          libLLVM-14.so.1), text (a slice of the Boost headers under /usr/include/boost, in path
//          order)
//   edits  few      18 bytes changed in the middle
//          insert   4 KiB inserted at a third, 64 KiB appended (new bytes of the same kind: seeded
//                   bytes, code of gcc's cc1, the Boost headers' last 8 MiB, which no original holds)
//          moved    the file cut in blocks (256 KiB, or a sixteenth of a smaller file, at least 4
//                   KiB) and the blocks shuffled
//          same     the same file on both sides
//          empty    an empty original
//
// A pair is a pure function of its name (same machine packages, same bytes). BuildGridPair holds
// both files in memory; run it in a child process. Errors are printed on stderr and return false.
#include <cstddef>
#include <string>
#include <vector>

namespace PatchBench {

struct GridPair {
    std::string name;  // kind-size-edit-draw, e.g. "text-6291456-moved-1"
    std::string kind;
    size_t size = 0;
    std::string edit;
    int draw = 0;
};

std::vector<GridPair> GridPairs();
bool BuildGridPair(const std::string& name, const std::string& oldPath, const std::string& newPath);

// The least a patch of this format can take for a result of newSize bytes: a zstd block yields at
// most 128 KiB, and a block that copies from the original costs at least about 14 bytes (its
// header, empty literals, the sequence header and one sequence naming its offset); plus the
// 48-byte header and the frame's own.
size_t FrameFloor(size_t newSize);

}  // namespace PatchBench
