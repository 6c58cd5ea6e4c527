// The game's name map: its text read back as written, what the reader
// refuses, and how versions compare.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "core/name_map.h"

namespace qm {
namespace {

constexpr const char* kHeader = "quillmoor source lines 2\n";

TEST(NameMap, ReadsBackWhatItWrites) {
  // Field order follows the refusal message below. Script takes N START SIZE FINGERPRINT, entry
  // takes ROOM START SIZE FINGERPRINT, and local takes ROOM N START SIZE FINGERPRINT. Verb takes
  // ROOM OBJECT VERB START SIZE FINGERPRINT BLOCK.
  const std::string text = std::string(kHeader) +
                           "game org.example.Lamp\n"
                           "title The Keeper's Lamp\n"
                           "version 1.2\n"
                           "maxima 250 0 65 64 64 0 0 16 32 6 40 16 4 8 64 16\n"
                           "numbering 0123456789abcdef\n"
                           "global lamp_on 100\n"
                           "room_var 1 6 clock_hand\n"
                           "name room 1 the great hall\n"
                           "name object 21 lamp\n"
                           "hook on_load_older 14\n"
                           "code script 3 8 120 00000000000000ff restartable 2\n"
                           "code entry 1 200 40 0000000000000001\n"
                           "code local 1 200 250 60 0000000000000002 restartable 0\n"
                           "code verb 1 21 2 310 12 0000000000000003 280\n";
  NameMap m;
  // An empty result means every line parsed.
  ASSERT_EQ(ParseNameMapText(text, m), "");
  EXPECT_EQ(m.game, "org.example.Lamp");
  EXPECT_EQ(m.title, "The Keeper's Lamp");
  EXPECT_EQ(GameTitle(m), "The Keeper's Lamp");
  EXPECT_EQ(m.maxima.size(), 16u);
  // The numbering's 16 hex digits are read as one 64-bit value.
  EXPECT_EQ(m.numbering, 0x0123456789abcdefu);
  EXPECT_EQ(NumberOfName(m, NameKind::Room, "the great hall"), 1);
  EXPECT_EQ(*NameOfNumber(m, NameKind::Object, 21), "lamp");
  // A number with no name gives nullptr rather than an empty name.
  EXPECT_EQ(NameOfNumber(m, NameKind::Object, 22), nullptr);
  EXPECT_EQ(*GlobalName(m, 100), "lamp_on");
  EXPECT_EQ(m.roomVars.at(1).at("clock_hand"), 6);
  EXPECT_EQ(m.onLoadOlder, 14);
  ASSERT_EQ(m.code.size(), 4u);
  // Pieces are found by the offset of their glob they hold.
  const CodePiece* verb = FindCodePiece(m, CodeKind::Verb, 1, 21, 321);
  // The verb piece starts at 310 and is 12 long, so 321 is its last offset (310 + 12 - 1) and 322
  // lies past it.
  ASSERT_NE(verb, nullptr);
  EXPECT_EQ(verb->verb, 2);
  EXPECT_EQ(verb->block, 280u);
  EXPECT_EQ(FindCodePiece(m, CodeKind::Verb, 1, 21, 322), nullptr);
  // Script 3 covers 120..127, so offset 127 still finds it.
  EXPECT_EQ(FindCodePiece(m, CodeKind::Script, 0, 3, 127)->restartParams, 2);
  // Both calls pass offset 0, which lies outside either piece's code, and still find the piece by
  // kind, room and number. An entry line has no restartable part, so it reads back as -1.
  EXPECT_EQ(SameCodePiece(m, CodeKind::Local, 1, 200, 0)->restartParams, 0);
  EXPECT_EQ(SameCodePiece(m, CodeKind::Entry, 1, 0, 0)->restartParams, -1);
  // Writing the parsed map gives back the same text byte for byte, so every line keeps its order
  // and spelling.
  EXPECT_EQ(NameMapText(m), text);
}

// The scripts' constants are read, written into the game's own map, and
// left out of the copy a save keeps; a map without them reads as before.
TEST(NameMap, ConstantsAreWrittenIntoTheGamesMapOnly) {
  const std::string text = std::string(kHeader) +
                           "game org.example.Lamp\n"
                           "numbering 0123456789abcdef\n"
                           "name object 21 lamp\n"
                           "const keeper 2\n"
                           "const low -2147483648\n";
  NameMap m;
  ASSERT_EQ(ParseNameMapText(text, m), "");
  // INT32_MIN is accepted, while 2147483648, one above INT32_MAX, is refused among the damaged
  // lines below.
  EXPECT_EQ(m.constants, (std::map<std::string, int32_t>{{"keeper", 2}, {"low", INT32_MIN}}));
  // With true the const lines are written; the default text leaves them out.
  EXPECT_EQ(NameMapText(m, true), text);
  const std::string saved = NameMapText(m);
  EXPECT_EQ(saved.find("const"), std::string::npos) << saved;
  NameMap old;
  // A map written without constants still parses and keeps its names.
  ASSERT_EQ(ParseNameMapText(saved, old), "");
  EXPECT_TRUE(old.constants.empty());
  EXPECT_EQ(NumberOfName(old, NameKind::Object, "lamp"), 21);
}

TEST(NameMap, DamagedLinesAreRefusedNamingTheLine) {
  struct Case {
    const char* line;
    const char* problem;
  };
  // Every malformed code line gets this one message, whatever part of it is wrong.
  const char* const code =
      "expected \"code script N START SIZE FINGERPRINT\", \"code entry|exit ROOM START SIZE FINGERPRINT\", \"code "
      "local ROOM N START SIZE FINGERPRINT\" (each may end in \"restartable PARAMS\" but entry and exit) or \"code "
      "verb ROOM OBJECT VERB START SIZE FINGERPRINT BLOCK\"";
  // Among the code cases, a start of 4294967295 with size 1 runs past a glob's end. A block of 311
  // comes after the code's start of 310, and a verb number of 70000 is refused.
  const Case cases[] = {
      {"game", "expected \"game TEXT\""},
      {"title \x01", "expected \"title TEXT\""},
      {"maxima 1 2 3", "expected \"maxima\" and 16 numbers"},
      {"maxima 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 65536", "a maximum is a number 0..65535"},
      {"numbering 12345", "expected \"numbering\" and 16 hex digits"},
      {"numbering 0123456789abcdeg", "expected \"numbering\" and 16 hex digits"},
      {"global 9lives 3", "expected \"global NAME NUMBER\" (0..4095)"},
      {"room_var 1 4096 x", "expected \"room_var ROOM NUMBER NAME\""},
      {"name actor 1 wren",
       "expected \"name KIND NUMBER NAME\" (room, object, script, costume, sound, image, charset or music)"},
      {"name object -1 lamp",
       "expected \"name KIND NUMBER NAME\" (room, object, script, costume, sound, image, charset or music)"},
      {"const keeper", "expected \"const NAME VALUE\" (a whole number of 32 bits)"},
      {"const keeper 2147483648", "expected \"const NAME VALUE\" (a whole number of 32 bits)"},
      {"const keeper 2x", "expected \"const NAME VALUE\" (a whole number of 32 bits)"},
      {"const 2keeper 2", "expected \"const NAME VALUE\" (a whole number of 32 bits)"},
      {"hook on_load_older 0", "expected \"hook on_load_older SCRIPT\""},
      {"hook on_save 3", "expected \"hook on_load_older SCRIPT\""},
      {"code script 3 8 120", code},
      {"code script 3 8 120 00000000000000ff restartable", code},
      {"code script 3 8 120 00000000000000ff restartable 25", code},
      {"code entry 1 200 40 0000000000000001 restartable 0", code},
      {"code script 3 4294967295 1 00000000000000ff", code},  // runs past the end of a glob
      {"code verb 1 21 2 310 12 0000000000000003", code},
      {"code verb 1 21 2 310 12 0000000000000003 311", code},  // its object's block after its code
      {"code verb 1 21 70000 310 12 0000000000000003 280", code},
      {"code rooms 1 2 3 0000000000000003", code},
      {"script 3", "not a line of a name map"},
  };
  for (const Case& c : cases) {
    NameMap m;
    EXPECT_EQ(ParseNameMapText(std::string(kHeader) + "game a\n" + c.line + "\n", m),
              std::string("line 3: ") + c.problem)
        << c.line;
  }
  NameMap m;
  EXPECT_EQ(ParseNameMapText("quillmoor source lines 1\n", m), "line 1: expected \"quillmoor source lines 2\"");
  EXPECT_EQ(ParseNameMapText("", m), "line 1: expected \"quillmoor source lines 2\"");
}

TEST(NameMap, VersionsCompareNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int order;
    int32_t numberOfA;
  };
  // Each case holds a pair, the order of a against b, and VersionNumber of a. Missing parts count
  // as 0, so "1.0" equals "1", and a trailing letter orders "1.2b" after "1.2a".
  const Case cases[] = {
      {"1.10", "1.9", 1, 1010000},   {"1.0", "1", 0, 1000000},        {"1.0.1", "1.0", 1, 1000001},
      {"0", "0.0.1", -1, 0},         {"2.1.3", "2.1.3", 0, 2001003}, {"1.2b", "1.2a", 1, 1002000},
      {"1.2", "1.2.0rc1", -1, 1002000}, {"7.1234.5", "7.999.9", 1, 7999005},
  };
  for (const Case& c : cases) {
    // Each pair is also compared the other way round, which must give the opposite order.
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " " << c.a;
    // VersionNumber packs major*1000000 + minor*1000 + patch, dropping letters and counting a
    // minor part above 999 as 999. For example, "7.1234.5" gives 7*1000000 + 999*1000 + 5 =
    // 7999005.
    EXPECT_EQ(VersionNumber(c.a), c.numberOfA) << c.a;
  }
}

}  // namespace
}  // namespace qm
