// The crypto library failing to start (sodium_init answering -1, as it does
// when it finds no source of randomness): no signature can be trusted, so the
// network commands refuse with a message that names the cause, and nothing
// aborts the host. sodium_init is wrapped in this program (ld --wrap).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>

#include "base/Crypto.h"
#include "hub/HubTestView.h"
#include "installer/FileHelpers.h"
#include "shell/PluginRuntime.h"
#include "tests/hub/inprocess/InProcessWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

extern "C" int __wrap_sodium_init() { return -1; }

namespace vesk {
namespace {

const std::string kRefusal = "Crypto library (libsodium) failed to start.";

TEST(CryptoStart, AFailedStartRefusesTheNetworkCommandsAndTrustsNoSignature) {
    std::string error;
    EXPECT_FALSE(cryptoReady(error));
    EXPECT_EQ(error + ".", kRefusal);
    const std::uint8_t signature[64] = {};
    const std::uint8_t key[32] = {};
    const std::uint8_t message[1] = {'m'};
    EXPECT_FALSE(ed25519Verify(signature, key, message, sizeof message));

    test::TempDir drive("vesk-crypto-start");
    const std::string hubFolder = drive.path() + "/VST2 Plugins/Studio Vesk - VST - Vesk Hub";
    ASSERT_TRUE(makeFolders(hubFolder));
    ASSERT_TRUE(test::writeFile(hubFolder + "/licence-accepted.txt", "accepted\n"));
    setenv("MPC_PLUGIN_FOLDER", hubFolder.c_str(), 1);
    setenv("VESK_TEST_SERVER_ORIGIN", "https://127.0.0.1:1", 1);
    VeskHub hub;
    mpc::runtime(hub).resume();  // the host turns it on
    EXPECT_TRUE(test::waitInfoInProcess(hub, kRefusal));

    for (std::uint32_t command : {kCommandCheck, kCommandInstallSelected, kCommandInstallAll, kCommandUpdateHub}) {
        SCOPED_TRACE(command);
        HubTestView(hub).display().setText(kInfo, "-");
        HubTestView(hub).raise(command);
        EXPECT_TRUE(test::waitInfoInProcess(hub, kRefusal));
    }
}

}  // namespace
}  // namespace vesk
