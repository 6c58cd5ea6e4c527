/*
 * Maps the game's controls to keyboard keys and pad buttons, reads and writes those mappings as
 * settings, and helps pad and keyboard play: stepping between hotspots, drawing their marks into
 * the picture and pacing pointer motion. Key and button names go through the tables below in both
 * directions, so a key written by GiveControlKey reads back through ParseKeySetting.
 * ReadControlMap starts from DefaultControlMap and overrides it from the settings, and the map
 * then lives in the Engine's controls state.
 */
#include "platform/controls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/engine.h"
#include "platform/mark_font.h"
#include "platform/platform.h"
#include "platform/settings.h"

namespace qm {

namespace {

// Folds ASCII case only, through unsigned char so that bytes above 127 never reach tolower as
// negative values.
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The pad's buttons by PadButton: the name the settings and input files
// write, and the one the key help shows (the standard layout's glyphs).
struct PadButtonNames {
  const char* name;
  const char* glyph;
};
constexpr PadButtonNames kPadButtons[kPadButtonCount] = {
    {"A", "A"},           {"B", "B"},         {"X", "X"},           {"Y", "Y"},
    {"Back", "Back"},     {"Guide", "Guide"}, {"Start", "Start"},   {"LeftStick", "LS"},
    {"RightStick", "RS"}, {"LeftShoulder", "LB"}, {"RightShoulder", "RB"}, {"DPadUp", "Up"},
    {"DPadDown", "Down"}, {"DPadLeft", "Left"}, {"DPadRight", "Right"}};
constexpr const char* kPadAxisNames[kPadAxisCount] = {"LeftX", "LeftY", "RightX", "RightY", "LeftTrigger",
                                                      "RightTrigger"};

struct NamedKey {
  const char* name;
  int32_t key;
};
// Special keys are kKeyDownBase plus their key code, and the rest are character codes. KeyName and
// KeyByName search this table before anything else.
constexpr NamedKey kNamedKeys[] = {
    {"Return", 13},
    {"Escape", 27},
    {"Backspace", 8},
    {"Tab", 9},
    {"Space", 32},
    {"PageUp", kKeyDownBase + kKeyPageUp},
    {"PageDown", kKeyDownBase + kKeyPageDown},
    {"Home", kKeyDownBase + kKeyHome},
    {"End", kKeyDownBase + kKeyEnd},
    {"Insert", kKeyDownBase + kKeyInsert},
    {"Delete", kKeyDownBase + kKeyDelete},
};

struct ControlName {
  Control control;
  const char* name;
};
// Only these controls have setting names. The pointer controls are left out, so ReadControlMap
// keeps their defaults.
constexpr ControlName kControlNames[] = {
    {Control::Click, "Click"},
    {Control::RightClick, "RightClick"},
    {Control::NextHotspot, "NextHotspot"},
    {Control::PreviousHotspot, "PreviousHotspot"},
    {Control::Marks, "Marks"},
    {Control::Pause, "Pause"},
    {Control::Escape, "Escape"},
};

}  // namespace

const char* ControlSettingName(Control c) {
  for (const ControlName& n : kControlNames)
    if (n.control == c) return n.name;
  return nullptr;
}

const char* PadButtonName(int32_t button) {
  // Out of range this gives "?", while PadButtonGlyph gives "none".
  return button >= 0 && button < kPadButtonCount ? kPadButtons[button].name : "?";
}

const char* PadButtonGlyph(int32_t button) {
  return button >= 0 && button < kPadButtonCount ? kPadButtons[button].glyph : "none";
}

const char* PadAxisName(int32_t axis) { return axis >= 0 && axis < kPadAxisCount ? kPadAxisNames[axis] : "?"; }

std::optional<int32_t> PadButtonByName(std::string_view name) {
  for (int32_t b = 0; b < kPadButtonCount; ++b)
    if (SameNoCase(name, kPadButtons[b].name)) return b;
  return std::nullopt;
}

std::optional<int32_t> PadAxisByName(std::string_view name) {
  for (int32_t a = 0; a < kPadAxisCount; ++a)
    if (SameNoCase(name, kPadAxisNames[a])) return a;
  return std::nullopt;
}

std::optional<int32_t> KeyByName(std::string_view name) {
  for (const NamedKey& k : kNamedKeys)
    if (SameNoCase(name, k.name)) return k.key;
  // F-keys: "F5" gives kKeyDownBase + kKeyF1 + 4. The f > 12 test stops the number before it can
  // grow large: "F1234" fails at the 4, and "F123" fails after the loop. A lone "F" is handled
  // below as the character F.
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int32_t f = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9' || f > 12) return std::nullopt;
      f = f * 10 + (c - '0');
    }
    if (f >= 1 && f <= 12) return kKeyDownBase + kKeyF1 + f - 1;
    return std::nullopt;
  }
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    // Printable ASCII other than space (33..126) keeps its case, so "a" and "A" are different
    // keys.
    if (c > 32 && c < 127) return c;
  }
  return std::nullopt;
}

std::string KeyName(int32_t key) {
  for (const NamedKey& k : kNamedKeys)
    if (k.key == key) return k.name;
  // Only F1..F12 are named here. 32 comes out as "Space" from the table, not from the character
  // case below.
  if (key >= kKeyDownBase + kKeyF1 && key <= kKeyDownBase + kKeyF1 + 11)
    return "F" + std::to_string(key - kKeyDownBase - kKeyF1 + 1);
  if (key > 32 && key < 127) return std::string(1, static_cast<char>(key));
  // GiveControlKey relies on "none" to refuse keys that no setting could name.
  return "none";
}

ControlMap DefaultControlMap() {
  ControlMap m;
  // Everything starts unbound (kNoKey, and pad -1), so a control that is not set below has no
  // binding.
  std::fill(std::begin(m.key), std::end(m.key), kNoKey);
  std::fill(std::begin(m.pad), std::end(m.pad), -1);
  auto set = [&](Control c, int32_t key, int32_t pad) {
    m.key[static_cast<int>(c)] = key;
    m.pad[static_cast<int>(c)] = pad;
  };
  // Escape stays the game's own key on the keyboard (it skips cutscenes and
  // leaves menus), and so does the game's pause key: the pad has a button for each.
  set(Control::Click, 13, kPadA);
  set(Control::RightClick, 8, kPadB);
  set(Control::NextHotspot, kKeyDownBase + kKeyPageDown, kPadRightShoulder);
  set(Control::PreviousHotspot, kKeyDownBase + kKeyPageUp, kPadLeftShoulder);
  set(Control::Marks, 9, kPadY);
  set(Control::Pause, kNoKey, kPadStart);
  set(Control::Escape, kNoKey, kPadBack);
  set(Control::PointerLeft, kNoKey, kPadLeft);
  set(Control::PointerRight, kNoKey, kPadRight);
  set(Control::PointerUp, kNoKey, kPadUp);
  set(Control::PointerDown, kNoKey, kPadDown);
  return m;
}

ControlMap ReadControlMap(Engine& e) {
  ControlMap m = DefaultControlMap();
  for (int i = 1; i < kControlCount; ++i) {
    const char* name = ControlSettingName(static_cast<Control>(i));
    if (!name) continue;
    std::string why;
    const std::string key = GetSetting(e, std::string("Key") + name, "");
    // An empty setting keeps the default. An unreadable one keeps it too, and its reason goes to
    // stderr.
    if (!key.empty()) m.key[i] = ParseKeySetting(key, m.key[i], why);
    if (!why.empty()) std::fprintf(stderr, "Setting Key%s: %s\n", name, why.c_str());
    why.clear();
    const std::string pad = GetSetting(e, std::string("Pad") + name, "");
    if (!pad.empty()) m.pad[i] = ParsePadSetting(pad, m.pad[i], why);
    if (!why.empty()) std::fprintf(stderr, "Setting Pad%s: %s\n", name, why.c_str());
  }
  // Any nonzero MarksHeld makes the marks show only while their key is held (see MarksOn).
  m.marksHeld = GetSettingNumber(e, "MarksHeld", 0) != 0;
  return m;
}

bool GiveControlKey(Engine& e, Control c, int32_t key) {
  const char* name = ControlSettingName(c);
  // Refuses a control with no setting name, and a key that KeyName cannot write, so the saved
  // setting reads back the same.
  if (!name || (key != kNoKey && KeyName(key) == "none")) return false;
  ControlMap m = ReadControlMap(e);
  // A key taken from another control is swapped: that control gets c's old key, and its setting is
  // rewritten too. Example: with Click on Return and Marks on Tab, giving Marks Return puts Click
  // on Tab.
  const Control other = RemapKey(m, c, key);
  if (other != Control::None)
    PutSetting(e, std::string("Key") + ControlSettingName(other), KeyName(m.key[static_cast<int>(other)]));
  PutSetting(e, std::string("Key") + name, KeyName(key));
  // The map read from the settings, now changed, becomes the live map without the settings being
  // read again.
  e.controls.map = m;
  e.controls.loaded = true;
  return true;
}

Control ControlOfKey(const ControlMap& m, int32_t key) {
  if (key == kNoKey) return Control::None;
  // Returns the lowest-numbered control that holds the key. kNoKey never matches, so unbound
  // controls are not returned.
  for (int c = 1; c < kControlCount; ++c)
    if (m.key[c] == key) return static_cast<Control>(c);
  return Control::None;
}

Control ControlOfPadButton(const ControlMap& m, int32_t button) {
  if (button < 0) return Control::None;
  for (int c = 1; c < kControlCount; ++c)
    if (m.pad[c] == button) return static_cast<Control>(c);
  return Control::None;
}

Control RemapKey(ControlMap& m, Control c, int32_t key) {
  const int i = static_cast<int>(c);
  if (i <= 0 || i >= kControlCount) return Control::None;
  Control other = Control::None;
  // Clearing a key with kNoKey takes nothing from the others. Every other control holding `key`
  // gets c's old key, and the last of them is returned.
  if (key != kNoKey) {
    for (int o = 1; o < kControlCount; ++o) {
      if (o == i || m.key[o] != key) continue;
      m.key[o] = m.key[i];
      other = static_cast<Control>(o);
    }
  }
  m.key[i] = key;
  return other;
}

bool MarksOn(const ControlsState& s) { return s.map.marksHeld ? s.marksKeyHeld : s.marksToggled; }

void KeepGivenForRoom(ControlsState& s, int32_t room) {
  // In the same room the given places and names are kept, and a new room clears them.
  if (s.givenRoom == room) return;
  s.givenRoom = room;
  s.own.clear();
  s.names.clear();
  s.coverRight = -1;
}

namespace {

std::string_view Trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

}  // namespace

int32_t ParseKeySetting(std::string_view text, int32_t fallback, std::string& why) {
  text = Trimmed(text);
  // "none", in any case, unbinds the control. An unknown name leaves `fallback` in place and says
  // why.
  if (SameNoCase(text, "none")) return kNoKey;
  if (const auto k = KeyByName(text)) return *k;
  why = "unknown key '" + std::string(text) +
        "' (Return, Escape, Backspace, Tab, Space, PageUp, PageDown, Home, End, Insert, Delete, F1..F12, "
        "a printable character or none)";
  return fallback;
}

int32_t ParsePadSetting(std::string_view text, int32_t fallback, std::string& why) {
  text = Trimmed(text);
  if (SameNoCase(text, "none")) return -1;
  if (const auto b = PadButtonByName(text)) return *b;
  why = "unknown pad button '" + std::string(text) + "'";
  return fallback;
}

int32_t NextHotspot(const std::vector<Hotspot>& spots, int32_t x, int32_t y, bool forward) {
  // The pointer stands among the game's own places when it is on one of them.
  bool ownHere = false;
  // Places are ordered non-own before own, then by x, then by y. The pointer takes its place in
  // that order as a point, counted as own when it lies inside an own place's rectangle.
  for (const Hotspot& s : spots)
    if (s.own && x >= s.left && x <= s.right && y >= s.top && y <= s.bottom) ownHere = true;
  auto before = [](bool ao, int32_t ax, int32_t ay, bool bo, int32_t bx, int32_t by) {
    if (ao != bo) return bo;
    return ax < bx || (ax == bx && ay < by);
  };
  auto spotBefore = [&](const Hotspot& a, const Hotspot& b) { return before(a.own, a.x, a.y, b.own, b.x, b.y); };
  int32_t best = -1;
  for (size_t i = 0; i < spots.size(); ++i) {
    const Hotspot& s = spots[i];
    // Forward picks the nearest place strictly after the pointer, and backward the nearest
    // strictly before it. Example: with non-own places at (10,5) and (30,5) and the pointer at
    // (20,0) off any own place, forward gives (30,5) and backward gives (10,5).
    const bool ahead = forward ? before(ownHere, x, y, s.own, s.x, s.y) : before(s.own, s.x, s.y, ownHere, x, y);
    if (!ahead) continue;
    if (best < 0 || (forward ? spotBefore(s, spots[best]) : spotBefore(spots[best], s)))
      best = static_cast<int32_t>(i);
  }
  if (best >= 0 || spots.empty()) return best;
  // Past the last one: round to the first (or back from the first to the last).
  best = 0;
  for (size_t i = 1; i < spots.size(); ++i) {
    if (forward ? spotBefore(spots[i], spots[best]) : spotBefore(spots[best], spots[i]))
      best = static_cast<int32_t>(i);
  }
  return best;
}

void DrawMarks(const std::vector<Hotspot>& marks, uint32_t* pixels) {
  constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
  auto put = [&](int32_t x, int32_t y, uint32_t c) {
    // Writes outside the picture are dropped. `pixels` is kPictureWidth x kPictureHeight, stored
    // row by row.
    if (x >= 0 && y >= 0 && x < kPictureWidth && y < kPictureHeight) pixels[y * kPictureWidth + x] = c;
  };
  // A line of the outline, `inset` pixels in from the rectangle's edge: black at 0 and 3, white at 1 and 2.
  auto frame = [&](const Hotspot& h, int32_t inset, uint32_t c, bool corners) {
    const int32_t l = h.left + inset, t = h.top + inset, r = h.right - inset, b = h.bottom - inset;
    if (l > r || t > b) return;
    // With `corners` (actors) only arms of `arm` pixels are drawn at each corner: a 100 x 40
    // rectangle gets max(6, 40 / 4) = 10. Without it the arm is too long to skip anything, so the
    // whole outline is drawn.
    const int32_t arm = corners ? std::max(6, std::min(r - l, b - t) / 4) : 1 << 20;
    for (int32_t x = l; x <= r; ++x) {
      if (x - l > arm && r - x > arm) continue;
      put(x, t, c);
      put(x, b, c);
    }
    for (int32_t y = t; y <= b; ++y) {
      if (y - t > arm && b - y > arm) continue;
      put(l, y, c);
      put(r, y, c);
    }
  };
  for (const Hotspot& h : marks) {
    for (int32_t inset = 0; inset < 4; ++inset) frame(h, inset, inset == 0 || inset == 3 ? kBlack : kWhite, h.actor);
    // The cross: white arms 9 pixels long, edged in black.
    for (int32_t d = -5; d <= 5; ++d) {
      for (int32_t w = -1; w <= 1; ++w) {
        put(h.x + d, h.y + w, kBlack);
        put(h.x + w, h.y + d, kBlack);
      }
    }
    for (int32_t d = -4; d <= 4; ++d) {
      put(h.x + d, h.y, kWhite);
      put(h.x, h.y + d, kWhite);
    }
  }
  // The names last, over every outline.
  for (const Hotspot& h : marks) {
    if (h.name.empty()) continue;
    constexpr int32_t kPadX = 4, kPadY = 2, kMaxWidth = kPictureWidth - 8;
    // The characters that fit (anything but plain ASCII shows as '?').
    std::vector<const MarkGlyph*> glyphs;
    int32_t width = 0;
    for (const char ch : h.name) {
      const unsigned char c = static_cast<unsigned char>(ch);
      const MarkGlyph& g = kMarkFont[(c >= 32 && c < 127 ? c : '?') - 32];
      // A glyph is added only while the box, padding included, stays within kMaxWidth. This keeps
      // boxW at most kPictureWidth - 8, so the clamp below keeps its lower bound under its upper
      // one.
      if (width + g.advance + 2 * kPadX > kMaxWidth) break;
      glyphs.push_back(&g);
      width += g.advance;
    }
    const int32_t boxW = width + 2 * kPadX, boxH = kMarkFontHeight + 2 * kPadY;
    // The label is centred on the cross, at least 2 pixels in from each edge of the picture, and
    // sits above the place's rectangle when there is room.
    const int32_t left = std::clamp(h.x - boxW / 2, 2, kPictureWidth - 2 - boxW);
    int32_t top = h.top - boxH - 2;
    if (top < 2) top = h.y + 8;  // no room above: under the cross
    top = std::clamp(top, 2, kPictureHeight - 2 - boxH);
    for (int32_t y = 0; y < boxH; ++y)
      for (int32_t x = 0; x < boxW; ++x)
        put(left + x, top + y, x == 0 || y == 0 || x == boxW - 1 || y == boxH - 1 ? kWhite : kBlack);
    int32_t pen = left + kPadX;
    for (const MarkGlyph* g : glyphs) {
      for (int32_t row = 0; row < kMarkFontHeight; ++row)
        for (int32_t bit = 0; bit < 16; ++bit)
          if (g->rows[row] & (0x8000u >> bit)) put(pen + bit, top + kPadY + row, kWhite);
      pen += g->advance;
    }
  }
}

int32_t PointerKeyStep(int32_t heldFrames) {
  if (heldFrames < 1) return 0;
  // One pixel on the first frame held, then one more every second frame: 3 frames give 2, and 14
  // or more give 8.
  return std::min(1 + heldFrames / 2, 8);
}

int32_t PointerStickStep(int32_t value) {
  constexpr int32_t kDeadZone = 8000;
  const int32_t magnitude = value < 0 ? -value : value;
  if (magnitude <= kDeadZone) return 0;
  // Quadratic: fine aim near the middle, up to 10 pixels a frame at the edge.
  const int64_t t = std::min<int64_t>(magnitude - kDeadZone, 32767 - kDeadZone);
  const int64_t range = 32767 - kDeadZone;
  const int32_t step = static_cast<int32_t>(1 + t * t * 9 / (range * range));
  return value < 0 ? -step : step;
}

}  // namespace qm
