#pragma once
// Indexes of the hub's 44 parameters, in the order the host sees them.
#include <cstdint>

namespace vesk {

enum ParamIndex : std::int32_t {
    kInfo = 0,
    kPlugin = 1,
    kStatus = 2,
    kAction = 3,
    kCheck = 4,
    kUpdateAll = 5,
    kRestart = 6,
    kHub = 7,
    kUpdateHub = 8,
    kAccept = 9,
    kStep = 10,
    kProgress = 11,
    kGuide = 12,
    kSummary = 13,
    kPluginList = 14,
    kInfo2 = 15,
    kCheckInfo = 16,
    kAccepted = 17,
    kFirstState = 18,  // 25 state parameters, one per known plug-in
    kUninstall = 43,
    kParameterCount = 44,
};

// Command bits raised by the buttons.
enum CommandBit : std::uint32_t {
    kCommandCheck = 0x01,
    kCommandInstallSelected = 0x02,
    kCommandInstallAll = 0x04,
    kCommandUpdateHub = 0x10,
    kCommandAcceptTerms = 0x20,
    kCommandUninstall = 0x40,
    kInstallGroup = 0x16,  // need accepted terms and a held manifest
};

// Values of the state parameters and of the guide step.
enum PluginState : std::int32_t { kStateToInstall = 0, kStateInstalled = 1, kStateUpdate = 2 };
enum GuideStep : std::int32_t { kStepAccept = 0, kStepInstall = 1, kStepReady = 2 };

bool isTextParameter(std::int32_t index);

}  // namespace vesk
