// Save games of the sample game: what a save holds comes back byte for byte,
// a damaged or foreign file changes nothing, a save that cannot be written
// keeps the earlier one, and a game saved by one process and loaded by
// another looks and counts the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "image/polygon.h"
#include "image/wiz.h"
#include "platform/files.h"
#include "platform/window.h"
#include "resources/globs.h"
#include "room/objects.h"
#include "save/save_layout.h"
#include "save/savegame.h"
#include "save/save_versions.h"
#include "script/arrays.h"
#include "sound/sound.h"
#include "text/text.h"
#include "packer/dump.h"
#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/test_engine.h"
#include "save/sample_session.h"

namespace qm {
namespace {

namespace fs = std::filesystem;


// The sample packed once for all tests here.
const std::string& PackedSample() {
  static const std::string folder = [] {
    const fs::path p = fs::temp_directory_path() / ("qmsave-sample-" + std::to_string(::getpid()));
    fs::create_directories(p);
    sample::PackSample(p.string());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("qmsave-sample-" + std::to_string(::getpid())), ec);
    });
    return p.string();
  }();
  return folder;
}

// A test's own copy of the packed game (its settings and saves stay its own).
std::unique_ptr<Engine> Play(const test::TempDir& dir, int64_t frames) {
  for (const char* ext : {".KZ0", ".KZ1", ".KZ2", ".KZ3", ".KZ4", ".KZ5", ".lines"}) {
    const fs::path from = fs::path(PackedSample()) / (std::string("SAMPLE") + ext);
    if (fs::exists(from)) fs::copy_file(from, fs::path(dir.path()) / from.filename(), fs::copy_options::overwrite_existing);
  }
  return sample::PlaySample(dir.path(), frames);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const Bytes& b) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<int32_t> Globals(const Engine& e) { return {e.vars.globals, e.vars.globals + e.vars.globalCount}; }

// Where a snapshot item starts in the file.
size_t ItemOffset(Engine& e, int32_t number) {
  const TableCounts counts = LiveTableCounts(e);
  size_t at = 16;
  for (const SnapshotItem& i : SnapshotItems()) {
    if (i.number == number) return at;
    at += static_cast<size_t>(ItemSize(i, counts));
  }
  ADD_FAILURE() << "no item " << number;
  return 0;
}

// The item that holds byte `at` of the file, for messages.
std::string ItemAt(Engine& e, size_t at) {
  const TableCounts counts = LiveTableCounts(e);
  size_t start = 16;
  for (const SnapshotItem& i : SnapshotItems()) {
    const size_t size = static_cast<size_t>(ItemSize(i, counts));
    if (at < start + size) return std::to_string(i.number) + " " + i.name + " +" + std::to_string(at - start);
    start += size;
  }
  return "the glob records";
}

struct Record {
  uint32_t id;
  size_t at, size;
  int type, number;
};
// The glob records of a save file, in order.
std::vector<Record> Records(const Bytes& f) {
  std::vector<Record> out;
  size_t at = 8 + ReadBE32(f.data() + 12);
  while (at + 8 <= f.size()) {
    const Record r{ReadLE32(&f[at]), at, ReadBE32(&f[at + 4]), ReadLE16(&f[at + (ReadLE32(&f[at]) == ID_HBGL ? 12 : 8)]),
                   ReadLE16(&f[at + (ReadLE32(&f[at]) == ID_HBGL ? 14 : 10)])};
    out.push_back(r);
    if (r.size < 8) break;
    at += r.size;
  }
  return out;
}
std::string RecordsText(const Bytes& f) {
  std::string text;
  for (const Record& r : Records(f))
    text += (r.id == ID_HBGL ? "HBGL " : "DBGL ") + std::to_string(r.type) + "," + std::to_string(r.number) + " ";
  return text;
}
const Record* FindRecord(const std::vector<Record>& rs, uint32_t id, int type, int number) {
  for (const Record& r : rs)
    if (r.id == id && r.type == type && r.number == number) return &r;
  return nullptr;
}

std::string SaveFolder(const test::TempDir& dir) { return dir.path() + "/saves"; }

// Frame 300: the narrator's lines are over, the keeper stands in the hall.
constexpr int64_t kPlayed = 300;

TEST(SaveGame, SaveLoadSaveGivesTheSameBytesWithEveryKindOfStateInIt) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  ASSERT_EQ(e.room.currentRoom, 1);
  // A script changed by a script, an array, an inventory item, a flobject
  // with its own place, a locked sound, a running script's locals.
  GetGlobAddr(e, kGlobScript, 2);
  GetGlobAddr(e, kGlobScript, 2)[20] ^= 0x5A;
  GLOBMODIFIED(e, kGlobScript, 2);
  DimArray(e, 150, kArrayInt32, 0, 1, 0, 2);
  WriteArray(e, 150, 1, 2, -123456);
  std::fill_n(AllocateGlob(e, kGlobInventory, 3, 24), 24, 0x42);
  e.index.inventoryObjects[3] = 2;
  const int32_t row = ++e.room.objectCount;
  MakeFlobject(e, 2, row);
  ObjectRows(e)[row].x = 11;
  ObjectRows(e)[row].y = 7;
  GetGlobAddr(e, kGlobSound, 2);
  GLOBLOCKED(e, kGlobSound, 2);
  e.script.slots[5].locals[3] = 99;
  WriteVar(e, 160, 4242);
  e.room.speedEntries[58] = -215;
  // A picture captured from the screen (a glob made in memory) and a polygon of the game's own.
  CaptureWizImage(e, 7, 100, 120, 163, 171);
  const Bytes captured(GetRawGlobAddr(e, kGlobImages, 7), GetRawGlobAddr(e, kGlobImages, 7) + GetGlobHeapSize(e, kGlobImages, 7));
  AddPolygon(e, 77, 0, 10, 10, 60, 12, 55, 70, 8, 66);

  // The keeper is still speaking his line: the save leaves his talk and its sound as they are.
  ASSERT_NE(TalkState(e), kTalkIdle);
  ASSERT_EQ(SaveGame(e, 7, ""), 1);
  EXPECT_NE(TalkState(e), kTalkIdle);
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 1);
  const Bytes first = ReadFile(SaveFolder(dir) + "/SAMPLE.007");
  ASSERT_GT(first.size(), 16u);
  EXPECT_EQ(ReadBE32(&first[4]), first.size());

  const std::vector<Record> records = Records(first);
  const Record* script = FindRecord(records, ID_HBGL, kGlobScript, 2);
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(first[script->at + 16], 1) << "modified flag";
  const Record* inventory = FindRecord(records, ID_HBGL, kGlobInventory, 3);
  ASSERT_NE(inventory, nullptr);
  EXPECT_EQ(ReadLE16(&first[inventory->at + inventory->size - 2]), 2);
  EXPECT_NE(FindRecord(records, ID_HBGL, kGlobArray, ReadVar(e, 150) & kArrayNumberMask), nullptr);
  const Record* sound = FindRecord(records, ID_DBGL, kGlobSound, 2);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->size, 13u);
  EXPECT_EQ(first[sound->at + 12], 0x82) << "locked, age 2";
  EXPECT_EQ(FindRecord(records, ID_DBGL, kGlobSound, 1), nullptr);
  EXPECT_EQ(FindRecord(records, ID_HBGL, kGlobFlobject, 1), nullptr);

  // Play changes things; the load puts them back, except the two kept variables.
  WriteVar(e, 160, 1);
  WriteVar(e, kVarKeptOnLoad1, 61);
  WriteVar(e, kVarKeptOnLoad2, 71);
  WriteArray(e, 150, 1, 2, 5);
  e.script.slots[5].locals[3] = 0;
  e.room.speedEntries[58] = 0;
  e.index.inventoryObjects[3] = 0;
  ObjectRows(e)[row].x = 0;
  GLOBUNMODIFIED(e, kGlobImages, 7);
  NukeGlob(e, kGlobImages, 7);
  DeletePolygons(e, 77, 77);
  ASSERT_EQ(LoadGame(e, 7, ""), 1);
  ASSERT_NE(GetRawGlobAddr(e, kGlobImages, 7), nullptr);
  EXPECT_EQ(Bytes(GetRawGlobAddr(e, kGlobImages, 7), GetRawGlobAddr(e, kGlobImages, 7) + GetGlobHeapSize(e, kGlobImages, 7)),
            captured);
  EXPECT_EQ(ISGLOBMODIFIED(e, kGlobImages, 7), 1);
  EXPECT_EQ(IsPointInPolygonId(e, 77, 30, 40), 1);
  EXPECT_EQ(ReadVar(e, 160), 4242);
  EXPECT_EQ(ReadVar(e, kVarKeptOnLoad1), 61);
  EXPECT_EQ(ReadVar(e, kVarKeptOnLoad2), 71);
  EXPECT_EQ(ReadArray(e, 150, 1, 2), -123456);
  EXPECT_EQ(e.script.slots[5].locals[3], 99);
  EXPECT_EQ(e.room.speedEntries[58], -215);
  EXPECT_EQ(e.index.inventoryObjects[3], 2);
  EXPECT_EQ(ISGLOBMODIFIED(e, kGlobScript, 2), 1);
  EXPECT_EQ(ISGLOBLOCKED(e, kGlobSound, 2), 1);
  EXPECT_EQ(ObjectRows(e)[row].number, 2);
  EXPECT_EQ(ObjectRows(e)[row].x, 11);
  EXPECT_EQ(ObjectRows(e)[row].y, 7);
  EXPECT_NE(GetRawGlobAddr(e, kGlobFlobject, ObjectRows(e)[row].flobject), nullptr);

  WriteVar(e, kVarKeptOnLoad1, ReadVar(e, kVarKeptOnLoad1));
  ASSERT_EQ(SaveGame(e, 8, ""), 1);
  Bytes second = ReadFile(SaveFolder(dir) + "/SAMPLE.008");
  // The kept variables are the one intended difference, with the screens' dirty strips: the erased talk
  // text marked some in the first save, and a load redraws the whole screen instead of restoring them.
  const size_t globals = ItemOffset(e, 16);
  for (int v : {kVarKeptOnLoad1, kVarKeptOnLoad2}) std::copy_n(&first[globals + 4 * v], 4, &second[globals + 4 * v]);
  constexpr size_t kDirtyStrips = 26, kDirtyBytes = 2 * 4 * kScreenStrips;  // after the layout fields
  for (size_t band = 0; band < kBands; ++band) {
    const size_t at = ItemOffset(e, 63) + band * kSavedScreenBytes + kDirtyStrips;
    std::copy_n(&first[at], kDirtyBytes, &second[at]);
  }
  ASSERT_EQ(first.size(), second.size()) << RecordsText(first) << "\n" << RecordsText(second);
  size_t differ = 0;
  while (differ < first.size() && first[differ] == second[differ]) ++differ;
  EXPECT_EQ(differ, first.size()) << "first difference at byte " << differ << ", item " << ItemAt(e, differ);
}

TEST(SaveGame, NamesTheFileAfterTheGameAndSlotInTheSaveFolder) {
  test::TempDir dir;
  auto e = Play(dir, 20);
  EXPECT_EQ(SaveFileName(*e, 7, ""), "c:\\SAMPLE.007");
  EXPECT_EQ(SaveFileName(*e, 1, "c:\\qsave.sg1"), "c:\\qsave.sg1");
  EXPECT_EQ(SaveFileName(*e, 1, "mine.sav"), "c:\\mine.sav");
  ASSERT_EQ(SaveGame(*e, 1, "sub\\mine.sav"), 1);
  EXPECT_TRUE(fs::exists(SaveFolder(dir) + "/sub/mine.sav"));
  // A name that climbs out of the save folder is refused.
  EXPECT_EQ(SaveGame(*e, 1, "c:\\..\\..\\out.sav"), 0);
  EXPECT_FALSE(fs::exists(dir.path() + "/out.sav"));
}

// A link in the save folder that leads out of it makes the name a save that
// cannot be written (202), and nothing outside is touched; links that stay
// inside are written through.
TEST(SaveGame, ALinkLeadingOutOfTheSaveFolderAnswers202) {
  test::TempDir dir;
  auto ep = Play(dir, 20);
  Engine& e = *ep;
  const std::string folder = SaveFolder(dir), outside = dir.path() + "/outside";
  fs::create_directories(folder + "/kept");
  fs::create_directories(outside);
  std::ofstream(outside + "/old.sav") << "precious";
  fs::create_symlink(outside, folder + "/away");
  fs::create_symlink("../outside/old.sav", folder + "/old.sav");
  fs::create_symlink("kept", folder + "/in");
  for (const char* name : {"c:\\away\\new.sav", "c:\\old.sav", "c:\\AWAY\\OLD.SAV"}) {
    SCOPED_TRACE(name);
    e.frame.saveLoad = SaveLoadRequest{1, 3, name};
    RunFrame(e);
    EXPECT_EQ(ReadVar(e, kVarOperationResult), 202);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(outside)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"old.sav"});
  EXPECT_EQ(ReadFile(outside + "/old.sav"), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  e.frame.saveLoad = SaveLoadRequest{1, 3, "c:\\in\\mine.sav"};
  RunFrame(e);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 201);
  EXPECT_TRUE(fs::is_regular_file(folder + "/kept/mine.sav"));
}

// The file offset of the first used polygon slot, and of the first live slot
// that runs a global script.
size_t UsedPolygon(Engine& e) {
  int i = 0;
  while (i < kPolygonSlots - 1 && e.image.polygons[i].id == 0) ++i;
  EXPECT_NE(e.image.polygons[i].id, 0);
  return ItemOffset(e, 4) + 68 * static_cast<size_t>(i);
}
size_t LiveGlobalSlot(Engine& e) {
  int i = 1;
  while (i < kScriptSlots - 1 && (e.script.slots[i].status == kSlotDead || e.script.slots[i].where != kWhereGlobal)) ++i;
  EXPECT_NE(e.script.slots[i].status, kSlotDead);
  return ItemOffset(e, 3) + 44 * static_cast<size_t>(i);
}

// Damages: each takes the good file and the engine and returns the bad file.
struct Damage {
  const char* what;
  std::function<void(Bytes&, Engine&)> apply;
};

void SetLE32(Bytes& f, size_t at, uint32_t v) { WriteLE32(&f[at], v); }
void SetBE32(Bytes& f, size_t at, uint32_t v) { WriteBE32(&f[at], v); }
// Cuts the file at `at`, with or without the SAVE size following the cut.
void Cut(Bytes& f, size_t at, bool fixSize) {
  f.resize(at);
  if (fixSize && f.size() >= 8) SetBE32(f, 4, static_cast<uint32_t>(f.size()));
}
const Record& First(const Bytes& f, uint32_t id, int type = -1) {
  static const Record none{};
  static std::vector<Record> keep;
  keep = Records(f);
  for (const Record& r : keep)
    if (r.id == id && (type < 0 || r.type == type)) return r;
  ADD_FAILURE() << "no such record";
  return none;
}

TEST(LoadGame, ADamagedOrForeignFileAnswersFailureAndChangesNothing) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  DimArray(e, 150, kArrayInt32, 0, 1, 0, 2);
  GetGlobAddr(e, kGlobSound, 2);
  GLOBLOCKED(e, kGlobSound, 2);
  const int32_t flobjectRow = ++e.room.objectCount;
  MakeFlobject(e, 2, flobjectRow);
  ASSERT_EQ(SaveGame(e, 2, ""), 1);
  const Bytes good = ReadFile(SaveFolder(dir) + "/SAMPLE.002");
  const size_t vars = 8 + ReadBE32(&good[12]);

  std::vector<Damage> damages = {
      {"empty", [](Bytes& f, Engine&) { f.clear(); }},
      {"a text file", [](Bytes& f, Engine&) { f.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }},
      {"wrong SAVE identifier", [](Bytes& f, Engine&) { f[0] = 'X'; }},
      {"wrong VARS identifier", [](Bytes& f, Engine&) { f[11] = 'X'; }},
      {"SAVE size too large", [](Bytes& f, Engine&) { SetBE32(f, 4, static_cast<uint32_t>(f.size() + 1)); }},
      {"VARS size one less", [](Bytes& f, Engine&) { SetBE32(f, 12, ReadBE32(&f[12]) - 1); }},
      {"VARS size one more", [](Bytes& f, Engine&) { SetBE32(f, 12, ReadBE32(&f[12]) + 1); }},
      {"cut in the header", [](Bytes& f, Engine&) { Cut(f, 10, false); }},
      {"cut in the snapshot", [vars](Bytes& f, Engine&) { Cut(f, vars / 2, false); }},
      {"cut in the snapshot, SAVE sized to it", [vars](Bytes& f, Engine&) { Cut(f, vars / 2, true); }},
      {"cut after the snapshot, SAVE sized to it", [vars](Bytes& f, Engine&) { Cut(f, vars + 4, true); }},
      {"cut in an HBGL, SAVE sized to it",
       [](Bytes& f, Engine&) { Cut(f, First(f, ID_HBGL).at + 20, true); }},
      {"cut in a DBGL, SAVE sized to it", [](Bytes& f, Engine&) { Cut(f, First(f, ID_DBGL).at + 12, true); }},
      {"last record cut, SAVE sized to it", [](Bytes& f, Engine&) { Cut(f, f.size() - 1, true); }},
      {"HBGL size field one more", [](Bytes& f, Engine&) {
         const size_t at = First(f, ID_HBGL).at;
         SetLE32(f, at + 8, ReadLE32(&f[at + 8]) + 1);
       }},
      {"HBGL block size one less", [](Bytes& f, Engine&) {
         const size_t at = First(f, ID_HBGL).at;
         SetBE32(f, at + 4, ReadBE32(&f[at + 4]) - 1);
       }},
      {"DBGL block size 14", [](Bytes& f, Engine&) { SetBE32(f, First(f, ID_DBGL).at + 4, 14); }},
      {"record of another kind", [](Bytes& f, Engine&) { f[First(f, ID_DBGL).at] = 'Q'; }},
      {"record of buffer type", [](Bytes& f, Engine&) { f[First(f, ID_HBGL).at + 12] = kGlobBuffer; }},
      {"record of type 30", [](Bytes& f, Engine&) { f[First(f, ID_DBGL).at + 8] = 30; }},
      {"record number 0", [](Bytes& f, Engine&) { WriteLE16(&f[First(f, ID_DBGL).at + 10], 0); }},
      {"record number past the count", [](Bytes& f, Engine& g) {
         WriteLE16(&f[First(f, ID_DBGL).at + 10], static_cast<uint32_t>(GlobCount(g, kGlobSound)));
       }},
      {"array header larger than its glob", [](Bytes& f, Engine&) {
         SetLE32(f, First(f, ID_HBGL, kGlobArray).at + 17 + 8, 100000);
       }},
      {"operand stack count 99", [](Bytes& f, Engine& g) { SetLE32(f, ItemOffset(g, 22), 99); }},
      {"plane count 0", [](Bytes& f, Engine& g) { SetLE32(f, ItemOffset(g, 67), 0); }},
      {"plane count 5", [](Bytes& f, Engine& g) { SetLE32(f, ItemOffset(g, 67), 5); }},
      {"nest depth 16", [](Bytes& f, Engine& g) { f[ItemOffset(g, 48)] = 16; }},
      {"cutscene depth 9", [](Bytes& f, Engine& g) { f[ItemOffset(g, 45)] = 9; }},
      {"sentence top 6", [](Bytes& f, Engine& g) { f[ItemOffset(g, 43)] = 6; }},
      {"current slot 80", [](Bytes& f, Engine& g) { f[ItemOffset(g, 27)] = 80; }},
      {"talk read position 256", [](Bytes& f, Engine& g) { SetLE32(f, ItemOffset(g, 40), 256); }},
      {"polygon with 6 points", [](Bytes& f, Engine& g) { SetLE32(f, ItemOffset(g, 4) + 15 * 4, 6); }},
      {"object count past the rows", [](Bytes& f, Engine& g) { SetLE32(f, ItemOffset(g, 1) + 8, 1000); }},
      {"actor in room 99", [](Bytes& f, Engine& g) { SetLE32(f, ItemOffset(g, 9) + 1923 + 1377, 99); }},
      {"flobject of an object that its room does not hold", [flobjectRow](Bytes& f, Engine& g) {
         SetLE32(f, ItemOffset(g, 2) + 56 * flobjectRow + 8, 9);
         f[ItemOffset(g, 14) + 9] = 1;  // object 9 "lives" in the hall, which has no such object
       }},
      {"main band taller than the screen", [](Bytes& f, Engine& g) { SetLE32(f, ItemOffset(g, 63) + 12, 481); }},
      // Values that a later step would find fatal: a used polygon slot that is
      // not four corners and the closing point, a live slot whose script the
      // game lacks or whose place lies past its script's end, an override that
      // would resume a dead slot.
      {"used polygon with 4 points", [](Bytes& f, Engine& g) { SetLE32(f, UsedPolygon(g) + 60, 4); }},
      {"used polygon with 0 points", [](Bytes& f, Engine& g) { SetLE32(f, UsedPolygon(g) + 60, 0); }},
      {"live slot of a script the game lacks", [](Bytes& f, Engine& g) { SetLE32(f, LiveGlobalSlot(g) + 8, 14); }},
      {"live slot past its script's end", [](Bytes& f, Engine& g) { SetLE32(f, LiveGlobalSlot(g), 100000); }},
      {"override in a dead slot", [](Bytes& f, Engine& g) {
         int dead = kScriptSlots - 1;
         while (g.script.slots[dead].status != kSlotDead) --dead;
         SetLE32(f, ItemOffset(g, 46) + 4, 20);
         f[ItemOffset(g, 46) + 8] = static_cast<uint8_t>(dead);
       }},
      {"PLAY block of a sound the game lacks", [](Bytes& f, Engine&) { SetLE32(f, First(f, ID_PLAY).at + 8, 7); }},
      {"PLAY block of the talkie line", [](Bytes& f, Engine&) { SetLE32(f, First(f, ID_PLAY).at + 8, 1); }},
      {"PLAY block naming channel 4", [](Bytes& f, Engine&) { WriteLE16(&f[First(f, ID_PLAY).at + 12], 4); }},
      {"PLAY block with a record after it", [](Bytes& f, Engine&) {
         const Bytes dbgl(f.begin() + static_cast<long>(First(f, ID_DBGL).at),
                          f.begin() + static_cast<long>(First(f, ID_DBGL).at + 13));
         f.insert(f.end(), dbgl.begin(), dbgl.end());
         SetBE32(f, 4, static_cast<uint32_t>(f.size()));
       }},
      // Last: an engine that took it would stop with a fatal error at once.
      {"main band whose top and height overflow their sum", [](Bytes& f, Engine& g) {
         // Every band agrees with the main band in 32-bit wrapping sums.
         const size_t bands = ItemOffset(g, 63);
         const uint32_t top = 0x7FFFFF00u, height = 736;
         SetLE32(f, bands + 4, top);
         SetLE32(f, bands + 12, height);
         SetLE32(f, bands + 16, 640 * height);
         SetLE32(f, bands + 667 + 4, 0);
         SetLE32(f, bands + 667 + 12, top);
         SetLE32(f, bands + 2 * 667 + 4, top + height);
         SetLE32(f, bands + 2 * 667 + 12, 480u - top - height);
       }},
  };

  // Cut inside every block's header and just before every block's end.
  std::vector<size_t> cuts = {4, 12, vars - 1};
  for (const Record& r : Records(good)) {
    cuts.push_back(r.at + 4);
    cuts.push_back(r.at + r.size - 1);
  }
  for (const size_t at : cuts)
    for (const bool fixSize : {false, true})
      damages.push_back({"cut", [at, fixSize](Bytes& f, Engine&) { Cut(f, at, fixSize); }});

  const Bytes before = BuildSaveImage(e);
  const std::vector<int32_t> globals = Globals(e);
  const std::string path = SaveFolder(dir) + "/bad.sav";
  for (const Damage& d : damages) {
    Bytes bad = good;
    d.apply(bad, e);
    SCOPED_TRACE(std::string(d.what) + ", " + std::to_string(bad.size()) + " bytes");
    WriteFile(path, bad);
    EXPECT_EQ(LoadGame(e, 1, "bad.sav"), 0);
    EXPECT_EQ(Globals(e), globals);
    EXPECT_TRUE(BuildSaveImage(e) == before) << "the state changed";
  }
  // The good file itself loads.
  WriteFile(path, good);
  EXPECT_EQ(LoadGame(e, 1, "bad.sav"), 1);
}

TEST(LoadGame, TheFrameAnswers204ForAMissingFileAnd203ForAGoodOne) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  e.frame.saveLoad = SaveLoadRequest{2, 9, ""};
  RunFrame(e);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 204);
  e.frame.saveLoad = SaveLoadRequest{1, 9, ""};
  RunFrame(e);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 201);
  e.frame.saveLoad = SaveLoadRequest{2, 9, ""};
  RunFrame(e);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 203);
  EXPECT_EQ(ReadVar(e, kVarMaxRoom), GlobCount(e, kGlobRoom) - 1) << "system variables set again";
}

// A save leaves the sounds playing and the screen as it is; a load stops the
// sounds of the game it replaces, quietly, and starts again what looped (the
// hall's hum, sound 5 on channel 0) or streamed (its music, sound 500 on
// channel 3) when the game was saved.
TEST(SaveGame, ASaveKeepsTheSoundsAndTheScreenAndALoadStartsAgainWhatLoopedOrStreamed) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  ASSERT_EQ(e.sound.slots[0].sound, 5);
  ASSERT_EQ(e.sound.slots[3].sound, 500);
  const int32_t callbacks = e.sound.callbackCount;
  ASSERT_EQ(SaveGame(e, 3, ""), 1);
  EXPECT_EQ(e.sound.slots[0].sound, 5) << "the hum plays on";
  EXPECT_EQ(e.sound.slots[3].sound, 500) << "the music plays on";
  EXPECT_EQ(e.sound.callbackCount, callbacks) << "nothing ended";
  EXPECT_EQ(e.frame.reloadAll, 0) << "the screen is not redrawn";
  EXPECT_EQ(e.screen.fullRedraw, 0);

  // The game goes quiet, then plays a footstep on channel 1; the load brings back what looped or streamed.
  StopAllSounds(e);
  ASSERT_EQ(StartDigitalSound(e, 4, 0, 1, 0), 1);
  RunSoundCallbacks(e);
  ASSERT_EQ(LoadGame(e, 3, ""), 1);
  const int32_t ended = ReadVar(e, 115);  // the sounds that had ended when the game was saved
  EXPECT_EQ(e.sound.slots[0].sound, 5);
  EXPECT_TRUE(e.mixer.channels[0].flags & kChannelLoop) << "the hum loops again";
  EXPECT_EQ(e.sound.slots[3].sound, 500);
  EXPECT_EQ(e.sound.slots[1].sound, 0) << "the footstep of the replaced game is stopped";
  EXPECT_EQ(e.sound.callbackCount, 0) << "and its end is not reported to the loaded game";
  sample::PlayOn(e, 2);
  EXPECT_EQ(ReadVar(e, 115), ended) << "no sound ended in the loaded game";
  EXPECT_EQ(e.sound.slots[3].sound, 500);
}

// The charset chosen for printing is not in the snapshot; a game loaded before
// its own scripts have chosen one (a quick load right at the start) prints
// the saved talk in the saved game's charset.
TEST(LoadGame, AGameLoadedAtTheStartTalksInTheSavedCharset) {
  test::TempDir dir;
  auto saving = Play(dir, 100);  // the keeper is greeting the player
  ASSERT_NE(saving->text.talkState, kTalkIdle);
  ASSERT_EQ(SaveGame(*saving, 5, ""), 1);
  auto loading = sample::PlaySample(dir.path(), 1);
  ASSERT_EQ(LoadGame(*loading, 5, ""), 1);
  EXPECT_EQ(loading->text.selectedCharset, saving->text.selectedCharset);
  EXPECT_NO_THROW(sample::PlayOn(*loading, 30));
}

TEST(SaveGame, AFailedSaveAnswers202AndKeepsTheEarlierSave) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  ASSERT_EQ(SaveGame(e, 4, ""), 1);
  const std::string file = SaveFolder(dir) + "/SAMPLE.004";
  const Bytes earlier = ReadFile(file);
  WriteVar(e, 160, 77);  // the state now differs from the earlier save

  struct Case {
    const char* what;
    std::function<bool()> prepare;  // false: not possible here (skipped)
    std::function<void()> undo;
  };
  const std::string folder = SaveFolder(dir);
  rlimit limit{};
  const Case cases[] = {
      {"read-only save folder",
       [&] {
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         return ::access(folder.c_str(), W_OK) != 0;  // the superuser writes anyway
       },
       [&] { fs::permissions(folder, fs::perms::owner_all); }},
      {"disk full",
       [&] {
         ::signal(SIGXFSZ, SIG_IGN);
         ::getrlimit(RLIMIT_FSIZE, &limit);
         rlimit small = limit;
         small.rlim_cur = 4096;
         return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
       },
       [&] { ::setrlimit(RLIMIT_FSIZE, &limit); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.prepare()) {
      c.undo();
      continue;
    }
    const int32_t saved = SaveGame(e, 4, "");
    e.frame.saveLoad = SaveLoadRequest{1, 4, ""};
    RunFrame(e);
    c.undo();
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(ReadVar(e, kVarOperationResult), 202);
    EXPECT_TRUE(ReadFile(file) == earlier);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"SAMPLE.004"}) << "no temporary file is left";
  }
  // A save whose name is taken by a folder fails the same way.
  fs::create_directories(folder + "/SAMPLE.005/inner");
  EXPECT_EQ(SaveGame(e, 5, ""), 0);
  EXPECT_TRUE(fs::is_directory(folder + "/SAMPLE.005"));
}

TEST(QuickSave, TwoBangsSaveAndTwoOnesLoadInTheGamesSaveFolder) {
  test::TempDir dir;
  dir.write("k.ini", "[SAMPLE]\nQuickSave=1\n");
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  WriteVar(e, 160, 5);
  for (int32_t key : {'!', '!'}) {
    PushKey(e, key);
    RunFrame(e);
  }
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 201);
  EXPECT_TRUE(fs::exists(SaveFolder(dir) + "/qsave.sg1"));
  WriteVar(e, 160, 6);
  // '!' then '1' count together: that is a load.
  for (int32_t key : {'!', '1'}) {
    PushKey(e, key);
    RunFrame(e);
  }
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 203);
  EXPECT_EQ(ReadVar(e, 160), 5);
  // Another key between two ones starts the count again.
  for (int32_t key : {'1', 'x', '1'}) {
    PushKey(e, key);
    RunFrame(e);
  }
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 203);
  WriteVar(e, kVarOperationResult, 0);
  PushKey(e, '1');
  RunFrame(e);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 203);
}

TEST(SaveDump, ShowsTheSnapshotItemsByNameAndTheGlobRecords) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  WriteVar(e, 160, 4242);
  GetGlobAddr(e, kGlobScript, 2);
  GLOBMODIFIED(e, kGlobScript, 2);
  GetGlobAddr(e, kGlobSound, 2);
  GLOBLOCKED(e, kGlobSound, 2);
  const Bytes save = BuildSaveImage(e);
  const std::optional<Maxima> maxima = MaximaOfIndex(ReadFile(dir.file("SAMPLE.KZ0")));
  ASSERT_TRUE(maxima.has_value());
  std::ostringstream with, without;
  EXPECT_TRUE(DumpGameFile(save, with, maxima));
  EXPECT_TRUE(DumpGameFile(save, without));
  for (const char* line : {"16 TorvoVariables (800 bytes", "[160]=4242", "22 operand stack count (4 bytes",
                           "67 plane count (4 bytes at +160122): 2", "script 2, ", " bytes, modified",
                           "sound 2, age 2, locked", "sound 5 on channel 0, looping, started again by a load",
                           "sound 500 on channel 3, started again by a load", "the name map of HALL version 0: "})
    EXPECT_NE(with.str().find(line), std::string::npos) << line << "\n" << with.str();
  // Without the game's maxima the engine tables cannot be told apart; the rest shows.
  EXPECT_NE(without.str().find("items 2 to 24"), std::string::npos);
  EXPECT_NE(without.str().find("67 plane count (4 bytes at +160122): 2"), std::string::npos);
  EXPECT_EQ(without.str().find("TorvoVariables"), std::string::npos);
}

// The packed sample in a test's folder with the given settings.
void CopySample(const test::TempDir& dir) {
  for (const char* ext : {".KZ0", ".KZ1", ".KZ2", ".KZ4"})
    fs::copy_file(fs::path(PackedSample()) / (std::string("SAMPLE") + ext), dir.file(std::string("SAMPLE") + ext));
}

std::map<int, int> ReadVars(const std::string& text);

// Two runs of the same player, one with quick saves on: "!" twice saves in
// frame 101 there and does nothing in the other. What the player sees
// (the painting on the wall included) and hears is the same in both.
TEST(QuickSave, ChangesNothingThePlayerSeesOrHears) {
  test::TempDir dir;
  CopySample(dir);
  dir.write("save.ini", "[SAMPLE]\nQuickSave=1\n");
  dir.write("plain.ini", "[SAMPLE]\n");
  dir.write("keys.txt", "10 key Escape\n100 key !\n101 key !\n");
  for (const char* run : {"save", "plain"}) {
    const std::string r = run;
    const test::Outcome o = test::RunProgramIn(
        dir.path(), "--headless --game SAMPLE.KZ0 --seed 3 --input keys.txt --frames 400 --ini " + r +
                        ".ini --dump-vars " + r + ".txt --audio-out " + r + ".wav --screenshot 102:" + r +
                        "-102.png --screenshot 400:" + r + "-400.png");
    ASSERT_EQ(o.status, 0) << o.output;
  }
  ASSERT_TRUE(fs::exists(dir.path() + "/data/quillmoor/SAMPLE/qsave.sg1"));
  std::map<int, int> saved = ReadVars(dir.read("save.txt")), plain = ReadVars(dir.read("plain.txt"));
  EXPECT_EQ(saved[kVarOperationResult], 201);
  saved.erase(kVarOperationResult);
  plain.erase(kVarOperationResult);
  EXPECT_EQ(saved, plain);
  for (const char* when : {"-102.png", "-400.png"}) {
    int w = 0, h = 0;
    EXPECT_TRUE(test::ReadPngRgb(dir.file(std::string("save") + when), w, h) ==
                test::ReadPngRgb(dir.file(std::string("plain") + when), w, h))
        << "the screens differ at" << when;
  }
  EXPECT_TRUE(dir.read("save.wav") == dir.read("plain.wav")) << "the sound differs";
}

// A quick load of a game saved while the hall's hum looped and its music
// played: once the keeper's spoken greeting (which the loaded game says
// again) is over, the last second and a half is not silent.
TEST(QuickSave, ALoadedGameHearsAgainWhatLoopedWhenItWasSaved) {
  test::TempDir dir;
  CopySample(dir);
  dir.write("k.ini", "[SAMPLE]\nQuickSave=1\n");
  dir.write("keys.txt", "10 key Escape\n100 key !\n101 key !\n300 key 1\n301 key 1\n");
  const test::Outcome o = test::RunProgramIn(dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --seed 3 "
                                                         "--input keys.txt --frames 700 --dump-vars v.txt "
                                                         "--audio-out out.wav");
  ASSERT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadVars(dir.read("v.txt"))[kVarOperationResult], 203);
  const std::string wav = dir.read("out.wav");
  const size_t tail = 11025 * 3 / 2;
  ASSERT_GT(wav.size(), 44 + 11025 * 10);
  size_t silent = 0;
  for (size_t i = wav.size() - tail; i < wav.size(); ++i) silent += static_cast<uint8_t>(wav[i]) == 128;
  EXPECT_LT(silent, tail / 2) << silent << " of the last " << tail << " samples are silence";
}

// The painting on the wall and a photo pinned beside the door are Wiz images
// the sample's scripts drew into the hall's background; a load redraws the
// hall from its room picture, and the game draws both again. A game saved
// with its photo taken, loaded twice in another process, shows them as the
// game that saved it did.
TEST(QuickSave, ALoadedGameDrawsAgainWhatItsScriptsDrew) {
  test::TempDir dir;
  CopySample(dir);
  dir.write("k.ini", "[SAMPLE]\nQuickSave=1\n");
  dir.write("save.txt", "10 key Escape\n30 click 288 180\n300 key !\n301 key !\n");
  dir.write("load.txt", "10 key Escape\n40 key 1\n41 key 1\n100 key 1\n101 key 1\n");
  const test::Outcome saved = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --seed 3 --input save.txt --frames 302 --screenshot 302:saved.png");
  ASSERT_EQ(saved.status, 0) << saved.output;
  const test::Outcome loaded = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --seed 3 --input load.txt --frames 102 --screenshot "
                  "42:once.png --screenshot 102:twice.png");
  ASSERT_EQ(loaded.status, 0) << loaded.output;
  int w = 0, h = 0;
  const std::vector<uint8_t> want = test::ReadPngRgb(dir.file("saved.png"), w, h);
  ASSERT_EQ(w, 640);
  // The wall from the photo's left edge to the painting's right edge, above the door's top.
  auto wall = [&](const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> part;
    for (int y = 150; y < 240; ++y) part.insert(part.end(), rgb.begin() + (y * 640 + 8) * 3, rgb.begin() + (y * 640 + 328) * 3);
    return part;
  };
  for (const char* shot : {"once.png", "twice.png"})
    EXPECT_TRUE(wall(test::ReadPngRgb(dir.file(shot), w, h)) == wall(want)) << "the wall differs in " << shot;
}

std::map<int, int> ReadVars(const std::string& text) {
  std::map<int, int> vars;
  std::istringstream in(text);
  for (int n, v; in >> n >> v;) vars[n] = v;
  return vars;
}

TEST(SaveGame, AGameSavedInOneProcessLoadsInAnotherAndGoesOnAlike) {
  test::TempDir dir;
  for (const char* ext : {".KZ0", ".KZ1", ".KZ2", ".KZ4"})
    fs::copy_file(fs::path(PackedSample()) / (std::string("SAMPLE") + ext), dir.file(std::string("SAMPLE") + ext));
  dir.write("k.ini", "[SAMPLE]\nQuickSave=1\n");
  // The first run saves in frame 351, while the keeper walks to where the
  // click sent him, and loads that save at once (a save leaves the screen and
  // the sounds alone, while a load draws the room again, without what scripts
  // printed or drew on it, and starts only the looping and streamed sounds
  // again); the second loads it in frame 201. Both play on.
  dir.write("save.txt", "340 click 600 440\n350 key !\n351 key !\n352 key 1\n353 key 1\n");
  dir.write("load.txt", "200 move 600 440\n200 key 1\n201 key 1\n");
  auto run = [&](const char* input, int loadFrame, const char* name) {
    const std::string f = std::to_string(loadFrame);
    return test::RunProgramIn(dir.path(), std::string("--headless --game SAMPLE.KZ0 --ini k.ini --seed 3 --input ") +
                                              input + " --frames " + std::to_string(loadFrame + 40) +
                                              " --screenshot " + std::to_string(loadFrame + 5) + ":" + name +
                                              "-walking.png --screenshot " + std::to_string(loadFrame + 40) + ":" +
                                              name + "-after.png --dump-vars " + name + ".txt");
  };
  const test::Outcome first = run("save.txt", 353, "first");
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_TRUE(fs::exists(dir.path() + "/data/quillmoor/SAMPLE/qsave.sg1"));
  const test::Outcome second = run("load.txt", 201, "second");
  ASSERT_EQ(second.status, 0) << second.output;

  std::map<int, int> a = ReadVars(dir.read("first.txt")), b = ReadVars(dir.read("second.txt"));
  EXPECT_EQ(a[kVarOperationResult], 203);
  EXPECT_EQ(b[kVarOperationResult], 203);
  // The two kept variables hold what each process had before its load (the
  // sample counts its frames there), the rest comes from the save.
  for (int kept : {static_cast<int>(kVarOperationResult), static_cast<int>(kVarKeptOnLoad1), static_cast<int>(kVarKeptOnLoad2)}) {
    a.erase(kept);
    b.erase(kept);
  }
  std::string differ;
  for (int v = 0; v < 1000; ++v)
    if (a.count(v) + b.count(v) && a[v] != b[v])
      differ += " g" + std::to_string(v) + ": " + std::to_string(a[v]) + " vs " + std::to_string(b[v]);
  EXPECT_EQ(differ, "");
  for (const char* when : {"-walking.png", "-after.png"}) {
    SCOPED_TRACE(when);
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    const std::vector<uint8_t> shot1 = test::ReadPngRgb(dir.file(std::string("first") + when), w1, h1);
    const std::vector<uint8_t> shot2 = test::ReadPngRgb(dir.file(std::string("second") + when), w2, h2);
    ASSERT_EQ(w1 * h1, 640 * 480);
    EXPECT_TRUE(shot1 == shot2) << "the screens differ";
  }
  // The keeper was on his way when the game was saved.
  int w = 0, h = 0;
  EXPECT_TRUE(test::ReadPngRgb(dir.file("first-walking.png"), w, h) !=
              test::ReadPngRgb(dir.file("first-after.png"), w, h));
}

// A room's entry code may wait (a cutscene as the room is entered): a game
// saved meanwhile loads, with its slot of room code as it was.
TEST(LoadGame, AGameSavedWhileTheRoomsEntryCodeWaitsLoads) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  ASSERT_GT(e.room.entryPos, 0);
  int free = kScriptSlots - 1;
  while (e.script.slots[free].status != kSlotDead) --free;
  ScriptSlot& s = e.script.slots[free];
  s = ScriptSlot{};
  s.status = kSlotDelayed;
  s.delay = 600;
  s.where = kWhereRoomObject;
  s.number = kEntryCodeNumber;
  s.offset = e.room.entryPos + 8;
  const Bytes saved = BuildSaveImage(e);
  s = ScriptSlot{};
  std::string why;
  ASSERT_TRUE(LoadSaveImage(e, saved, 1, why)) << why;
  EXPECT_EQ(e.script.slots[free].number, kEntryCodeNumber);
  EXPECT_EQ(e.script.slots[free].status, kSlotDelayed);
}

// The first live global script slot of the engine, or -1.
int LiveGlobal(Engine& e) {
  for (int i = 1; i < kScriptSlots; ++i)
    if (e.script.slots[i].status != kSlotDead && e.script.slots[i].where == kWhereGlobal) return i;
  return -1;
}

// A save carries the game's name map. Against another game, a newer
// version, or a version that no longer has the room or the running code of
// the save, a load answers failure with the player's message and leaves the
// game exactly as it was; in the frame that is 204 and a box.
TEST(LoadGame, ASaveThisVersionCannotTakeIsRefusedWithAMessageAndChangesNothing) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  NameMap& now = e.sourceLines.names;
  ASSERT_EQ(now.game, "HALL");
  ASSERT_EQ(e.room.currentRoom, 1);
  const int slot = LiveGlobal(e);
  ASSERT_GE(slot, 0);
  const int32_t script = e.script.slots[slot].number;
  const NameMap kept = now;
  now.version = "2";
  const Bytes newer = BuildSaveImage(e);
  now = kept;
  const Bytes good = BuildSaveImage(e);
  ASSERT_NE(std::search(good.begin(), good.end(), std::begin("NMAP"), std::end("NMAP") - 1), good.end());

  const std::string olderPrefix = "This saved game from version 0 of \"HALL\" cannot be loaded in version 0: ";
  struct Case {
    const char* what;
    std::function<void(NameMap&)> change;
    const Bytes* file;
    std::string message;
  };
  const Case cases[] = {
      {"another game", [](NameMap& m) { m.game = "org.example.Other", m.title = "The Other"; }, &good,
       "This saved game is from \"HALL\" (version 0), not from \"The Other\"."},
      {"a newer version", [](NameMap&) {}, &newer,
       "This saved game is from version 2 of \"HALL\", newer than this version 0; it loads in version 2 or later."},
      {"a version without the room",
       [](NameMap& m) {
         m.names[static_cast<int>(NameKind::Room)].erase(1);
         m.numbering ^= 1;
       },
       &good, olderPrefix + "it was saved in the room \"hall\", which this version no longer has."},
      {"a version whose running script changed",
       [script](NameMap& m) {
         for (CodePiece& p : m.code)
           if (p.kind == CodeKind::Script && p.number == script) p.fingerprint ^= 1;
       },
       &good,
       olderPrefix + "it was saved while the script \"" + *NameOfNumber(kept, NameKind::Script, script) +
           "\" was running, and that has changed since."},
  };
  const std::string path = SaveFolder(dir) + "/other.sav";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    now = kept;
    c.change(now);
    const Bytes before = BuildSaveImage(e);
    std::string why, message;
    EXPECT_FALSE(LoadSaveImage(e, *c.file, 1, why, &message));
    EXPECT_EQ(message, c.message);
    EXPECT_TRUE(BuildSaveImage(e) == before) << "the state changed";
    WriteFile(path, *c.file);
    e.frame.saveLoad = SaveLoadRequest{2, 1, "other.sav"};
    RunFrame(e);
    EXPECT_EQ(ReadVar(e, kVarOperationResult), 204);
  }
  now = kept;
  // A save from before saves kept the map loads into the game that made it,
  // and so does one with a block a later engine adds after the records.
  for (const bool withMap : {false, true}) {
    Bytes f = good;
    const size_t map = static_cast<size_t>(std::search(f.begin(), f.end(), std::begin("NMAP"), std::end("NMAP") - 1) -
                                           f.begin());
    if (!withMap) f.resize(map);
    for (char c : std::string("LATE\0\0\0\x0bxyz", 11)) f.push_back(static_cast<uint8_t>(c));
    WriteBE32(&f[4], static_cast<uint32_t>(f.size()));
    std::string why;
    EXPECT_TRUE(LoadSaveImage(e, f, 1, why)) << why;
  }
}

// A save of an older version: globals by name, and the game's on_load_older
// script started with the save's version once the loaded game runs.
TEST(LoadGame, AnOlderVersionsSaveIsCarriedOverByNameAndTheHookRuns) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  NameMap& now = e.sourceLines.names;
  ASSERT_EQ(now.globals.at("count"), 100);
  ASSERT_EQ(now.globals.at("sum"), 101);
  e.vars.globals[100] = 10;
  e.vars.globals[101] = 55;
  now.version = "1.0";
  const Bytes old = BuildSaveImage(e);
  e.vars.globals[100] = e.vars.globals[101] = 0;
  // The next version numbers the two the other way round and calls the
  // helper (global script 2: doubled = value * 2) after loading older saves.
  now.version = "1.1";
  now.globals["count"] = 101;
  now.globals["sum"] = 100;
  now.numbering ^= 1;
  now.onLoadOlder = 2;
  WriteFile(SaveFolder(dir) + "/old.sav", old);
  e.frame.saveLoad = SaveLoadRequest{2, 1, "old.sav"};
  RunFrame(e);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 203);
  EXPECT_EQ(e.vars.globals[101], 10);
  EXPECT_EQ(e.vars.globals[100], 55);
  EXPECT_EQ(e.vars.globals[107], 2 * 1000000) << "the helper doubled the save's version";
  // Every named global is in both versions.
  EXPECT_NE(e.saves.report.find("carried: " + std::to_string(now.globals.size()) + " globals by name"),
            std::string::npos)
      << e.saves.report;
}

// What a save does not hold belongs to the running program and outlives a
// load of an older version's save, as it outlives a load of this version's:
// the program's restart and quit (the game's ending quits through them) and
// the inspector's watch of every instruction.
TEST(LoadGame, ALoadOfAnOlderVersionsSaveKeepsWhatTheSaveDoesNotHold) {
  test::TempDir dir;
  auto ep = Play(dir, kPlayed);
  Engine& e = *ep;
  NameMap& now = e.sourceLines.names;
  now.version = "1.0";
  WriteFile(SaveFolder(dir) + "/old.sav", BuildSaveImage(e));
  now.version = "1.1";
  now.numbering ^= 1;
  const ProgramHooks hooks = e.script.program;
  ASSERT_TRUE(hooks.requestRestart && hooks.quitProgram);
  int64_t watched = 0;
  e.script.watch = [&watched](Engine&) { ++watched; };
  e.frame.saveLoad = SaveLoadRequest{2, 1, "old.sav"};
  RunFrame(e);
  ASSERT_EQ(ReadVar(e, kVarOperationResult), 203);
  ASSERT_NE(e.saves.report.find("carried: "), std::string::npos) << "loaded as another version's save";
  EXPECT_EQ(e.script.program.requestRestart, hooks.requestRestart);
  EXPECT_EQ(e.script.program.quitProgram, hooks.quitProgram);
  const int64_t before = watched;
  sample::PlayOn(e, 5);
  EXPECT_GT(watched, before) << "the watch sees the loaded game's instructions";
}

}  // namespace
}  // namespace qm
