#include "packer/render.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "actor/actors.h"
#include "actor/akos.h"
#include "core/engine.h"
#include "game/frame.h"
#include "packer/game_reader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "room/boxes.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "room/room.h"
#include "room/room_state.h"
#include "script/interpreter.h"
#include "text/text.h"
#include "world/room_change.h"
#include "world/view.h"

namespace qm {

namespace {

// Room globs and their images are at most kMaxGlobSize bytes each; the screen
// buffers and the mask planes take under 3 MiB more.
constexpr int32_t kRenderHeapSize = 32 << 20;

// A folder of its own for the engine's settings file, removed afterwards: a
// render reads no player's settings and leaves no record of its errors.
class ScratchFolder {
 public:
  ScratchFolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "quillkit-render-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw PackError("cannot make a scratch folder in " + base.string());
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The engine with the game's index read, as start-up leaves it before the
// boot script: maxima, heap, fixed tables, room names, directories and the
// initial object table, the screen buffers and the start-up colours.
void StartEngine(Engine& e, const std::filesystem::path& index, const std::filesystem::path& data,
                 const std::filesystem::path& scratch) {
  SettingsState& s = e.settings;
  s.programPath = index.string();
  s.programFolder = index.parent_path().string() + "/";
  s.programFileName = index.stem().string();
  s.gameName = s.programFileName;
  s.paths.gameFolder = s.programFolder;
  s.paths.saveFolder = (scratch / "save").string() + "/";
  s.dataFiles[0] = index.string();
  s.dataFiles[1] = data.string();
  InitClock(e);
  PM_InitMemory(e);
  // The soft limit on memory outside the heap allows for this heap, larger than a game's default one.
  e.memory.allocLimit = e.memory.allocLimitStart = kAllocLimitStart + kRenderHeapSize;
  PF_InitFiles(e);
  LoadGameTables(e, kRenderHeapSize);
}

// The rooms the game's room directory lists, as text for messages.
std::string ListedRooms(Engine& e) {
  const GlobTypeRecord& t = e.globs.types[kGlobRoom];
  std::string out;
  for (int32_t n = 1; n < t.count; ++n) {
    if (t.diskNumber[n] == 0 || t.diskOffset[n] == -1) continue;
    out += (out.empty() ? "" : ", ") + std::to_string(n);
    const std::string name = RoomName(e, n);
    if (!name.empty()) out += " (" + name + ")";
  }
  return out.empty() ? "none" : out;
}

// The number of the room that `room` names: a number, else a name of the room-name list.
int32_t FindRoom(Engine& e, const std::string& room) {
  const GlobTypeRecord& t = e.globs.types[kGlobRoom];
  const bool digits =
      !room.empty() && std::all_of(room.begin(), room.end(), [](char c) { return c >= '0' && c <= '9'; });
  int32_t n = -1;
  if (digits) {
    if (room.size() <= 5) n = std::stoi(room);  // longer numbers name no room either
  } else {
    for (int32_t k = 1; k < t.count && n < 0; ++k)
      if (RoomName(e, k) == room) n = k;
    if (n < 0) throw PackError("no room is named '" + room + "' (rooms: " + ListedRooms(e) + ")");
  }
  if (n < 1 || n >= t.count || t.diskNumber[n] == 0 || t.diskOffset[n] == -1)
    throw PackError("room " + room + " is not in the game (rooms: " + ListedRooms(e) + ")");
  return n;
}

// Loads the room and sets up its tables, objects, palette and mask planes as
// a room change does, without its exit or entry code; then the screen band
// that shows rooms becomes as tall as this room.
void SetUpRoomAlone(Engine& e, int32_t room) {
  RoomState& r = e.room;
  r.currentRoom = r.roomResource = room;
  LoadGlob(e, kGlobRoomImage, room);
  LoadGlob(e, kGlobRoom, room);
  SetUpRoom(e);
  SetUpRoomObjects(e);
  RefreshObjectStates(e);
  ClearObjectQueue(e);
  std::memset(e.screen.stripUsage, 0, sizeof e.screen.stripUsage);
  SetScreenLayout(e, 0, r.height);
}

// Draws the room with the camera at x and copies the 640 columns it shows,
// every row of them, into the same columns of `out`.
void DrawAtCamera(Engine& e, int32_t x, Image& out) {
  PlaceCamera(e, x);
  RequestFullRedraw(e);
  RedrawRoom(e);
  ClearFullRedraw(e);
  e.frame.lastDrawnCameraX = CameraX(e);
  const int64_t offset = ScrollOffset(e);
  const uint8_t* front = GetGlobAddr(e, kGlobBuffer, 1);
  if (!front || offset < 0 || offset + int64_t{kScreenPitch} * out.height > GetGlobHeapSize(e, kGlobBuffer, 1))
    ReportError(e, "The screen buffer does not hold room %d's %d rows at camera %d", e.room.currentRoom, out.height,
                CameraX(e));
  const int64_t left = CameraX(e) - kScreenPitch / 2;
  for (int32_t y = 0; y < out.height; ++y)
    std::memcpy(&out.pixels[static_cast<size_t>(y) * out.width + left], front + offset + int64_t{kScreenPitch} * y,
                kScreenPitch);
}

// The room's object numbers, as text for messages.
std::string ObjectsOfRoom(Engine& e) {
  std::vector<int32_t> numbers(static_cast<size_t>(std::max(e.room.objectCount, 0)) + 1);
  const int32_t n = ObjectsInRoom(e, numbers.data(), static_cast<int32_t>(numbers.size()));
  std::string out;
  for (int32_t i = 0; i < n; ++i) out += (out.empty() ? "" : ", ") + std::to_string(numbers[static_cast<size_t>(i)]);
  return out.empty() ? "none" : out;
}

// 3 x 5 digits, a row a byte (bit 2 the left column).
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
constexpr int32_t kDigitScale = 2;

void Plot(Image& out, int64_t x, int64_t y, uint8_t colour) {
  if (x >= 0 && y >= 0 && x < out.width && y < out.height)
    out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] = colour;
}

void DrawLine(Image& out, Point a, Point b, uint8_t colour) {
  int64_t x = a.x, y = a.y;
  const int64_t dx = std::llabs(int64_t{b.x} - a.x), dy = -std::llabs(int64_t{b.y} - a.y);
  const int64_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  int64_t err = dx + dy;
  for (;;) {
    Plot(out, x, y, colour);
    if (x == b.x && y == b.y) return;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// The number centred on (cx, cy) on a dark patch.
void DrawNumber(Image& out, int32_t number, int64_t cx, int64_t cy, const BoxInk& ink) {
  const std::string text = std::to_string(number);
  const int64_t w = static_cast<int64_t>(text.size()) * 4 * kDigitScale - kDigitScale, h = 5 * kDigitScale;
  const int64_t left = cx - w / 2, top = cy - h / 2;
  for (int64_t y = top - 1; y <= top + h; ++y)
    for (int64_t x = left - 1; x <= left + w; ++x) Plot(out, x, y, ink.shadow);
  for (size_t i = 0; i < text.size(); ++i)
    for (int32_t row = 0; row < 5; ++row)
      for (int32_t col = 0; col < 3; ++col)
        if (kDigits[text[i] - '0'][row] & (4 >> col))
          for (int32_t k = 0; k < kDigitScale * kDigitScale; ++k)
            Plot(out, left + static_cast<int64_t>(i) * 4 * kDigitScale + col * kDigitScale + k % kDigitScale,
                 top + row * kDigitScale + k / kDigitScale, ink.line);
}

// The walk boxes the engine has read for the room: outlines, then numbers.
void DrawBoxes(Engine& e, Image& out) {
  const BoxInk ink = BoxInkFor(out.palette);
  const int32_t count = BoxCount(e);
  for (int32_t b = 1; b < count; ++b) {
    const BoxCorners c = GetBoxCorners(e, b);
    const Point pts[4] = {c.ul, c.ur, c.lr, c.ll};
    for (int i = 0; i < 4; ++i) DrawLine(out, pts[i], pts[(i + 1) % 4], ink.line);
  }
  for (int32_t b = 1; b < count; ++b) {
    const BoxCorners c = GetBoxCorners(e, b);
    DrawNumber(out, b, (int64_t{c.ul.x} + c.ur.x + c.lr.x + c.ll.x) / 4, (int64_t{c.ul.y} + c.ur.y + c.lr.y + c.ll.y) / 4,
               ink);
  }
}

// The polygons of the engine's table (the room's, once it is entered): outlines, then ids.
void DrawPolygons(Engine& e, Image& out) {
  const BoxInk ink = PolygonInkFor(out.palette);
  for (const PolygonSlot& s : e.image.polygons)
    if (s.id != 0)
      for (int i = 0; i < 4; ++i)
        DrawLine(out, {s.points[i].x, s.points[i].y}, {s.points[i + 1].x, s.points[i + 1].y}, ink.line);
  for (const PolygonSlot& s : e.image.polygons)
    if (s.id > 0)
      DrawNumber(out, s.id, (int64_t{s.points[0].x} + s.points[1].x + s.points[2].x + s.points[3].x) / 4,
                 (int64_t{s.points[0].y} + s.points[1].y + s.points[2].y + s.points[3].y) / 4, ink);
}

Image Render(Engine& e, const std::string& room, std::span<const StateOverride> states,
             std::vector<std::string>* notes, bool boxes, bool polygons) {
  const int32_t n = FindRoom(e, room);
  for (const StateOverride& o : states) {
    if (o.object < 0 || o.object >= ObjectCount(e))
      throw PackError("object " + std::to_string(o.object) + " is not in the game (objects 0 to " +
                      std::to_string(ObjectCount(e) - 1) + ")");
    if (o.state < 0 || o.state > 255)
      throw PackError("state " + std::to_string(o.state) + " of object " + std::to_string(o.object) +
                      " is not 0 to 255");
    putState(e, o.object, o.state);
  }
  SetUpRoomAlone(e, n);
  for (const StateOverride& o : states)
    if (FindObjectRow(e, o.object) <= 0)
      throw PackError("object " + std::to_string(o.object) + " is not in room " + std::to_string(n) +
                      " (its objects: " + ObjectsOfRoom(e) + ")");
  if (notes && e.room.height < kMaxRoomHeight) {
    const int32_t h = e.room.height;
    notes->push_back("room " + std::to_string(n) + " is " + std::to_string(h) +
                     " rows tall: the engine draws it only once room-command screen-layout has set the screen band "
                     "to rows " + std::to_string(kMaxRoomHeight - h) +
                     " to 479 (push-word " + std::to_string(kMaxRoomHeight - h) +
                     ", push-byte 0, room-command screen-layout, in its entry code or a script); with the band it "
                     "starts with it stops with \"Screen Y size 480 > Room height " + std::to_string(h) + "\"");
  }

  Image out;
  out.width = e.room.widthStrips * 8;
  out.height = e.room.height;
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
  // Screens side by side from the left; the last one ends at the room's right edge.
  for (int32_t left = 0; left < out.width; left += kScreenPitch)
    DrawAtCamera(e, std::min(left, out.width - kScreenPitch) + kScreenPitch / 2, out);
  std::memcpy(out.palette.data(), e.palette.rgb, out.palette.size());
  if (boxes) DrawBoxes(e, out);
  if (polygons) DrawPolygons(e, out);
  return out;
}

}  // namespace

namespace {

// Runs `draw` on an engine started on the game, with the engine's fatal
// errors turned into the packer's, naming the files as the author did.
template <class F>
Image WithGame(const std::filesystem::path& indexFile, F&& draw) {
  const std::filesystem::path data = DataFileOf(indexFile);
  for (const std::filesystem::path& p : {indexFile, data}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) throw PackError(p.string() + ": no such file");
  }
  ScratchFolder scratch;
  LaunchOptions launch;
  launch.headless = true;
  launch.iniPath = (scratch.path() / "kzgames.ini").string();
  Engine e(MakeHeadlessPlatform(), launch);
  try {
    StartEngine(e, std::filesystem::absolute(indexFile), std::filesystem::absolute(data), scratch.path());
    return draw(e);
  } catch (const FatalError& err) {
    // The engine names the files by the absolute paths it was given: name them as the author did.
    std::string what = err.what();
    bool named = false;
    for (const auto& [given, full] : {std::pair{indexFile, std::filesystem::absolute(indexFile)},
                                      std::pair{data, std::filesystem::absolute(data)}}) {
      for (size_t at = what.find(full.string()); at != std::string::npos;
           at = what.find(full.string(), at + given.string().size())) {
        what.replace(at, full.string().size(), given.string());
        named = true;
      }
    }
    throw PackError(named ? what : indexFile.string() + ": " + what);
  } catch (const ProgramExit&) {
    // The engine ends the program when it cannot open or read a game file.
    throw PackError(indexFile.string() + ": the game's files cannot be read");
  }
}

// The box around the feet that the costume's cels can cover: left, top, right, bottom (inclusive).
Rect CelBounds(Engine& e, const Costume& c) {
  Rect r{0, 0, 0, 0};
  bool any = false;
  const int32_t cels = c.akof.size / 6;
  for (int32_t n = 0; n < cels; ++n) {
    const int64_t header = CostumeU16(e, c, c.akof, 6 * n + 4);
    const int32_t w = static_cast<int32_t>(CostumeU16(e, c, c.akci, header));
    const int32_t h = static_cast<int32_t>(CostumeU16(e, c, c.akci, header + 2));
    const int32_t x = CostumeS16(e, c, c.akci, header + 4), y = CostumeS16(e, c, c.akci, header + 6);
    const Rect cel{std::min(x, -x - w + 1), y, std::max(x + w - 1, -x), y + h - 1};  // either way round
    r = any ? Rect{std::min(r.left, cel.left), std::min(r.top, cel.top), std::max(r.right, cel.right),
                   std::max(r.bottom, cel.bottom)}
            : cel;
    any = true;
  }
  return r;
}

Image SheetOfCostume(Engine& e, int32_t costume, int32_t steps, CostumeSheetLayout* layout) {
  if (costume < 1 || costume >= GlobCount(e, kGlobCostume) || e.globs.types[kGlobCostume].diskNumber[costume] == 0)
    throw PackError("costume " + std::to_string(costume) + " is not in the game");
  const int32_t room = e.globs.types[kGlobCostume].diskNumber[costume];
  SetUpRoomAlone(e, room);
  SetScreenLayout(e, 0, kMaxRoomHeight);
  PlaceCamera(e, kScreenPitch / 2);
  // Which chores and directions the costume has, and how far its cels reach.
  std::vector<CostumeSheetRow> rows;
  Rect bounds;
  {
    const Costume c = OpenCostume(e, costume);
    for (int32_t s = 0; s < c.sequences; ++s)
      if (CostumeU16(e, c, c.akch, 2 * s) != 0) rows.push_back({s / 4, s % 4});
    bounds = CelBounds(e, c);
  }
  if (rows.empty()) throw PackError("costume " + std::to_string(costume) + " animates no chore");
  constexpr int32_t kMargin = 8;
  const int32_t cellW = std::min(bounds.right - bounds.left + 1 + 2 * kMargin, 600);
  const int32_t cellH = std::min(bounds.bottom - bounds.top + 1 + 2 * kMargin, 440);
  // The feet on the screen, so that the cell around them lies inside it.
  const int32_t feetX = 320, feetY = std::clamp(kMargin - bounds.top + 20, 20, 460);
  const int32_t cellLeft = feetX + bounds.left - kMargin, cellTop = feetY + bounds.top - kMargin;

  Image sheet;
  sheet.width = cellW * steps;
  sheet.height = cellH * static_cast<int32_t>(rows.size());
  sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 0);
  ResetActors(e);
  InitActorPalettes(e);
  for (size_t r = 0; r < rows.size(); ++r) {
    ResetActors(e);
    // Full size where it is put, whatever the room's walk boxes say.
    Actor& a = e.actors.actors[1];
    a.ignoreBoxes = 1;
    PutActor(e, 1, feetX, feetY, room);
    a.scaleX = a.scaleY = 255;
    a.forcedPlane = 0;
    SetActorCostume(e, 1, costume);
    StartAnim(e, 1, kTurnChore, rows[r].direction);  // facing the row's way
    StartAnim(e, 1, rows[r].chore, rows[r].direction);
    for (int32_t step = 0; step < steps; ++step) {
      // A plain background of colour 0 under each frame.
      for (const int32_t n : {1, 5}) {
        uint8_t* buffer = GetGlobAddr(e, kGlobBuffer, n);
        std::memset(buffer + ScrollOffset(e), 0, static_cast<size_t>(kScreenPitch) * kMaxRoomHeight);
      }
      MarkEveryActorForRedraw(e);
      MarkActorsForRedraw(e);
      DrawActors(e);
      const uint8_t* front = GetGlobAddr(e, kGlobBuffer, 1) + ScrollOffset(e);
      for (int32_t y = 0; y < cellH; ++y) {
        const int32_t sy = cellTop + y;
        if (sy < 0 || sy >= kMaxRoomHeight) continue;
        for (int32_t x = 0; x < cellW; ++x) {
          const int32_t sx = cellLeft + x;
          if (sx < 0 || sx >= kScreenPitch) continue;
          sheet.pixels[static_cast<size_t>(static_cast<int32_t>(r) * cellH + y) * sheet.width + step * cellW + x] =
              front[static_cast<size_t>(sy) * kScreenPitch + sx];
        }
      }
    }
  }
  std::memcpy(sheet.palette.data(), e.palette.rgb, sheet.palette.size());
  if (layout) *layout = CostumeSheetLayout{rows, cellW, cellH, feetX - cellLeft, feetY - cellTop};
  return sheet;
}

}  // namespace

Image RenderRoom(const std::filesystem::path& indexFile, const std::string& room,
                 std::span<const StateOverride> states, std::vector<std::string>* notes, bool boxes,
                 bool polygons) {
  return WithGame(indexFile, [&](Engine& e) { return Render(e, room, states, notes, boxes, polygons); });
}

namespace {

// The first palette entry nearest to the colour.
uint8_t NearestEntry(const std::array<uint8_t, 768>& palette, int r, int g, int b) {
  int best = 0;
  int64_t bestD = -1;
  for (int i = 0; i < 256; ++i) {
    const int64_t dr = palette[3 * i] - r, dg = palette[3 * i + 1] - g, db = palette[3 * i + 2] - b;
    const int64_t d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

BoxInk BoxInkFor(const std::array<uint8_t, 768>& palette) {
  return BoxInk{NearestEntry(palette, 255, 255, 0), NearestEntry(palette, 0, 0, 0)};
}

BoxInk PolygonInkFor(const std::array<uint8_t, 768>& palette) {
  return BoxInk{NearestEntry(palette, 0, 255, 255), NearestEntry(palette, 0, 0, 0)};
}

Image RenderCostume(const std::filesystem::path& indexFile, int32_t costume, int32_t steps,
                    CostumeSheetLayout* layout) {
  if (steps < 1 || steps > 64) throw PackError("--steps must be 1 to 64");
  return WithGame(indexFile, [&](Engine& e) { return SheetOfCostume(e, costume, steps, layout); });
}

Image RenderText(const std::filesystem::path& indexFile, int32_t charset, const std::string& text, int32_t colour) {
  return WithGame(indexFile, [&](Engine& e) {
    const int32_t count = GlobCount(e, kGlobCharset);
    const GlobTypeRecord& t = e.globs.types[kGlobCharset];
    if (charset < 1 || charset >= count || t.diskNumber[charset] == 0 || t.diskOffset[charset] == -1)
      throw PackError("charset " + std::to_string(charset) + " is not in the game");
    AllocateGlob(e, kGlobTemp, kMessageStackGlob, kMessageStackSize);
    ResetTextState(e);
    SetCurrentCharset(e, charset);
    TextSlot& s = e.text.slots[kSlotPrint];
    s.x = s.y = 0;
    s.colour = colour;
    s.rightEdge = kScreenPitch - 1;
    PrintLine(e, kSlotPrint, text, 0);
    Image out;
    out.width = std::clamp(std::max(e.text.textX, e.text.rectRight), 1, static_cast<int32_t>(kScreenPitch));
    out.height = std::clamp(std::max(FontHeight(e), e.text.rectBottom), 1, e.screen.bands[0].height);
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
    const uint8_t* front = GetGlobAddr(e, kGlobBuffer, 1) + ScrollOffset(e);
    for (int32_t y = 0; y < out.height; ++y)
      std::memcpy(&out.pixels[static_cast<size_t>(y) * out.width], front + int64_t{kScreenPitch} * y,
                  static_cast<size_t>(out.width));
    std::memcpy(out.palette.data(), e.palette.rgb, out.palette.size());
    return out;
  });
}

}  // namespace qm
