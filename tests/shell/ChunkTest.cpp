// The saved state as the host stores it: layout, exact round trip, older
// and foreign chunks, and chunks that must be refused.
#include "tests/shell/ChunkBuilder.h"
#include "tests/shell/TestPluginHost.h"

namespace {

using namespace testplugin;

class ChunkTest : public TestPluginHost {
protected:
    void SetUp() override { openPlugin(); }

    // The plug-in answers with the size and a pointer to its own memory, so the bytes are copied
    // out and stay valid whatever it does next. A failed save is recorded and gives an empty
    // vector; EXPECT is used because ASSERT cannot return from a function with a result.
    std::vector<std::uint8_t> savedChunk() {
        void* address = nullptr;
        const std::intptr_t size = host.dispatch(vst2::effGetChunk, 0, 0, &address);
        EXPECT_GT(size, 0);
        EXPECT_NE(address, nullptr);
        if (address == nullptr || size <= 0) return {};
        const auto* bytes = static_cast<const std::uint8_t*>(address);
        return std::vector<std::uint8_t>(bytes, bytes + size);
    }

    // Answers what the plug-in answered: 1 for a chunk it took, 0 for one it refused. The chunk is
    // a copy because the dispatcher wants a pointer to non-const data.
    std::intptr_t restore(std::vector<std::uint8_t> chunk) {
        return host.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(chunk.size()), chunk.data());
    }

    std::vector<float> allValues() {
        std::vector<float> result;
        for (std::int32_t i = 0; i < kParameterCount; ++i) result.push_back(host.getParameter(i));
        return result;
    }
};

TEST_F(ChunkTest, LayoutHoldsEveryParameterLittleEndian) {
    host.setParameter(kDetune, 0.65f);
    const std::vector<std::uint8_t> chunk = savedChunk();
    ASSERT_GE(chunk.size(), 12u);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "MPCP");
    EXPECT_EQ((std::vector<std::uint8_t>(chunk.begin() + 4, chunk.begin() + 12)),
              (std::vector<std::uint8_t>{2, 0, 0, 0, kParameterCount, 0, 0, 0}));

    // Ids in index order. The nullptr holds the place of kLongId, whose id is compared apart;
    // without it the last id would slip by one.
    const char* ids[] = {"cutoff", "curve",    "detune", "enabled", "shape",  "slot",  "fire",
                         "status", "longname", "probe",  "empty",   "single", nullptr, "extra"};
    // Records start after magic, version and count, 4 bytes each. From there p walks them: a
    // length byte, the id, then two 4-byte floats.
    std::size_t p = 12;
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_LT(p, chunk.size());
        const std::size_t length = chunk[p];
        const std::string id(chunk.begin() + static_cast<std::ptrdiff_t>(p + 1),
                             chunk.begin() + static_cast<std::ptrdiff_t>(p + 1 + length));
        if (i == kLongId)
            EXPECT_EQ(id, "longid" + std::string(249, 'x'));  // 255 of the 300 characters
        else
            EXPECT_EQ(id, ids[i]);
        p += 1 + length;
        const float plain = f32At(chunk, p);
        const float normalised = f32At(chunk, p + 4);
        p += 8;
        EXPECT_EQ(normalised, host.getParameter(i));
        // Detune runs from -10 to 10, so 0.65 is 0.65 * 20 - 10 = 3.
        if (i == kDetune) {
            EXPECT_EQ(plain, 3.0f);
        }
        if (i == kCutoff) {
            EXPECT_NEAR(plain, 1000.0f, 0.01f);
        }
    }
    // The records are followed by a 4-byte length and the 5 extra bytes it announces, and nothing
    // else.
    ASSERT_EQ(chunk.size(), p + 4 + 5);
    EXPECT_EQ(u32At(chunk, p), 5u);
    EXPECT_EQ(std::string(chunk.begin() + static_cast<std::ptrdiff_t>(p + 4), chunk.end()), kInitialExtra);
}

// The values fall between the steps of the whole-number kinds on purpose. Detune, index 2, gets 74
// / 99 + 0.00123 = 0.7487, which is 4.97 and so plain 5; restored from the plain value alone it
// would come back as 0.75, and the exact comparison would fail.
TEST_F(ChunkTest, RoundTripRestoresEverySlotExactly) {
    for (std::int32_t i = 0; i < kParameterCount; ++i)
        if (i != kFire)  // pressing it would start the worker
            host.setParameter(i, static_cast<float>((i * 37) % 100) / 99.0f + 0.00123f);
    const std::vector<float> saved = allValues();
    const std::vector<std::uint8_t> chunk = savedChunk();
    const float resetsBefore = probePass()[kProbeResetCount];

    // Moves each slot away from its saved value, so that a slot the restore misses shows. The
    // button gets 0 because 0.5 could count as a press.
    for (std::int32_t i = 0; i < kParameterCount; ++i) host.setParameter(i, i == kFire ? 0.0f : 0.5f);
    ASSERT_EQ(restore(chunk), 1);

    const std::vector<float> restored = allValues();
    for (std::int32_t i = 0; i < kParameterCount; ++i) {
        if (i == kLongId || i == kProbe) continue;
        EXPECT_EQ(restored[static_cast<std::size_t>(i)], saved[static_cast<std::size_t>(i)]) << i;
    }
    // Saved under its cut id, the 300-character one cannot be found again.
    EXPECT_EQ(restored[kLongId], 0.5f);
    // The restored state resets the plug-in on the next pass.
    EXPECT_EQ(probePass()[kProbeResetCount], resetsBefore + 1);
}

struct BrokenCase {
    const char* what;
    std::vector<std::uint8_t> chunk;
};

// Every record is checked before any applies: a refused chunk changes no
// value and calls no parameterChanged, even for the records before the fault.
TEST_F(ChunkTest, BrokenChunksAreRefusedWhole) {
    // The undamaged chunk. It is restored at the very end to show that the refusals came from the
    // damage and not from the records themselves.
    const ChunkBuilder good =
        ChunkBuilder().header(2).record("detune", -5.0f, 0.25f).record("shape", 2.0f, 1.0f).extra("");
    std::vector<std::uint8_t> badMagic = good.data;
    badMagic[3] = 'Q';
    // The cases that are cut or miscounted after the header start with a whole detune record at
    // 0.25, so a restore that applied records as it read them would move detune off 0.5. The
    // literal tails contain no zero byte, since a std::string made from a literal ends at the
    // first one.
    const BrokenCase cases[] = {
        {"shorter than the header", std::vector<std::uint8_t>(good.data.begin(), good.data.begin() + 11)},
        {"wrong magic", badMagic},
        {"count beyond the records",
         ChunkBuilder().header(3).record("detune", -5.0f, 0.25f).record("shape", 2.0f, 1.0f).data},
        {"cut inside a plain value",
         ChunkBuilder().header(2).record("detune", -5.0f, 0.25f).bytes("\x05shape\x01\x02").data},
        {"cut before a normalised value",
         ChunkBuilder().header(2).record("detune", -5.0f, 0.25f).record("shape", 2.0f).data},
        {"cut inside an id", ChunkBuilder().header(2).record("detune", -5.0f, 0.25f).bytes("\x05sha").data},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        host.setParameter(kDetune, 0.5f);
        host.setParameter(kShape, 0.5f);
        const float resetsBefore = probePass()[kProbeResetCount];  // switches the probe: one change
        // Read after probePass, whose own change would otherwise be counted against the restore.
        const int changesBefore = changes().count;
        EXPECT_EQ(restore(c.chunk), 0);
        EXPECT_EQ(changes().count, changesBefore);
        EXPECT_EQ(host.getParameter(kDetune), 0.5f);
        EXPECT_EQ(host.getParameter(kShape), 0.5f);
        // Comes last for the same reason: this pass adds another change, so the change count has
        // to be compared before it.
        EXPECT_EQ(probePass()[kProbeResetCount], resetsBefore);  // no state change raised
    }
    // A null pointer with a believable size, then good bytes with a negative size. The same bytes
    // with their true size are taken right after.
    EXPECT_EQ(host.dispatch(vst2::effSetChunk, 0, 64, nullptr), 0);
    std::vector<std::uint8_t> valid = good.data;
    EXPECT_EQ(host.dispatch(vst2::effSetChunk, 0, -1, valid.data()), 0);
    EXPECT_EQ(host.dispatch(vst2::effSetChunk, 0, static_cast<std::intptr_t>(valid.size()), valid.data()), 1);
    EXPECT_EQ(host.getParameter(kDetune), 0.25f);
    EXPECT_EQ(host.getParameter(kShape), 1.0f);
}

// A button is saved at rest, and a pressed button in a chunk (an older
// project, or one written by hand) is not restored: no press is replayed.
TEST_F(ChunkTest, ButtonsAreNeverRestoredAsAPress) {
    const int changesBefore = changes().count;
    const ChunkBuilder pressed =
        ChunkBuilder().header(2).record("fire", 1.0f, 1.0f).record("detune", -5.0f, 0.25f).extra("");
    ASSERT_EQ(restore(pressed.data), 1);
    EXPECT_EQ(host.getParameter(kFire), 0.0f);
    EXPECT_EQ(host.getParameter(kDetune), 0.25f);
    EXPECT_EQ(changes().count, changesBefore + 1);  // the detune record only
    EXPECT_EQ(changes().lastIndex, kDetune);
    // A version 1 record has no normalised value, so here the plain 1.0 alone must not press the
    // button either.
    const ChunkBuilder pressedVersion1 = ChunkBuilder().header(1, 1).record("fire", 1.0f).extra("");
    ASSERT_EQ(restore(pressedVersion1.data), 1);
    EXPECT_EQ(host.getParameter(kFire), 0.0f);
    EXPECT_EQ(changes().count, changesBefore + 1);

    // The saved record of a button holds "Idle" even while it is pressed. The
    // plug-in's worker puts the button back to rest soon after a press, so a
    // save counts only when the button still reads pressed after it.
    turnOn();
    std::vector<std::uint8_t> chunk;
    bool savedWhilePressed = false;
    // The worker may release the button before the save is done, so one try proves nothing. Each
    // round waits for the release, so that the next press starts from rest, and 200 misses fail
    // the test.
    for (int attempt = 0; attempt < 200 && !savedWhilePressed; ++attempt) {
        host.setParameter(kFire, 1.0f);
        chunk = savedChunk();
        savedWhilePressed = host.getParameter(kFire) == 1.0f;
        ASSERT_TRUE(host.waitUntil([&] { return host.getParameter(kFire) == 0.0f; }));
    }
    ASSERT_TRUE(savedWhilePressed);
    std::size_t p = 12;
    // Skips the records before the button: length byte, id and 8 bytes of values. The "cutoff"
    // record takes 1 + 6 + 8 = 15 bytes, so the second one starts at 27.
    for (std::int32_t i = 0; i < kFire; ++i) p += 1 + chunk[p] + 8;
    ASSERT_EQ(std::string(chunk.begin() + static_cast<std::ptrdiff_t>(p + 1),
                          chunk.begin() + static_cast<std::ptrdiff_t>(p + 1 + chunk[p])),
              "fire");
    // Now p is at the two floats, and both must be at rest: either one could bring the press back.
    p += 1 + chunk[p];
    EXPECT_EQ(f32At(chunk, p), 0.0f);
    EXPECT_EQ(f32At(chunk, p + 4), 0.0f);
}

// Version 1 records end after the plain value, so the normalised one is worked out from it: detune
// 3 gives (3 + 10) / 20 = 0.65, and entry 2 of the three shapes gives 2 / 2 = 1.
TEST_F(ChunkTest, OlderChunkRestoresFromPlainValues) {
    const ChunkBuilder version1 =
        ChunkBuilder().header(3, 1).record("detune", 3.0f).record("shape", 2.0f).record("cutoff", 632.4555f).extra("");
    ASSERT_EQ(restore(version1.data), 1);
    EXPECT_FLOAT_EQ(host.getParameter(kDetune), 0.65f);
    EXPECT_EQ(host.getParameter(kShape), 1.0f);
    EXPECT_NEAR(host.getParameter(kCutoff), 0.5f, 1e-5f);
}

TEST_F(ChunkTest, NormalisedValueWinsOnlyWhileItAgreesWithThePlain) {
    const float almost = 0.65000004f;  // maps to the same whole number
    const ChunkBuilder chunk = ChunkBuilder()
                                   .header(4)
                                   .record("detune", 3.0f, almost)
                                   .record("shape", 2.0f, 0.0f)  // the list changed since saving
                                   .record("curve", 0.5f, 1.5f)  // normalised out of range
                                   .record("cutoff", 632.4555f, 0.5f)
                                   .extra("");
    ASSERT_EQ(restore(chunk.data), 1);
    EXPECT_EQ(host.getParameter(kDetune), almost);  // exact restore
    EXPECT_EQ(host.getParameter(kShape), 1.0f);
    EXPECT_FLOAT_EQ(host.getParameter(kCurve), 0.25f);
    EXPECT_EQ(host.getParameter(kCutoff), 0.5f);
}

// An id that matches no parameter, the empty one included, is no fault: its values are stepped
// over and the next record is still found. Only detune reports a change.
TEST_F(ChunkTest, UnknownIdsAreSkippedAndOthersStillApply) {
    const int before = changes().count;
    const ChunkBuilder chunk = ChunkBuilder()
                                   .header(3)
                                   .record("nosuch", 1.0f, 1.0f)
                                   .record("", 0.0f, 0.0f)
                                   .record("detune", -5.0f, 0.25f)
                                   .extra("");
    ASSERT_EQ(restore(chunk.data), 1);
    EXPECT_EQ(host.getParameter(kDetune), 0.25f);
    EXPECT_EQ(changes().count, before + 1);
    EXPECT_EQ(host.getParameter(kShape), 0.5f);
}

TEST_F(ChunkTest, ExtraBytesReachThePluginOnlyWhenComplete) {
    ASSERT_EQ(restore(ChunkBuilder().header(0).extra("hello").data), 1);
    EXPECT_EQ(host.parameterDisplay(kExtra), "hello");

    // Announces 10 bytes but holds 3. Unlike a cut record this does not refuse the chunk; the
    // extra is dropped and the earlier text stays.
    ChunkBuilder cut = ChunkBuilder().header(0).u32(10).bytes("abc");
    EXPECT_EQ(restore(cut.data), 1);
    EXPECT_EQ(host.parameterDisplay(kExtra), "hello");

    EXPECT_EQ(restore(ChunkBuilder().header(1).record("detune", 1.0f, 0.55f).data), 1);  // no extra length at all
    EXPECT_EQ(host.getParameter(kDetune), 0.55f);
    EXPECT_EQ(host.parameterDisplay(kExtra), "hello");

    // The text taken from a chunk is also what the next save writes at its end.
    const std::vector<std::uint8_t> saved = savedChunk();
    EXPECT_EQ(std::string(saved.end() - 5, saved.end()), "hello");
}

}  // namespace
