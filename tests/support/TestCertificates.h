#pragma once
// Certificates for the loopback catalogue server, made with openssl once per
// build (tests/support/MakeTestCertificates.cmake).
#include <string>

namespace vesk::test {

struct TestCertificates {
    std::string caBundle;     // PEM of the test CA that clients trust
    std::string trustedCert;  // "localhost" and 127.0.0.1, signed by that CA
    std::string trustedKey;
    std::string otherAuthorityCert;  // the same names, signed by a CA nobody trusts
    std::string otherAuthorityKey;
    std::string otherHostCert;  // signed by the test CA for "elsewhere.invalid" only
    std::string otherHostKey;
    std::string expiredCert;  // "localhost" and 127.0.0.1, signed by the test CA, valid
    std::string expiredKey;   //   for one day in January 2024 only
};

// The build's certificates. False with error filled when the build has not
// made them; later calls give the same answer.
bool testCertificates(const TestCertificates*& certificates, std::string& error);

}  // namespace vesk::test
