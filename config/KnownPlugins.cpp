#include "KnownPlugins.h"

#include "BuildSettings.h"

namespace vesk {

const KnownPlugin knownPlugins[knownPluginCount] = {
VESK_BUILD_KNOWN_PLUGIN_ROWS
};

}  // namespace vesk
