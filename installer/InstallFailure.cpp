/*
 * Translates the package reader's faults one to one into install faults.
 */
#include "installer/InstallFailure.h"

namespace vesk {

InstallFault installFault(PackageFault fault) {
    switch (fault) {
        case PackageFault::none: return InstallFault::none;
        case PackageFault::notPackage: return InstallFault::notPackage;
        case PackageFault::badEntryCount: return InstallFault::badEntryCount;
        case PackageFault::truncated: return InstallFault::truncated;
        case PackageFault::unsafePath: return InstallFault::unsafePath;
    }
    // Reached only by a value outside the cases above, which then counts as not a package.
    return InstallFault::notPackage;
}

}  // namespace vesk
