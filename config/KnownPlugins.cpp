#include "KnownPlugins.h"

namespace vesk {

const KnownPlugin knownPlugins[knownPluginCount] = {
// Rows generated from the VESK_KNOWN_PLUGINS setting.
#include "KnownPluginRows.inc"
};

}  // namespace vesk
