#pragma once
// Points the test variant of the hub's settings at a loopback server and a
// test key. The settings are read once per process, so call this before
// anything asks for them (each test case runs in a process of its own).
#include "tests/support/CatalogueServer.h"
#include "tests/support/TestSigningKey.h"

namespace vesk::test {

// Sets VESK_TEST_SERVER_ORIGIN, VESK_TEST_CA_BUNDLE and VESK_TEST_MANIFEST_PUBLIC_KEY.
void setHubTestEnvironment(const CatalogueServer& server, const TestSigningKey& key = processSigningKey());

}  // namespace vesk::test
