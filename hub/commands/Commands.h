#pragma once
// What the commands the user can touch share, as the worker runs them (the
// commands themselves are named by their rows in hub/surface/ControlSurface.h
// and take one CommandContext). None of them keeps state of its own between
// commands, except the uninstall's arming. Each reports its outcome itself
// on "info" and in the log. Worker thread only, with the drive lock held by
// every command that changes the drive (all but the check).
#include <cstdint>

#include "hub/commands/CommandContext.h"

namespace vesk {

// Serves the commands of one pass: each button's row in serving order, with
// the gates the row names (hub/surface/ControlSurface.h). Answers the
// commands left for the next pass: those that need a held catalogue after
// the one that ran.
[[nodiscard]] std::uint32_t serveCommands(CommandContext& context, std::uint32_t commands);

// A check started by the user, by an install or at start-up: on success what
// is installed is looked at again, as the new catalogue may name other
// folders. Any check stands for the start-up check too.
[[nodiscard]] bool checkAndRefresh(CommandContext& context);

// The first touch of "uninstall" arms it for the selected row; a second one
// within 10 seconds removes the plug-in, its presets backed up first. The
// folder is renamed aside (kAsideFolderSuffix in hub/HubDrive.h) before it is
// removed, so that a power cut never leaves a half-removed plug-in under its
// own name; a stop (the hub's close) ends the backup, which is then removed,
// or the removal, whose rest the next start-up removes.
struct UninstallArming {
    std::int32_t row = -1;
    std::int64_t deadline = 0;
};

}  // namespace vesk
