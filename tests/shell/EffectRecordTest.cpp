// The entry point and the effect record, read as raw bytes at the offsets a
// host of this build's pointer width uses.
#include <cstring>

#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;

// Opens the test plug-in in a test host and checks the raw layout of its effect record, then how
// the entry point answers different hosts and plug-in modes. The layout test reads bytes at
// literal offsets, one column for 32-bit and one for 64-bit pointers, so a field that moves is
// noticed even when the struct still compiles. The entry point tests vary the version answer, the
// callback and the mode variable, which has to be set before the plug-in is opened. They then look
// at the recorded host calls and at whether an instance came back.
constexpr bool k64 = sizeof(void*) == 8;
constexpr std::size_t at(std::size_t offset32, std::size_t offset64) { return k64 ? offset64 : offset32; }

// Copying with memcpy avoids the aliasing trouble of a cast int pointer. The offset must leave
// four bytes inside the record.
std::int32_t int32At(const vst2::AEffect* record, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

std::uintptr_t pointerAt(const vst2::AEffect* record, std::size_t offset) {
    std::uintptr_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

// Holds one expected value per mode; the test runs once for each mode and picks the matching
// column.
struct IntField {
    const char* name;
    std::size_t offset32, offset64;
    std::int32_t synth, effect;
};

class EffectRecordTest : public TestPluginHost, public ::testing::WithParamInterface<const char*> {};

TEST_P(EffectRecordTest, FieldsSitWhereTheHostReadsThem) {
    openPlugin(GetParam());
    const bool synth = std::strcmp(GetParam(), kModeSynth) == 0;
    const vst2::AEffect* record = host.effect();
    const float one = 1.0f;
    std::int32_t oneBits = 0;
    // ioRatio is a float, so the bit pattern of 1.0f is what lets it share the integer table.
    std::memcpy(&oneBits, &one, sizeof oneBits);

    // Offsets follow from the pointer size. numPrograms comes after magic and four pointers: 4 + 4
    // * 4 = 20 with 32-bit pointers, and 8 + 4 * 8 = 40 with 64-bit ones, where magic is padded to
    // eight bytes.
    const IntField fields[] = {
        {"magic", 0, 0, 0x56737450, 0x56737450},
        {"numPrograms", 20, 40, kProgramCount, 1},
        {"numParams", 24, 44, kParameterCount, kParameterCount},
        {"numInputs", 28, 48, 2, 1},
        {"numOutputs", 32, 52, 2, 3},
        {"flags", 36, 56, 0x130, 0x30},
        {"initialDelay", 48, 80, kSynthDelay, 0},
        {"realQualities", 52, 84, 0, 0},
        {"offQualities", 56, 88, 0, 0},
        {"ioRatio", 60, 92, oneBits, oneBits},
        {"uniqueID", 72, 112, kSynthUniqueId, kEffectUniqueId},
        {"version", 76, 116, kSynthVersion, kEffectVersion},
    };
    for (const IntField& field : fields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(int32At(record, at(field.offset32, field.offset64)), synth ? field.synth : field.effect);
    }

    struct PointerField {
        const char* name;
        std::size_t offset32, offset64;
        bool set;
    };
    // Addresses differ from load to load, so only null or not null can be compared.
    const PointerField pointers[] = {
        {"dispatcher", 4, 8, true},
        {"process", 8, 16, false},
        {"setParameter", 12, 24, true},
        {"getParameter", 16, 32, true},
        {"resvd1", 40, 64, false},
        {"resvd2", 44, 72, false},
        {"object", 64, 96, true},
        {"user", 68, 104, false},
        {"processReplacing", 80, 120, true},
        {"processDoubleReplacing", 84, 128, false},
    };
    for (const PointerField& field : pointers) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(pointerAt(record, at(field.offset32, field.offset64)) != 0, field.set);
    }
    // The last pointer ends at 84 + 4 = 88 or 128 + 8 = 136, and in both layouts the 56 bytes
    // after it must be zero.
    for (std::size_t offset = at(88, 136); offset < at(144, 192); ++offset)
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(record)[offset], 0) << "future byte " << offset;
}

INSTANTIATE_TEST_SUITE_P(Modes, EffectRecordTest, ::testing::Values(kModeSynth, kModeEffect));

class EntryPointTest : public TestPluginHost {};

TEST_F(EntryPointTest, AsksTheHostVersionFirstWithNoRecord) {
    openPlugin();
    const std::vector<mpc::testhost::HostCall> calls = host.hostCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].opcode, vst2::audioMasterVersion);
    EXPECT_EQ(calls[0].effect, nullptr);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_FALSE(calls[0].withPointer);
    EXPECT_EQ(calls[0].opt, 0.0f);
}

TEST_F(EntryPointTest, HostWithoutVst2GetsNoInstance) {
    setenv(kModeVariable, kModeSynth, 1);
    mpc::testhost::OpenOptions options;
    options.versionAnswer = 0;
    std::string error;
    EXPECT_FALSE(host.open(MPC_TESTPLUGIN_PATH, options, error));
    // A loaded library shows that the refusal came from the entry point and not from a failed
    // load.
    EXPECT_TRUE(host.libraryLoaded());
    EXPECT_EQ(host.hostCallCount(vst2::audioMasterVersion), 1u);
    EXPECT_EQ(host.hostCalls().size(), 1u);
}

TEST_F(EntryPointTest, NullCallbackSkipsTheVersionTest) {
    setenv(kModeVariable, kModeSynth, 1);
    mpc::testhost::OpenOptions options;
    options.passHostCallback = false;
    std::string error;
    ASSERT_TRUE(host.open(MPC_TESTPLUGIN_PATH, options, error)) << error;
    EXPECT_EQ(host.effect()->numParams, kParameterCount);
    EXPECT_TRUE(host.hostCalls().empty());
    // Without a host link the plug-in still works, it only calls nobody.
    host.setParameter(kFire, 1.0f);
    // A worker thread sets detune and releases the button, so both results have to be waited for.
    EXPECT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return host.parameterDisplay(kDetune) == "7"; }));
    EXPECT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return host.getParameter(kFire) == 0.0f; }));
    EXPECT_TRUE(host.hostCalls().empty());
}

TEST_F(EntryPointTest, PluginThatCannotBeCreatedGivesNoInstance) {
    for (const char* mode : {kModeNone, kModeThrow}) {
        SCOPED_TRACE(mode);
        setenv(kModeVariable, mode, 1);
        mpc::testhost::HostedPlugin failing;
        std::string error;
        EXPECT_FALSE(failing.open(MPC_TESTPLUGIN_PATH, error));
        EXPECT_TRUE(failing.libraryLoaded());
        EXPECT_EQ(failing.effect(), nullptr);
    }
}

TEST_F(EntryPointTest, InstancesAreIndependent) {
    openPlugin();
    mpc::testhost::HostedPlugin second;
    std::string error;
    ASSERT_TRUE(second.open(MPC_TESTPLUGIN_PATH, error)) << error;
    EXPECT_NE(second.effect(), host.effect());
    host.setParameter(kDetune, 1.0f);
    EXPECT_EQ(host.getParameter(kDetune), 1.0f);
    // The second instance was never written to; parameters shared between instances would show 1.0
    // here.
    EXPECT_EQ(second.getParameter(kDetune), 0.5f);
    second.close();
    EXPECT_EQ(host.getParameter(kDetune), 1.0f);
}

}  // namespace
