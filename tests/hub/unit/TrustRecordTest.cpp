// The trust record: what a verified catalogue teaches (its serial, the keys
// it may retire), the serial a catalogue is held to, and the record's text,
// written and read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/SplitFields.h"
#include "hub/TrustRecord.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

const std::string k1(64, '1'), k2(64, '2'), k3(64, '3'), stranger(64, 'e');

struct TaughtCase {
    const char* name;
    std::vector<std::string> retireLines;
    std::size_t verifyingKey;  // in the hub's list {k1, k2, k3}
    std::vector<std::string> retired;
};

TEST(TrustTaught, OnlyANewerKeyRetiresAnOlderOne) {
    const std::vector<std::string> hubKeys = {k1, k2, k3};
    const std::vector<TaughtCase> cases = {
        {"NewKeyRetiresOld", {k1}, 1, {k1}},
        {"NewestRetiresBothOlder", {k2, k1}, 2, {k2, k1}},
        {"OldKeyCannotRetireNew", {k2}, 0, {}},
        {"NeverItsOwnSigner", {k2}, 1, {}},
        {"MiddleKeyRetiresOnlyOlder", {k1, k3}, 1, {k1}},
        {"KeyTheHubDoesNotKnow", {stranger}, 2, {}},
        {"RepeatedLineOnce", {k1, k1}, 2, {k1}},
    };
    for (const TaughtCase& c : cases) {
        Manifest manifest;
        manifest.retiredKeys = c.retireLines;
        EXPECT_EQ(trustTaught(manifest, c.verifyingKey, hubKeys).retiredKeys, c.retired) << c.name;
    }
}

using Serials = std::vector<std::pair<std::string, std::uint64_t>>;
Serials serialsOf(const TrustRecord& record) {
    Serials serials;
    for (const KeySerial& entry : record.keySerials) serials.emplace_back(entry.key, entry.serial);
    return serials;
}

TEST(TrustTaught, CarriesTheSerialAsTheVerifyingKeys) {
    Manifest manifest;
    EXPECT_TRUE(trustTaught(manifest, 0, {k1}).keySerials.empty());
    manifest.hasSerial = true;
    manifest.serial = 42;
    const TrustRecord taught = trustTaught(manifest, 1, {k1, k2, k3});
    EXPECT_FALSE(taught.hasSerial);
    EXPECT_EQ(serialsOf(taught), (Serials{{k2, 42}}));
}

TEST(TrustRecordText, RoundTripAndDamagedLines) {
    TrustRecord record;
    record.hasSerial = true;
    record.serial = 1765432100;
    record.keySerials = {{k2, 18446744073709551615ull}, {k1, 7}};
    record.retiredKeys = {k1, k2};
    const std::string text = formatTrustRecord(record);
    EXPECT_EQ(text, "serial\t1765432100\nserial\t18446744073709551615\t" + k2 + "\nserial\t7\t" + k1 + "\nretired\t" +
                        k1 + "\nretired\t" + k2 + "\n");
    const TrustRecord back = parseTrustRecord(text);
    EXPECT_TRUE(back.hasSerial);
    EXPECT_EQ(back.serial, record.serial);
    EXPECT_EQ(serialsOf(back), serialsOf(record));
    EXPECT_EQ(back.retiredKeys, record.retiredKeys);

    EXPECT_FALSE(parseTrustRecord("").hasSerial);
    const TrustRecord damaged =
        parseTrustRecord("serial\t12x\nretired\t" + std::string(63, '1') + "\nretired\t" + std::string(64, 'A') +
                         "\nnotes\tkept by a later hub\nretired\t" + k3 + "\r\nretired\t" + k2 + "\nserial\t-1\t" + k1 +
                         "\nserial\t5\t" + std::string(64, 'A') + "\nserial\t5\t" + k1 +
                         "\tnote\nserial\t18446744073709551616\t" + k1 + "\nserial\t6\t" + k3 + "\r\n");
    EXPECT_FALSE(damaged.hasSerial);
    EXPECT_TRUE(damaged.keySerials.empty());
    EXPECT_EQ(damaged.retiredKeys, std::vector<std::string>{k2});
    EXPECT_EQ(parseTrustRecord("serial\t9\nserial\t30\nserial\t7\n").serial, 30u);
    // One entry per key, its highest serial, in the order first seen.
    EXPECT_EQ(serialsOf(parseTrustRecord("serial\t9\t" + k2 + "\nserial\t3\t" + k1 + "\nserial\t30\t" + k2 +
                                         "\nserial\t7\t" + k2 + "\n")),
              (Serials{{k2, 30}, {k1, 3}}));
}

// Hubs from before keys were named read only two-field serial lines: what
// this hub learns never reaches them, so a leaked key's serial cannot hold
// them; the unnamed serial they wrote is kept as it was.
TEST(TrustRecordText, AnOlderHubSeesOnlyTheSerialItWroteItself) {
    TrustRecord record = parseTrustRecord("serial\t500\n");
    Manifest leaked;
    leaked.hasSerial = true;
    leaked.serial = 18446744073709551615ull;
    ASSERT_TRUE(mergeTrustRecord(record, trustTaught(leaked, 0, {k1, k2})));
    // The serial lines of two fields, the only ones an older hub reads.
    const std::string text = formatTrustRecord(record);
    std::vector<std::string> seenByOlderHubs;
    for (const std::string& line : splitFields(text, '\n'))
        if (line.rfind("serial\t", 0) == 0 && splitFields(line, '\t').size() == 2) seenByOlderHubs.push_back(line);
    EXPECT_EQ(seenByOlderHubs, std::vector<std::string>{"serial\t500"}) << text;
    EXPECT_EQ(serialsOf(parseTrustRecord(text)), (Serials{{k1, 18446744073709551615ull}}));
}

TEST(TrustRecordMerge, HigherSerialOfEachKeyAndEveryRetiredKey) {
    TrustRecord into;
    into.hasSerial = true;
    into.serial = 10;
    into.keySerials = {{k1, 10}};
    into.retiredKeys = {k1};
    TrustRecord from;
    from.hasSerial = true;
    from.serial = 9;
    from.keySerials = {{k1, 9}};
    from.retiredKeys = {k1};
    EXPECT_FALSE(mergeTrustRecord(into, from));
    EXPECT_EQ(into.serial, 10u);
    EXPECT_EQ(serialsOf(into), (Serials{{k1, 10}}));
    from.serial = 11;
    EXPECT_TRUE(mergeTrustRecord(into, from));
    EXPECT_EQ(into.serial, 11u);
    from.keySerials = {{k2, 3}, {k1, 12}};
    EXPECT_TRUE(mergeTrustRecord(into, from));
    EXPECT_EQ(serialsOf(into), (Serials{{k1, 12}, {k2, 3}}));
    // A lower serial of one key never lowers it, even beside news of another.
    from.keySerials = {{k1, 1}, {k3, 1}};
    EXPECT_TRUE(mergeTrustRecord(into, from));
    EXPECT_EQ(serialsOf(into), (Serials{{k1, 12}, {k2, 3}, {k3, 1}}));
    from.retiredKeys = {k2};
    EXPECT_TRUE(mergeTrustRecord(into, from));
    EXPECT_EQ(into.retiredKeys, (std::vector<std::string>{k1, k2}));
    EXPECT_TRUE(isRetired(into, k2));
    EXPECT_FALSE(isRetired(into, k3));
}

struct FloorCase {
    const char* name;
    std::string record;
    std::size_t verifyingKey;  // in the hub's list {k1, k2, k3}
    bool binds;
    std::uint64_t floor;
};

// A catalogue is held to the serials its own key and the later keys set; an
// earlier key's serial, however high, never binds a later key.
TEST(SerialFloor, HeldToItsOwnKeyAndTheKeysAfterIt) {
    const std::vector<std::string> hubKeys = {k1, k2, k3};
    const std::string highest = "18446744073709551615";
    const std::vector<FloorCase> cases = {
        {"NothingRecorded", "", 0, false, 0},
        {"OwnKey", "serial\t40\t" + k2 + "\n", 1, true, 40},
        {"LeakedOlderKeyDoesNotBindItsSuccessor", "serial\t" + highest + "\t" + k1 + "\n", 1, false, 0},
        {"LeakedOlderKeyBindsItself", "serial\t" + highest + "\t" + k1 + "\n", 0, true, 18446744073709551615ull},
        {"LaterKeyBindsAnOlderOne", "serial\t40\t" + k3 + "\n", 0, true, 40},
        {"HighestOfOwnAndLater", "serial\t90\t" + k1 + "\nserial\t40\t" + k2 + "\nserial\t60\t" + k3 + "\n", 1, true,
         60},
        {"UnnamedSerialIsTheOldestKeys", "serial\t500\n", 0, true, 500},
        {"UnnamedSerialDoesNotBindALaterKey", "serial\t500\n", 1, false, 0},
        {"UnnamedAndNamedTogether", "serial\t500\nserial\t20\t" + k2 + "\n", 0, true, 500},
        {"KeyTheHubDoesNotTrust", "serial\t70\t" + stranger + "\n", 0, false, 0},
    };
    for (const FloorCase& c : cases) {
        std::uint64_t floor = 12345;
        EXPECT_EQ(serialFloor(parseTrustRecord(c.record), c.verifyingKey, hubKeys, floor), c.binds) << c.name;
        if (c.binds) {
            EXPECT_EQ(floor, c.floor) << c.name;
        }
    }
}

// The record a writer keeps rewriting: each serial with the keys retired by
// then, so that what is on the drive after any cut must be exactly one of them.
TrustRecord recordOfSerial(std::uint64_t serial) {
    TrustRecord record;
    record.hasSerial = true;
    record.serial = serial;
    const std::string keys[] = {k1, k2, k3, stranger};
    for (std::uint64_t i = 0; i < serial - 1 && i < 4; ++i) record.retiredKeys.push_back(keys[i]);
    return record;
}

// A process writing the record again and again is killed at spread moments:
// the record left is always a whole one, the old or a newer one, never torn.
TEST(TrustRecordWrite, KilledWhileWritingLeavesAWholeRecord) {
    test::TempDir folder("vesk-trust");
    ASSERT_FALSE(folder.path().empty());
    std::string error;
    // One write's time on this drive and build (its syncs, a sanitizer, an
    // emulator), so that the cuts fall within the writes wherever this runs.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeTrustRecord(folder.path(), recordOfSerial(1), error)) << error;
    const auto oneWrite = (std::chrono::steady_clock::now() - started) / 3;
    std::uint64_t last = 1;
    const int rounds = 24;
    for (int round = 0; round < rounds; ++round) {
        int startedPipe[2];
        ASSERT_EQ(::pipe(startedPipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string ignored;
            const char ready = 1;
            if (::write(startedPipe[1], &ready, 1) != 1) ::_exit(1);
            for (std::uint64_t serial = last + 1;; ++serial)
                (void)writeTrustRecord(folder.path(), recordOfSerial(serial), ignored);
        }
        ::close(startedPipe[1]);
        char ready = 0;
        ASSERT_EQ(::read(startedPipe[0], &ready, 1), 1);
        ::close(startedPipe[0]);
        // From a fraction of one write to three.
        std::this_thread::sleep_for(oneWrite * (round + 1) / (rounds / 3));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const std::string text = test::readFile(trustRecordPath(folder.path()));
        const TrustRecord found = parseTrustRecord(text);
        ASSERT_TRUE(found.hasSerial) << "round " << round << ": " << text;
        EXPECT_GE(found.serial, last) << "round " << round;
        EXPECT_EQ(text, formatTrustRecord(recordOfSerial(found.serial))) << "round " << round;
        last = found.serial;
    }
    // The writers did get records down, so the cuts fell among real writes.
    EXPECT_GT(last, 1u);
}

}  // namespace
}  // namespace vesk
