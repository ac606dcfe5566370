/*
 * Makes a uniquely named folder and removes it with the object; after a failure path_ stays empty
 * and nothing is removed.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <vector>

#include "tests/support/TestFiles.h"

namespace vesk::test {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) removeTree(path_);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

}  // namespace vesk::test
