// Tagged blocks: a four-character identifier and a big-endian size that
// counts the 8-byte header; containers hold child blocks back to back.
// This file holds the one table of every block identifier the engine and the
// tools know, and the two search channels.
#pragma once

#include <cstdint>
#include <string>

#include "resources/blocks_state.h"

namespace qm {

struct Engine;

// An identifier as the little-endian number of its four characters.
constexpr uint32_t MakeId(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// Every identifier: X(name, what its payload is, what it holds).
#define QM_BLOCK_IDS(X)                                                   \
  /* index file */                                                        \
  X(MAXS, kLeaf, "maximum counts")                                               \
  X(DIRR, kLeaf, "room directory")                                               \
  X(DIRS, kLeaf, "script directory")                                             \
  X(DIRC, kLeaf, "costume directory")                                            \
  X(DIRN, kLeaf, "sound directory")                                              \
  X(DIRF, kLeaf, "charset directory")                                            \
  X(DIRI, kLeaf, "room image directory")                                         \
  X(DIRM, kLeaf, "Wiz image directory")                                          \
  X(DLFL, kLeaf, "room area offsets")                                            \
  X(DOBJ, kLeaf, "initial object states, owners, rooms and classes")             \
  X(RNAM, kLeaf, "room names")                                                   \
  X(AARY, kLeaf, "arrays made at start-up")                                      \
  /* data file containers (written by the packer, never read) */         \
  X(DATA, kChildren, "data file")                                                    \
  X(AREA, kChildren, "one room's area")                                              \
  /* top-level blocks of the resource types */                            \
  X(RMDA, kChildren, "room")                                                         \
  X(RMIM, kChildren, "room image")                                                   \
  X(SCRP, kLeaf, "script")                                                       \
  X(AKOS, kChildren, "costume")                                                      \
  X(SOUN, kChildrenThenBytes, "sound")                                                        \
  X(CHAR, kLeaf, "charset")                                                      \
  X(AWIZ, kChildren, "Wiz image")                                                    \
  X(NONE, kLeaf, "memory-only glob")                                             \
  /* inside a room */                                                     \
  X(RMHD, kLeaf, "room header")                                                  \
  X(EXCD, kLeaf, "exit script")                                                  \
  X(ENCD, kLeaf, "entry script")                                                 \
  X(LSCR, kLeaf, "local script")                                                 \
  X(POLD, kLeaf, "polygons")                                                     \
  X(BOXD, kLeaf, "walk boxes")                                                   \
  X(BOXM, kLeaf, "walk box matrix")                                              \
  X(SCAL, kLeaf, "scale slots")                                                  \
  X(PALS, kChildren, "palettes")                                                     \
  X(APAL, kLeaf, "palette colours")                                             \
  X(CYCL, kLeaf, "colour cycles")                                                \
  X(TRNS, kLeaf, "transparent colour")                                           \
  X(OBCD, kChildren, "object code")                                                  \
  X(OBIM, kChildren, "object images")                                                \
  X(CDHD, kLeaf, "object code header")                                           \
  X(VERB, kLeaf, "verb table and code")                                          \
  X(IMHD, kLeaf, "object image header")                                          \
  /* room images and images */                                            \
  X(RMIH, kLeaf, "room image header")                                            \
  X(IM00, kChildren, "room image")                                                   \
  X(SMAP, kLeaf, "strip-coded picture")                                          \
  X(BMAP, kLeaf, "whole-bitmap picture")                                         \
  X(TMSK, kLeaf, "transparency mask")                                            \
  X(ZP01, kLeaf, "z-plane 1")                                                    \
  X(ZP02, kLeaf, "z-plane 2")                                                    \
  X(ZP03, kLeaf, "z-plane 3")                                                    \
  X(ZP04, kLeaf, "z-plane 4")                                                    \
  /* wrapped blocks */                                                    \
  X(WRAP, kChildren, "wrapped blocks")                                               \
  X(OFFS, kLeaf, "wrapped block offsets")                                        \
  /* sounds, talkie and music */                                          \
  X(DIGI, kChildren, "digital sound")                                                \
  X(TALK, kChildren, "talkie sound")                                                 \
  X(HSHD, kLeaf, "sound header")                                                 \
  X(SBNG, kLeaf, "sound code")                                                   \
  X(SDAT, kLeaf, "sample data")                                                  \
  X(SONG, kChildrenThenBytes, "music file")                                                   \
  X(SGHD, kLeaf, "music file header")                                            \
  X(SGEN, kLeaf, "song entry")                                                   \
  X(TLKB, kChildren, "talkie lines")                                             \
  /* costumes */                                                          \
  X(AKHD, kLeaf, "costume header")                                               \
  X(AKPL, kLeaf, "costume palette")                                              \
  X(AKCD, kLeaf, "costume cel data")                                             \
  X(AKOF, kLeaf, "costume cel offsets")                                          \
  X(AKCI, kLeaf, "costume cel info")                                             \
  X(AKSQ, kLeaf, "costume sequences")                                            \
  X(AKCT, kLeaf, "costume chore table")                                          \
  X(AKCH, kLeaf, "costume chores")                                               \
  X(AKST, kLeaf, "costume states")                                               \
  X(AKSF, kLeaf, "costume state frames")                                         \
  X(AKFO, kLeaf, "costume frame offsets")                                        \
  X(AKAX, kChildren, "auxiliary animation")                                          \
  X(AXFD, kLeaf, "auxiliary frame data")                                         \
  X(AXUR, kLeaf, "auxiliary update rectangle")                                   \
  X(AXER, kLeaf, "auxiliary erase rectangle")                                    \
  /* Wiz images */                                                        \
  X(WIZH, kLeaf, "Wiz header")                                                   \
  X(RGBS, kLeaf, "Wiz palette")                                                  \
  X(RMAP, kLeaf, "Wiz colour remap")                                             \
  X(WIZD, kLeaf, "Wiz picture data")                                             \
  X(SPOT, kLeaf, "Wiz hot spot")                                                 \
  /* save files */                                                        \
  X(SAVE, kChildren, "save game")                                                    \
  X(VARS, kLeaf, "saved engine state")                                           \
  X(HBGL, kLeaf, "saved glob with its bytes")                                    \
  X(DBGL, kLeaf, "saved glob lock and age")                                      \
  /* tags in memory */                                                    \
  X(RMEM, kLeaf, "engine table header")                                          \
  X(TURD, kLeaf, "allocator guard word")

#define QM_DECLARE_ID(name, payload, what) inline constexpr uint32_t ID_##name = MakeId(#name);
QM_BLOCK_IDS(QM_DECLARE_ID)
#undef QM_DECLARE_ID

// The flobject tag: "FLOB" written high byte first.
inline constexpr uint32_t ID_BOLF = MakeId("BOLF");

// What a block's payload is.
enum BlockPayload : uint8_t {
  kLeaf,               // data of its own
  kChildren,           // child blocks back to back
  kChildrenThenBytes,  // child blocks, possibly followed by spare bytes
};

struct BlockIdInfo {
  uint32_t id;
  const char* name;
  BlockPayload payload;
  const char* holds;
};
// The table of every identifier, in the order above.
const BlockIdInfo* BlockIdTable(int& count);
// What an identifier holds, or null when the engine does not know it.
const char* BlockIdHolds(uint32_t id);
// The row of an identifier, or null. Object state images "IM01".."IMFF" share the row of "IM00".
const BlockIdInfo* BlockIdInfoFor(uint32_t id);

inline constexpr uint32_t BlockSize(const uint8_t* block) {
  return (static_cast<uint32_t>(block[4]) << 24) | (static_cast<uint32_t>(block[5]) << 16) |
         (static_cast<uint32_t>(block[6]) << 8) | static_cast<uint32_t>(block[7]);
}
inline constexpr uint32_t BlockId(const uint8_t* block) {
  return static_cast<uint32_t>(block[0]) | (static_cast<uint32_t>(block[1]) << 8) |
         (static_cast<uint32_t>(block[2]) << 16) | (static_cast<uint32_t>(block[3]) << 24);
}

// Searches `container`'s children for `id` (container null: continues the
// channel's last search). Every child must lie inside its container: a size
// below the header's or past the container's end is the illegal-size error.
const uint8_t* findBlock(Engine& e, uint32_t id, const uint8_t* container);
const uint8_t* findInnerBlock(Engine& e, uint32_t id, const uint8_t* container);
const uint8_t* findBlockOn(Engine& e, int channel, uint32_t id, const uint8_t* container);
const uint8_t* findWrappedBlock(Engine& e, const uint8_t* container, uint32_t index);
// The four characters, or "0x%08lx" of the value when any is not a letter or digit.
const char* blockIdText(Engine& e, uint32_t id);
std::string BlockIdString(uint32_t id);

// True when the four bytes at p are letters or digits, as every identifier is.
bool IsIdentifierText(const uint8_t* p);

}  // namespace qm
