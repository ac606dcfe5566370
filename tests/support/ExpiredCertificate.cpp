/*
 * Makes one authority and two localhost certificates with the openssl program and keeps them for
 * the life of the process. The first request runs the whole chain: the authority, then the expired
 * certificate, then the valid one, which reuses the extension file written for the expired one.
 * The first step that fails ends the chain, and later callers get its message.
 */
#include "ExpiredCertificate.h"

#include <memory>
#include <mutex>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace vesk::test {

namespace {

// The one result of the process. It owns the temporary folder, so the files the paths name last as
// long as this static object.
struct Store {
    std::unique_ptr<TempDir> folder;
    ExpiryCertificates certificates;
    bool ok = false;
    std::string error;
};

// The arguments must begin with the subcommand, since that is also what the error names.
bool openssl(const std::vector<std::string>& arguments, std::string& error) {
    std::vector<std::string> argv{VESK_TEST_OPENSSL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProgramResult result = runProgram(argv);
    if (result.started && result.exitCode == 0) return true;
    error = "openssl " + arguments.front() + " failed: " + (result.started ? result.err : result.error);
    return false;
}

// `openssl x509 -req` only counts days from now; `openssl ca` takes any start
// and end date, which is how a certificate already expired is made.
bool signWithDates(const std::string& dir, const std::string& base, const std::string& start, const std::string& end,
                   std::string& error) {
    // The index and the serial file are the records openssl ca works from. The policy demands only
    // a common name, which the request's /CN=localhost supplies.
    const std::string config = dir + "/ca.cnf";
    if (!writeFile(config,
                   "[ca]\ndefault_ca = authority\n[authority]\ndatabase = " + dir + "/index.txt\nnew_certs_dir = " +
                       dir + "\nserial = " + dir + "/serial\ndefault_md = sha256\npolicy = anything\n"
                       "unique_subject = no\n[anything]\ncommonName = supplied\n") ||
        !writeFile(dir + "/index.txt", "") || !writeFile(dir + "/serial", "5EED02\n") ||
        !writeFile(base + ".ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
                                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")) {
        error = "cannot write the authority's files in " + dir;
        return false;
    }
    // The host names and key uses come from the extension file, because openssl ca does not copy
    // them from the request by default. Dates run from year to second in UTC: 20240101000000Z to
    // 20240102000000Z is one day.
    return openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    base + ".key", "-out", base + ".csr", "-subj", "/CN=localhost"},
                   error) &&
           openssl({"ca", "-batch", "-config", config, "-cert", dir + "/ca.pem", "-keyfile", dir + "/ca.key", "-in",
                    base + ".csr", "-out", base + ".pem", "-startdate", start, "-enddate", end, "-extfile",
                    base + ".ext", "-notext"},
                   error);
}

void create(Store& store) {
    store.folder = std::make_unique<TempDir>("vesk-test-expiry");
    const std::string& dir = store.folder->path();
    if (dir.empty()) {
        store.error = "cannot create a temporary folder for the certificates";
        return;
    }
    if (!openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "30", "-subj", "/CN=Vesk Expiry Test Authority",
                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                 store.error) ||
        !signWithDates(dir, dir + "/expired", "20240101000000Z", "20240102000000Z", store.error))
        return;
    // The valid one: from a day ago for the next thirty.
    if (!openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  dir + "/valid.key", "-out", dir + "/valid.csr", "-subj", "/CN=localhost"},
                 store.error) ||
        !openssl({"x509", "-req", "-in", dir + "/valid.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
                  "-set_serial", "0x5eed03", "-days", "30", "-out", dir + "/valid.pem", "-extfile",
                  dir + "/expired.ext"},
                 store.error))
        return;
    // The values follow the field order of ExpiryCertificates. A chain that stopped early never
    // gets here, so its paths stay empty and ok stays false.
    store.certificates = {dir + "/ca.pem", dir + "/valid.pem", dir + "/valid.key", dir + "/expired.pem",
                          dir + "/expired.key"};
    store.ok = true;
}

}  // namespace

bool expiryCertificates(const ExpiryCertificates*& certificates, std::string& error) {
    static Store store;
    static std::once_flag once;
    // Threads that arrive while the store is being made wait here, so none sees it half filled.
    std::call_once(once, [] { create(store); });
    certificates = &store.certificates;
    error = store.error;
    return store.ok;
}

}  // namespace vesk::test
