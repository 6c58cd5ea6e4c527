/*
 * Reads and checks a room's walk boxes and scale slots from its manifest table. The first bad
 * value throws a PackError naming the manifest line and key path; softer problems are appended to
 * the caller's warnings. RoomBoxReader::Load reads the scale slots first, so that each box's
 * `scale_slot` can be checked against them. It then reads either one set from `boxes` and
 * `box_matrix` or every set in `box_sets`. For each set, Set reads the boxes through Box, warns
 * about edges actors cannot cross, and either computes the matrix or checks the one given. `out_`
 * collects the results, and the per-slot arrays record where each slot was given and whether any
 * box uses it.
 */
#include "packer/box_source.h"

#include <optional>

namespace qm {

namespace {

// Rows of a scale slot's two pairs are limited to 0..kScaleRows - 1.
constexpr int kScaleRows = 480;  // a scale table has one entry a screen row

// Maps a manifest `facing` word to the lock value stored in the low three bits of the box flags.
struct Facing {
  const char* word;
  uint8_t lock;
};
// The facing locks of the box flags' low three bits.
constexpr Facing kFacings[] = {{"any", 0},  {"left-right", 1}, {"down-up", 2}, {"left", 3},
                               {"right", 4}, {"up", 5},         {"down", 6}};

// The only keys a box table may have; any other key fails in Box.
constexpr std::string_view kBoxKeys[] = {"corners", "zplane", "scale", "scale_slot", "facing",
                                         "mirror_left_right", "mirror_down_up", "locked", "open_to_all"};
// Indexed like WalkBoxParts::corners, for naming a corner in messages.
constexpr const char* kCornerNames[] = {"upper-left", "upper-right", "lower-right", "lower-left"};

class RoomBoxReader {
 public:
  // Holds references to the room table and the warnings vector, so both must outlive the reader;
  // LoadRoomBoxes calls Load at once.
  RoomBoxReader(const std::filesystem::path& manifest, const toml::table& t, std::string path, int width, int height,
                int zplanes, std::vector<std::string>& warnings)
      : manifest_(manifest.string()), t_(t), path_(std::move(path)), width_(width), height_(height),
        zplanes_(zplanes), warnings_(warnings) {}

  // The order matters: Scales must run before any box is read, and the unused-slot check can only
  // run after every set is read.
  RoomBoxes Load() {
    Scales();
    const toml::node* boxes = t_.get("boxes");
    const toml::node* matrix = t_.get("box_matrix");
    const toml::node* sets = t_.get("box_sets");
    if (sets && (boxes || matrix))
      Fail(*sets, path_ + ".box_sets",
           std::string("'box_sets' and '") + (boxes ? "boxes" : "box_matrix") +
               "' exclude each other: give one set as 'boxes' (with 'box_matrix'), or every set in 'box_sets'");
    if (matrix && !boxes) Fail(*matrix, path_ + ".box_matrix", "a box matrix without 'boxes'");
    if (boxes) out_.sets.push_back(Set(*boxes, path_ + ".boxes", matrix, path_ + ".box_matrix"));
    if (sets) {
      const toml::array* a = sets->as_array();
      if (!a || a->empty()) Fail(*sets, path_ + ".box_sets", "must be an array of tables ([[" + path_ + ".box_sets]])");
      for (size_t i = 0; i < a->size(); ++i) {
        const std::string at = path_ + ".box_sets[" + std::to_string(i) + "]";
        const toml::table* s = (*a)[i].as_table();
        if (!s) Fail((*a)[i], at, "must be a table");
        for (const auto& [key, node] : *s)
          if (key.str() != "boxes" && key.str() != "matrix") Fail(node, at + "." + std::string(key.str()), "unknown key");
        const toml::node* b = s->get("boxes");
        if (!b) Fail(*s, at, "missing 'boxes'");
        out_.sets.push_back(Set(*b, at + ".boxes", s->get("matrix"), at + ".matrix"));
      }
    }
    // By now slotUsed_ reflects every box of every set. A slot that no box uses is only a warning,
    // placed at that slot's `slot` key.
    for (size_t s = 0; s < kScaleSlots; ++s)
      if (out_.slots[s] && !slotUsed_[s])
        Warn(*slotNode_[s], slotPath_[s],
             "scale slot " + std::to_string(s + 1) + " is given, but no box takes its scale (scale_slot = " +
                 std::to_string(s + 1) + ")");
    // Moves `out_` out, so Load is meant to run once per reader.
    return std::move(out_);
  }

 private:
  // Adds the line only when the node has a known source line (nonzero).
  std::string Where(const toml::node& node, const std::string& path) const {
    std::string w = manifest_;
    if (node.source().begin.line) w += ":" + std::to_string(node.source().begin.line);
    return w + ": " + path;
  }

  // Marked noreturn, so callers go on after a failed check as if it had passed, for example
  // dereferencing an array pointer right after `if (!a) Fail`.
  [[noreturn]] void Fail(const toml::node& node, const std::string& path, const std::string& what) const {
    throw PackError(Where(node, path) + ": " + what);
  }

  void Warn(const toml::node& node, const std::string& path, const std::string& what) {
    warnings_.push_back(Where(node, path) + ": " + what);
  }

  // Floats, strings and booleans are rejected, not converted. The range is inclusive, and the cast
  // is exact because callers pass bounds within int.
  int Int(const toml::node& node, const std::string& path, int64_t lo, int64_t hi) const {
    const std::optional<int64_t> v = node.is_integer() ? node.value<int64_t>() : std::nullopt;
    if (!v) Fail(node, path, "must be an integer");
    if (*v < lo || *v > hi) Fail(node, path, std::to_string(*v) + " outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return static_cast<int>(*v);
  }

  bool Bool(const toml::node& node, const std::string& path) const {
    if (!node.is_boolean()) Fail(node, path, "must be true or false");
    return *node.value<bool>();
  }

  // Requires the exact size; `what` completes the message "must be ...".
  const toml::array& Array(const toml::node& node, const std::string& path, size_t size, const char* what) const {
    const toml::array* a = node.as_array();
    if (!a || a->size() != size) Fail(node, path, std::string("must be ") + what);
    return *a;
  }

  // A scale slot number, 1..4.
  int Slot(const toml::node& node, const std::string& path) const {
    // A wide first range lets a small out-of-range integer such as 7 get the message about slots
    // 1..4 instead of a bare range error.
    const int s = Int(node, path, 0, 0xFFFF);
    if (s < 1 || s > kScaleSlots)
      Fail(node, path,
           "scale slot " + std::to_string(s) + ": the engine has scale slots 1.." + std::to_string(kScaleSlots));
    return s;
  }

  // Each `scales` entry is a table with exactly the keys `slot` and `rows`, where `rows` is two
  // pairs [row, scale].
  void Scales() {
    const toml::node* node = t_.get("scales");
    if (!node) return;
    const std::string path = path_ + ".scales";
    const toml::array* a = node->as_array();
    if (!a) Fail(*node, path, "must be an array of tables ([[" + path + "]])");
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string at = path + "[" + std::to_string(i) + "]";
      const toml::table* s = (*a)[i].as_table();
      if (!s) Fail((*a)[i], at, "must be a table");
      for (const auto& [key, v] : *s)
        if (key.str() != "slot" && key.str() != "rows") Fail(v, at + "." + std::string(key.str()), "unknown key");
      const toml::node* slotNode = s->get("slot");
      const toml::node* rowsNode = s->get("rows");
      if (!slotNode) Fail(*s, at, "missing 'slot'");
      if (!rowsNode) Fail(*s, at, "missing 'rows'");
      const int slot = Slot(*slotNode, at + ".slot");
      // A slot given twice fails, and the message also cites where the first one was given.
      if (out_.slots[slot - 1])
        Fail(*slotNode, at + ".slot", "scale slot " + std::to_string(slot) + " is given twice (also " +
                                          Where(*slotNode_[slot - 1], slotPath_[slot - 1]) + ")");
      const toml::array& rows = Array(*rowsNode, at + ".rows", 2, "two pairs [row, scale]");
      int row[2], scale[2];
      for (size_t k = 0; k < 2; ++k) {
        const std::string rp = at + ".rows[" + std::to_string(k) + "]";
        const toml::array& pair = Array(rows[k], rp, 2, "a pair [row, scale]");
        row[k] = Int(pair[0], rp + "[0]", 0, kScaleRows - 1);
        scale[k] = Int(pair[1], rp + "[1]", 1, 255);
      }
      // Two pairs on the same row do not define a line, so no scale could be worked out for the
      // other rows.
      if (row[0] == row[1])
        Fail(*rowsNode, at + ".rows",
             "both pairs are at row " + std::to_string(row[0]) +
                 ": a scale slot needs two different rows (the line through them gives each row's scale)");
      // Stored in ScaleSlotParts order, row1, scale1, row2, scale2, with the pairs kept in the
      // order given.
      out_.slots[slot - 1] = ScaleSlotParts{row[0], scale[0], row[1], scale[1]};
      // Recorded for the duplicate message above and for the unused-slot warning in Load.
      slotNode_[slot - 1] = slotNode;
      slotPath_[slot - 1] = at + ".slot";
    }
  }

  // `number` is the 1-based box number used in messages; `at` is the key path of the box table.
  WalkBoxParts Box(const toml::table& b, const std::string& at, int number) {
    // Unknown keys are rejected before any value is read.
    for (const auto& [key, v] : b) {
      bool ok = false;
      for (std::string_view k : kBoxKeys) ok = ok || key.str() == k;
      if (!ok) Fail(v, at + "." + std::string(key.str()), "unknown key");
    }
    const std::string name = "box " + std::to_string(number);
    WalkBoxParts box;
    const toml::node* corners = b.get("corners");
    if (!corners) Fail(b, at, "missing 'corners'");
    const std::string cp = at + ".corners";
    const toml::array& c = Array(*corners, cp, 4, "four corners [[x, y], ...]: upper-left, upper-right, lower-right, lower-left");
    for (size_t k = 0; k < 4; ++k) {
      const std::string kp = cp + "[" + std::to_string(k) + "]";
      const toml::array& pair = Array(c[k], kp, 2, "a pair [x, y]");
      // Each coordinate must first fit a signed 16-bit value and then lie inside the room; in a
      // 640 x 480 room, x = 640 fails.
      box.corners[k] = {Int(pair[0], kp + "[0]", -32768, 32767), Int(pair[1], kp + "[1]", -32768, 32767)};
      const BoxPoint p = box.corners[k];
      if (p.x < 0 || p.y < 0 || p.x >= width_ || p.y >= height_)
        Fail(c[k], kp,
             name + ": the " + kCornerNames[k] + " corner " + std::to_string(p.x) + ", " + std::to_string(p.y) +
                 " lies outside the room's " + std::to_string(width_) + " x " + std::to_string(height_) + " (x 0.." +
                 std::to_string(width_ - 1) + ", y 0.." + std::to_string(height_ - 1) + ")");
    }
    // Only convex boxes and line boxes pass; each other case ends in Fail, which never returns, so
    // no case falls through.
    switch (CheckBoxShape(box)) {
      case BoxShape::Convex:
      case BoxShape::Line:
        break;
      case BoxShape::NoArea:
        Fail(*corners, cp,
             name + ": its corners lie on one line; a box is a convex quadrilateral, or a line given as two pairs of "
                    "equal corners (upper-left = upper-right and lower-right = lower-left)");
      case BoxShape::Reversed:
        Fail(*corners, cp,
             name + ": the corners go round the wrong way; give them clockwise on the screen: upper-left, "
                    "upper-right, lower-right, lower-left (the engine finds no point inside otherwise)");
      case BoxShape::NotConvex:
        Fail(*corners, cp,
             name + ": not convex, or its edges cross; a box is a convex quadrilateral with its corners upper-left, "
                    "upper-right, lower-right, lower-left (the engine's inside test needs that)");
    }
    // 0 means no z-plane; a nonzero plane may not exceed the room's `zplanes` count.
    if (const toml::node* z = b.get("zplane")) {
      const int plane = Int(*z, at + ".zplane", 0, 255);
      if (plane > zplanes_)
        Fail(*z, at + ".zplane",
             name + ": z-plane " + std::to_string(plane) + ", but the room has " + std::to_string(zplanes_) +
                 (zplanes_ == 1 ? " z-plane" : " z-planes") + " ('zplanes'): give 0.." + std::to_string(zplanes_));
      box.zplane = static_cast<uint8_t>(plane);
    }
    // Without either key the box keeps the default fixed scale of 255.
    const toml::node* scale = b.get("scale");
    const toml::node* slot = b.get("scale_slot");
    if (scale && slot) Fail(*slot, at + ".scale_slot", "'scale' and 'scale_slot' exclude each other");
    if (scale) {
      const int s = Int(*scale, at + ".scale", 0, 255);
      if (s == 0) Fail(*scale, at + ".scale", name + ": at scale 0 an actor never moves (its steps are scaled to nothing); give 1..255");
      box.scale = static_cast<uint16_t>(s);
    }
    if (slot) {
      const int s = Slot(*slot, at + ".scale_slot");
      // This check relies on Scales having already filled `out_.slots`.
      if (!out_.slots[s - 1])
        Fail(*slot, at + ".scale_slot",
             name + ": scale slot " + std::to_string(s) + " is not given in '" + path_ +
                 ".scales' (the engine stops with \"Scale table " + std::to_string(s) + " not defined\")");
      // Clears the unused-slot warning that Load would otherwise give for this slot.
      slotUsed_[s - 1] = true;
      // Slot 2, for example, is stored as 0x8001.
      box.scale = BoxScaleForSlot(s);
    }
    if (const toml::node* f = b.get("facing")) {
      // `w` is empty for a value that is not a string; is_string is tested first, so `*w` is only
      // read for strings.
      const std::optional<std::string> w = f->value<std::string>();
      const Facing* found = nullptr;
      for (const Facing& x : kFacings)
        if (f->is_string() && *w == x.word) found = &x;
      if (!found) {
        std::string list;
        for (const Facing& x : kFacings) list += std::string(list.empty() ? "\"" : ", \"") + x.word + "\"";
        Fail(*f, at + ".facing", "must be one of " + list);
      }
      // The flags are still zero at this point, so the lock simply fills bits 0-2; "any" adds
      // nothing.
      box.flags |= found->lock;
    }
    if (const toml::node* v = b.get("mirror_left_right"); v && Bool(*v, at + ".mirror_left_right")) box.flags |= kWalkBoxMirrorX;
    if (const toml::node* v = b.get("mirror_down_up"); v && Bool(*v, at + ".mirror_down_up")) box.flags |= kWalkBoxMirrorY;
    if (const toml::node* v = b.get("locked"); v && Bool(*v, at + ".locked")) box.flags |= kWalkBoxLocked;
    // `locked` is read on the line above, so the warning sees the final lock bit.
    if (const toml::node* v = b.get("open_to_all"); v && Bool(*v, at + ".open_to_all")) {
      box.flags |= kWalkBoxOpenToAll;
      if (!(box.flags & kWalkBoxLocked))
        Warn(*v, at + ".open_to_all", name + ": open_to_all lets actors into a locked box; this box is not locked");
    }
    return box;
  }

  // Reads one box set. `matrix` is null when no matrix key was given; the two paths are used in
  // messages.
  BoxSetParts Set(const toml::node& boxesNode, const std::string& boxesPath, const toml::node* matrix,
                  const std::string& matrixPath) {
    const toml::array* a = boxesNode.as_array();
    if (!a || a->empty()) Fail(boxesNode, boxesPath, "must be an array of tables ([[" + boxesPath + "]]), boxes 1, 2, ...");
    // At most 254 boxes, because the stored count also counts box 0 and must fit in a byte.
    if (a->size() > static_cast<size_t>(kMaxWalkBoxes))
      Fail(boxesNode, boxesPath,
           std::to_string(a->size()) + " boxes; a box set holds at most " + std::to_string(kMaxWalkBoxes) +
               " (the engine's count, with the unused box 0, is a byte)");
    BoxSetParts set;
    // The node and key path of each box, so that later warnings can point at the right box.
    std::vector<std::pair<const toml::node*, std::string>> places;
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string at = boxesPath + "[" + std::to_string(i) + "]";
      const toml::table* b = (*a)[i].as_table();
      if (!b) Fail((*a)[i], at, "must be a table");
      set.boxes.push_back(Box(*b, at, static_cast<int>(i) + 1));
      places.emplace_back(b, at);
    }
    const int n = static_cast<int>(set.boxes.size());
    // Takes 1-based box numbers.
    const auto share = [&](int x, int y) { return BoxesShareEdge(set.boxes[x - 1], set.boxes[y - 1]); };
    // Each pair is checked once, and the warning is placed at the later box of the pair. A pair
    // that also shares a crossable edge gives no warning.
    for (int x = 1; x <= n; ++x)
      for (int y = x + 1; y <= n; ++y)
        if (!share(x, y) && BoxesShareSlantedEdge(set.boxes[x - 1], set.boxes[y - 1]))
          Warn(*places[y - 1].first, places[y - 1].second + ".corners",
               "boxes " + std::to_string(x) + " and " + std::to_string(y) +
                   " have a slanted edge in common, which actors cannot cross: the engine crosses only a horizontal "
                   "or vertical edge that two boxes share");
    // Isolated boxes get a warning only on this path, and only when the set has more than one box.
    if (!matrix) {
      set.matrix = ComputeBoxMatrix(set.boxes);
      if (n > 1)
        for (int x = 1; x <= n; ++x) {
          bool any = false;
          for (int y = 1; y <= n; ++y) any = any || (y != x && share(x, y));
          if (!any)
            Warn(*places[x - 1].first, places[x - 1].second,
                 "box " + std::to_string(x) +
                     " shares no horizontal or vertical edge with another box: actors cannot walk into it or out of it");
        }
      return set;
    }
    // A matrix given: row b is the box to enter from box b to reach box 1, 2, ...
    const toml::array* rows = matrix->as_array();
    // Expects n rows of n entries, each entry 0..n, with 0 meaning the target cannot be reached.
    if (!rows || rows->size() != static_cast<size_t>(n))
      Fail(*matrix, matrixPath,
           "must be " + std::to_string(n) + " rows (one a box) of " + std::to_string(n) +
               " box numbers: row b gives the box to enter from box b to reach box 1, 2, ... (0: none)");
    // Sized n + 1 so that row and column 0 stay unused, as BoxMatrix requires.
    BoxMatrix next(n + 1, std::vector<int>(n + 1, 0));
    // The manifest node of each entry, so the route check below can point at the entry where a
    // walk starts.
    std::vector<std::vector<const toml::node*>> nodes(n + 1, std::vector<const toml::node*>(n + 1, nullptr));
    for (int b = 1; b <= n; ++b) {
      const std::string rp = matrixPath + "[" + std::to_string(b - 1) + "]";
      const toml::array& row = Array((*rows)[b - 1], rp, n, (std::to_string(n) + " box numbers").c_str());
      for (int to = 1; to <= n; ++to) {
        const std::string ep = rp + "[" + std::to_string(to - 1) + "]";
        const int k = Int(row[to - 1], ep, 0, n);
        nodes[b][to] = &row[to - 1];
        // On the diagonal, 0 and b are both accepted and always stored as b.
        if (to == b) {
          if (k != 0 && k != b)
            Fail(row[to - 1], ep, "from box " + std::to_string(b) + " to itself: give " + std::to_string(b) + " (or 0)");
          next[b][to] = b;
          continue;
        }
        // Entering the box one already stands in would never get closer to the target.
        if (k == b)
          Fail(row[to - 1], ep,
               "from box " + std::to_string(b) + " to box " + std::to_string(to) + ": the box to enter next is another box");
        // The engine can only cross an edge that BoxesShareEdge finds, so a nonzero next box must
        // pass that test.
        if (k && !share(b, k))
          Fail(row[to - 1], ep,
               "boxes " + std::to_string(b) + " and " + std::to_string(k) +
                   " share no horizontal or vertical edge: the engine cannot cross from one to the other");
        next[b][to] = k;
      }
    }
    // Every path the matrix gives must arrive.
    for (int b = 1; b <= n; ++b)
      for (int to = 1; to <= n; ++to) {
        // Starting from b, each step follows next[cur][to]. A 0 on the way is a dead end. More
        // hops than n means the walk is going round in a circle, because a route that arrives
        // needs at most n - 1 hops. For example, with next[1][3] = 2 and next[2][3] = 1, the walk
        // goes 1 > 2 > 1 > 2 > 1 and then fails.
        if (to == b || !next[b][to]) continue;
        std::string route = std::to_string(b);
        int cur = b;
        for (int hops = 0; cur != to; ++hops) {
          const int k = next[cur][to];
          if (!k)
            Fail(*nodes[b][to], matrixPath + "[" + std::to_string(b - 1) + "][" + std::to_string(to - 1) + "]",
                 "from box " + std::to_string(b) + " to box " + std::to_string(to) + " the matrix goes " + route +
                     ", and box " + std::to_string(cur) + " has no way to box " + std::to_string(to) +
                     ": an actor would stop there");
          route += " > " + std::to_string(k);
          cur = k;
          if (hops >= n)
            Fail(*nodes[b][to], matrixPath + "[" + std::to_string(b - 1) + "][" + std::to_string(to - 1) + "]",
                 "from box " + std::to_string(b) + " to box " + std::to_string(to) + " the matrix goes round in a "
                 "circle (" + route + ")");
        }
      }
    set.matrix = std::move(next);
    return set;
  }

  std::string manifest_;
  const toml::table& t_;
  std::string path_;
  int width_, height_, zplanes_;
  std::vector<std::string>& warnings_;
  RoomBoxes out_;
  // Set when a box takes the slot's scale.
  bool slotUsed_[kScaleSlots] = {};
  // Where each slot was given; null until Scales fills it.
  const toml::node* slotNode_[kScaleSlots] = {};
  std::string slotPath_[kScaleSlots];
};

}  // namespace

// Each call uses a fresh reader, so no state carries over from one room to the next.
RoomBoxes LoadRoomBoxes(const std::filesystem::path& manifest, const toml::table& room, const std::string& path,
                        int width, int height, int zplanes, std::vector<std::string>& warnings) {
  return RoomBoxReader(manifest, room, path, width, height, zplanes, warnings).Load();
}

}  // namespace qm
