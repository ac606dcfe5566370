#pragma once
// Finding secrets anywhere in a file, read as a stream in pieces of any size
// so that a file of any length is looked through whole in little memory: a
// PEM, PGP or OpenSSH private key block wherever it starts (after
// certificates, far into the file), a vesk-publish secret key file, a
// vesk-publish secret key written into another file (128 hex digits on a line
// that names it KEY, SECRET, TOKEN, PASSWORD, PRIVATE or SEED), its seed
// (64 hex digits named just before them as a secret, seed, token, password
// or a compound key name such as SIGNING_KEY), and the token formats of the
// common cloud and code-hosting services (GitHub, GitLab, AWS, Slack,
// Google, Stripe, npm, PyPI).
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::publish {

class SecretScanner {
public:
    void feed(const char* data, std::size_t size);
    // After the last piece; answers found().
    const std::string& finish();
    // Empty, or what the bytes hold: "a PEM private key", "a PGP private key",
    // "an OpenSSH private key", "a vesk-publish secret key", "a secret of 64
    // hex digits (...)" or the service's token ("a GitHub token", ...).
    const std::string& found() const { return found_; }

private:
    void checkLine();

    std::string line_;   // the line being read (its end when very long)
    std::string start_;  // the first bytes, for a whole key file
    std::uint64_t size_ = 0;
    std::string found_;
};

// What the file holds (see SecretScanner), read whole in pieces; false with
// error when it cannot be read.
bool scanFileForSecrets(const std::string& path, std::string& found, std::string& error);

}  // namespace vesk::publish
