/*
 * Reads the [[tests]] array of a game's manifest into ManifestTest records, checking every key as
 * it goes. ParseManifestFile turns a missing manifest or a TOML syntax error into a PackError.
 * ReadManifestTests walks the entries in order, so a test's `continues` can only name a test
 * already in the result. Every refusal goes through FailTestKey, which throws with the manifest's
 * path, the node's source line when known, and a dotted key path such as
 * tests[2].settings.QuickSave.
 */
#include "packer/manifest_tests.h"

#include <toml++/toml.h>

#include "packer/block_writer.h"
#include "packer/manifest.h"

namespace qm {

namespace {

[[noreturn]] void FailTestKey(const std::filesystem::path& file, const toml::node& node, const std::string& path,
                              const std::string& why) {
  std::string where = file.string();
  if (node.source().begin.line) where += ":" + std::to_string(node.source().begin.line);
  throw PackError(where + ": " + path + ": " + why);
}

// A settings key or value that the settings file would read back otherwise is refused.
bool PlainSettingText(const std::string& s, bool key) {
  // Only a key must be non-empty; an empty value passes.
  if (key && s.empty()) return false;
  for (char c : s)
    if (c == '\n' || c == '\r' || (key && (c == '=' || c == '[' || c == ']' || c == ';'))) return false;
  return true;
}

}  // namespace

toml::table ParseManifestFile(const std::filesystem::path& gameDir) {
  const std::filesystem::path file = gameDir / kManifestName;
  std::error_code ec;
  // With an error code is_regular_file does not throw; a directory or a path whose status cannot
  // be read counts as no such file.
  if (!std::filesystem::is_regular_file(file, ec)) throw PackError(file.string() + ": no such file");
  toml::table root;
  try {
    root = toml::parse_file(file.string());
  } catch (const toml::parse_error& e) {
    // Only the line of the parser's source position goes into the message, giving e.g.
    // "game.toml:7: ...".
    throw PackError(file.string() + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
  return root;
}

std::vector<ManifestTest> ReadManifestTests(const std::filesystem::path& gameDir) {
  const std::filesystem::path file = gameDir / kManifestName;
  // The manifest is parsed afresh, so a syntax error throws before any test is read.
  const toml::table root = ParseManifestFile(gameDir);
  std::error_code ec;
  std::vector<ManifestTest> out;
  const toml::node* tests = root.get("tests");
  // A manifest without a tests key has no tests, which is not an error.
  if (!tests) return out;
  const toml::array* entries = tests->as_array();
  if (!entries) FailTestKey(file, *tests, "tests", "must be an array of tables ([[tests]])");
  for (size_t i = 0; i < entries->size(); ++i) {
    const std::string path = "tests[" + std::to_string(i) + "]";
    const toml::table* t = (*entries)[i].as_table();
    if (!t) FailTestKey(file, (*entries)[i], path, "must be a table");
    ManifestTest test;
    // Keys are checked in the order the table yields them, and the first bad one throws.
    for (const auto& [key, node] : *t) {
      const std::string k(key.str());
      const std::string at = path + "." + k;
      if (k == "language") {
        const std::optional<std::string> s = node.value<std::string>();
        // One to fifteen ASCII letters, digits, '_' or '-': "pt_BR" passes, "pt BR" and a
        // sixteen-character code fail.
        if (!s || s->empty() || s->size() > 15 || s->find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos)
          FailTestKey(file, node, at, "must be a language's code (de, pt_BR)");
        test.language = *s;
      } else if (k == "name" || k == "input" || k == "save") {
        const std::optional<std::string> s = node.value<std::string>();
        // The node must be a string and the text non-empty; the same check serves name, input and
        // save.
        if (!s || s->empty() || !node.is_string()) FailTestKey(file, node, at, "must be a text that is not empty");
        if (k == "name") {
          test.name = *s;
        } else if (k == "save") {
          test.saveAsGiven = *s;
          // The path is taken from the game's folder, while the text as given is kept for messages
          // and for the default name.
          test.save = gameDir / *s;
          if (!std::filesystem::is_regular_file(test.save, ec)) FailTestKey(file, node, at, "no such file '" + *s + "'");
        } else {
          test.inputAsGiven = *s;
          test.input = gameDir / *s;
          if (!std::filesystem::is_regular_file(test.input, ec)) FailTestKey(file, node, at, "no such file '" + *s + "'");
        }
      } else if (k == "frames" || k == "seed") {
        // Only integer nodes count, so a float such as 60.0 is refused as not an integer.
        const std::optional<int64_t> v = node.is_integer() ? node.value<int64_t>() : std::nullopt;
        // frames must be 1..100000000 and seed 0..UINT32_MAX, so the cast to uint32_t below never
        // loses bits.
        const int64_t lo = k == "frames" ? 1 : 0, hi = k == "frames" ? 100000000 : UINT32_MAX;
        if (!v) FailTestKey(file, node, at, "must be an integer");
        if (*v < lo || *v > hi)
          FailTestKey(file, node, at, std::to_string(*v) + " outside " + std::to_string(lo) + ".." + std::to_string(hi));
        if (k == "frames")
          test.frames = *v;
        else
          test.seed = static_cast<uint32_t>(*v);
      } else if (k == "settings") {
        const toml::table* s = node.as_table();
        if (!s) FailTestKey(file, node, at, "must be a table of settings (settings = { QuickSave = 1 })");
        for (const auto& [name, value] : *s) {
          const std::string n(name.str());
          std::string text;
          // Integers become decimal text, e.g. QuickSave = 1 gives the pair ("QuickSave", "1");
          // booleans, floats, arrays and tables are refused.
          if (value.is_integer())
            text = std::to_string(*value.value<int64_t>());
          else if (value.is_string())
            text = *value.value<std::string>();
          else
            FailTestKey(file, value, at + "." + n, "must be an integer or a text");
          if (!PlainSettingText(n, true) || !PlainSettingText(text, false))
            FailTestKey(file, value, at + "." + n, "a setting's name or value the settings file cannot hold");
          test.settings.emplace_back(n, text);
        }
      } else if (k == "continues") {
        const std::optional<std::string> s = node.value<std::string>();
        if (!s || !node.is_string()) FailTestKey(file, node, at, "must be the name of an earlier test");
        // found starts at out.size() to mean no match. The scan keeps the last match, so of two
        // earlier tests with the same name the later is taken; a test cannot continue itself or a
        // later one because neither is in out yet.
        size_t found = out.size();
        for (size_t j = 0; j < out.size(); ++j)
          if (out[j].name == *s) found = j;
        if (found == out.size()) FailTestKey(file, node, at, "no earlier test is named '" + *s + "'");
        test.continues = found;
      } else {
        FailTestKey(file, node, at, "unknown key");
      }
    }
    // These checks run after every key is read, so the order of the keys in the table does not
    // matter.
    if (test.continues && !test.settings.empty())
      FailTestKey(file, *t, path, "a test that continues another plays on with its settings: it takes none of its own");
    if (test.inputAsGiven.empty()) FailTestKey(file, *t, path, "missing 'input'");
    if (test.frames == 0) FailTestKey(file, *t, path, "missing 'frames'");
    // An unnamed test is named by its input as written in the manifest.
    if (test.name.empty()) test.name = test.inputAsGiven;
    out.push_back(std::move(test));
  }
  return out;
}

}  // namespace qm
