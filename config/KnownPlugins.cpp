#include "config/KnownPlugins.h"

namespace vesk {

const KnownPlugin knownPlugins[knownPluginCount] = {
// Rows generated from the VESK_KNOWN_PLUGINS setting.
#include "config/KnownPluginRows.inc"
};

}  // namespace vesk
