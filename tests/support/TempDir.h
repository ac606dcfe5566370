#pragma once
// A temporary folder under /tmp that lives as long as the object.
#include <string>

namespace vesk::test {

class TempDir {
public:
    // Creates /tmp/<prefix>-XXXXXX. path() is empty when that failed.
    explicit TempDir(const std::string& prefix = "vesk-test");
    // Removes the folder and everything in it (links are removed, not followed).
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    std::string operator/(const std::string& name) const { return file(name); }

private:
    std::string path_;
};

}  // namespace vesk::test
