// Handmade charsets for the text tests, written from the charset layout
// alone: glyphs given as pictures of digits ('.' is colour 0) and packed here.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/engine.h"
#include "game/frame.h"
#include "packer/block_writer.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "script/interpreter.h"
#include "core/vars.h"
#include "text/text.h"

namespace qm::test {

struct GlyphPicture {
  int xOffset = 0, yOffset = 0;
  std::vector<std::string> rows;  // equal lengths; '.' or a digit/hex letter per pixel
  Bytes raw;                      // 8-bit glyphs: the run-length rows as stored (rows gives the size)
};

inline int PixelValue(char c) {
  if (c == '.') return 0;
  if (c >= '0' && c <= '9') return c - '0';
  return c - 'a' + 10;
}

// A "CHAR" block: colour map entries for glyph colours 1..15, bits per pixel, font height, glyphs.
inline Bytes MakeCharset(int bpp, int fontHeight, const std::vector<uint8_t>& colourMap,
                         const std::map<int, GlyphPicture>& glyphs) {
  Bytes body(6, 0);
  for (int i = 0; i < 15; ++i) body.push_back(i < static_cast<int>(colourMap.size()) ? colourMap[i] : 0);
  body.push_back(static_cast<uint8_t>(bpp));
  body.push_back(static_cast<uint8_t>(fontHeight));
  body.push_back(0);
  body.push_back(0);
  const size_t table = body.size();  // offset 33 of the block, 25 of the body
  body.resize(table + 1024, 0);
  for (const auto& [c, g] : glyphs) {
    // Offsets count from byte 29 of the block (21 of the body).
    const uint32_t offset = static_cast<uint32_t>(body.size() + 8 - 29);
    for (int k = 0; k < 4; ++k) body[table + 4 * c + k] = static_cast<uint8_t>(offset >> (8 * k));
    const int w = g.rows.empty() ? 0 : static_cast<int>(g.rows[0].size());
    body.push_back(static_cast<uint8_t>(w));
    body.push_back(static_cast<uint8_t>(g.rows.size()));
    body.push_back(static_cast<uint8_t>(static_cast<int8_t>(g.xOffset)));
    body.push_back(static_cast<uint8_t>(static_cast<int8_t>(g.yOffset)));
    if (bpp == 8) {
      body.insert(body.end(), g.raw.begin(), g.raw.end());
      continue;
    }
    uint32_t acc = 0;
    int bits = 0;
    for (const std::string& row : g.rows)
      for (char ch : row) {
        acc = (acc << bpp) | static_cast<uint32_t>(PixelValue(ch));
        bits += bpp;
        if (bits == 8) {
          body.push_back(static_cast<uint8_t>(acc));
          acc = 0;
          bits = 0;
        }
      }
    if (bits) body.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  }
  return MakeBlock(ID_CHAR, body);
}

// The state text needs in a loaded game: fixed tables, virtual screens, the
// message stack, talk in 4-jiffy units, and room 1 with a cleared mask
// buffer holding the text plane only.
inline void PrepareTextRoom(Engine& e) {
  BuildFixedTables(e);
  ResetStacks(e);
  SetUpVirtualScreens(e);
  AllocateGlob(e, kGlobTemp, kMessageStackGlob, kMessageStackSize);
  ResetTextState(e);
  WriteVar(e, kVarTalkDelayUnit, 4);
  e.room.currentRoom = 1;
  e.room.height = 480;
  e.room.planeCount = 1;
  AllocateGlob(e, kGlobBuffer, kMaskBuffer, 480 * 80 + 320);
  std::memset(GetRawGlobAddr(e, kGlobBuffer, kMaskBuffer), 0, 480 * 80 + 320);
  e.frame.lastDrawnCameraX = e.screen.cameraX;
}

}  // namespace qm::test
