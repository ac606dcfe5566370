// placeholder
#include "tools/host/Commands.h"
namespace vesk::host {
bool CommandRunner::compare(const std::string&) { return fail("compare", "not yet"); }
}  // namespace vesk::host
