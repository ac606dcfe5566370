#pragma once
// Whether the drive has the room an install needs, asked before its first
// package byte is fetched: an install that cannot fit is refused with what
// it needs and what is free, and nothing is fetched or written for it.
#include <cstdint>

#include "hub/commands/InstallPipeline.h"

namespace vesk {

struct PackageIndex;

// The room a package without an index takes: its unpacked folder (at most
// the package's length, in whole clusters) and, for a chunked package, the
// download beside it less what of it is already on the drive. No margin: a
// package's length is already more than the data it unpacks to.
[[nodiscard]] std::uint64_t roomWithoutIndex(const InstallJob& job, bool chunked, std::uint64_t clusterSize);

// True when the drive of the plug-ins folder has room for the install:
// with an index (not null) the new folder's room (installer/DriveRoom.h),
// without one roomWithoutIndex. Else tells the refusal on "info" and in the
// log. A drive whose room cannot be read is not refused: the writes then find
// out, as before.
[[nodiscard]] bool haveRoom(InstallJob& job, const PackageIndex* index, bool chunked);

}  // namespace vesk
