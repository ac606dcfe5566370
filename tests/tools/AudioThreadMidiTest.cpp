// MIDI messages sent to the running audio thread reach the plug-in in the
// block of their frame, at their place in it, in order. The test plug-in
// sends every message it gets straight back to the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/HostToolRun.h"
#include "tools/host/AudioThread.h"
#include "tools/testhost/HostedPlugin.h"

namespace vesk::test {
namespace {

TEST(AudioThreadMidi, MessagesArriveInTheBlockOfTheirFrameAtTheirPlace) {
    mpc::testhost::HostedPlugin plugin;
    mpc::testhost::OpenOptions options;
    options.recordHostCalls = false;
    std::string error;
    ASSERT_TRUE(plugin.open(kPlugin, options, error)) << error;
    constexpr std::int32_t kBlock = 512;
    host::AudioThread audio;
    audio.start(plugin, 44100.0, kBlock);
    // Wait for the first pass, so that the messages are sent between two.
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return audio.blocksProcessed() > 0; }));
    host::AudioThread::Midi on;
    on.after = 700;
    on.bytes[0] = 0x90;
    on.bytes[1] = 60;
    on.bytes[2] = 100;
    host::AudioThread::Midi controller;
    controller.after = 10;
    controller.bytes[0] = 0xB0;
    controller.bytes[1] = 74;
    controller.bytes[2] = 5;
    host::AudioThread::Midi off = on;
    off.bytes[0] = 0x80;
    off.bytes[2] = 0;
    off.after = 700;  // the same frame: after the note on
    audio.sendMidi({on, controller, off});
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return !audio.midiPending(); }));
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] {
        std::size_t count = 0;
        for (const auto& list : plugin.midiOutput()) count += list.size();
        return count >= 3;
    }));
    audio.stop();
    // One list per pass that had messages: the controller in the first
    // block, both notes 700 - 512 = 188 frames into the next, on before off.
    const auto lists = plugin.midiOutput();
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(lists[0][0].midiData[0]), 0xB0);
    EXPECT_EQ(lists[0][0].deltaFrames, 10);
    ASSERT_EQ(lists[1].size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(lists[1][0].midiData[0]), 0x90);
    EXPECT_EQ(static_cast<unsigned char>(lists[1][1].midiData[0]), 0x80);
    EXPECT_EQ(lists[1][0].deltaFrames, 700 - kBlock);
    EXPECT_EQ(lists[1][1].deltaFrames, 700 - kBlock);
    plugin.close();
}

// A message given up before its block is never played.
TEST(AudioThreadMidi, DroppedMessagesNeverReachThePlugin) {
    mpc::testhost::HostedPlugin plugin;
    mpc::testhost::OpenOptions options;
    options.recordHostCalls = false;
    std::string error;
    ASSERT_TRUE(plugin.open(kPlugin, options, error)) << error;
    host::AudioThread audio;
    audio.start(plugin, 44100.0, 64);
    host::AudioThread::Midi late;
    late.after = 44100 * 60;  // a minute from now
    late.bytes[0] = 0x90;
    late.bytes[1] = 61;
    late.bytes[2] = 1;
    audio.sendMidi({late});
    EXPECT_TRUE(audio.midiPending());
    audio.dropMidi();
    EXPECT_FALSE(audio.midiPending());
    const std::uint64_t seen = audio.blocksProcessed();
    ASSERT_TRUE(mpc::testhost::HostedPlugin::waitUntil([&] { return audio.blocksProcessed() > seen + 2; }));
    audio.stop();
    EXPECT_TRUE(plugin.midiOutput().empty());
    plugin.close();
}

}  // namespace
}  // namespace vesk::test
