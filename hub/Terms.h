#pragma once
#include <array>
#include <string>

namespace vesk {

// The guide texts, indexed by the guide step.
const std::array<std::string, 3>& guideText();

// hubFolder/licence-accepted.txt
std::string termsRecordPath(const std::string& hubFolder);
// Address of the licence agreement page: the server host and "/licence".
std::string agreementAddress();

}  // namespace vesk
