/*
 * Reads the `[release]` table of a game's manifest into a ReleaseData, checking each entry and
 * throwing PackError with the manifest's file and line at the first bad one. ReleaseReader holds
 * three things: the manifest's path, used only in messages; the game's folder, against which the
 * icon is found; and the manifest's tests, which screenshots must name. Read first rejects unknown
 * keys, then reads the fields in a fixed order, each through Text or Line followed by its own
 * check. ReadReleaseData parses the manifest and gives nullopt when it has no `[release]`.
 * DebianPackageName and LauncherName are both derived from the id by Lowered.
 */
#include "packer/release_data.h"

#include <cctype>
#include <set>
#include <string_view>

#include "packer/manifest.h"
#include "packer/manifest_tests.h"
#include "platform/box.h"

namespace qm {

namespace {

// The content rating's words: the attributes of OARS 1.1 and their values.
constexpr std::string_view kOarsAttributes[] = {
    "violence-cartoon",    "violence-fantasy",   "violence-realistic",   "violence-bloodshed",
    "violence-sexual",     "violence-desecration", "violence-slavery",   "violence-worship",
    "drugs-alcohol",       "drugs-narcotics",    "drugs-tobacco",        "sex-nudity",
    "sex-themes",          "sex-homosexuality",  "sex-prostitution",     "sex-adultery",
    "sex-appearance",      "language-profanity", "language-humor",       "language-discrimination",
    "social-chat",         "social-info",        "social-audio",         "social-location",
    "social-contacts",     "money-purchasing",   "money-gambling"};
constexpr std::string_view kOarsValues[] = {"none", "mild", "moderate", "intense"};

// Every key Read accepts; any other key in `[release]` fails as unknown, so a new field needs its
// name here as well as its reading in Read.
constexpr std::string_view kReleaseKeys[] = {"id",      "name",     "version",   "summary",    "description",
                                             "licence", "developer", "email",    "homepage",   "icon",
                                             "categories", "content_rating", "screenshots"};

class ReleaseReader {
 public:
  ReleaseReader(const std::filesystem::path& file, const std::filesystem::path& dir, const std::vector<ManifestTest>& tests)
      : file_(file), dir_(dir), tests_(tests) {}

  // Unknown keys are looked for before any field is read, so a misspelt key is reported rather
  // than the missing key it stands for. Required: id, name, version, summary, description,
  // licence, developer, email, icon; optional: homepage, categories, content_rating, screenshots.
  ReleaseData Read(const toml::node& node) {
    const toml::table* t = node.as_table();
    if (!t) Fail(node, "release", "must be a table ([release])");
    for (const auto& [key, value] : *t) {
      bool known = false;
      for (std::string_view k : kReleaseKeys) known = known || key.str() == k;
      if (!known) Fail(value, "release." + std::string(key.str()), "unknown key");
    }
    ReleaseData r;
    r.id = Line(*t, "id", "the game's reverse-DNS id, such as \"org.example.KeepersLamp\"");
    // t->get("id") cannot be null here: Line has already failed for a missing key.
    CheckId(*t->get("id"), r.id);
    r.name = Line(*t, "name", "the game's name, as players see it");
    // EncodeGameText writes the name in the game's code page into nameInCodePage and returns false
    // when a character has no place there.
    if (!EncodeGameText(r.name, r.nameInCodePage))
      Fail(*t->get("name"), "release.name",
           "'" + r.name + "' has a character that the game's texts cannot hold (Latin-1: the window and the boxes show the name)");
    r.version = Line(*t, "version", "the version players get, such as \"1.0.0\"");
    CheckVersion(*t->get("version"), r.version);
    r.summary = Line(*t, "summary", "one line that says what the game is");
    CheckSummary(*t->get("summary"), r.summary);
    r.description = Paragraphs(*t);
    r.licence = Line(*t, "licence", "the game's licence as an SPDX expression, such as \"CC-BY-SA-4.0\"");
    CheckLicence(*t->get("licence"), r.licence);
    r.developer = Line(*t, "developer", "who made the game");
    r.email = Line(*t, "email", "the address players and the package's tools reach the developer at");
    CheckEmail(*t->get("email"), r.email);
    // The empty `what` would appear only in a message about a missing key, which cannot happen
    // once contains() has held.
    if (t->contains("homepage")) {
      r.homepage = Line(*t, "homepage", "");
      CheckHomepage(*t->get("homepage"), r.homepage);
    }
    Icon(*t, r);
    if (t->contains("categories")) r.categories = Categories(*t->get("categories"));
    if (const toml::node* rating = t->get("content_rating")) {
      r.contentRating = Rating(*rating);
      // `rated` tells an empty content_rating table apart from none at all, since both leave
      // contentRating empty.
      r.rated = true;
    }
    if (const toml::node* shots = t->get("screenshots")) {
      r.screenshots = Screenshots(*shots);
      // This relies on homepage having been read above; moving the screenshots before it would
      // leave homepage empty here.
      if (!r.screenshots.empty() && r.homepage.empty())
        Fail(*shots, "release.screenshots",
             "the stores fetch screenshots from the web: give 'homepage', the address where the web zip "
             "(with its screenshots/ folder) is put up");
    }
    return r;
  }

 private:
  // Gives "file:line: release.key", or "file: release.key" when the node's source line is 0.
  std::string Where(const toml::node& node, const std::string& path) const {
    std::string w = file_.string();
    if (node.source().begin.line) w += ":" + std::to_string(node.source().begin.line);
    return w + ": " + path;
  }
  [[noreturn]] void Fail(const toml::node& node, const std::string& path, const std::string& what) const {
    throw PackError(Where(node, path) + ": " + what);
  }

  // Only ASCII controls and DEL; the bytes of multi-byte UTF-8 characters are 128 or more and
  // pass.
  static bool IsControl(unsigned char c) { return c < 32 || c == 127; }

  // A text of the table: present, a string, not empty.
  std::string Text(const toml::table& t, const char* key, const std::string& what) const {
    const toml::node* node = t.get(key);
    if (!node) Fail(t, "release", "missing '" + std::string(key) + "' (" + what + ")");
    if (!node->is_string()) Fail(*node, std::string("release.") + key, "must be a text");
    const std::string s = *node->value<std::string>();
    // A text of nothing but spaces, tabs and line ends counts as empty.
    if (s.find_first_not_of(" \t\r\n") == std::string::npos)
      Fail(*node, std::string("release.") + key, "must not be empty");
    return s;
  }

  // A text of one line, without control characters.
  std::string Line(const toml::table& t, const char* key, const std::string& what) const {
    const std::string s = Text(t, key, what);
    for (char c : s)
      if (IsControl(static_cast<unsigned char>(c)))
        Fail(*t.get(key), std::string("release.") + key, "must be one line without control characters");
    // Text has ruled out an empty string, so front() and back() have a character; tabs never reach
    // this test, as the control check rejects them.
    if (s.front() == ' ' || s.back() == ' ')
      Fail(*t.get(key), std::string("release.") + key, "has a space at its start or end");
    return s;
  }

  // Characters, not bytes, of UTF-8 text.
  static size_t Characters(const std::string& s) {
    size_t n = 0;
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx): "é" is two bytes and
    // counts as one.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  }

  // Splits at each '.'; the loop runs while at <= size, so a trailing '.' yields an empty last
  // part that fails. "org.example.KeepersLamp" has three parts and passes; "org..x", "org.1x.y"
  // and "org.example" fail.
  void CheckId(const toml::node& node, const std::string& id) const {
    size_t parts = 0;
    bool ok = id.size() <= 255;
    for (size_t at = 0; ok && at <= id.size();) {
      const size_t end = std::min(id.find('.', at), id.size());
      const std::string_view part(id.data() + at, end - at);
      ok = !part.empty() && !std::isdigit(static_cast<unsigned char>(part[0]));
      for (char c : part) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
      ++parts;
      at = end + 1;
    }
    if (!ok || parts < 3)
      Fail(node, "release.id",
           "'" + id + "' is not a reverse-DNS id: three parts or more separated by '.' (the reversed domain, then "
           "the game), each of letters, digits and '_' and not starting with a digit, such as "
           "\"org.example.KeepersLamp\"");
  }

  void CheckVersion(const toml::node& node, const std::string& v) const {
    // Line has ruled out an empty string, so v[0] exists.
    bool ok = v.size() <= 64 && std::isdigit(static_cast<unsigned char>(v[0]));
    for (char c : v) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '~');
    if (!ok)
      Fail(node, "release.version",
           "'" + v + "' is not a version: a digit first, then digits, letters, '.', '+' or '~', such as \"1.0.2\"");
  }

  void CheckSummary(const toml::node& node, const std::string& s) const {
    if (Characters(s) > 80)
      Fail(node, "release.summary", "is " + std::to_string(Characters(s)) + " characters long; at most 80 fit a store's line");
    // "A point and click mystery." fails for the full stop; a summary of 81 characters fails for
    // length.
    if (s.back() == '.') Fail(node, "release.summary", "ends with a full stop, which a summary leaves out");
  }

  // Paragraphs: the text's blocks between empty lines, each block's lines joined by spaces.
  std::vector<std::string> Paragraphs(const toml::table& t) const {
    const std::string text = Text(t, "description", "what the game is about, in paragraphs separated by an empty line");
    std::vector<std::string> out;
    std::string para;
    size_t at = 0;
    // Runs while at <= size so a last line with no '\n' is still read. Example: "a\nb\n\nc" gives
    // ["a b", "c"]; several empty lines in a row give no empty paragraph.
    while (at <= text.size()) {
      const size_t end = std::min(text.find('\n', at), text.size());
      std::string line = text.substr(at, end - at);
      for (char c : line)
        if (IsControl(static_cast<unsigned char>(c)) && c != '\t' && c != '\r')
          Fail(*t.get("description"), "release.description", "has a control character");
      const size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
      line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
      for (char& c : line)
        if (c == '\t') c = ' ';
      if (line.empty()) {
        if (!para.empty()) out.push_back(para);
        para.clear();
      } else {
        para += (para.empty() ? "" : " ") + line;
      }
      at = end + 1;
    }
    if (!para.empty()) out.push_back(para);
    return out;
  }

  // An SPDX expression: identifiers (a '+' may follow), joined by AND, OR and WITH, in brackets.
  void CheckLicence(const toml::node& node, const std::string& s) const {
    // Fail is [[noreturn]], so each fail() call ends the check.
    auto fail = [&] {
      Fail(node, "release.licence",
           "'" + s + "' is not an SPDX licence expression: identifiers of https://spdx.org/licenses/ (such as "
           "\"CC-BY-SA-4.0\", \"MIT\" or \"LicenseRef-proprietary\") joined by AND, OR and WITH");
    };
    int depth = 0;
    // wantId is true where an identifier or '(' must come next, false where an operator or ')'
    // must. Trace "(MIT OR Apache-2.0)": '(' depth 1; MIT sets wantId false; OR sets it true;
    // Apache-2.0 sets it false; ')' brings depth to 0; the end sees wantId false and depth 0, so
    // it passes.
    bool wantId = true;
    for (size_t at = 0; at < s.size();) {
      const char c = s[at];
      if (c == ' ') {
        ++at;
      } else if (c == '(') {
        if (!wantId) fail();
        ++depth;
        ++at;
      } else if (c == ')') {
        // A ')' fails right after '(' or an operator, and when it has no matching '('.
        if (wantId || --depth < 0) fail();
        ++at;
      } else {
        size_t end = at;
        // Only the shape is checked: any run of letters, digits, '.' and '-' is taken as an
        // identifier, not looked up in a list.
        while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '.' || s[end] == '-'))
          ++end;
        if (end == at) fail();
        // One '+' may end an identifier, as in "GPL-2.0+"; it is part of the word compared with
        // AND, OR and WITH.
        if (end < s.size() && s[end] == '+') ++end;
        const std::string word = s.substr(at, end - at);
        const bool op = word == "AND" || word == "OR" || word == "WITH";
        if (op == wantId) fail();
        wantId = op;
        at = end;
      }
    }
    if (wantId || depth != 0) fail();
  }

  void CheckEmail(const toml::node& node, const std::string& s) const {
    const size_t at = s.find('@');
    bool ok = at != std::string::npos && at > 0 && s.find('@', at + 1) == std::string::npos &&
              s.find('.', at) != std::string::npos && s.back() != '.' && s[at + 1] != '.';
    for (char c : s) ok = ok && c != ' ' && c != '<' && c != '>' && c != ',' && c != '"';
    if (!ok) Fail(node, "release.email", "'" + s + "' is not an e-mail address such as \"games@example.org\"");
  }

  void CheckHomepage(const toml::node& node, const std::string& s) const {
    const bool web = s.rfind("https://", 0) == 0 || s.rfind("http://", 0) == 0;
    bool ok = web && s.size() > 8;
    for (char c : s) ok = ok && c != ' ' && c != '<' && c != '>' && c != '"' && c != '\'';
    if (!ok) Fail(node, "release.homepage", "'" + s + "' is not a web address (https://...)");
  }

  void Icon(const toml::table& t, ReleaseData& r) const {
    const std::string name = Text(t, "icon", "a square PNG picture of at least 256 x 256 pixels");
    const toml::node& node = *t.get("icon");
    // The icon's name is taken relative to the game's folder; a PackError from LoadRgbaPng is
    // thrown again with the manifest's place in front.
    r.icon = dir_ / name;
    try {
      r.iconImage = LoadRgbaPng(r.icon);
    } catch (const PackError& e) {
      Fail(node, "release.icon", e.what());
    }
    const RgbaImage& i = r.iconImage;
    // kMinReleaseIconSide is the least side; a 512 x 256 picture fails for not being square.
    if (i.width != i.height || i.width < kMinReleaseIconSide)
      Fail(node, "release.icon",
           r.icon.string() + ": " + std::to_string(i.width) + " x " + std::to_string(i.height) +
               " pixels; an icon is square, at least " + std::to_string(kMinReleaseIconSide) + " x " +
               std::to_string(kMinReleaseIconSide) + " (the desktop's sizes are made from it)");
  }

  // "Game;AdventureGame;": the desktop's menu categories, each ended by ';'.
  std::string Categories(const toml::node& node) const {
    const std::optional<std::string> s = node.value<std::string>();
    if (!node.is_string() || !s || s->empty()) Fail(node, "release.categories", "must be a text such as \"Game;AdventureGame;\"");
    std::string out = *s;
    // A missing final ';' is added, so "Game;AdventureGame" becomes "Game;AdventureGame;". A
    // leading ';' or ";;" fails; out[i - 1] is read only for a ';', and a ';' at index 0 has
    // already set ok false.
    if (out.back() != ';') out += ';';
    bool ok = out.front() != ';';
    for (size_t i = 0; i < out.size(); ++i) {
      const char c = out[i];
      ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || (c == ';' && out[i - 1] != ';'));
    }
    if (!ok)
      Fail(node, "release.categories",
           "'" + *s + "' is not a list of menu categories: names of letters, digits and '-', each ended by ';' "
           "(\"Game;AdventureGame;\")");
    return out;
  }

  // Pairs keep the table's order; each key must be one of kOarsAttributes and each value one of
  // the four words in kOarsValues.
  std::vector<std::pair<std::string, std::string>> Rating(const toml::node& node) const {
    const toml::table* t = node.as_table();
    if (!t) Fail(node, "release.content_rating", "must be a table of OARS words ({ violence-cartoon = \"mild\" })");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, value] : *t) {
      const std::string k(key.str());
      const std::string at = "release.content_rating." + k;
      bool known = false;
      for (std::string_view a : kOarsAttributes) known = known || k == a;
      if (!known) Fail(value, at, "not an OARS attribute (violence-cartoon, language-humor, social-chat, ...)");
      const std::optional<std::string> v = value.value<std::string>();
      bool word = value.is_string() && v;
      if (word) {
        bool found = false;
        for (std::string_view w : kOarsValues) found = found || *v == w;
        word = found;
      }
      if (!word) Fail(value, at, "must be \"none\", \"mild\", \"moderate\" or \"intense\"");
      out.emplace_back(k, *v);
    }
    return out;
  }

  // Each entry needs a `test` naming one of the manifest's tests, a `frame` within 1 to that
  // test's frame count, and a one-line `caption`; any other key fails.
  std::vector<ReleaseScreenshot> Screenshots(const toml::node& node) const {
    const toml::array* a = node.as_array();
    if (!a) Fail(node, "release.screenshots", "must be a list of { test = \"...\", frame = N, caption = \"...\" }");
    std::vector<ReleaseScreenshot> out;
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string path = "release.screenshots[" + std::to_string(i) + "]";
      const toml::table* t = (*a)[i].as_table();
      if (!t) Fail((*a)[i], path, "must be a table { test = \"...\", frame = N, caption = \"...\" }");
      for (const auto& [key, value] : *t)
        if (key.str() != "test" && key.str() != "frame" && key.str() != "caption")
          Fail(value, path + "." + std::string(key.str()), "unknown key");
      ReleaseScreenshot shot;
      const toml::node* test = t->get("test");
      if (!test || !test->is_string()) Fail(test ? *test : *t, path + ".test", "must name one of the game's [[tests]]");
      shot.test = *test->value<std::string>();
      bool found = false;
      // When several tests share a name, the first one is used, and its position is kept in
      // testIndex.
      for (size_t k = 0; k < tests_.size() && !found; ++k)
        if (tests_[k].name == shot.test) {
          shot.testIndex = k;
          found = true;
        }
      if (!found) {
        std::string names;
        // Builds the message's list of names, such as "'intro', 'hall'", so the error shows which
        // tests exist.
        for (const ManifestTest& m : tests_) names += (names.empty() ? "'" : ", '") + m.name + "'";
        Fail(*test, path + ".test",
             "no test of the game is named '" + shot.test + "' (" + (names.empty() ? "it has none" : "its tests: " + names) + ")");
      }
      const toml::node* frame = t->get("frame");
      const std::optional<int64_t> f = frame && frame->is_integer() ? frame->value<int64_t>() : std::nullopt;
      if (!f) Fail(frame ? *frame : *t, path + ".frame", "must be the frame after which the picture is taken, 1 or more");
      // testIndex was set by the match above, so `last` belongs to the test this screenshot names.
      const int64_t last = tests_[shot.testIndex].frames;
      if (*f < 1 || *f > last)
        Fail(*frame, path + ".frame", std::to_string(*f) + " outside the test's frames 1.." + std::to_string(last));
      shot.frame = *f;
      const toml::node* caption = t->get("caption");
      const std::optional<std::string> c = caption ? caption->value<std::string>() : std::nullopt;
      bool line = caption && caption->is_string() && c && !c->empty();
      for (char ch : line ? *c : std::string()) line = line && !IsControl(static_cast<unsigned char>(ch));
      if (!line) Fail(caption ? *caption : *t, path + ".caption", "must be one line that says what the picture shows");
      shot.caption = *c;
      out.push_back(std::move(shot));
    }
    return out;
  }

  std::filesystem::path file_;
  std::filesystem::path dir_;
  // A reference: the reader must not outlive the vector it was given; ParseReleaseTable uses the
  // reader only within one expression.
  const std::vector<ManifestTest>& tests_;
};

// Lowers ASCII letters and turns '_' into '-': "org.example.Keepers_Lamp" becomes
// "org.example.keepers-lamp".
std::string Lowered(std::string s) {
  for (char& c : s) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Everything is checked inside this call; the first problem found throws PackError.
ReleaseData ParseReleaseTable(const toml::node& node, const std::filesystem::path& file,
                              const std::filesystem::path& gameDir, const std::vector<ManifestTest>& tests) {
  return ReleaseReader(file, gameDir, tests).Read(node);
}

// The tests are read from the same manifest so that screenshots can be matched to them.
std::optional<ReleaseData> ReadReleaseData(const std::filesystem::path& gameDir) {
  const std::filesystem::path file = gameDir / kManifestName;
  const toml::table root = ParseManifestFile(gameDir);
  const toml::node* node = root.get("release");
  if (!node) return std::nullopt;
  return ParseReleaseTable(*node, file, gameDir, ReadManifestTests(gameDir));
}

// The whole id lowered: "org.example.KeepersLamp" gives "org.example.keeperslamp".
std::string DebianPackageName(const ReleaseData& r) { return Lowered(r.id); }

// The part after the last '.', lowered: "org.example.KeepersLamp" gives "keeperslamp". CheckId
// ensures a '.' is there; with none, rfind's npos + 1 would be 0 and the whole id would be used.
std::string LauncherName(const ReleaseData& r) { return Lowered(r.id.substr(r.id.rfind('.') + 1)); }

}  // namespace qm
