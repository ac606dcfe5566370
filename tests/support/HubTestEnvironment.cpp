/*
 * Passes the server's origin, CA bundle path and public key on as environment variables, replacing
 * values already set.
 */
#include "tests/support/HubTestEnvironment.h"

#include <stdlib.h>

namespace vesk::test {

void setHubTestEnvironment(const CatalogueServer& server, const TestSigningKey& key) {
    setenv("VESK_TEST_SERVER_ORIGIN", server.origin().c_str(), 1);
    setenv("VESK_TEST_CA_BUNDLE", CatalogueServer::caBundlePath().c_str(), 1);
    setenv("VESK_TEST_MANIFEST_PUBLIC_KEY", key.publicKeyHex().c_str(), 1);
}

}  // namespace vesk::test
