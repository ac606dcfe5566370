#pragma once
// An event list as a host hands it to effProcessEvents: the VstEvents header
// (count, reserved, then one pointer per event) over events it owns. Null
// pointers and events of any type may be added, and the header may announce
// a count other than the pointers held, to play a careless host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "shell/Vst2.h"

namespace mpc::testhost {

class HostEventList {
public:
    void addMidi(std::int32_t deltaFrames, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        add(vst2::kVstMidiType, deltaFrames, status, data1, data2);
    }
    void add(std::int32_t type, std::int32_t deltaFrames, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        vst2::VstMidiEvent event{};
        event.type = type;
        event.byteSize = static_cast<std::int32_t>(sizeof event);
        event.deltaFrames = deltaFrames;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        events_.push_back(event);
        pointers_.push_back(&events_.back());
    }
    void addNull() { pointers_.push_back(nullptr); }
    bool empty() const { return pointers_.empty(); }
    const std::vector<const vst2::VstMidiEvent*>& pointers() const { return pointers_; }

    // The header announcing numEvents; valid until the list changes.
    void* header(std::int32_t numEvents) {
        const std::size_t offset = offsetof(vst2::VstEvents, events);
        bytes_.assign(offset + (pointers_.size() + 1) * sizeof(void*), 0);
        std::memcpy(bytes_.data(), &numEvents, sizeof numEvents);
        if (!pointers_.empty()) std::memcpy(bytes_.data() + offset, pointers_.data(), pointers_.size() * sizeof(void*));
        return bytes_.data();
    }
    // The header announcing every event held.
    void* list() { return header(static_cast<std::int32_t>(pointers_.size())); }
    void clear() {
        events_.clear();
        pointers_.clear();
    }

private:
    std::deque<vst2::VstMidiEvent> events_;  // stable addresses
    std::vector<const vst2::VstMidiEvent*> pointers_;
    std::vector<unsigned char> bytes_;
};

}  // namespace mpc::testhost
