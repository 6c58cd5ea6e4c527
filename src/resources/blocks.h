// Tagged blocks: a four-character identifier and a big-endian size that
// counts the 8-byte header; containers hold child blocks back to back.
// This file holds the one table of every block identifier the engine and the
// tools know, and the two search channels.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

struct Engine;

// An identifier as the little-endian number of its four characters.
constexpr uint32_t MakeId(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// Every identifier: X(name, what it holds).
#define QM_BLOCK_IDS(X)                                                   \
  /* index file */                                                        \
  X(MAXS, "maximum counts")                                               \
  X(DIRR, "room directory")                                               \
  X(DIRS, "script directory")                                             \
  X(DIRC, "costume directory")                                            \
  X(DIRN, "sound directory")                                              \
  X(DIRF, "charset directory")                                            \
  X(DIRI, "room image directory")                                         \
  X(DIRM, "Wiz image directory")                                          \
  X(DLFL, "room area offsets")                                            \
  X(DOBJ, "initial object states, owners, rooms and classes")             \
  X(RNAM, "room names")                                                   \
  X(AARY, "arrays made at start-up")                                      \
  /* data file containers (written by the packer, never read) */         \
  X(DATA, "data file")                                                    \
  X(AREA, "one room's area")                                              \
  /* top-level blocks of the resource types */                            \
  X(RMDA, "room")                                                         \
  X(RMIM, "room image")                                                   \
  X(SCRP, "script")                                                       \
  X(AKOS, "costume")                                                      \
  X(SOUN, "sound")                                                        \
  X(CHAR, "charset")                                                      \
  X(AWIZ, "Wiz image")                                                    \
  X(NONE, "memory-only glob")                                             \
  /* inside a room */                                                     \
  X(RMHD, "room header")                                                  \
  X(EXCD, "exit script")                                                  \
  X(ENCD, "entry script")                                                 \
  X(LSCR, "local script")                                                 \
  X(POLD, "polygons")                                                     \
  X(BOXD, "walk boxes")                                                   \
  X(BOXM, "walk box matrix")                                              \
  X(SCAL, "scale slots")                                                  \
  X(PALS, "palettes")                                                     \
  X(CYCL, "colour cycles")                                                \
  X(TRNS, "transparent colour")                                           \
  X(OBCD, "object code")                                                  \
  X(OBIM, "object images")                                                \
  X(CDHD, "object code header")                                           \
  X(VERB, "verb table and code")                                          \
  X(IMHD, "object image header")                                          \
  /* room images and images */                                            \
  X(RMIH, "room image header")                                            \
  X(IM00, "room image")                                                   \
  X(SMAP, "strip-coded picture")                                          \
  X(BMAP, "whole-bitmap picture")                                         \
  X(TMSK, "transparency mask")                                            \
  X(ZP01, "z-plane 1")                                                    \
  X(ZP02, "z-plane 2")                                                    \
  X(ZP03, "z-plane 3")                                                    \
  X(ZP04, "z-plane 4")                                                    \
  /* wrapped blocks */                                                    \
  X(WRAP, "wrapped blocks")                                               \
  X(OFFS, "wrapped block offsets")                                        \
  /* sounds, talkie and music */                                          \
  X(DIGI, "digital sound")                                                \
  X(TALK, "talkie sound")                                                 \
  X(HSHD, "sound header")                                                 \
  X(SBNG, "sound code")                                                   \
  X(SDAT, "sample data")                                                  \
  X(SONG, "music file")                                                   \
  X(SGHD, "music file header")                                            \
  X(SGEN, "song entry")                                                   \
  /* costumes */                                                          \
  X(AKHD, "costume header")                                               \
  X(AKPL, "costume palette")                                              \
  X(AKCD, "costume cel data")                                             \
  X(AKOF, "costume cel offsets")                                          \
  X(AKCI, "costume cel info")                                             \
  X(AKSQ, "costume sequences")                                            \
  X(AKCT, "costume chore table")                                          \
  X(AKCH, "costume chores")                                               \
  X(AKST, "costume states")                                               \
  X(AKSF, "costume state frames")                                         \
  X(AKFO, "costume frame offsets")                                        \
  X(AKAX, "auxiliary animation")                                          \
  X(AXFD, "auxiliary frame data")                                         \
  X(AXUR, "auxiliary update rectangle")                                   \
  X(AXER, "auxiliary erase rectangle")                                    \
  /* Wiz images */                                                        \
  X(WIZH, "Wiz header")                                                   \
  X(RGBS, "Wiz palette")                                                  \
  X(RMAP, "Wiz colour remap")                                             \
  X(WIZD, "Wiz picture data")                                             \
  X(SPOT, "Wiz hot spot")                                                 \
  /* save files */                                                        \
  X(SAVE, "save game")                                                    \
  X(VARS, "saved variables")                                              \
  X(HBGL, "saved glob header")                                            \
  X(DBGL, "saved glob data")                                              \
  /* tags in memory */                                                    \
  X(RMEM, "engine table header")                                          \
  X(TURD, "allocator guard word")

#define QM_DECLARE_ID(name, what) inline constexpr uint32_t ID_##name = MakeId(#name);
QM_BLOCK_IDS(QM_DECLARE_ID)
#undef QM_DECLARE_ID

// The flobject tag: "FLOB" written high byte first.
inline constexpr uint32_t ID_BOLF = MakeId("BOLF");

struct BlockIdInfo {
  uint32_t id;
  const char* name;
  const char* holds;
};
// The table of every identifier, in the order above.
const BlockIdInfo* BlockIdTable(int& count);
// What an identifier holds, or null when the engine does not know it.
const char* BlockIdHolds(uint32_t id);

inline constexpr uint32_t BlockSize(const uint8_t* block) {
  return (static_cast<uint32_t>(block[4]) << 24) | (static_cast<uint32_t>(block[5]) << 16) |
         (static_cast<uint32_t>(block[6]) << 8) | static_cast<uint32_t>(block[7]);
}
inline constexpr uint32_t BlockId(const uint8_t* block) {
  return static_cast<uint32_t>(block[0]) | (static_cast<uint32_t>(block[1]) << 8) |
         (static_cast<uint32_t>(block[2]) << 16) | (static_cast<uint32_t>(block[3]) << 24);
}

// Search channels: 1 ordinary searches, 2 searches inside a block found on channel 1.
struct BlockChannel {
  const uint8_t* last = nullptr;
  const uint8_t* end = nullptr;
};
struct BlockState {
  BlockChannel channels[3];
  char idText[16] = {};
  int32_t useCFindBlockCode = 0;
};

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

}  // namespace qm
