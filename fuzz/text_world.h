// The engine state that the text fuzz targets draw into: three screen bands,
// the mask buffer and the message stack as separate allocations of exactly
// their size (redirected globs), so that the address sanitizer sees any
// access outside one; global variables, four charsets and their colours.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/frame.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "text/text.h"

namespace qm::fuzz {

struct TextWorld {
  static constexpr int kCharsets = 4;
  std::unique_ptr<Engine> e;
  std::vector<int32_t> globals = std::vector<int32_t>(128);
  std::vector<uint8_t> colours = std::vector<uint8_t>(kCharsets * 64);
  std::vector<uint8_t> front, back, top, bottom, mask, stack;

  TextWorld() {
    e = MakeEngine(ScratchFolder() + "/GAME.KZ0");
    int32_t maxima[kMaxCount] = {};
    maxima[kMaxCharsets] = kCharsets;
    maxima[kMaxRooms] = 2;
    for (int i = 0; i < kMaxCount; ++i) e->index.maxima[i] = maxima[i];
    RegisterGlobTypes(*e, maxima);
    InitHeap(*e, 4 << 20, 1);
    BuildFixedTables(*e);
    e->vars.globals = globals.data();
    e->vars.globalCount = static_cast<int32_t>(globals.size());
    e->index.charsetColors = colours.data();
  }

  // Bands from screen rows topRow..bottomRow; the room `roomHeight` rows high
  // (0: no room, no mask buffer), camera on strip `firstStrip`.
  bool Layout(int32_t topRow, int32_t bottomRow, int32_t roomHeight, int32_t firstStrip) {
    Engine& en = *e;
    en.screen = ScreenState{};
    en.room = RoomState{};
    en.text = TextState{};
    std::fill(globals.begin(), globals.end(), 0);
    const int32_t band0 = (bottomRow - topRow) * kScreenPitch + (bottomRow > topRow ? kScrollSpare : 0);
    front.assign(static_cast<size_t>(band0) + 1, 0);
    back.assign(static_cast<size_t>(band0) + 1, 0);
    top.assign(static_cast<size_t>(topRow * kScreenPitch) + 1, 0);
    bottom.assign(static_cast<size_t>((480 - bottomRow) * kScreenPitch) + 1, 0);
    stack.assign(kMessageStackSize, 0);
    const bool ok = Guarded([&] {
      AllocateRedirectGlob(en, kGlobBuffer, 1, band0, front.data());
      AllocateRedirectGlob(en, kGlobBuffer, 5, band0, back.data());
      AllocateRedirectGlob(en, kGlobBuffer, 2, topRow * kScreenPitch, top.data());
      AllocateRedirectGlob(en, kGlobBuffer, 3, (480 - bottomRow) * kScreenPitch, bottom.data());
      AllocateRedirectGlob(en, kGlobTemp, kMessageStackGlob, kMessageStackSize, stack.data());
      SetScreenLayout(en, topRow, bottomRow);
      ResetTextState(en);
    });
    if (!ok || en.screen.bands[0].height != bottomRow - topRow) return false;
    if (roomHeight > 0) {
      en.room.currentRoom = en.room.roomResource = 1;
      en.room.height = roomHeight;
      en.room.planeCount = 1;
      const int32_t planeSize = (roomHeight + 4) * kMaskPitch;
      mask.assign(static_cast<size_t>(planeSize), 0);
      Guarded([&] { AllocateRedirectGlob(en, kGlobBuffer, kMaskBuffer, planeSize, mask.data()); });
    } else {
      Guarded([&] { NukeGlob(en, kGlobBuffer, kMaskBuffer); });
    }
    en.screen.firstStrip = firstStrip;
    en.screen.lastStrip = firstStrip + 79;
    en.screen.bands[0].scrollOffset = 8 * firstStrip;
    en.screen.cameraX = en.screen.destX = en.frame.lastDrawnCameraX = 8 * firstStrip + 320;
    return true;
  }
};

}  // namespace qm::fuzz
