// Program (.fxp) and bank (.fxb) files, by the plug-in's chunk when it keeps
// one and by its parameter values otherwise; and the program command, which
// lists the plug-in's programs and switches between them.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tools/host/CommandText.h"
#include "tools/host/Commands.h"

namespace vesk::host {

namespace {

std::string idText(std::int32_t id) { return "'" + fourCharacters(id) + "'"; }

// Adds an "s" to the noun for any count but one, so 0 gives "0 programs" and 1 gives "1 program".
std::string counted(std::size_t count, const std::string& what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::string valueCount(std::size_t count) { return counted(count, "parameter value"); }

}  // namespace

// Fills data with the file's bytes and what with the phrase for the report. The plug-in decides
// the layout: one that keeps chunks gets an opaque file, any other a file of parameter values.
bool CommandRunner::presetBytes(PresetKind kind, std::vector<std::uint8_t>& data, std::string& what) {
    const bool chunk = session_.keepsChunks();
    if (kind == PresetKind::program) {
        ProgramRecord program;
        program.pluginId = session_.pluginId();
        program.pluginVersion = session_.pluginVersion();
        // The record keeps the full name, and so does the report; the file's name field holds only
        // its first 27 bytes.
        program.name = session_.programName(HostSession::kCurrentProgram);
        program.opaque = chunk;
        // The true asks for the current program's chunk alone; the bank below asks for the whole
        // chunk by leaving it out. Loading must make the same choice, or the plug-in would be
        // handed the wrong sort of chunk.
        if (chunk && !session_.getChunk(program.chunk, true)) return fail("save", "the plug-in gave no state chunk");
        // An opaque program leaves its values empty, so the parameter count written into its file
        // is 0.
        if (!chunk) program.values = session_.values();
        data = writeProgramFile(program);
        what = "program " + quoted(program.name) + " (" +
               (chunk ? "chunk of " + std::to_string(program.chunk.size()) + " bytes"
                      : valueCount(program.values.size())) +
               ")";
        return true;
    }
    BankRecord bank;
    bank.pluginId = session_.pluginId();
    bank.pluginVersion = session_.pluginVersion();
    bank.opaque = chunk;
    // Read before the loop below, which moves the plug-in from program to program.
    bank.currentProgram = session_.currentProgram();
    bank.programCount = session_.programCount();
    if (chunk) {
        if (!session_.getChunk(bank.chunk)) return fail("save", "the plug-in gave no state chunk");
        data = writeBankFile(bank);
        what = "bank of " + counted(static_cast<std::size_t>(bank.programCount), "program") + " (chunk of " +
               std::to_string(bank.chunk.size()) + " bytes)";
        return true;
    }
    // Switching programs may give the current one its stored values again:
    // what it holds now is read first and given back at the end.
    const std::vector<float> live = session_.values();
    // A plug-in that declares no programs still holds one set of values, so a count of 0 is raised
    // to 1 and the bank gets one record.
    const std::int32_t count = std::max<std::int32_t>(bank.programCount, 1);
    for (std::int32_t i = 0; i < count; ++i) {
        ProgramRecord program;
        program.pluginId = bank.pluginId;
        program.pluginVersion = bank.pluginVersion;
        // The current program is never switched to here; its record takes the live values, edits
        // included. With no programs at all, the single record takes them too.
        if (i == bank.currentProgram || bank.programCount == 0) {
            program.values = live;
        } else {
            session_.setProgram(i);
            program.values = session_.values();
        }
        // Asked right after the switch. Without programs there is no index to ask by, so the
        // current name is used.
        program.name = session_.programName(bank.programCount == 0 ? HostSession::kCurrentProgram : i);
        bank.programs.push_back(program);
    }
    // The switch has to come before the values: the other way round, the plug-in could replace
    // them with the ones it stores for that program.
    session_.setProgram(bank.currentProgram);
    session_.setValues(live);
    // For a bank of values the writer counts the records, so a plug-in with no programs is saved
    // as a bank of 1, not of 0.
    data = writeBankFile(bank);
    what = "bank of " + counted(bank.programs.size(), "program") + " (" + valueCount(live.size()) + " each)";
    return true;
}

// Loads a program or a bank into the plug-in. The plug-in's ID, its use of chunks and the number
// of values are compared before anything is set, so a file refused on these grounds leaves the
// plug-in as it was.
bool CommandRunner::applyPreset(const std::string& path, const std::vector<std::uint8_t>& data) {
    PresetKind kind = PresetKind::program;
    // The bytes decide first and the file name only when they tell nothing: a bank named "x.fxp"
    // loads as a bank. If neither helps, the file is read as a program, and that reader supplies
    // the reason for the refusal.
    if (!presetKind(data.data(), data.size(), kind) && !presetFileKind(path, kind)) kind = PresetKind::program;
    std::string error;
    ProgramRecord program;
    BankRecord bank;
    // Only the record of the chosen kind is filled, which is why the lines below pick between the
    // two by kind.
    const bool read = kind == PresetKind::program ? readProgramFile(data.data(), data.size(), program, error)
                                                  : readBankFile(data.data(), data.size(), bank, error);
    if (!read) return fail("load", path + ": " + error);
    const std::int32_t id = kind == PresetKind::program ? program.pluginId : bank.pluginId;
    if (id != session_.pluginId())
        return fail("load", path + " is for another plug-in (ID " + idText(id) + "; this one is " +
                                idText(session_.pluginId()) + ")");
    const bool opaque = kind == PresetKind::program ? program.opaque : bank.opaque;
    // Only this direction is refused. A file of values may go into a plug-in that keeps chunks,
    // since its parameters can be set one by one.
    if (opaque && !session_.keepsChunks())
        return fail("load", path + " holds a chunk, and the plug-in keeps no state chunk");
    const std::size_t parameters = static_cast<std::size_t>(session_.parameterCount());
    if (kind == PresetKind::program) {
        if (opaque) {
            if (!session_.setChunk(program.chunk, true))
                return fail("load", "the plug-in refused the chunk in " + path);
        } else {
            // The count must match exactly; values are matched to parameters by position alone, so
            // a shorter or longer list is not applied in part.
            if (program.values.size() != parameters)
                return fail("load", path + " holds " + valueCount(program.values.size()) + "; the plug-in has " +
                                        std::to_string(parameters));
            session_.setValues(program.values);
            // Only a file of values has its name set from here. With a chunk the name in the file
            // serves the report, and the plug-in's own name is left to the chunk.
            session_.setProgramName(program.name);
        }
        console_.note("load: program " + quoted(program.name) + " (" +
                      (opaque ? "chunk of " + std::to_string(program.chunk.size()) + " bytes"
                              : valueCount(program.values.size())) +
                      ") from " + path);
        return true;
    }
    if (opaque) {
        if (!session_.setChunk(bank.chunk)) return fail("load", "the plug-in refused the chunk in " + path);
        console_.note("load: bank (chunk of " + std::to_string(bank.chunk.size()) + " bytes) from " + path);
        return true;
    }
    // Every record is checked before the first one is applied, so a bad third program does not
    // leave the first two loaded.
    for (const ProgramRecord& one : bank.programs)
        if (one.values.size() != parameters)
            return fail("load", path + ": a program holds " + valueCount(one.values.size()) + "; the plug-in has " +
                                    std::to_string(parameters));
    // Without programs the plug-in holds one set of values: the bank's first.
    const std::int32_t count = std::min<std::int32_t>(static_cast<std::int32_t>(bank.programs.size()),
                                                      std::max<std::int32_t>(session_.programCount(), 1));
    // The count is the smaller of the two sides: a bank of 128 fills all 16 programs of a plug-in
    // that has 16, while a bank of 8 fills programs 0 to 7 and leaves 8 to 15 alone.
    for (std::int32_t i = 0; i < count; ++i) {
        if (session_.programCount() > 0) session_.setProgram(i);
        session_.setValues(bank.programs[static_cast<std::size_t>(i)].values);
        session_.setProgramName(bank.programs[static_cast<std::size_t>(i)].name);
    }
    // The file's current program may lie outside what was loaded, for instance 40 when only 16
    // programs were taken; the first one is selected then.
    std::int32_t current = bank.currentProgram;
    if (current < 0 || current >= count) current = 0;
    if (count > 0 && session_.programCount() > 0) {
        session_.setProgram(current);
        // The values just given, not the ones the plug-in may store for it.
        session_.setValues(bank.programs[static_cast<std::size_t>(current)].values);
    }
    console_.note("load: bank of " + counted(static_cast<std::size_t>(count), "program") + " from " + path);
    return true;
}

// Without an argument it lists the programs; with one it switches to the program of that number or
// name and reads back what the plug-in did.
bool CommandRunner::program(const std::string& arguments) {
    std::string wanted;
    std::string error;
    if (!restArgument(arguments, wanted, error)) return fail("program", error);
    const std::int32_t count = session_.programCount();
    if (count == 0) return fail("program", "the plug-in declares no programs");
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) names.push_back(session_.programName(i));
    const std::int32_t current = session_.currentProgram();
    if (wanted.empty()) {
        console_.note("program: " + counted(static_cast<std::size_t>(count), "program"));
        for (std::int32_t i = 0; i < count; ++i)
            console_.note("  " + std::to_string(i) + " " + names[static_cast<std::size_t>(i)] +
                          (i == current ? " (current)" : ""));
        return true;
    }
    std::int32_t chosen = -1;
    char* end = nullptr;
    // Digits to the very end make a position, counted from 0. "2nd" stops the conversion early and
    // "-1" starts with no digit, so both are looked up as names. A number too large for a long
    // comes back as the largest long and is refused by the range check.
    const long position = std::strtol(wanted.c_str(), &end, 10);
    if (std::isdigit(static_cast<unsigned char>(wanted[0])) && *end == '\0') {
        if (position >= count)
            return fail("program", "no program " + wanted + "; they are 0 to " + std::to_string(count - 1));
        chosen = static_cast<std::int32_t>(position);
    } else {
        // The exact name, then in any case, then the one name that contains it.
        for (std::int32_t i = 0; i < count && chosen < 0; ++i)
            if (names[static_cast<std::size_t>(i)] == wanted) chosen = i;
        // A find ends its own loop and also keeps the later loops from starting, so a closer match
        // wins over a looser one. With "Warm Pad", "Pad 2" and "Lead", the word "lead" picks 2 in
        // this pass.
        for (std::int32_t i = 0; i < count && chosen < 0; ++i)
            if (sameIgnoringCase(names[static_cast<std::size_t>(i)], wanted)) chosen = i;
        // Collects all programs whose names contain the text, because only a single one may be
        // chosen: "warm" picks "Warm Pad", but "pad" is in two names and is refused with their
        // number.
        std::vector<std::int32_t> partial;
        for (std::int32_t i = 0; i < count && chosen < 0; ++i)
            if (lowerCase(names[static_cast<std::size_t>(i)]).find(lowerCase(wanted)) != std::string::npos)
                partial.push_back(i);
        if (chosen < 0 && partial.size() == 1) chosen = partial[0];
        if (chosen < 0 && partial.size() > 1)
            return fail("program", quoted(wanted) + " is in " + std::to_string(partial.size()) +
                                       " program names; \"program\" lists them");
        if (chosen < 0) return fail("program", "no program " + quoted(wanted) + "; \"program\" lists them");
    }
    session_.setProgram(chosen);
    // The switch itself reports nothing, so the plug-in is asked where it is now; one that ignored
    // the request is reported as a failure.
    const std::int32_t now = session_.currentProgram();
    if (now != chosen) return fail("program", "the plug-in stayed on program " + std::to_string(now));
    console_.note("program: " + std::to_string(now) + " " + session_.programName(HostSession::kCurrentProgram));
    return true;
}

}  // namespace vesk::host
