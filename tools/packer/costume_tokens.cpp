/*
 * Holds the costume animation token table and looks rows up by token value. Each row ties a
 * two-byte token to how its length is found, the words the packer reads and the dump prints, and
 * up to three operands placed at fixed byte offsets from the token's first byte. CostumeTokens
 * hands out the whole table and CostumeTokenInfo finds one row. Neither keeps state, and the table
 * is static, so it lives as long as the program.
 */
#include "packer/costume_tokens.h"

namespace qm {

namespace {

using L = TokenLayout;
// Shared operand shapes: T2 is a two-byte jump target at offset 2. N2 and N4 are one-byte
// variables at offsets 2 and 4, and S2 and S4 are one-byte sounds at the same offsets. V2 is a
// signed two-byte value at offset 2.
constexpr TokenOperand T2{'t', 2, 2}, N2{'n', 2, 1}, N4{'n', 4, 1}, S2{'s', 2, 1}, S4{'s', 4, 1}, V2{'v', 2, 2, true};

// Offsets count from the token's first byte, so a Fixed row's length covers the token and its
// operands. For 0xC070 the target sits at bytes 2-3, the variable at 4 and the signed value at
// 5-6, seven bytes in all. Rows with fewer than three operands leave the rest zeroed, with name 0.
// Rows whose length comes from the bytes themselves carry 0.
constexpr TokenInfo kTokens[] = {
    {0xC001, L::Fixed, 2, "empty", {}},
    {0xC010, L::Fixed, 5, "var {n} = {v}", {V2, N4}},
    {0xC015, L::Fixed, 3, "sound {s}", {S2}},
    {0xC016, L::Fixed, 5, "if sound var {n} playing goto {t}", {T2, N4}},
    {0xC017, L::Fixed, 5, "if sound var {n} stopped goto {t}", {T2, N4}},
    {0xC018, L::Fixed, 5, "if sound {s} playing goto {t}", {T2, S4}},
    {0xC019, L::Fixed, 5, "if sound {s} stopped goto {t}", {T2, S4}},
    {0xC020, L::Frame, 0, "", {}},
    {0xC021, L::LengthByte, 0, "", {}},
    {0xC022, L::LengthByte, 0, "", {}},
    {0xC025, L::MovedFrame, 0, "", {}},
    {0xC030, L::Fixed, 4, "goto {t}", {T2}},
    {0xC031, L::Fixed, 5, "if var {n} set clear goto {t}", {T2, N4}},
    {0xC040, L::Fixed, 5, "var {n} += {v}", {V2, N4}},
    {0xC042, L::Fixed, 3, "sound {s} flagged", {S2}},
    {0xC044, L::Fixed, 3, "sound var {n} flagged", {N2}},
    {0xC045, L::LengthByte, 5, "set condition {u} to var {n}", {{'u', 3, 1}, N4}},
    {0xC046, L::LengthByte, 5, "var {n} = condition {u}", {{'u', 3, 1}, N4}},
    {0xC047, L::LengthByte, 4, "set talk condition {k}", {{'k', 3, 1}}},
    {0xC048, L::LengthByte, 5, "var {n} = talk condition {k}", {{'k', 3, 1}, N4}},
    {0xC050, L::Fixed, 3, "nop", {}},
    {0xC060, L::Fixed, 2, "var 0 ++", {}},
    {0xC061, L::Fixed, 2, "sound 0 short", {}},
    {0xC070, L::Fixed, 7, "if var {n} == {v} goto {t}", {T2, N4, {'v', 5, 2, true}}},
    {0xC071, L::Fixed, 7, "if var {n} != {v} goto {t}", {T2, N4, {'v', 5, 2, true}}},
    {0xC072, L::Fixed, 7, "if var {n} < {v} goto {t}", {T2, N4, {'v', 5, 2, true}}},
    {0xC073, L::Fixed, 7, "if var {n} <= {v} goto {t}", {T2, N4, {'v', 5, 2, true}}},
    {0xC074, L::Fixed, 7, "if var {n} > {v} goto {t}", {T2, N4, {'v', 5, 2, true}}},
    {0xC075, L::Fixed, 7, "if var {n} >= {v} goto {t}", {T2, N4, {'v', 5, 2, true}}},
    {0xC080, L::Fixed, 3, "chore {c}", {{'c', 2, 1}}},
    {0xC081, L::Fixed, 3, "chore var {n}", {N2}},
    {0xC082, L::Fixed, 7, "var {n} = random {l} {h}", {{'l', 2, 2, true}, {'h', 4, 2, true}, {'n', 6, 1}}},
    {0xC083, L::Fixed, 3, "plane {p}", {{'p', 2, 1}}},
    {0xC084, L::Fixed, 4, "actor var {a} chore var {b}", {{'a', 2, 1}, {'b', 3, 1}}},
    {0xC085, L::Fixed, 6, "actor var {a} var {i} = {v}", {{'a', 2, 1}, {'i', 3, 1}, {'v', 4, 2, true}}},
    {0xC086, L::Fixed, 2, "leave room", {}},
    {0xC087, L::Fixed, 6, "offset {x} {y}", {{'x', 2, 2, true}, {'y', 4, 2, true}}},
    {0xC088, L::Fixed, 3, "goto frame var {n}", {N2}},
    {0xC089, L::Fixed, 6, "", {}},
    {0xC08A, L::Fixed, 4, "flip {f}", {{'f', 2, 2}}},
    {0xC08B, L::Fixed, 6, "", {}},
    {0xC08C, L::Fixed, 3, "", {}},
    {0xC08D, L::Fixed, 3, "sound var {n}", {N2}},
    {0xC08E, L::Fixed, 4, "aux {f}", {{'f', 2, 2, true}}},
    {0xC090, L::Fixed, 5, "when var {n} == {v}", {V2, N4}},
    {0xC091, L::Fixed, 5, "when var {n} != {v}", {V2, N4}},
    {0xC092, L::Fixed, 5, "when var {n} < {v}", {V2, N4}},
    {0xC093, L::Fixed, 5, "when var {n} <= {v}", {V2, N4}},
    {0xC094, L::Fixed, 5, "when var {n} > {v}", {V2, N4}},
    {0xC095, L::Fixed, 5, "when var {n} >= {v}", {V2, N4}},
    {0xC09F, L::Fixed, 2, "end", {}},
    {0xC0A0, L::Fixed, 4, "talkie {w}", {{'w', 2, 2}}},
    {0xC0A1, L::Fixed, 4, "if talking goto {t}", {T2}},
    {0xC0A2, L::Fixed, 4, "if not talking goto {t}", {T2}},
    {0xC0A3, L::Fixed, 3, "talkie var {n}", {N2}},
    {0xC0A4, L::Fixed, 4, "if anyone talking goto {t}", {T2}},
    {0xC0A5, L::Fixed, 4, "if nobody talking goto {t}", {T2}},
    {0xC0A6, L::RandomJump, 0, "", {}},
    {0xC0A7, L::RandomJump, 0, "", {}},
    {0xC0FF, L::Fixed, 2, "", {}},
};

}  // namespace

// The span covers the static table, so it stays valid for as long as the program runs.
std::span<const TokenInfo> CostumeTokens() { return kTokens; }

// Scans the table linearly and returns null for a value with no row, so callers must check the
// result before using it. The order of the rows does not matter to this lookup.
const TokenInfo* CostumeTokenInfo(uint16_t token) {
  for (const TokenInfo& t : kTokens)
    if (t.token == token) return &t;
  return nullptr;
}

}  // namespace qm
