#pragma once
// The hub's control surface as one table: a row per parameter, in the order
// the host sees them, with what it is (a text, a list, a button, the progress
// bar, the plug-ins' states), the command a button raises and what that
// command needs before it runs. The declaration of the parameters, the test
// for a text, the buttons' reset, the press handling and the command pass
// all read this table; nothing else lists the parameters.
//
// Header only, constants only: a test program that loads the hub reads it
// without linking the hub.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "config/KnownPlugins.h"

namespace vesk {

struct CommandContext;
// A button's command, and a test that lets it run without a held catalogue.
using CommandFn = void (*)(CommandContext&);
using CatalogueWaiver = bool (*)(const CommandContext&);

// The commands the buttons run, each in its file of hub/commands/.
void acceptTerms(CommandContext& context);
void uninstallSelected(CommandContext& context);
void checkCatalogue(CommandContext& context);
void updateHub(CommandContext& context);
void installAll(CommandContext& context);
void installSelected(CommandContext& context);
// A newer hub waits for the restart: "update hub" says so without a catalogue.
bool hubUpdateWaits(const CommandContext& context);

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
};

// Values of the state parameters and of the guide step.
enum PluginState : std::int32_t { kStateToInstall = 0, kStateInstalled = 1, kStateUpdate = 2 };
enum GuideStep : std::int32_t { kStepAccept = 0, kStepInstall = 1, kStepReady = 2 };

enum class SurfaceKind : std::uint8_t {
    text,      // shown by the hub alone; a host's write is undone
    list,      // a choice of a few entries
    button,    // raises its command when written with 0.5 or more
    progress,  // the progress bar, 0..1
    state,     // one list per known plug-in ("st" + its id), shown by the hub alone
};

// What a button's command needs before it runs. Every command but the check
// changes the drive and holds the drive lock; a command that needs the network
// is refused with the rest of the pass's network commands when the network
// library cannot serve; one that needs the terms refuses every network command
// of its pass until they are accepted; of the commands that need a held
// catalogue one runs in a pass (the first in the serving order), the others
// stay pending for the passes after it.
enum CommandGate : std::uint8_t {
    kGateNone = 0,
    kGateDrive = 0x01,
    kGateNetwork = 0x02,
    kGateTerms = 0x04,
    kGateCatalogue = 0x08,
};

struct SurfaceRow {
    std::int32_t index;
    const char* id;
    const char* name;
    SurfaceKind kind;
    // A button's label; a list's or the states' entries (the "plugin" list,
    // with none here, lists the known plug-ins).
    const char* label;
    std::array<const char*, 3> entries;
    // Lists: whether a host may automate it, and whether it is the hub's alone.
    bool automatable;
    bool displayOnly;
    // Buttons: the command bit raised, its gates, its place in a command
    // pass (lower first), what it runs, and when it needs no held catalogue
    // after all (null: never).
    std::uint32_t command;
    std::uint8_t gates;
    std::int32_t serveOrder;
    CommandFn run;
    CatalogueWaiver runsWithoutCatalogue;
};

namespace surface {
constexpr SurfaceRow text(std::int32_t index, const char* id, const char* name) {
    return {index, id, name, SurfaceKind::text, "", {}, false, true, 0, kGateNone, 0, nullptr, nullptr};
}
constexpr SurfaceRow list(std::int32_t index, const char* id, const char* name, std::array<const char*, 3> entries,
                          bool automatable, bool displayOnly) {
    return {index, id,        name, SurfaceKind::list, "",     entries, automatable, displayOnly,
            0,     kGateNone, 0,    nullptr,           nullptr};
}
constexpr SurfaceRow button(std::int32_t index, const char* id, const char* name, const char* label,
                            std::uint32_t command, std::uint8_t gates, std::int32_t serveOrder, CommandFn run,
                            CatalogueWaiver runsWithoutCatalogue = nullptr) {
    return {index, id,         name, SurfaceKind::button, label, {}, false, false, command,
            gates, serveOrder, run,  runsWithoutCatalogue};
}
}  // namespace surface

constexpr std::uint8_t kGatesOfInstalls = kGateDrive | kGateNetwork | kGateTerms | kGateCatalogue;

// The rows in index order; the state row stands for the 25 state parameters
// from kFirstState on.
inline constexpr SurfaceRow kSurfaceRows[] = {
    surface::text(kInfo, "info", "Info"),
    surface::list(kPlugin, "plugin", "Plugin", {}, true, false),
    surface::text(kStatus, "status", "Status"),
    surface::button(kAction, "action", "Action", "Install", kCommandInstallSelected, kGatesOfInstalls, 5,
                    installSelected),
    surface::button(kCheck, "check", "Check", "Check", kCommandCheck, kGateNetwork, 2, checkCatalogue),
    surface::button(kUpdateAll, "updateall", "Update All", "Update all", kCommandInstallAll, kGatesOfInstalls, 4,
                    installAll),
    surface::text(kRestart, "restart", "Restart"),
    surface::text(kHub, "hub", "Hub"),
    surface::button(kUpdateHub, "updatehub", "Update Hub", "Update", kCommandUpdateHub, kGatesOfInstalls, 3, updateHub,
                    hubUpdateWaits),
    surface::button(kAccept, "accept", "Accept", "Accept", kCommandAcceptTerms, kGateDrive, 0, acceptTerms),
    surface::list(kStep, "step", "Step", {"Accept", "Install", "Ready"}, false, true),
    {kProgress, "progress", "Progress", SurfaceKind::progress, "", {}, false, true, 0, kGateNone, 0, nullptr, nullptr},
    surface::text(kGuide, "guide", "Guide"),
    surface::text(kSummary, "summary", "Summary"),
    surface::list(kPluginList, "pluginlist", "Plugin List", {"Closed", "Open"}, false, false),
    surface::text(kInfo2, "info2", "Info 2"),
    surface::text(kCheckInfo, "checkinfo", "Check Info"),
    surface::text(kAccepted, "accepted", "Accepted"),
    {kFirstState,
     "st",
     "State ",
     SurfaceKind::state,
     "",
     {"To install", "Installed", "Update"},
     false,
     true,
     0,
     kGateNone,
     0,
     nullptr,
     nullptr},
    surface::button(kUninstall, "uninstall", "Uninstall", "Uninstall", kCommandUninstall, kGateDrive, 1,
                    uninstallSelected),
};

// How many parameters a row declares.
constexpr std::int32_t parameterSpan(const SurfaceRow& row) {
    return row.kind == SurfaceKind::state ? knownPluginCount : 1;
}

namespace surface {
constexpr std::array<SurfaceKind, kParameterCount> kindsByIndex() {
    std::array<SurfaceKind, kParameterCount> kinds{};
    for (const SurfaceRow& row : kSurfaceRows)
        for (std::int32_t i = 0; i < parameterSpan(row); ++i) kinds[static_cast<std::size_t>(row.index + i)] = row.kind;
    return kinds;
}
constexpr std::size_t countButtons() {
    std::size_t count = 0;
    for (const SurfaceRow& row : kSurfaceRows) count += row.kind == SurfaceKind::button ? 1 : 0;
    return count;
}
constexpr std::size_t kButtonCount = countButtons();
// The buttons in index order.
constexpr std::array<std::int32_t, kButtonCount> buttonIndexes() {
    std::array<std::int32_t, kButtonCount> buttons{};
    std::size_t next = 0;
    for (const SurfaceRow& row : kSurfaceRows)
        if (row.kind == SurfaceKind::button) buttons[next++] = row.index;
    return buttons;
}
// The command bits of the buttons whose gates include every gate given.
constexpr std::uint32_t commandsGated(std::uint8_t gates) {
    std::uint32_t commands = 0;
    for (const SurfaceRow& row : kSurfaceRows)
        if (row.kind == SurfaceKind::button && (row.gates & gates) == gates) commands |= row.command;
    return commands;
}
// The positions in kSurfaceRows of the buttons, in the order a command pass
// serves them.
constexpr std::array<std::size_t, kButtonCount> servingOrder() {
    std::array<std::size_t, kButtonCount> order{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(kSurfaceRows); ++i) {
        if (kSurfaceRows[i].kind != SurfaceKind::button) continue;
        std::size_t at = count++;
        for (; at > 0 && kSurfaceRows[order[at - 1]].serveOrder > kSurfaceRows[i].serveOrder; --at)
            order[at] = order[at - 1];
        order[at] = i;
    }
    return order;
}
// Whether the rows cover every index once, in order, and each button has a
// command bit of its own.
constexpr bool rowsAreWhole() {
    std::int32_t next = 0;
    std::uint32_t commands = 0;
    for (const SurfaceRow& row : kSurfaceRows) {
        if (row.index != next) return false;
        next += parameterSpan(row);
        if (row.kind != SurfaceKind::button) continue;
        if (row.command == 0 || (row.command & (row.command - 1)) != 0 || (commands & row.command) != 0) return false;
        commands |= row.command;
    }
    return next == kParameterCount;
}
}  // namespace surface

static_assert(surface::rowsAreWhole(), "the surface's rows cover each parameter once, in order");

inline constexpr std::array<SurfaceKind, kParameterCount> kSurfaceKinds = surface::kindsByIndex();
inline constexpr std::array<std::int32_t, surface::kButtonCount> kButtons = surface::buttonIndexes();
inline constexpr std::array<std::size_t, surface::kButtonCount> kServingOrder = surface::servingOrder();
// Need accepted terms and a held catalogue (0x16).
inline constexpr std::uint32_t kInstallGroup = surface::commandsGated(kGateTerms | kGateCatalogue);
// The commands that change the drive: the pass holds the drive lock for them.
inline constexpr std::uint32_t kDriveCommands = surface::commandsGated(kGateDrive);
// The commands that need the network; a touch of any other is served before
// the start-up check, which it cuts short.
inline constexpr std::uint32_t kNetworkCommands = surface::commandsGated(kGateNetwork);
inline constexpr std::uint32_t kAllCommands = surface::commandsGated(kGateNone);
inline constexpr std::uint32_t kTermsCommands = surface::commandsGated(kGateTerms);
static_assert(kInstallGroup == 0x16, "the install group");

constexpr bool isTextParameter(std::int32_t index) {
    return index >= 0 && index < kParameterCount && kSurfaceKinds[static_cast<std::size_t>(index)] == SurfaceKind::text;
}

namespace surface {
constexpr std::array<std::uint32_t, kParameterCount> commandsByIndex() {
    std::array<std::uint32_t, kParameterCount> commands{};
    for (const SurfaceRow& row : kSurfaceRows)
        if (row.kind == SurfaceKind::button) commands[static_cast<std::size_t>(row.index)] = row.command;
    return commands;
}
}  // namespace surface
inline constexpr std::array<std::uint32_t, kParameterCount> kCommandsByIndex = surface::commandsByIndex();

// The command a write of 0.5 or more to this parameter raises; 0 for none.
constexpr std::uint32_t commandOfParameter(std::int32_t index) {
    return index >= 0 && index < kParameterCount ? kCommandsByIndex[static_cast<std::size_t>(index)] : 0;
}

}  // namespace vesk
