#include "packer/reference.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/engine_vars.h"
#include "script/opcodes.h"
#include "script/script_constants.h"

namespace qm {

namespace {

// Table cells: a '|' would end the cell.
std::string ReferenceCell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string CodeWords(const char* code) {
  std::string out;
  for (const char* p = code ? code : ""; *p; ++p) {
    if (!out.empty()) out += ", ";
    switch (*p) {
      case 'b': out += "byte"; break;
      case 'w': out += "word"; break;
      case 'd': out += "dword"; break;
      case 'v': out += "variable"; break;
      case 's': out += "string"; break;
      case 'j': out += "jump"; break;
      case 'o': out += "form"; break;
      default: out += *p; break;
    }
  }
  return out;
}

// Stack inputs as written in the table, each in backticks.
std::string InputWords(const char* inputs) {
  std::string out;
  std::string_view all(inputs ? inputs : "");
  size_t i = 0;
  while (i < all.size()) {
    if (all[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = all.find(' ', i);
    if (end == std::string_view::npos) end = all.size();
    if (!out.empty()) out += ", ";
    out += "`" + std::string(all.substr(i, end - i)) + "`";
    i = end;
  }
  return out;
}

std::string ResultWord(const char* result) { return result && *result ? "`" + std::string(result) + "`" : ""; }

std::string NumberText(int32_t v) {
  std::string out = std::to_string(v);
  if (v >= 256) {
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (uint32_t u = static_cast<uint32_t>(v); u; u >>= 4) hex.insert(hex.begin(), kHex[u & 15]);
    out += " (0x" + hex + ")";
  }
  return out;
}

std::string GroupAnchor(const char* title) {
  std::string out;
  for (const char* p = title; *p; ++p) {
    const char c = *p;
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      out += c;
    else if (c == ' ')
      out += '-';
  }
  return out;
}

constexpr const char* kReferenceIntro = R"(# Instructions

Written by `quillkit reference` from the engine's own tables; do not edit by hand.

Every script is a list of instructions. Each is one opcode byte, the operands
written after it in the code (its *code operands*), and the values it takes
from the operand stack (its *stack inputs*). An instruction that pushes a
value back has a *result*. In the assembler (docs/assembly.md) an instruction
is its name followed by its code operands; its stack inputs are pushed before
it, in the order listed:

```asm
    push-byte 1        ; actor
    push-word 200      ; x
    push-word 150      ; y
    walk-actor-to
```

Code operands:

| operand | written as |
|---|---|
| byte | a number 0..255 |
| word | a number -32768..32767 |
| dword | a 32-bit number |
| variable | a variable (`g5`, `r3`, `l0`, a `.var` name) |
| string | a string literal, which ends the instruction's bytes with a 0 |
| jump | a label |
| form | the name of one of the instruction's forms (sub-opcodes), or its number |

Stack inputs, in push order (the instruction takes the last one pushed first):

| written | pushed as |
|---|---|
| `name` | a number |
| `name$` | a string: `push-string "text"` and then `push-word -1`, or the handle of a string array |
| `name[N]` | a list: the items, first item first, then their count; at most N items (`name[]`: no fixed limit) |

An instruction with forms takes its own stack inputs first and then those of
the form: the whole push order is the instruction's inputs followed by the
form's. A form's result stands in for the instruction's. A form value with no
row of its own does what "other forms" says.

Strings that instructions make (`string` and `array` results) are arrays held
by a handle; they live in variable `temp_array` until stored elsewhere.

)";

void WriteInstructions(std::string& out) {
  out += "## Contents\n\n";
  for (size_t g = 0; g < static_cast<size_t>(OpGroup::kCount); ++g) {
    const char* title = OpGroupTitle(static_cast<OpGroup>(g));
    out += "- [" + std::string(title) + "](#" + GroupAnchor(title) + ")\n";
  }
  out += "- [Engine variables](#engine-variables)\n- [Constants](#constants)\n\n";
  for (size_t g = 0; g < static_cast<size_t>(OpGroup::kCount); ++g) {
    const OpGroup group = static_cast<OpGroup>(g);
    out += "## " + std::string(OpGroupTitle(group)) + "\n\n";
    out += "| opcode | instruction | code operands | stack inputs | result | meaning |\n";
    out += "|---|---|---|---|---|---|\n";
    for (int n = 0; n < 256; ++n) {
      const OpcodeInfo& op = OpcodeFor(static_cast<uint8_t>(n));
      if (!op.name || op.group != group) continue;
      out += "| " + std::to_string(n) + " | `" + op.name + "` | " + CodeWords(op.code) + " | " + InputWords(op.inputs) +
             " | " + ResultWord(op.result) + " | " + ReferenceCell(op.meaning) + " |\n";
    }
    out += "\n";
    for (int n = 0; n < 256; ++n) {
      const OpcodeInfo& op = OpcodeFor(static_cast<uint8_t>(n));
      if (!op.name || op.group != group || !op.subCount) continue;
      out += "### Forms of `" + std::string(op.name) + "`\n\n";
      const OpcodeInfo* same = nullptr;  // an earlier instruction of the group with the very same forms
      for (int m = 0; m < n && !same; ++m) {
        const OpcodeInfo& other = OpcodeFor(static_cast<uint8_t>(m));
        if (other.name && other.group == group && other.subs == op.subs &&
            std::string_view(other.inputs) == op.inputs && std::string_view(other.subOther) == op.subOther)
          same = &other;
      }
      if (same) {
        out += "The same as the forms of `" + std::string(same->name) + "`.\n\n";
        continue;
      }
      if (op.inputs && *op.inputs) out += "Every form first takes " + InputWords(op.inputs) + ".\n\n";
      out += "| form | value | code operands | stack inputs | result | meaning |\n";
      out += "|---|---|---|---|---|---|\n";
      for (uint8_t i = 0; i < op.subCount; ++i) {
        const SubOpInfo& sub = op.subs[i];
        out += "| `" + std::string(sub.name) + "` | " + std::to_string(sub.value) + " | " + CodeWords(sub.code) +
               " | " + InputWords(sub.inputs) + " | " + ResultWord(sub.result) + " | " + ReferenceCell(sub.meaning) +
               " |\n";
      }
      out += "\nOther forms";
      if (op.subDefault && *op.subDefault) out += " (code operands: " + CodeWords(op.subDefault) + ")";
      out += ": " + ReferenceCell(op.subOther) + ".\n\n";
    }
  }
}

void WriteVariables(std::string& out) {
  out += "## Engine variables\n\n";
  out += "Global variables that the engine reads or writes; every other global belongs to the game's scripts.\n\n";
  out += "| number | name | meaning |\n|---|---|---|\n";
  for (const EngineVarInfo& v : kEngineVars)
    out += "| " + std::to_string(v.number) + " | `" + v.name + "` | " + ReferenceCell(v.meaning) + " |\n";
  out += "\n";
}

void WriteConstants(std::string& out) {
  out += "## Constants\n\n";
  for (const ConstantSetInfo& set : kConstantSets) {
    out += "### " + std::string(set.title) + "\n\n";
    out += std::string(set.about) + ".\n\n";
    out += "| name | value | meaning |\n|---|---|---|\n";
    for (const ScriptConstantInfo& c : kScriptConstants)
      if (std::string_view(c.set) == set.key)
        out += "| `" + std::string(c.set) + "." + c.name + "` | " + NumberText(c.value) + " | " +
               ReferenceCell(c.meaning) + " |\n";
    out += "\n";
  }
}

}  // namespace

std::string InstructionReference() {
  std::string out = kReferenceIntro;
  WriteInstructions(out);
  WriteVariables(out);
  WriteConstants(out);
  while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

}  // namespace qm
