#include "tests/support/TestCertificates.h"

#include <memory>
#include <mutex>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {

namespace {

struct Store {
    std::unique_ptr<TempDir> folder;
    TestCertificates certificates;
    bool ok = false;
    std::string error;
};

bool openssl(const std::vector<std::string>& arguments, std::string& error) {
    std::vector<std::string> argv{VESK_TEST_OPENSSL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramResult result = runProgram(argv);
    if (result.started && result.exitCode == 0) return true;
    error = "openssl " + arguments.front() + " failed: " + (result.started ? result.err : result.error);
    return false;
}

// A P-256 key and a self-signed CA certificate.
bool makeAuthority(const std::string& base, const std::string& name, std::string& error) {
    return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", base + ".key", "-out", base + ".pem", "-days", "30", "-subj", "/CN=" + name,
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"},
                   error);
}

// A server key, its signing request and the extensions file for the given subjectAltName.
bool makeRequest(const std::string& base, const std::string& host, const std::string& altNames, std::string& error) {
    const std::string extensions = base + ".ext";
    if (!writeFile(extensions, "subjectAltName=" + altNames +
                                   "\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                   "extendedKeyUsage=serverAuth\nsubjectKeyIdentifier=hash\n"
                                   "authorityKeyIdentifier=keyid\n")) {
        error = "cannot write " + extensions;
        return false;
    }
    return openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    base + ".key", "-out", base + ".csr", "-subj", "/CN=" + host},
                   error);
}

// A server certificate valid from now for thirty days, signed by the authority at caBase.
bool makeServer(const std::string& base, const std::string& caBase, const std::string& host,
                const std::string& altNames, std::string& error) {
    return makeRequest(base, host, altNames, error) &&
           openssl({"x509", "-req", "-in", base + ".csr", "-CA", caBase + ".pem", "-CAkey", caBase + ".key",
                    "-set_serial", "0x5eed01", "-days", "30", "-out", base + ".pem", "-extfile", base + ".ext"},
                   error);
}

// A server certificate valid between two dates (YYYYMMDDhhmmssZ). `openssl
// x509 -req` only counts days from now; `openssl ca` takes any dates, which
// is how a certificate that has already expired is made.
bool makeServerBetween(const std::string& base, const std::string& caBase, const std::string& altNames,
                       const std::string& start, const std::string& end, std::string& error) {
    const std::string dir = base + "-ca";
    if (!makeRequest(base, "localhost", altNames, error)) return false;
    if (!makeFolders(dir) ||
        !writeFile(dir + "/ca.cnf", "[ca]\ndefault_ca = authority\n[authority]\ndatabase = " + dir +
                                       "/index.txt\nnew_certs_dir = " + dir + "\nserial = " + dir +
                                       "/serial\ndefault_md = sha256\npolicy = anything\nunique_subject = no\n"
                                       "[anything]\ncommonName = supplied\n") ||
        !writeFile(dir + "/index.txt", "") || !writeFile(dir + "/serial", "5EED02\n")) {
        error = "cannot write the authority's files in " + dir;
        return false;
    }
    return openssl({"ca", "-batch", "-config", dir + "/ca.cnf", "-cert", caBase + ".pem", "-keyfile", caBase + ".key",
                    "-in", base + ".csr", "-out", base + ".pem", "-startdate", start, "-enddate", end, "-extfile",
                    base + ".ext", "-notext"},
                   error);
}

void nameFiles(Store& store, const std::string& dir) {
    const std::string ca = dir + "/ca", trusted = dir + "/server", otherAuthority = dir + "/other-authority",
                      otherHost = dir + "/other-host", expired = dir + "/expired";
    store.certificates = {ca + ".pem",           trusted + ".pem",   trusted + ".key",   otherAuthority + ".pem",
                          otherAuthority + ".key", otherHost + ".pem", otherHost + ".key", expired + ".pem",
                          expired + ".key"};
    store.ok = true;
}

void create(Store& store) {
    // Made by the build (MakeTestCertificates.cmake), which saves every test
    // process the openssl runs; the files are only read.
    const std::string built = VESK_TEST_CERTIFICATES_DIR;
    if (fileExists(built + "/ready")) {
        nameFiles(store, built);
        return;
    }
    store.folder = std::make_unique<TempDir>("vesk-test-certs");
    const std::string& dir = store.folder->path();
    if (dir.empty()) {
        store.error = "cannot create a temporary folder for the certificates";
        return;
    }
    const std::string ca = dir + "/ca", otherCa = dir + "/other-ca";
    const std::string trusted = dir + "/server", otherAuthority = dir + "/other-authority",
                      otherHost = dir + "/other-host", expired = dir + "/expired";
    const std::string localNames = "DNS:localhost,IP:127.0.0.1";
    if (!makeAuthority(ca, "Vesk Test Authority", store.error) ||
        !makeAuthority(otherCa, "Unknown Test Authority", store.error) ||
        !makeServer(trusted, ca, "localhost", localNames, store.error) ||
        !makeServer(otherAuthority, otherCa, "localhost", localNames, store.error) ||
        !makeServer(otherHost, ca, "elsewhere.invalid", "DNS:elsewhere.invalid", store.error) ||
        !makeServerBetween(expired, ca, localNames, "20240101000000Z", "20240102000000Z", store.error))
        return;
    nameFiles(store, dir);
}

}  // namespace

bool testCertificates(const TestCertificates*& certificates, std::string& error) {
    // Lives until the process ends; its destructor removes the folder.
    static Store store;
    static std::once_flag once;
    std::call_once(once, [] { create(store); });
    certificates = &store.certificates;
    error = store.error;
    return store.ok;
}

}  // namespace vesk::test
