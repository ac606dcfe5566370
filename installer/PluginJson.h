#pragma once
// The one thing read of a plug-in folder's plugin.json: its "version" text.
// Shared by the hub (what is installed) and the publisher (what it ships).
#include <string>

namespace vesk {

// The "version" value of a plugin.json text, or empty when it names none.
std::string pluginJsonVersion(const std::string& json);

}  // namespace vesk
