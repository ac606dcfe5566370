#pragma once
// VST 2 has no parameter ids: a parameter is named on the command line by its
// index or by its name in lower case without blanks ("Update All" is
// "updateall"). A name "State XXXX" is also "stXXXX", the hub's own id form.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::host {

// The name lower-cased, blanks removed.
std::string compactName(const std::string& name);

// Every id by which a parameter of this name is found (already compact).
std::vector<std::string> idsForName(const std::string& name);

// The index for `id` among the parameter names, or -1. A decimal number is an
// index; anything else is compared with each name's ids, case-insensitively,
// and then by letters and digits alone.
std::int32_t findParameter(const std::vector<std::string>& names, const std::string& id);

// What an unknown id message says about the ids that exist.
std::string parameterIdHint(const std::vector<std::string>& names);
// The same for a mistyped `id`: the nearest ids first ("did you mean check?").
std::string parameterIdHint(const std::vector<std::string>& names, const std::string& id);

}  // namespace vesk::host
