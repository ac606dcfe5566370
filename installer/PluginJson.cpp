/*
 * Finds the version by plain text search, without parsing the JSON: {"version": "1.2"} gives 1.2.
 */
#include "installer/PluginJson.h"

namespace vesk {

std::string pluginJsonVersion(const std::string& json) {
    const std::size_t key = json.find("\"version\"");
    if (key == std::string::npos) return "";
    // 9 is the length of the key with its two quotes.
    const std::size_t colon = json.find(':', key + 9);
    if (colon == std::string::npos) return "";
    const std::size_t open = json.find('"', colon + 1);
    if (open == std::string::npos) return "";
    const std::size_t close = json.find('"', open + 1);
    if (close == std::string::npos) return "";
    return json.substr(open + 1, close - open - 1);
}

}  // namespace vesk
