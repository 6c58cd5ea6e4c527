#include "game/controls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "actor/actors.h"
#include "core/engine.h"
#include "core/name_map.h"
#include "room/drawing.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "room/objects.h"
#include "script/world_queries.h"

namespace qm {

void LoadControls(Engine& e) {
  e.controls.map = ReadControlMap(e);
  e.controls.loaded = true;
}

void MovePointerTo(Engine& e, int32_t x, int32_t y) {
  WarpPointer(e, x, y);
  // A replay moves the pointer so by itself: the recording keeps the keys, not the moves.
  e.recorder.pointerX = e.input.mouseX;
  e.recorder.pointerY = e.input.mouseY;
}

namespace {

void Press(Engine& e, bool right, bool down) {
  InputState& in = e.input;
  uint8_t& button = right ? in.rightButton : in.leftButton;
  if (down) {
    button = 0x81;
    in.clickX = in.mouseX;
    in.clickY = in.mouseY;
  } else {
    button &= 0x7F;
  }
}

void JumpToHotspot(Engine& e, bool forward) {
  const std::vector<Hotspot> spots = FindHotspots(e);
  const int32_t i = NextHotspot(spots, e.input.mouseX, e.input.mouseY, forward);
  if (i >= 0) MovePointerTo(e, spots[i].x, spots[i].y);
}

// A control's press (down) or release; a key is both at once.
void DoControl(Engine& e, Control c, bool down) {
  ControlsState& s = e.controls;
  switch (c) {
    case Control::Click:
    case Control::RightClick:
      Press(e, c == Control::RightClick, down);
      break;
    case Control::NextHotspot:
    case Control::PreviousHotspot:
      if (down) JumpToHotspot(e, c == Control::NextHotspot);
      break;
    case Control::Marks:
      s.marksKeyHeld = down;
      if (down && !s.map.marksHeld) s.marksToggled = !s.marksToggled;
      break;
    case Control::Pause:
      if (down) s.pauseAsked = true;
      break;
    case Control::Escape:
      if (down) PushKey(e, 27);
      break;
    default:
      break;  // the pointer's moves are held, and stepped once a frame
  }
}

}  // namespace

bool HandleControlMessage(Engine& e, const WindowMessage& m) {
  ControlsState& s = e.controls;
  const bool input = m.type == MsgType::Character || m.type == MsgType::KeyDown || m.type == MsgType::PadButton ||
                     m.type == MsgType::PadAxis;
  if (!input) return false;
  // The map as the settings hold it now: the options screen may have changed it.
  if (!s.loaded || m.type != MsgType::PadAxis) LoadControls(e);
  switch (m.type) {
    case MsgType::Character:
    case MsgType::KeyDown: {
      const int32_t key = m.type == MsgType::Character ? m.a : kKeyDownBase + m.a;
      // Shift with a function key changes the window, as ever.
      if (m.type == MsgType::KeyDown && m.b) return false;
      if (s.nextKeyToGame && KeyName(key) != "none") {
        // The game asked for the next key as it is (the options screen giving
        // a control another key): it gets any key that has a name, even one a
        // control has, as 256 + its code for a key without a character.
        s.nextKeyToGame = false;
        PushKey(e, key);
        return true;
      }
      const Control c = ControlOfKey(s.map, key);
      if (c == Control::None) return false;
      DoControl(e, c, true);
      if (c != Control::Marks || !s.map.marksHeld) DoControl(e, c, false);
      if (c == Control::Marks && s.map.marksHeld) s.marksKeyHeld = false;
      return true;
    }
    case MsgType::PadButton: {
      if (m.a < 0 || m.a >= kPadButtonCount) return true;
      const uint32_t bit = 1u << m.a;
      const bool down = m.b != 0;
      s.padHeld = down ? s.padHeld | bit : s.padHeld & ~bit;
      DoControl(e, ControlOfPadButton(s.map, m.a), down);
      return true;
    }
    case MsgType::PadAxis:
      if (m.a >= 0 && m.a < kPadAxisCount) s.axes[m.a] = static_cast<int16_t>(std::clamp(m.b, -32768, 32767));
      return true;
    default:
      return false;
  }
}

void StepPointerByControls(Engine& e, uint32_t keyStates) {
  ControlsState& s = e.controls;
  if (!s.loaded) LoadControls(e);
  auto padHeld = [&](Control c) {
    const int32_t b = s.map.pad[static_cast<int>(c)];
    return b >= 0 && (s.padHeld & (1u << b));
  };
  int32_t dx = 0, dy = 0;
  if ((keyStates & kKeyLeft) || padHeld(Control::PointerLeft)) --dx;
  if ((keyStates & kKeyRight) || padHeld(Control::PointerRight)) ++dx;
  if ((keyStates & kKeyUp) || padHeld(Control::PointerUp)) --dy;
  if ((keyStates & kKeyDown) || padHeld(Control::PointerDown)) ++dy;
  if (dx || dy) {
    ++s.heldFrames;
    const int32_t step = PointerKeyStep(s.heldFrames);
    dx *= step;
    dy *= step;
  } else {
    s.heldFrames = 0;
  }
  dx += PointerStickStep(s.axes[kPadLeftX]);
  dy += PointerStickStep(s.axes[kPadLeftY]);
  if (dx == 0 && dy == 0) return;
  MovePointerTo(e, e.input.mouseX + dx, e.input.mouseY + dy);
}

bool TakePauseRequest(Engine& e) {
  const bool asked = e.controls.pauseAsked;
  e.controls.pauseAsked = false;
  return asked;
}

bool MarksShown(const Engine& e) { return MarksOn(e.controls); }

namespace {

// The name a mark shows: the one the game gave the thing, else the name its
// author gave an object in the sources (lamp, brass key), else none.
std::string HotspotName(Engine& e, const Hotspot& h) {
  const auto given = e.controls.names.find(h.number);
  if (given != e.controls.names.end()) return given->second;
  if (h.actor) return "";
  const std::string* named = NameOfNumber(e.sourceLines.names, NameKind::Object, h.number);
  if (!named) return "";
  std::string name = *named;
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

}  // namespace

void UpdateMarks(Engine& e) {
  std::vector<Hotspot> marks;
  if (MarksShown(e)) marks = FindHotspots(e);
  if (marks == e.controls.marks) return;
  e.controls.marks = std::move(marks);
  e.platform->ShowMarks(e.controls.marks);
}

namespace {

bool HasAnyVerb(Engine& e, int32_t object) {
  for (int32_t verb = 1; verb < 255; ++verb)
    if (FindVerbEntry(e, object, verb) != 0) return true;
  return false;
}

// A point of the rectangle (screen pixels, inclusive) where `hits` holds: the
// middle first, then a grid of 8 pixels outward from it.
template <typename Hits>
bool FindPoint(int32_t left, int32_t top, int32_t right, int32_t bottom, Hits hits, int32_t& x, int32_t& y) {
  const int32_t cx = (left + right) / 2, cy = (top + bottom) / 2;
  if (hits(cx, cy)) {
    x = cx;
    y = cy;
    return true;
  }
  const int32_t reach = std::max(right - left, bottom - top) / 8 + 1;
  for (int32_t ring = 1; ring <= reach; ++ring) {
    for (int32_t j = -ring; j <= ring; ++j) {
      for (int32_t i = -ring; i <= ring; ++i) {
        if (std::abs(i) != ring && std::abs(j) != ring) continue;
        const int32_t px = cx + i * 8, py = cy + j * 8;
        if (px < left || px > right || py < top || py > bottom) continue;
        if (hits(px, py)) {
          x = px;
          y = py;
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

std::vector<Hotspot> FindHotspots(Engine& e) {
  std::vector<Hotspot> out;
  if (e.room.currentRoom == 0 || !e.vars.globals) return out;
  KeepGivenForRoom(e.controls, e.room.currentRoom);
  const int32_t scroll = ScrollOffset(e);
  const int32_t viewTop = MainScreenTop(e);
  const int32_t viewBottom = std::min(viewTop + MainScreenHeight(e), kScreenHeight) - 1;
  if (viewBottom < viewTop) return out;
  const int32_t ego = ReadVar(e, kVarEgo);
  // What a click at a screen point reaches: the actor in front, else the object.
  auto actorAt = [&](int32_t x, int32_t y) { return FindActorAt(e, x + scroll, y - viewTop); };
  // A point under the game's panel or menu is the game's, not the room's.
  const ControlsState& c = e.controls;
  auto open = [&](int32_t x, int32_t y) {
    return x < c.coverLeft || x > c.coverRight || y < c.coverTop || y > c.coverBottom;
  };
  auto clip = [&](Hotspot& h) {
    h.left = std::max(h.left, 0);
    h.right = std::min(h.right, kScreenWidth - 1);
    h.top = std::max(h.top, viewTop);
    h.bottom = std::min(h.bottom, viewBottom);
    return h.left <= h.right && h.top <= h.bottom;
  };

  const ObjectRow* rows = ObjectRows(e);
  const int32_t objects = ObjectCount(e);
  for (int32_t r = 1; rows && r <= e.room.objectCount && r < ObjectRowCount(e); ++r) {
    const ObjectRow& row = rows[r];
    if (row.number <= 0 || row.number >= objects || getClass(e, row.number, 32)) continue;
    // A thing someone carries is not the room's, wherever its row says it lies.
    if (getOwner(e, row.number) != kObjectOwnerRoom) continue;
    if (row.width <= 0 || row.height <= 0 || !HasAnyVerb(e, row.number)) continue;
    Hotspot h;
    h.number = row.number;
    h.left = row.x * 8 - scroll;
    h.right = (row.x + row.width) * 8 - 1 - scroll;
    h.top = row.y * 8 + viewTop;
    h.bottom = (row.y + row.height) * 8 - 1 + viewTop;
    // An object with a polygon is where its polygon is.
    for (const PolygonSlot& p : e.image.polygons) {
      if (p.id != row.number) continue;
      h.left = p.left - scroll;
      h.right = p.right - scroll;
      h.top = p.top + viewTop;
      h.bottom = p.bottom + viewTop;
      break;
    }
    if (!clip(h)) continue;
    auto hits = [&](int32_t x, int32_t y) {
      const int32_t actor = actorAt(x, y);
      return open(x, y) && (actor == 0 || actor == ego) && ObjectAt(e, x + scroll, y - viewTop, nullptr, 0) == row.number;
    };
    if (FindPoint(h.left, h.top, h.right, h.bottom, hits, h.x, h.y)) out.push_back(h);
  }

  for (int32_t i = kFirstActor; i <= kLastActor; ++i) {
    if (i == ego) continue;
    const Actor& a = ActorSlot(e, i);
    if (a.room != e.room.currentRoom || a.hidden || a.costume == 0 || a.drawnTop >= a.drawnBottom) continue;
    if (i < objects && getClass(e, i, 32)) continue;
    int32_t first = -1, last = -1;
    for (int32_t strip = 0; strip < kRoomStrips; ++strip) {
      if (!(e.screen.stripUsage[strip] & (uint64_t{1} << i))) continue;
      if (first < 0) first = strip;
      last = strip;
    }
    if (first < 0) continue;
    Hotspot h;
    h.number = i;
    h.actor = true;
    h.left = first * 8 - scroll;
    h.right = (last + 1) * 8 - 1 - scroll;
    h.top = a.drawnTop + viewTop;
    h.bottom = a.drawnBottom - 1 + viewTop;
    if (!clip(h)) continue;
    auto hits = [&](int32_t x, int32_t y) { return open(x, y) && actorAt(x, y) == i; };
    if (FindPoint(h.left, h.top, h.right, h.bottom, hits, h.x, h.y)) out.push_back(h);
  }
  for (Hotspot& h : out) h.name = HotspotName(e, h);
  // The game's own places (a panel's buttons and items), as it gave them.
  out.insert(out.end(), e.controls.own.begin(), e.controls.own.end());
  return out;
}

}  // namespace qm
