#pragma once
// The commands of vesk-host. Each reports its own outcome on the console; a
// failed command says what was wrong and changes nothing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/host/Console.h"
#include "tools/host/HostSession.h"
#include "tools/host/OfflineRender.h"
#include "tools/host/PresetFile.h"
#include "tools/host/RenderRequest.h"
#include "tools/host/ScreenWatcher.h"

namespace vesk::host {

class CommandRunner {
public:
    CommandRunner(HostSession& session, Console& console, ScreenWatcher& watcher)
        : session_(session), console_(console), watcher_(watcher) {}

    // Runs one command line; false when it failed.
    bool run(const std::string& line);
    bool quitRequested() const { return quitRequested_; }
    // Where the next commands come from ("FILE:LINE"), named in their failures.
    void setLocation(const std::string& where) { location_ = where; }

    static std::string helpText();

    // The entries a command's value may be, for completing it: the list
    // entries of `set ID`'s parameter, or of the "plugin" list for `select`.
    std::vector<std::string> valueEntries(const std::string& command, const std::string& id);

private:
    bool fail(const std::string& command, const std::string& message);
    bool resolve(const std::string& command, const std::string& id, std::int32_t& index);
    bool noArguments(const std::string& command, const std::string& arguments);

    // Commands.cpp
    bool show(const std::string& arguments);
    bool sleep(const std::string& arguments);
    // HelpCommand.cpp
    bool help(const std::string& arguments);
    // ParameterCommands.cpp
    bool press(const std::string& arguments);
    bool set(const std::string& arguments);
    // False when the plug-in takes no such value; `refusal` then may say why
    // (": ..." after the value); `landed` says where a probed number landed.
    bool setByText(std::int32_t index, const std::string& value, std::string& refusal, std::string& landed);
    // A number the plug-in does not read: the value that shows it, found by
    // probing the display.
    bool setNumber(std::int32_t index, const std::string& value, double number, std::string& refusal,
                   std::string& landed);
    // SelectCommand.cpp
    bool select(const std::string& arguments);
    // A list's entries, learnt once by probing its values; false for a
    // parameter that is no list, or whose probing would press the hub's
    // buttons (only the hub's "plugin" list is probed).
    bool knownEntries(std::int32_t list, std::vector<std::string>& entries);
    // Sets the list to the entry that `wanted` means (EntryMatch.h); false
    // with `refusal` (": ...") when it means none or several.
    bool chooseEntry(std::int32_t list, const std::string& wanted, std::string& refusal);
    // The same text in another case ("square" as "Square"), taken by a
    // plug-in that reads its texts exactly; `mustShow`: only where it then shows it.
    bool setInAnyCase(std::int32_t index, const std::string& value, bool mustShow);
    // Says which entry the list shows now.
    bool selected(std::int32_t list);
    // WaitCommand.cpp
    bool wait(const std::string& arguments);
    // StateCommands.cpp
    bool save(const std::string& arguments);
    bool load(const std::string& arguments);
    // PresetCommands.cpp: program (.fxp) and bank (.fxb) files, and programs.
    bool presetBytes(PresetKind kind, std::vector<std::uint8_t>& data, std::string& what);
    bool applyPreset(const std::string& path, const std::vector<std::uint8_t>& data);
    bool program(const std::string& arguments);
    // MidiCommands.cpp: messages to the plug-in in real time.
    bool note(const std::string& arguments);
    bool noteOn(const std::string& arguments);
    bool noteOff(const std::string& arguments);
    bool controller(const std::string& arguments);
    bool play(const std::string& arguments);
    // RenderCommand.cpp
    bool render(const std::string& arguments);
    // The job an input file asks for at the request's settings; `audio`
    // holds the samples the job points at.
    bool makeRenderJob(const std::string& command, const RenderRequest& request, const std::string& input,
                       AudioData& audio, RenderJob& job);
    // CompareCommand.cpp
    bool compare(const std::string& arguments);

    HostSession& session_;
    Console& console_;
    ScreenWatcher& watcher_;
    bool quitRequested_ = false;
    std::string location_;
    std::map<std::int32_t, std::vector<std::string>> entries_;  // the lists whose entries are known
};

}  // namespace vesk::host
