#pragma once
// The VST 2 program and bank files hosts exchange: .fxp holds one program,
// .fxb a bank of them. Every number is big-endian; texts are NUL-padded.
//
// Program (.fxp), offsets in bytes:
//   0   'CcnK'               chunk magic
//   4   int32 byteSize       bytes after this field
//   8   'FxCk' | 'FPCh'      parameter values | the plug-in's opaque chunk
//   12  int32 formatVersion  1
//   16  int32 fxID           the plug-in's unique ID
//   20  int32 fxVersion      the plug-in's version
//   24  int32 numParams
//   28  char[28] prgName
//   56  'FxCk': float32 value[numParams], normalised
//       'FPCh': int32 chunkSize, then chunkSize bytes
//
// Bank (.fxb):
//   0   'CcnK'
//   4   int32 byteSize
//   8   'FxBk' | 'FBCh'      programs one by one | the plug-in's opaque chunk
//   12  int32 formatVersion  1, or 2 with the current program below
//   16  int32 fxID
//   20  int32 fxVersion
//   24  int32 numPrograms
//   28  version 2: int32 currentProgram, then 124 zero bytes;
//       version 1: 128 zero bytes
//   156 'FxBk': numPrograms program records as above ('FxCk' each)
//       'FBCh': int32 chunkSize, then chunkSize bytes
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::host {

constexpr std::size_t kProgramNameBytes = 28;  // the name field; at most 27 characters and a NUL

struct ProgramRecord {
    std::int32_t pluginId = 0;
    std::int32_t pluginVersion = 0;
    std::string name;
    bool opaque = false;              // the chunk, not the values
    std::vector<float> values;        // normalised, one per parameter
    std::vector<std::uint8_t> chunk;  // the plug-in's own bytes
};

struct BankRecord {
    std::int32_t pluginId = 0;
    std::int32_t pluginVersion = 0;
    std::int32_t programCount = 0;  // as the file says; the records' count for a bank of values
    std::int32_t currentProgram = 0;
    bool opaque = false;
    std::vector<ProgramRecord> programs;  // a bank of values
    std::vector<std::uint8_t> chunk;      // an opaque bank
};

enum class PresetKind { program, bank };

std::vector<std::uint8_t> writeProgramFile(const ProgramRecord& program);
std::vector<std::uint8_t> writeBankFile(const BankRecord& bank);

// Which kind a file name asks for: ".fxp" or ".fxb" in any case.
bool presetFileKind(const std::string& path, PresetKind& kind);
// Which kind a file's bytes hold; false when they are neither.
bool presetKind(const std::uint8_t* data, std::size_t size, PresetKind& kind);

// False with the reason when the bytes are no such file, are cut off, or
// carry a count they cannot hold. Bytes after the record are not looked at.
[[nodiscard]] bool readProgramFile(const std::uint8_t* data, std::size_t size, ProgramRecord& program,
                                   std::string& error);
[[nodiscard]] bool readBankFile(const std::uint8_t* data, std::size_t size, BankRecord& bank, std::string& error);

}  // namespace vesk::host
