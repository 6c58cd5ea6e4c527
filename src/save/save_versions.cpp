/*
 * Decides whether a save can load into the running game and, for a save of another version of the
 * same game, translates its state into the running version's numbering and code. MatchSave
 * compares the two name maps; TranslateSave walks one Staged copy (old, at the save's table sizes)
 * into another (out, at the running sizes), renumbering rooms, objects, costumes, sounds and
 * variables by name through Numbers, moving each live script slot to its counterpart code or
 * restarting or ending it, and filtering glob records and sounds. What it carries, resumes,
 * restarts, ends, adds and drops is listed in VersionLoad; a load it cannot honour returns false
 * with load.refusal. DescribeSave runs this path on a file alone and turns those lists into lines.
 */
#include "save/save_versions.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/format.h"
#include "resources/globs.h"
#include "resources/index_format.h"

namespace qm {

namespace {

// Every field must match, fingerprint included; MatchSave asks this of each piece in order.
bool SameCode(const CodePiece& a, const CodePiece& b) {
  return a.kind == b.kind && a.room == b.room && a.number == b.number && a.verb == b.verb && a.start == b.start &&
         a.size == b.size && a.block == b.block && a.fingerprint == b.fingerprint;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Translates numbers of the save's game into the running game's.
class Numbers {
 public:
  // Holds references, so both maps must outlive the Numbers.
  Numbers(const NameMap& saved, const NameMap& now) : saved_(saved), now_(now) {}

  // The running game's number for `n` of a kind: by its name where the save
  // names it (-1 when the running game has no such name), else the same.
  int32_t operator()(NameKind kind, int32_t n) const {
    // Zero and negative numbers pass through, so "none" stays none.
    if (n <= 0) return n;
    const std::string* name = NameOfNumber(saved_, kind, n);
    // A number the save's map does not name keeps its value: an unnamed room 7 is room 7 in both
    // versions.
    if (!name) return n;
    return NumberOfName(now_, kind, *name);
  }
  // The same, 0 for a thing the running game no longer has.
  int32_t OrZero(NameKind kind, int32_t n) const { return std::max((*this)(kind, n), 0); }

  // A thing of the save, by its name: "the room \"hall\"", or "room 7".
  std::string Name(NameKind kind, int32_t n) const {
    // Names come from the save's map, so the text describes the save's thing even when the running
    // game renamed or dropped it.
    const std::string* name = NameOfNumber(saved_, kind, n);
    return name ? "the " + std::string(NameKindWord(kind)) + " " + Quoted(*name)
                : std::string(NameKindWord(kind)) + " " + std::to_string(n);
  }

 private:
  const NameMap& saved_;
  const NameMap& now_;
};

// Where a slot's code lies: a piece of a map, and where offsets in the
// slot's glob count from (`origin`: the offset of the piece's first byte).
struct Located {
  const CodePiece* piece = nullptr;
  int64_t origin = 0;
};

// The origin of a piece's code for a slot of `where`: the room glob holds
// room code as the map gives it; the inventory glob holds the object's
// "OBCD" from its start, a flobject glob after 8 bytes of its own.
int64_t Origin(const CodePiece& p, int32_t where) {
  // Inventory offsets count from the OBCD block's start: a piece starting at 1200 in a block at
  // 1000 has origin 200, and 208 in a flobject glob; room code keeps its start as is.
  if (where == kWhereInventory) return int64_t{p.start} - p.block;
  if (where == kWhereFlobject) return 8 + int64_t{p.start} - p.block;
  return p.start;
}

Located Locate(const NameMap& m, int32_t where, int32_t room, int32_t number, int64_t offset) {
  Located l;
  switch (where) {
    // Entry and exit code is looked up by kind with number 0; other room-object code is verb code
    // of that object.
    case kWhereGlobal: l.piece = FindCodePiece(m, CodeKind::Script, 0, number, offset); break;
    case kWhereLocal: l.piece = FindCodePiece(m, CodeKind::Local, room, number, offset); break;
    case kWhereRoomObject:
      l.piece = number == kEntryCodeNumber  ? FindCodePiece(m, CodeKind::Entry, room, 0, offset)
                : number == kExitCodeNumber ? FindCodePiece(m, CodeKind::Exit, room, 0, offset)
                                            : FindCodePiece(m, CodeKind::Verb, room, number, offset);
      break;
    case kWhereInventory:
    case kWhereFlobject:
      // These slots carry no room, so every verb piece of the object is tried with this slot's
      // origin; when several contain the offset, the last one found wins.
      for (const CodePiece& p : m.code)
        if (p.kind == CodeKind::Verb && p.number == number && offset >= Origin(p, where) &&
            offset < Origin(p, where) + p.size)
          l.piece = &p;
      break;
    default: break;
  }
  // On a miss the piece stays null and the origin 0.
  if (l.piece) l.origin = Origin(*l.piece, where);
  return l;
}

// The running game's piece that stands for the save's piece `p`.
const CodePiece* Counterpart(const NameMap& now, const CodePiece& p, int32_t where, const Numbers& tr) {
  // Inventory and flobject code is tied to no room, so room is -1 and verb code is then searched
  // over all rooms.
  const int32_t room = where == kWhereInventory || where == kWhereFlobject ? -1 : tr(NameKind::Room, p.room);
  switch (p.kind) {
    case CodeKind::Script: {
      const int32_t n = tr(NameKind::Script, p.number);
      return n > 0 ? SameCodePiece(now, CodeKind::Script, 0, n, 0) : nullptr;
    }
    case CodeKind::Entry:
    case CodeKind::Exit:
    // Room code keeps its own number: only its room is translated.
    case CodeKind::Local: return room > 0 ? SameCodePiece(now, p.kind, room, p.number, 0) : nullptr;
    case CodeKind::Verb: {
      const int32_t object = tr(NameKind::Object, p.number);
      if (object <= 0) return nullptr;
      if (room > 0) return SameCodePiece(now, CodeKind::Verb, room, object, p.verb);
      // The first verb piece of the object with the same verb is taken.
      for (const CodePiece& q : now.code)  // an object's code wherever its room is
        if (q.kind == CodeKind::Verb && q.number == object && q.verb == p.verb) return &q;
      return nullptr;
    }
  }
  return nullptr;
}

std::string CodeName(const CodePiece& p, const Numbers& tr) {
  switch (p.kind) {
    case CodeKind::Script: return tr.Name(NameKind::Script, p.number);
    case CodeKind::Entry: return "the entry code of " + tr.Name(NameKind::Room, p.room);
    case CodeKind::Exit: return "the exit code of " + tr.Name(NameKind::Room, p.room);
    case CodeKind::Local: return "local script " + std::to_string(p.number) + " of " + tr.Name(NameKind::Room, p.room);
    case CodeKind::Verb:
      return "the code of verb " + std::to_string(p.verb) + " of " + tr.Name(NameKind::Object, p.number);
  }
  return "code";
}

// Used when no piece holds the slot's offset, so the name rests on the slot's fields alone.
std::string SlotName(int32_t where, int32_t room, int32_t number, const Numbers& tr) {
  switch (where) {
    case kWhereGlobal: return tr.Name(NameKind::Script, number);
    case kWhereLocal: return "local script " + std::to_string(number) + " of " + tr.Name(NameKind::Room, room);
    case kWhereRoomObject:
      if (number == kEntryCodeNumber) return "the entry code of " + tr.Name(NameKind::Room, room);
      if (number == kExitCodeNumber) return "the exit code of " + tr.Name(NameKind::Room, room);
      [[fallthrough]];
    default: return "the code of " + tr.Name(NameKind::Object, number);
  }
}

// The glob types whose numbers a kind of the map names.
bool KindOfGlobType(int32_t type, NameKind& kind) {
  switch (type) {
    // Room images are numbered by their rooms; types not listed here keep their numbers.
    case kGlobRoom:
    case kGlobRoomImage: kind = NameKind::Room; return true;
    case kGlobScript: kind = NameKind::Script; return true;
    case kGlobCostume: kind = NameKind::Costume; return true;
    case kGlobSound: kind = NameKind::Sound; return true;
    case kGlobCharset: kind = NameKind::Charset; return true;
    case kGlobImages: kind = NameKind::Image; return true;
    default: return false;
  }
}

bool FileBacked(int32_t type) {
  // A type with a directory identifier has its globs in the data files; a type not in the table
  // counts as not file-backed.
  for (const GlobTypeInfo& t : kGlobTypes)
    if (t.type == type) return t.directoryId != 0;
  return false;
}

// Variables by name: `names` of the save and of the running game, the
// rest by number unless the running game names that number.
void CarryVariables(const std::vector<int32_t>& from, std::vector<int32_t>& to,
                    const std::map<std::string, int32_t>& saved, const std::map<std::string, int32_t>& now,
                    const char* what, VersionLoad& load) {
  std::map<int32_t, std::string> savedByNumber;
  std::set<int32_t> claimed;
  // savedByNumber inverts the save's names; claimed holds every index the running game names.
  for (const auto& [name, n] : saved) savedByNumber[n] = name;
  for (const auto& [name, n] : now) claimed.insert(n);
  int32_t carried = 0;
  // Per saved index: named and still named, it moves to the new index; named but gone, it is
  // dropped; unnamed, it keeps its index unless the running game names that index, so an unnamed
  // saved global 40 does not overwrite the running game's named 40. A new index past `to` is
  // skipped.
  for (size_t i = 0; i < from.size(); ++i) {
    const auto named = savedByNumber.find(static_cast<int32_t>(i));
    if (named != savedByNumber.end()) {
      const auto there = now.find(named->second);
      if (there == now.end()) {
        load.dropped.push_back(std::string(what) + " " + named->second);
      } else if (static_cast<size_t>(there->second) < to.size()) {
        to[static_cast<size_t>(there->second)] = from[i];
        ++carried;
      }
    } else if (i < to.size() && !claimed.count(static_cast<int32_t>(i))) {
      to[i] = from[i];
    }
  }
  // These start at 0 because the callers zero `to` before carrying.
  for (const auto& [name, n] : now)
    if (!saved.count(name)) load.added.push_back(std::string(what) + " " + name + " starts at 0");
  if (carried) load.carried.push_back(std::to_string(carried) + " " + what + "s by name");
}

}  // namespace

SaveMatch MatchSave(const NameMap& saved, const NameMap& now) {
  // The game must match, and a save newer than the running version is refused.
  if (saved.game != now.game) return SaveMatch::OtherGame;
  if (CompareVersions(saved.version, now.version) > 0) return SaveMatch::Newer;
  // A save of an older version goes through the translation even when
  // nothing it numbers moved, so that the game's on_load_older runs.
  const bool same = saved.version == now.version && saved.numbering == now.numbering && saved.maxima == now.maxima &&
                    saved.globals == now.globals && saved.code.size() == now.code.size() &&
                    std::equal(saved.code.begin(), saved.code.end(), now.code.begin(), SameCode);
  // Only SameLayout skips translation; any difference in numbering, maxima, globals or code asks
  // for it.
  return same ? SaveMatch::SameLayout : SaveMatch::OtherVersion;
}

std::string MatchRefusal(SaveMatch match, const NameMap& saved, const NameMap& now) {
  if (match == SaveMatch::OtherGame)
    return "This saved game is from " + Quoted(GameTitle(saved)) + " (version " + saved.version + "), not from " +
           Quoted(GameTitle(now)) + ".";
  if (match == SaveMatch::Newer)
    return "This saved game is from version " + saved.version + " of " + Quoted(GameTitle(now)) +
           ", newer than this version " + now.version + "; it loads in version " + saved.version + " or later.";
  // Empty for matches that load.
  return {};
}

bool TranslateSave(const NameMap& saved, const NameMap& now, Staged& old, std::vector<GlobRecord>& records,
                   std::vector<PlayEntry>& play, Staged& out, VersionLoad& load) {
  const Numbers tr(saved, now);
  // Returns false so checks read `return refuse(...)`; `out` and `load` are left partly written.
  auto refuse = [&](const std::string& why) {
    load.refusal = "This saved game from version " + saved.version + " of " + Quoted(GameTitle(now)) +
                   " cannot be loaded in version " + now.version + ": " + why + ".";
    return false;
  };

  // The room and what is indexed by rooms.
  out.room = old.room;
  // The save's room glob number locates local and room code in the save's map; newRoom does the
  // same in the running map.
  const int32_t oldRoom = old.room.roomResource;
  // A current room of 0 translates nothing and keeps the saved room fields; otherwise both the
  // current room and its glob must still exist.
  if (old.room.currentRoom != 0) {
    const int32_t current = tr(NameKind::Room, old.room.currentRoom), glob = tr(NameKind::Room, oldRoom);
    if (current <= 0 || glob <= 0)
      return refuse("it was saved in " + tr.Name(NameKind::Room, current <= 0 ? old.room.currentRoom : oldRoom) +
                    ", which this version no longer has");
    out.room.currentRoom = current;
    out.room.roomResource = glob;
    load.carried.push_back("the current room, " + tr.Name(NameKind::Room, old.room.currentRoom));
  }
  const int32_t newRoom = out.room.roomResource;
  // Aliases of rooms the running game no longer has become 0.
  for (int32_t& alias : out.room.aliases) alias = tr.OrZero(NameKind::Room, alias);

  // Scripts: each live slot resumes, starts again or refuses the load.
  out.script = old.script;
  ScriptState& sc = out.script;
  if (sc.nestDepth != 0) return refuse("it was saved while a script was starting another");
  // Depths from 1 to cutsceneDepth are indexed below, so the depth must stay under kCutsceneDepth.
  if (sc.cutsceneDepth < 0 || sc.cutsceneDepth >= kCutsceneDepth) return refuse("its cutscenes are damaged");
  sc.currentSlot = kNoSlot;
  // Marks slots whose position no longer matches their saved overrides.
  std::vector<bool> restarted(kScriptSlots, false);
  bool anyResumedInCutscene = false, anyRestartedInCutscene = false;
  // The kit's conversations: kit_mode is 1 while the panel shows choices and
  // a script waits for the player's; a save made from the kit's menu keeps
  // the mode the menu goes back to in kit_menu_mode. Ending one gives the
  // panel back to the inventory.
  auto savedGlobal = [&](const char* name) {
    const auto g = saved.globals.find(name);
    // The value is read from the save's globals at the save's index; -1 when the save does not
    // name it or the index is out of range.
    return g != saved.globals.end() && g->second >= 0 && static_cast<size_t>(g->second) < old.globals.size()
               ? old.globals[static_cast<size_t>(g->second)]
               : -1;
  };
  const int32_t kitMode = savedGlobal("kit_mode");
  const bool inMenu = kitMode == 3;
  // A conversation is kit_mode 1, or the menu opened over one (kit_menu_mode 1).
  const bool inConversation = kitMode == 1 || (inMenu && savedGlobal("kit_menu_mode") == 1);
  bool endConversation = false;
  for (int32_t i = 0; i < kScriptSlots; ++i) {
    ScriptSlot& s = sc.slots[i];
    if (s.status == kSlotDead) continue;
    const Located at = Locate(saved, s.where, oldRoom, s.number, s.offset);
    const std::string name = at.piece ? CodeName(*at.piece, tr) : SlotName(s.where, oldRoom, s.number, tr);
    if (!at.piece) return refuse("it was saved while " + name + " was running, in code this version cannot find");
    const CodePiece* q = Counterpart(now, *at.piece, s.where, tr);
    if (!q) return refuse("it was saved while " + name + " was running, which this version no longer has");
    // Global slots take the counterpart's script number, local slots and numbers from
    // kExitCodeNumber up keep theirs, and object code takes the translated object number.
    const int32_t number = s.where == kWhereGlobal ? q->number
                           : (s.where == kWhereLocal || s.number >= kExitCodeNumber) ? s.number
                                                                                     : q->number;
    // Unchanged code resumes at the same distance into its piece: saved origin 500 and offset 530
    // with the counterpart's origin at 800 gives 830.
    if (q->fingerprint == at.piece->fingerprint) {
      s.offset = static_cast<int32_t>(Origin(*q, s.where) + (s.offset - at.origin));
      s.number = number;
      load.resumed.push_back(name);
      anyResumedInCutscene = anyResumedInCutscene || s.cutsceneCount > 0;
      continue;
    }
    const bool entry = q->kind == CodeKind::Entry;
    // Entry code always restarts; other code restarts only when restartParams is not negative.
    if (!entry && q->restartParams < 0) {
      // Changed code that cannot start again: a cutscene or a conversation
      // it is in ends as if the player skipped it, and the script with it;
      // anything else would go on in code that is no longer there.
      if (s.cutsceneCount > 0) {
        anyRestartedInCutscene = true;
        load.ended.push_back(name + ", stopped in its cutscene");
      } else if (inConversation) {
        endConversation = true;
        load.ended.push_back(name + ", stopped in its conversation, as if skipped");
      } else {
        return refuse("it was saved while " + name + " was running, and that has changed since");
      }
      s = ScriptSlot{};
      restarted[static_cast<size_t>(i)] = true;  // its overrides go with it
      continue;
    }
    anyRestartedInCutscene = anyRestartedInCutscene || s.cutsceneCount > 0;
    restarted[static_cast<size_t>(i)] = true;
    s.offset = static_cast<int32_t>(q->start);
    s.number = number;
    s.delay = 0;
    // Only the frozen bit of the old status survives.
    s.status = kSlotRunning | (s.status & kSlotFrozenBit);
    s.cutsceneCount = 0;
    s.didRun = 0;
    // The first restartParams locals keep the start's arguments: with 2, locals 0 and 1 stay and
    // the rest are zeroed; entry code zeroes all.
    for (int32_t k = entry ? 0 : q->restartParams; k < kLocalCount; ++k) s.locals[k] = 0;
    load.restarted.push_back(name + " (changed)");
  }
  // Overrides resume in their slots' code; the cutscenes of scripts started
  // again end, as if skipped, when no unchanged script is in one.
  for (int32_t d = 1; d <= sc.cutsceneDepth; ++d) {
    CutsceneEntry& c = sc.cutscenes[d];
    // Restarted slots' overrides are not moved: their cutscenes end below or they were cleared.
    if (c.overrideOffset == 0 || c.overrideSlot >= kScriptSlots || restarted[c.overrideSlot]) continue;
    // The override is found in the save's map through the slot as saved, then mapped to where the
    // slot resumed in the running map.
    const ScriptSlot& o = old.script.slots[c.overrideSlot];
    const Located at = Locate(saved, o.where, oldRoom, o.number, c.overrideOffset);
    const ScriptSlot& s = sc.slots[c.overrideSlot];
    const Located to = at.piece ? Locate(now, s.where, newRoom, s.number, s.offset) : Located{};
    if (!at.piece || !to.piece) return refuse("it was saved during a cutscene this version cannot find");
    c.overrideOffset = static_cast<int32_t>(Origin(*to.piece, s.where) + (c.overrideOffset - at.origin));
  }
  // Cutscenes end innermost first, their data queued for the end scripts; a resumed script in a
  // cutscene cannot share this, so the load is refused.
  if (anyRestartedInCutscene) {
    if (anyResumedInCutscene) return refuse("it was saved during a cutscene of changed code that cannot end");
    for (int32_t d = sc.cutsceneDepth; d >= 1; --d) {
      load.cutsceneEnds.push_back(sc.cutscenes[d].data);
      load.ended.push_back("a cutscene, as if skipped");
    }
    for (CutsceneEntry& c : sc.cutscenes) c = CutsceneEntry{};
    sc.cutsceneDepth = 0;
  }
  for (Sentence& s : sc.sentences) {
    s.objectA = tr.OrZero(NameKind::Object, s.objectA);
    s.objectB = tr.OrZero(NameKind::Object, s.objectB);
  }

  out.image = old.image;
  out.actors = old.actors;
  for (Actor& a : out.actors.actors) {
    a.costume = tr.OrZero(NameKind::Costume, a.costume);
    a.room = tr.OrZero(NameKind::Room, a.room);
    for (int32_t& sound : a.sounds) sound = tr.OrZero(NameKind::Sound, sound);
  }
  out.screen = old.screen;
  out.text = old.text;
  std::copy(std::begin(old.rgb), std::end(old.rgb), out.rgb);
  for (int32_t a = 0; a < kActors; ++a)
    std::copy(std::begin(old.actorColours[a]), std::end(old.actorColours[a]), out.actorColours[a]);
  out.transitionPending = old.transitionPending;
  out.loose = old.loose;

  // Objects by name; those of this version the save does not know keep what `out` holds.
  const size_t oldObjects = std::min({old.objectState.size(), old.objectOwner.size(), old.objectRoom.size(),
                                      old.objectClass.size()});
  const size_t newObjects = std::min({out.objectState.size(), out.objectOwner.size(), out.objectRoom.size(),
                                      out.objectClass.size()});
  int32_t carriedObjects = 0;
  for (size_t o = 1; o < oldObjects; ++o) {
    const int32_t n = tr(NameKind::Object, static_cast<int32_t>(o));
    // A named object the running game lacks is reported; number 0 or one past the running tables
    // is skipped silently.
    if (n < 0) {
      load.dropped.push_back(tr.Name(NameKind::Object, static_cast<int32_t>(o)));
      continue;
    }
    if (n == 0 || static_cast<size_t>(n) >= newObjects) continue;
    const size_t k = static_cast<size_t>(n);
    out.objectState[k] = old.objectState[o];
    out.objectOwner[k] = old.objectOwner[o];
    // The object's room is translated and clamped to the byte the table holds.
    out.objectRoom[k] = static_cast<uint8_t>(std::clamp(tr.OrZero(NameKind::Room, old.objectRoom[o]), 0, 255));
    out.objectClass[k] = old.objectClass[o];
    // Only named objects count as carried by name.
    if (NameOfNumber(saved, NameKind::Object, static_cast<int32_t>(o))) ++carriedObjects;
  }
  if (carriedObjects) load.carried.push_back(std::to_string(carriedObjects) + " objects by name");
  for (size_t i = 0; i < out.newNames.size(); ++i)
    out.newNames[i] = i < old.newNames.size() ? tr.OrZero(NameKind::Object, old.newNames[i]) : 0;
  // The room's rows: the room's own are read again from this version's room
  // when the state is in place (their places in the room may have moved);
  // what scripts changed in them comes from these.
  for (int32_t i = 1; i <= old.room.objectCount && static_cast<size_t>(i) < old.objects.size(); ++i) {
    ObjectRow r = old.objects[static_cast<size_t>(i)];
    r.number = tr.OrZero(NameKind::Object, r.number);
    if (r.number != 0) load.rows.push_back(r);
  }
  for (ObjectRow& r : out.objects) r = ObjectRow{};
  int32_t rows = 0;
  for (const ObjectRow& r : load.rows)
    if (static_cast<size_t>(rows) + 1 < out.objects.size()) out.objects[static_cast<size_t>(++rows)] = r;
  out.room.objectCount = rows;

  // Both are copied by index, cut off or padded with zeros.
  for (size_t i = 0; i < out.arrayOwners.size(); ++i) out.arrayOwners[i] = i < old.arrayOwners.size() ? old.arrayOwners[i] : 0;
  for (size_t i = 0; i < out.charsetColours.size(); ++i)
    out.charsetColours[i] = i < old.charsetColours.size() ? old.charsetColours[i] : 0;

  // Variables.
  std::fill(out.globals.begin(), out.globals.end(), 0);
  CarryVariables(old.globals, out.globals, saved.globals, now.globals, "global", load);
  if (endConversation) {
    auto set = [&](const char* global, int32_t value) {
      const auto g = now.globals.find(global);
      if (g != now.globals.end() && g->second >= 0 && static_cast<size_t>(g->second) < out.globals.size())
        out.globals[static_cast<size_t>(g->second)] = value;
    };
    set(inMenu ? "kit_menu_mode" : "kit_mode", 0);
    set("kit_chosen", 0);
    set("kit_lit", 0);
    set("kit_redraw", 1);
  }
  std::fill(out.roomLocals.begin(), out.roomLocals.end(), 0);
  static const std::map<std::string, int32_t> kNone;
  const auto savedVars = saved.roomVars.find(oldRoom);
  const auto nowVars = now.roomVars.find(newRoom);
  // A room with no entry in a map has no named variables there.
  CarryVariables(old.roomLocals, out.roomLocals, savedVars == saved.roomVars.end() ? kNone : savedVars->second,
                 nowVars == now.roomVars.end() ? kNone : nowVars->second, "room variable", load);

  // Globs: numbers by name; a changed copy of a glob of the data files was
  // made from the save's version, and this version's own is taken instead.
  std::vector<GlobRecord> kept;
  for (GlobRecord& g : records) {
    NameKind kind;
    // Changed copies of data-file globs are dropped; other contents keep their numbers.
    if (g.contents && FileBacked(g.type)) {
      load.dropped.push_back(Format("the changed copy of %s %d", GlobTypeInfoFor(g.type) ? GlobTypeInfoFor(g.type)->name : "glob", g.number));
      continue;
    }
    if (g.type == kGlobInventory) {
      const int32_t object = tr(NameKind::Object, g.object);
      if (object <= 0) {
        load.dropped.push_back("the inventory's " + tr.Name(NameKind::Object, g.object));
        continue;
      }
      g.object = object;
    } else if (!g.contents && KindOfGlobType(g.type, kind)) {
      const int32_t n = tr(kind, g.number);
      if (n <= 0) continue;
      g.number = n;
    }
    kept.push_back(std::move(g));
  }
  // Renumbering can break the file's ascending order and make two records alike; stable_sort then
  // unique keeps the first of each type and number in record order.
  std::stable_sort(kept.begin(), kept.end(), [](const GlobRecord& a, const GlobRecord& b) {
    return a.type != b.type ? a.type < b.type : a.number < b.number;
  });
  kept.erase(std::unique(kept.begin(), kept.end(),
                         [](const GlobRecord& a, const GlobRecord& b) { return a.type == b.type && a.number == b.number; }),
             kept.end());
  records = std::move(kept);
  std::vector<PlayEntry> sounds;
  // Numbers at or above the save's sound count are translated as music, then kept only while the
  // running game has them; a streamed entry must have flags 0.
  const int32_t soundCount = now.maxima.size() == kMapMaxima ? now.maxima[kMaxSounds] : 0;
  const int32_t savedSoundCount = saved.maxima.size() == kMapMaxima ? saved.maxima[kMaxSounds] : 0;
  for (PlayEntry p : play) {
    p.sound = tr(p.sound >= savedSoundCount ? NameKind::Music : NameKind::Sound, p.sound);
    if (p.sound > 0 && !(p.sound >= soundCount && p.flags != 0)) sounds.push_back(p);  // streamed sounds never loop
  }
  play = std::move(sounds);

  // The hook receives the save's version as a number.
  if (now.onLoadOlder) {
    load.hookScript = now.onLoadOlder;
    load.hookVersion = VersionNumber(saved.version);
  }
  return true;
}

// Follows a load's checks and translation without touching the engine; true when the save would
// load.
bool DescribeSave(std::span<const uint8_t> file, const NameMap* game, std::vector<std::string>& lines) {
  SaveParts parts;
  std::string why;
  if (!SplitSaveFile(file, parts, why)) {
    lines.push_back("not a save game that loads: " + why);
    return false;
  }
  // Without a map nothing can be compared, so the save is only described.
  if (!parts.hasMap) {
    lines.push_back("a save made without the game's name map: it loads only in the game that made it");
    return true;
  }
  NameMap saved;
  if (const std::string problem = ParseNameMapText(parts.mapText, saved); !problem.empty()) {
    lines.push_back("its name map is damaged: " + problem);
    return false;
  }
  lines.push_back("game: " + saved.game + (saved.title.empty() ? "" : " (" + Quoted(saved.title) + ")"));
  lines.push_back("version: " + saved.version);
  if (!game) return true;
  lines.push_back("into: " + game->game + " version " + game->version);
  const SaveMatch match = MatchSave(saved, *game);
  if (match == SaveMatch::OtherGame || match == SaveMatch::Newer) {
    lines.push_back("refused: " + MatchRefusal(match, saved, *game));
    return false;
  }
  if (match == SaveMatch::SameLayout) {
    lines.push_back("loads as it is: the same numbering and code");
    return true;
  }
  if (saved.maxima.size() != kMapMaxima || game->maxima.size() != kMapMaxima) {
    lines.push_back("refused: a name map without the game's maxima");
    return false;
  }
  // The save's maxima size its tables; a snapshot of another size cannot be read field by field.
  const TableCounts oldCounts = TableCountsFromMaxima(saved.maxima.data());
  if (parts.snapshot.size() != static_cast<size_t>(SnapshotSize(oldCounts))) {
    lines.push_back("not a save game that loads: its snapshot does not fit its game's maxima");
    return false;
  }
  auto old = std::make_unique<Staged>(oldCounts);
  SaveReader r(parts.snapshot);
  SnapshotView view = old->View();
  ReadSnapshot(r, view);
  // The running version's tables start fresh, so what the save does not carry stays zero here.
  auto out = std::make_unique<Staged>(TableCountsFromMaxima(game->maxima.data()));
  VersionLoad load;
  if (!TranslateSave(saved, *game, *old, parts.records, parts.play, *out, load)) {
    lines.push_back("refused: " + load.refusal);
    return false;
  }
  auto list = [&](const char* what, const std::vector<std::string>& items) {
    for (const std::string& i : items) lines.push_back(std::string(what) + ": " + i);
  };
  list("carries", load.carried);
  list("resumes", load.resumed);
  list("restarts", load.restarted);
  list("ends", load.ended);
  list("new", load.added);
  list("drops", load.dropped);
  // The hook is named from the running game's map, or by number when it has no name.
  if (load.hookScript) lines.push_back("then starts " + [&] {
    const std::string* name = NameOfNumber(*game, NameKind::Script, load.hookScript);
    return name ? Quoted(*name) : "script " + std::to_string(load.hookScript);
  }() + " with version " + std::to_string(load.hookVersion));
  return true;
}

}  // namespace qm
