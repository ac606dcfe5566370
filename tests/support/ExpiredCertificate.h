#pragma once
// A certificate authority of its own with two server certificates for
// "localhost" and 127.0.0.1: one valid now, one that expired long ago (valid
// for one day in January 2024). Made with openssl once per test process in a
// private temporary folder.
#include <string>

namespace vesk::test {

struct ExpiryCertificates {
    std::string caBundle;  // PEM of the authority that signed both
    std::string validCert;
    std::string validKey;
    std::string expiredCert;
    std::string expiredKey;
};

// The process's certificates, made on first use. False with error filled
// when openssl failed; later calls give the same answer.
bool expiryCertificates(const ExpiryCertificates*& certificates, std::string& error);

}  // namespace vesk::test
