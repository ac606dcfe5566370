/*
 * Hands out the paths of certificates the build has already made, without opening them. The first
 * call looks for the marker file and fills one store for the process; that outcome, failure
 * included, stands for later calls.
 */
#include "tests/support/TestCertificates.h"

#include <mutex>

#include "tests/support/TestFiles.h"

namespace vesk::test {

namespace {

struct Store {
    TestCertificates certificates;
    bool ok = false;
    std::string error;
};

// The build makes them (MakeTestCertificates.cmake, the one recipe), which
// saves every test process the openssl runs; the files are only read.
void create(Store& store) {
    const std::string dir = VESK_TEST_CERTIFICATES_DIR;
    if (!fileExists(dir + "/ready")) {
        store.error = "the test certificates are missing from " + dir + " (build the vesk_test_certificates target)";
        return;
    }
    const std::string ca = dir + "/ca", trusted = dir + "/server", otherAuthority = dir + "/other-authority",
                      otherHost = dir + "/other-host", expired = dir + "/expired";
    // Filled by position, so the order here must follow the order of the fields in
    // TestCertificates.
    store.certificates = {
        ca + ".pem",        trusted + ".pem",   trusted + ".key", otherAuthority + ".pem", otherAuthority + ".key",
        otherHost + ".pem", otherHost + ".key", expired + ".pem", expired + ".key"};
    store.ok = true;
}

}  // namespace

bool testCertificates(const TestCertificates*& certificates, std::string& error) {
    static Store store;
    static std::once_flag once;
    std::call_once(once, [] { create(store); });
    // Set on failure too, when it leads to empty paths; the store is static, so callers may keep
    // the pointer.
    certificates = &store.certificates;
    error = store.error;
    return store.ok;
}

}  // namespace vesk::test
