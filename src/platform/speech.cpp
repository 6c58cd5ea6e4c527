/*
 * Turns the game's texts and its boxes into utterances for a backend that is opened on first use.
 * Each call first checks the "SelfVoicing" setting, which is cached and read again only after the
 * settings have been written. Game text goes through PlainGameText, which drops escape codes and
 * decodes by the shown code page, and then through SpeakUtf8. SpeakUtf8 drops texts with nothing
 * to say, cleans the UTF-8 and passes it to Say. SpeakPrintedLine keeps, for the current room, the
 * last text at each screen place, so that a redrawn line is not said again.
 */
#include "platform/speech.h"

#include <cstdio>

#include "core/engine.h"
#include "platform/box.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "platform/settings.h"

namespace qm {

namespace {

class SilentSpeech final : public SpeechOutput {
 public:
  void Say(const std::string&) override {}
  void Stop() override {}
};

class SpeechLog final : public SpeechOutput {
 public:
  SpeechLog(std::FILE* f, std::function<int64_t()> frame) : file_(f), frame_(std::move(frame)) {}
  // The log owns the file from MakeSpeechLog, which only builds it around a file that opened, and
  // closes it here.
  ~SpeechLog() override { std::fclose(file_); }
  void Say(const std::string& text) override {
    // Without a frame callback each line starts with frame 0.
    std::fprintf(file_, "%lld %s\n", static_cast<long long>(frame_ ? frame_() : 0), text.c_str());
    std::fflush(file_);  // complete however the run ends
  }
  void Stop() override {}

 private:
  std::FILE* file_;
  std::function<int64_t()> frame_;
};

// The game's text (in the code page of the language shown) as words to say: the engine's escape codes (127 and a
// letter; a spoken line's token 127 T ... 127) and line breaks leave no mark
// but a space, control characters none; blanks run together and are trimmed.
std::string PlainGameText(std::string_view text, const CodePage& page) {
  std::string plain;
  auto space = [&] {
    if (!plain.empty() && plain.back() != ' ') plain.push_back(' ');
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == 0) break;
    if (c == 127) {
      // A 127 as the last byte reads as code 0, so nothing after it is consumed.
      const uint8_t k = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
      if (k == 'T' || k == 't') {
        size_t j = i + 2;
        while (j < text.size() && static_cast<uint8_t>(text[j]) != 127 && text[j] != 0) ++j;
        // The loop's ++i steps past the closing 127, so the token and its text leave nothing. For
        // example, "a", 127, "Tx", 127, "b" gives "ab".
        i = j;  // at the closing 127 (or the end)
      } else if (k == 'n') {
        space();
        ++i;
      } else if (k == 'h' || k == 'w') {
        // These two codes are dropped together with their letter.
        ++i;
      } else if (k != 0) {
        // Any other escape letter is kept as plain text when the code page maps it.
        if (page[k] != 0) plain.push_back(static_cast<char>(k));
        ++i;
      }
      continue;
    }
    if (c == ' ' || c == 13 || c == 10 || c == 9) {
      space();
      continue;
    }
    if (page[c] != 0) plain.push_back(static_cast<char>(c));
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return DecodeText(plain, page);
}

SpeechOutput* Output(Engine& e) {
  SpeechState& s = e.speech;
  // Once `opened` is set, this block does not run again. A log already made at start stays in use.
  if (!s.out && !s.opened) {
    s.opened = true;
    s.out = e.platform ? e.platform->OpenSpeech() : nullptr;
    // Without a platform backend, speech still has an output, and it says nothing.
    if (!s.out) s.out = MakeSilentSpeech();
  }
  return s.out.get();
}

// Whether the text has a letter or a digit to say (not only punctuation or blanks).
bool HasWords(const std::string& utf8) {
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<SpeechOutput> MakeSilentSpeech() { return std::make_unique<SilentSpeech>(); }

std::unique_ptr<SpeechOutput> MakeSpeechLog(const std::string& path, std::function<int64_t()> frame,
                                            std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    error = "cannot write '" + path + "'";
    return nullptr;
  }
  return std::make_unique<SpeechLog>(f, std::move(frame));
}

bool SelfVoicingOn(Engine& e) {
  SpeechState& s = e.speech;
  // settingsSeen starts at -1, so the first call always reads the setting.
  if (s.settingsSeen != e.settings.writes) {
    s.settingsSeen = e.settings.writes;
    s.on = GetSettingNumber(e, "SelfVoicing", 0) != 0;
  }
  return s.on;
}

// UTF-8 fit to say: a malformed byte becomes '?', control characters a space.
std::string CleanUtf8(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t from = at;
    uint32_t cp = 0;
    if (!NextCodePoint(text, at, cp)) {
      out.push_back('?');
      // When the decoder consumed nothing, one byte is skipped so the loop always advances.
      if (at == from) ++at;
      continue;
    }
    // C0 and C1 control characters become spaces.
    if (cp < 32 || (cp >= 127 && cp < 160)) out.push_back(' ');
    else out.append(text, from, at - from);
  }
  return out;
}

void SpeakUtf8(Engine& e, const std::string& text) {
  // Any byte from 0x80 up counts as a word, so every non-ASCII character passes this check.
  if (!SelfVoicingOn(e) || !HasWords(text)) return;
  Output(e)->Say(CleanUtf8(text));
}

void Speak(Engine& e, std::string_view gameText) {
  if (!SelfVoicingOn(e)) return;
  SpeakUtf8(e, PlainGameText(gameText, ShownCodePage(e)));
}

void StopSpeaking(Engine& e) {
  if (e.speech.out) e.speech.out->Stop();
}

void ToggleSelfVoicing(Engine& e) {
  // The new state is stored directly and its write marked as seen, so the next check reads
  // nothing.
  const bool on = !SelfVoicingOn(e);
  PutSettingNumber(e, "SelfVoicing", on ? 1 : 0);
  e.speech.on = on;
  e.speech.settingsSeen = e.settings.writes;
  // Speech is stopped before the announcement, so it is not queued behind older speech.
  StopSpeaking(e);
  if (on) Output(e)->Say(kSelfVoicingOnText);
}

void SpeakPrintedLine(Engine& e, int32_t room, int32_t x, int32_t y, std::string_view gameText) {
  if (!SelfVoicingOn(e)) return;
  if (room != e.speech.room) {
    e.speech.room = room;
    e.speech.printed.clear();
  }
  const std::string text = PlainGameText(gameText, ShownCodePage(e));
  // A game that prints at ever new places (a scrolling text) forgets the oldest ones at once.
  if (e.speech.printed.size() >= kPrintedPlaces && !e.speech.printed.count({x, y})) e.speech.printed.clear();
  std::string& shown = e.speech.printed[{x, y}];
  if (shown == text) return;
  shown = text;
  SpeakUtf8(e, text);
}

void SpeakBox(Engine& e, const BoxDescription& box) {
  if (!SelfVoicingOn(e)) return;
  std::string said;
  auto add = [&](const std::string& label) {
    std::string plain;
    for (size_t i = 0; i < label.size(); ++i) {
      // "&&" becomes "&" and a lone "&" is dropped. For example, "Save && &Quit" gives "Save &
      // Quit".
      if (label[i] == '&' && i + 1 < label.size() && label[i + 1] == '&') {
        plain.push_back('&');
        ++i;
      } else if (label[i] != '&') {
        plain.push_back(label[i]);
      }
    }
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    if (!HasWords(plain)) return;
    // Labels are joined by ". ", or by a single space after one that already ends a sentence.
    if (!said.empty()) said += said.back() == '.' || said.back() == '?' || said.back() == '!' ? " " : ". ";
    said += plain;
  };
  add(box.caption);
  for (const BoxControl& c : box.controls)
    if (!c.hidden && c.kind != BoxControlKind::Edit) add(c.label);
  SpeakUtf8(e, said);
}

}  // namespace qm
