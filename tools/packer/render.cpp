#include "packer/render.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/engine.h"
#include "game/frame.h"
#include "packer/game_reader.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "room/room.h"
#include "room/room_state.h"
#include "script/interpreter.h"
#include "text/text.h"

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

Image Render(Engine& e, const std::string& room, std::span<const StateOverride> states,
             std::vector<std::string>* notes) {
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
  return out;
}

}  // namespace

Image RenderRoom(const std::filesystem::path& indexFile, const std::string& room,
                 std::span<const StateOverride> states, std::vector<std::string>* notes) {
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
    return Render(e, room, states, notes);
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

Image RenderText(const std::filesystem::path& indexFile, int32_t charset, const std::string& text, int32_t colour) {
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
  } catch (const FatalError& err) {
    throw PackError(indexFile.string() + ": " + err.what());
  } catch (const ProgramExit&) {
    throw PackError(indexFile.string() + ": the game's files cannot be read");
  }
}

}  // namespace qm
