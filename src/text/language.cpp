/*
 * Parses a binary languages file into a LanguageState and picks the language to show. The file is
 * an LNGS header, a version and a count, then one LANG block per language with its code, its
 * key/value texts and, from version 2, a code page and CHAR charset blocks. LoadLanguages reads
 * FILEPREFIX.lng, parses it, then passes a code from the launch option, the setting or the locale
 * to SetLanguage. SetLanguage stores an index in current; TranslateText, LanguageCharset and
 * CurrentLanguage read it and treat an index out of range as the game's own texts.
 */
#include "text/language.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "platform/box.h"
#include "platform/settings.h"
#include "resources/blocks.h"
#include "text/text.h"

namespace qm {

namespace {

// A bounded reader of the file's little-endian fields.
struct Reader {
  std::span<const uint8_t> data;
  size_t at = 0;
  // Compares n with the bytes left, written as a subtraction so no sum can overflow; this needs at
  // never to pass data.size(). Example: size 10, at 8 gives Need(2) true and Need(3) false.
  bool Need(size_t n) const { return n <= data.size() - at; }
  uint32_t U16() {
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    const uint32_t v = data[at] | (data[at + 1] << 8);
    at += 2;
    return v;
  }
  uint32_t U32() {
    // The top byte is cast first because a byte of 0x80 or more, promoted to int and shifted by
    // 24, would overflow a signed int.
    const uint32_t v = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
    at += 4;
    return v;
  }
  std::string Text(size_t n) {
    std::string s(reinterpret_cast<const char*>(data.data() + at), n);
    at += n;
    return s;
  }
};

// The code page and the charsets that follow a language's texts (version 2).
bool ReadLettersAndCharsets(Reader& b, Language& lang, const std::string& which, std::string& problem) {
  if (!b.Need(2)) {
    problem = which + ": its code page runs past its block";
    return false;
  }
  // A 16-bit count, then a one-byte code and a 32-bit character per entry, hence 5 bytes each; at
  // most 128, since only codes 128..255 may be given.
  const size_t codes = b.U16();
  if (codes > 128 || !b.Need(codes * 5)) {
    problem = which + ": its code page runs past its block";
    return false;
  }
  std::array<bool, 256> given{};
  for (size_t n = 0; n < codes; ++n) {
    const uint8_t code = b.data[b.at++];
    const uint32_t cp = b.U32();
    // Codes below 128 keep their ASCII meaning, and a code given twice is rejected.
    if (code < 128 || given[code]) {
      problem = which + ": its code page gives code " + std::to_string(code) + (code < 128 ? ", one of ASCII's" : " twice");
      return false;
    }
    // Only a non-ASCII Unicode scalar value is accepted: no surrogate and nothing above 0x10FFFF.
    if (cp < 0x80 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      problem = which + ": its code page gives code " + std::to_string(code) + " no character of its own";
      return false;
    }
    given[code] = true;
    lang.codePage[code] = cp;
  }
  // The table started as the game's code page, so this pairwise scan also catches a new code that
  // clashes with an inherited entry. Zero entries are unset and skipped.
  for (size_t i = 0; i < 256; ++i)
    for (size_t j = i + 1; j < 256; ++j)
      if (lang.codePage[i] != 0 && lang.codePage[i] == lang.codePage[j]) {
        problem = which + ": its code page gives one character two codes";
        return false;
      }
  // A count of 0 leaves the game's code page in use.
  lang.ownCodePage = codes > 0;
  if (!b.Need(1)) {
    problem = which + ": its charsets run past its block";
    return false;
  }
  // A one-byte count; each entry is a charset number byte followed by a whole CHAR block, whose
  // length BlockSize takes from the block itself.
  const size_t charsets = b.data[b.at++];
  for (size_t n = 0; n < charsets; ++n) {
    if (!b.Need(1 + 8)) {
      problem = which + ": its charsets run past its block";
      return false;
    }
    const int32_t number = b.data[b.at++];
    const uint8_t* block = b.data.data() + b.at;
    const size_t size = BlockSize(block);
    // Rejects a block not tagged CHAR, a number of 0, a size below the charset header, a size past
    // the language's block, or a number given twice.
    if (std::memcmp(block, "CHAR", 4) != 0 || number < 1 ||
        size < static_cast<size_t>(kCharsetHeaderSize) || !b.Need(size) || lang.charsets.count(number)) {
      problem = which + ": its charset " + std::to_string(n + 1) + " is not a charset's block";
      return false;
    }
    const uint8_t bits = block[kCharsetBitsPerPixel];
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8) {
      problem = which + ": its charset " + std::to_string(number) + " has " + std::to_string(bits) + " bits per pixel";
      return false;
    }
    // The whole block, header included, is kept under its number.
    lang.charsets[number].assign(block, block + size);
    b.at += size;
  }
  return true;
}

}  // namespace

// out is cleared first. On failure it keeps the languages read before the damaged one.
bool ReadLanguagesFile(std::span<const uint8_t> data, LanguageState& out, std::string& problem) {
  out.languages.clear();
  out.current = -1;
  Reader r{data};
  // 12 bytes: the tag, the version and the language count.
  if (!r.Need(12) || std::memcmp(data.data(), "LNGS", 4) != 0) {
    problem = "it does not begin with LNGS";
    return false;
  }
  r.at = 4;
  const uint32_t version = r.U32();
  if (version != 1 && version != 2) {
    problem = "its version " + std::to_string(version) + " is not 1 or 2";
    return false;
  }
  const uint32_t count = r.U32();
  for (uint32_t n = 0; n < count; ++n) {
    const std::string which = "language " + std::to_string(n + 1);
    if (!r.Need(8) || std::memcmp(data.data() + r.at, "LANG", 4) != 0) {
      problem = which + " is not a LANG block";
      return false;
    }
    r.at += 4;
    const uint32_t size = r.U32();
    if (!r.Need(size)) {
      problem = which + " runs past the end of the file";
      return false;
    }
    // A sub-reader bounded to this block, so a language's fields can never be read from the next
    // one.
    Reader b{data.subspan(r.at, size)};
    r.at += size;
    Language lang;
    // Starts from the game's mapping, so a language without a code page of its own writes in the
    // game's.
    lang.codePage = GameCodePage();
    // One length byte, then 1 to 15 code bytes with no 0 among them.
    if (!b.Need(1) || !b.Need(1 + static_cast<size_t>(b.data[0]))) {
      problem = which + ": its code runs past its block";
      return false;
    }
    const size_t codeSize = b.data[b.at++];
    lang.code = b.Text(codeSize);
    if (lang.code.empty() || lang.code.size() > 15 || lang.code.find('\0') != std::string::npos) {
      problem = which + ": its code is not a language's code";
      return false;
    }
    if (!b.Need(4)) {
      problem = which + ": its count of texts runs past its block";
      return false;
    }
    const uint32_t texts = b.U32();
    // Each text is a 16-bit key length and the key, then a 16-bit value length and the value.
    // Need(keySize + 2) covers the key and the value's length. Through emplace, a repeated key
    // keeps its first value.
    for (uint32_t t = 0; t < texts; ++t) {
      if (!b.Need(2)) {
        problem = which + ": text " + std::to_string(t + 1) + " runs past its block";
        return false;
      }
      const size_t keySize = b.U16();
      if (!b.Need(keySize + 2)) {
        problem = which + ": text " + std::to_string(t + 1) + " runs past its block";
        return false;
      }
      std::string key = b.Text(keySize);
      const size_t valueSize = b.U16();
      if (!b.Need(valueSize)) {
        problem = which + ": text " + std::to_string(t + 1) + " runs past its block";
        return false;
      }
      lang.texts.emplace(std::move(key), b.Text(valueSize));
    }
    if (version >= 2 && !ReadLettersAndCharsets(b, lang, which, problem)) return false;
    // The block must be used up exactly; a version 1 block ends after its texts.
    if (b.at != size) {
      problem = which + ": its block holds more than its texts";
      return false;
    }
    out.languages.push_back(std::move(lang));
  }
  // Bytes after the last language make the file damaged.
  if (r.at != data.size()) {
    problem = "it holds more than its languages";
    return false;
  }
  return true;
}

// Takes the first variable that is set and not empty, in this order. For LANGUAGE, only the first
// entry of its colon-separated list is used.
std::string LocaleLanguage(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
  std::string v;
  if (language && *language) {
    v = language;
    v = v.substr(0, v.find(':'));  // the first of the list
  } else if (lcAll && *lcAll) {
    v = lcAll;
  } else if (lcMessages && *lcMessages) {
    v = lcMessages;
  } else if (lang && *lang) {
    v = lang;
  }
  // Drops the codeset and modifier, so "sr_RS@latin" gives "sr_RS"; C and POSIX mean no language.
  v = v.substr(0, v.find_first_of(".@"));
  if (v == "C" || v == "POSIX") return "";
  return v;
}

void SetLanguage(Engine& e, const std::string& code) {
  LanguageState& s = e.language;
  s.current = -1;
  if (code.empty()) return;
  for (size_t i = 0; i < s.languages.size(); ++i)
    if (s.languages[i].code == code) {
      s.current = static_cast<int32_t>(i);
      return;
    }
  // Falls back to the part before '_' or '-', so "pt-BR" matches "pt". With no match, current
  // stays -1.
  const std::string base = code.substr(0, code.find_first_of("_-"));
  for (size_t i = 0; i < s.languages.size(); ++i)
    if (s.languages[i].code == base) {
      s.current = static_cast<int32_t>(i);
      return;
    }
}

std::string CurrentLanguage(const Engine& e) {
  const LanguageState& s = e.language;
  return s.current >= 0 && s.current < static_cast<int32_t>(s.languages.size()) ? s.languages[s.current].code : "";
}

void LoadLanguages(Engine& e) {
  // Resetting first means a missing .lng file leaves no languages and the game's own texts.
  e.language = LanguageState{};
  const std::string path = e.settings.filePrefix + ".lng";
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string problem;
  if (!ReadLanguagesFile(data, e.language, problem))
    ReportErrorText(e, "Languages file " + path + " is damaged: " + problem);
  if (e.language.languages.empty()) return;
  // The launch option wins over the setting and is used even when it matches nothing.
  if (e.launch.language) return SetLanguage(e, *e.launch.language);
  std::string code = GetSetting(e, "Language", "");
  // A headless run is the same wherever it runs: the desktop's language is the window's.
  if (code.empty() && !e.launch.headless)
    code = LocaleLanguage(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  SetLanguage(e, code);
}

std::string TranslateText(const Engine& e, const std::string& text) {
  const LanguageState& s = e.language;
  // With no valid language, the text comes back unchanged.
  if (s.current < 0 || s.current >= static_cast<int32_t>(s.languages.size())) return text;
  const auto& texts = s.languages[static_cast<size_t>(s.current)].texts;
  const auto it = texts.find(text);
  return it == texts.end() ? text : it->second;
}

const std::vector<uint8_t>* LanguageCharset(const Engine& e, int32_t n) {
  const LanguageState& s = e.language;
  if (s.current < 0 || s.current >= static_cast<int32_t>(s.languages.size())) return nullptr;
  const auto& charsets = s.languages[static_cast<size_t>(s.current)].charsets;
  const auto it = charsets.find(n);
  // The pointer refers into the current language's map, so the next LoadLanguages, which replaces
  // the state, leaves it dangling.
  return it == charsets.end() ? nullptr : &it->second;
}

}  // namespace qm
