// The mixer's set-up from the settings, its shut-down, the sound card
// options file, the problem boxes and the mixer state dump.
//
// The device's buffer size: a sound card driver that swallowed data in large
// transfers once had to be measured; SDL and the virtual device take any
// buffer size, so where neither "DMABufferGuess" (below 0) nor
// "MixerOutputSampleSize" gives one, buffers are 2048 samples. Nothing here
// ever waits on the device.
#include <algorithm>
#include <cinttypes>
#include <filesystem>
#include <cstring>
#include <strings.h>

#include "core/engine.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "resources/globs.h"
#include "sound/mixer.h"
#include "sound/sound.h"
#include "sound/spool.h"

namespace qm {

namespace {

// Also the buffer size set just before the settings are read. Every size that ends up in use is
// clamped to 1024 to 4096 samples, so this value only decides the case where no setting applies.
constexpr int32_t kDefaultBufferSize = 2048;

// One message box: the id that callers pass to ShowSoundProblem or SoundProblemText, with the
// caption and text shown for it.
struct ProblemBox {
  int32_t id;
  const char* caption;
  const char* text;
};

constexpr ProblemBox kProblemBoxes[] = {
    {105, "Sound Problem",
     "The game was unable to access your sound card.  Another program may be using your sound card, or it may not "
     "be installed properly."},
    {107, "Sound Problem", "During the DMA buffer size search. The sound card wouldn't prepare our sound header."},
    {108, "Sound Problem", "During the DMA buffer size search. The sound card wouldn't reset the sound device."},
    {109, "Sound Problem", "During the DMA buffer size search. The sound card wouldn't accept our sample."},
    {110, "Sound Problem",
     "No sound card was detected.  You will not be able to play the game.  If you have a sound card, please check "
     "the drivers for proper installation."},
    {111, "Memory Problem",
     "There was not enough free memory to run the game.  Please quit any other programs currently running and try "
     "again."},
    {116, "Sound Problem", "The sound card driver will not prepare our sample header for playback."},
    {117, "Sound Problem", "The sound card driver will not unprepare our sample header."},
    {118, "Sound Problem", "The sound card driver is refusing to accept our sample."},
    {4081, "Sound Problem",
     "Your sound card is not operating correctly and will not be able to run this game. Either the sound card is "
     "not configured properly or you need updated drivers. Please contact the manufacturer of your sound card."},
    {4082, "Sound Problem", "During the DMA buffer size search. The sound card wouldn't unprepare our sound header."},
};

// A linear search of the table. An id that is not in it falls back to the first entry, the box for
// a card that could not be accessed, so every caller gets some message.
const ProblemBox& Problem(int32_t id) {
  for (const ProblemBox& b : kProblemBoxes)
    if (b.id == id) return b;
  return kProblemBoxes[0];
}

// Entry i describes bit i of AudioCaps::formats, as WriteFormatReport pairs them. Within each of
// the three rates the entries run mono/stereo inside 8/16 bit.
constexpr const char* kFormatTexts[12] = {
    "8-bit mono at 11.025 kHz", "8-bit stereo at 11.025 kHz", "16-bit mono at 11.025 kHz",
    "16-bit stereo at 11.025 kHz", "8-bit mono at 22.05 kHz", "8-bit stereo at 22.05 kHz",
    "16-bit mono at 22.05 kHz", "16-bit stereo at 22.05 kHz", "8-bit mono at 44.1 kHz",
    "8-bit stereo at 44.1 kHz", "16-bit mono at 44.1 kHz", "16-bit stereo at 44.1 kHz"};

// Writes one YES/NO key per format bit 0..11 into the section named after the card. For example,
// formats 0x5 gives YES for "8-bit mono at 11.025 kHz" and "16-bit mono at 11.025 kHz" and NO for
// the other ten. A card with no name has no section, so nothing is written.
void WriteFormatReport(Engine& e, const AudioCaps& caps) {
  if (caps.name.empty()) return;
  for (int i = 0; i < 12; ++i)
    IniPutString(e, std::nullopt, caps.name, kFormatTexts[i], std::string((caps.formats >> i) & 1 ? "YES" : "NO"));
}

// Writes the card's raw capability numbers under its name. formats and support are cast to signed
// 32 bits, so a set top bit is written as a negative number.
void WriteCapsReport(Engine& e, const AudioCaps& caps) {
  if (caps.name.empty()) return;
  IniPutNumber(e, std::nullopt, caps.name, "wMid", caps.makerId);
  IniPutNumber(e, std::nullopt, caps.name, "wPid", caps.productId);
  IniPutNumber(e, std::nullopt, caps.name, "vDriverVersion", caps.driverVersion);
  IniPutNumber(e, std::nullopt, caps.name, "dwFormats", static_cast<int32_t>(caps.formats));
  IniPutNumber(e, std::nullopt, caps.name, "wChannels", caps.channels);
  IniPutNumber(e, std::nullopt, caps.name, "dwSupport", static_cast<int32_t>(caps.support));
}

void Line(std::FILE* f, const std::string& s) { std::fputs(s.c_str(), f); }

// A pointer in full width: the dump is read on machines whose pointers have 64 bits.
std::string Pointer(const void* p) {
  char buf[32];
  // A width of 16 with zero padding gives 18 characters including the 0x, well inside the 32-byte
  // buffer.
  std::snprintf(buf, sizeof buf, "0x%016" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

}  // namespace

// Returns the text only, for callers that show or log the message themselves.
std::string SoundProblemText(int32_t box) { return Problem(box).text; }

void ShowSoundProblem(Engine& e, int32_t box) {
  const ProblemBox& b = Problem(box);
  ShowCaptionedMessage(e, b.caption, b.text);
}

// Fills the mixer's tuning fields from the settings; the first assignments are the values each key
// falls back to. InitMyMixer calls it once the card is chosen, and ApplySoundCardOption calls it
// again after it writes new settings, so those settings take effect without reopening the device.
void ReadMixerKeys(Engine& e) {
  MixerState& m = e.mixer;
  m.samplesAhead = 1;
  m.dontResetOnMix = 0;
  m.pauseAndRestartOnMix = 0;
  m.alwaysResetBeforeFirstMix = 1;
  m.allowSoftRemix = 1;
  m.rampUpSampleCount = 64;
  m.leadingSilenceSize = 1024;
  // A ramp is at most half a buffer. With sampleSize 2048, a setting of 3000 becomes 1024 and a
  // negative one becomes 0.
  m.rampUpSampleCount = std::clamp(GetSettingNumber(e, "RampUpSampleCount", 64), 0, m.sampleSize / 2);
  m.dontResetOnMix = GetSettingNumber(e, "NoResetOnMix", 0);
  // Both are limited: a negative or huge count would walk off the queue or leave no sound.
  m.samplesAhead = std::clamp(GetSettingNumber(e, "DMAAheadSampleCount", 1), 0, 64);
  m.pauseAndRestartOnMix = GetSettingNumber(e, "PauseAndRestartOnMix", 0);
  m.alwaysResetBeforeFirstMix = GetSettingNumber(e, "ResetBeforeFirstMix", 1);
  m.allowSoftRemix = GetSettingNumber(e, "AllowSoftRemix", 1);
  // Leading silence is kept only when the card is not reset on each mix, and is otherwise forced
  // to 0. The setting is capped at 4 * kAudioRate.
  m.leadingSilenceSize =
      m.dontResetOnMix ? std::clamp(GetSettingNumber(e, "LeadingSilenceSize", 1024), 0, 4 * kAudioRate) : 0;
}

// Returns 1 when the game may go on: the mixer is running, it is disabled by setting, or a missing
// card is ignored. Returns 0 after showing a sound problem box. Any earlier device is shut down
// and the state starts fresh, so it can be called again. Order: choose a card, read the tuning
// keys, open the device, size the buffers, build the nodes and volume tables, then reset every
// channel.
int32_t InitMyMixer(Engine& e) {
  ShutdownMixer(e);
  e.mixer = MixerState{};
  MixerState& m = e.mixer;
  // Only exactly 1 leaves here, before any device is counted or opened. "NoMixer" below only sets
  // the flag, and the device is still opened.
  if (GetSettingNumber(e, "DisableMixerSystem", 0) == 1) {
    m.disabled = 1;
    return 1;
  }
  m.setPreparedBit = GetSettingNumber(e, "SetPreparedBit", 0);
  m.disabled = GetSettingNumber(e, "NoMixer", 0);
  const int32_t ignoreNoCard = GetSettingNumber(e, "IgnoreNoSoundCardError", 0);
  const int32_t devices = e.platform->AudioDeviceCount();
  // With "IgnoreNoSoundCardError" set, having no card is not an error: this returns 1 with no
  // device.
  if (devices <= 0) {
    if (ignoreNoCard) return 1;
    ShowSoundProblem(e, 110);
    return 0;
  }

  const int32_t dumpInfo = GetSettingNumber(e, "DumpSoundCardInfo", 0);
  // The per-machine value wins; the general setting is only its default.
  const int32_t search = GetMachineNumber(e, "SearchForSoundCard", GetSettingNumber(e, "SearchForSoundCard", 0));
  int32_t chosen = -1;
  AudioCaps caps;
  // Index -1 asks for the default device. Its caps are kept when the search chooses nothing.
  const bool haveDefault = e.platform->GetAudioCaps(-1, caps);
  if (search) {
    if (haveDefault) {
      PutMachineString(e, "LastSoundCardName", caps.name);
      if (dumpInfo == 1) WriteFormatReport(e, caps);
    }
    // Every device is examined, and the last one reporting format bit 0 (8-bit mono at 11.025 kHz)
    // is chosen; with two such devices the second wins. With none, chosen stays -1 and the default
    // device is opened.
    for (int32_t d = 0; d < devices; ++d) {
      AudioCaps c;
      if (!e.platform->GetAudioCaps(d, c)) continue;
      if (dumpInfo == 1) WriteFormatReport(e, c);
      if (c.formats & 1) {
        chosen = d;
        caps = c;
        PutMachineString(e, "LastSoundCardName", c.name);
      }
    }
  } else if (haveDefault) {
    PutMachineString(e, "LastSoundCardName", caps.name);
  }
  // Level 2 writes the caps of the chosen card, or of the default device when none was chosen.
  if (dumpInfo == 2) WriteCapsReport(e, caps);

  ReadMixerKeys(e);

  // The recording is the player's own request: a file that cannot be written is said so, not taken for a bad card.
  const std::string& record = e.launch.audioOutPath;
  // The file is opened in append mode only to test that it can be written, so an existing
  // recording is not cut; it is closed at once and the device is given the path.
  if (!record.empty()) {
    std::FILE* f = std::fopen(record.c_str(), "ab");
    if (!f) ReportError(e, "Cannot write the sound recording '%s'", record);
    std::fclose(f);
  }
  std::string error;
  ReadPlayerSound(e);
  // The clear output (16 bits at the card's rate) where the player has it, never for a recording.
  if (record.empty() && GetSettingNumber(e, "AudioClear", 1) != 0) {
    std::string why;
    // A failure here is not reported: `why` is dropped and the plain device below is tried
    // instead.
    m.device = e.platform->OpenClearAudio(chosen, m.player.mono != 0, why);
  }
  if (!m.device) m.device = e.platform->OpenAudio(chosen, record, error);
  // The time is stored whether or not the open worked.
  m.deviceOpenTime = e.platform->Milliseconds();
  if (!m.device) {
    if (ignoreNoCard) return 1;
    PutMachineString(e, "LastSoundErrorString", error);
    ShowSoundProblem(e, 105);
    return 0;
  }

  // The values before the settings: 11025 Hz, 2048-sample buffers and 32 buffer nodes.
  m.sampleRate = 11025;
  m.sampleSize = kDefaultBufferSize;
  m.maxSamples = 32;
  const int32_t guess = GetSettingNumber(e, "DMABufferGuess", 0);
  // A negative guess gives its magnitude, clamped: -3000 gives 3000, -500 is raised to 1024 and
  // -9000 lowered to 4096. A guess of 0 or above gives 2048. The work is done in 64 bits so
  // negating INT32_MIN cannot overflow.
  m.sampleSize = std::clamp(guess < 0 ? -static_cast<int64_t>(guess) : int64_t{kDefaultBufferSize}, int64_t{1024},
                            int64_t{4096});
  m.sampleRate = std::clamp(GetSettingNumber(e, "MixerOutputSampleRate", m.sampleRate), 11025, 44100);
  // An explicit size setting overrides the guess and defaults to it.
  m.sampleSize = std::clamp(GetSettingNumber(e, "MixerOutputSampleSize", m.sampleSize), 1024, 4096);
  m.maxSamples = std::clamp(GetSettingNumber(e, "MixerOutputSampleCount", m.maxSamples), 4, 64);
  m.spoolChunkCount = std::clamp(GetSettingNumber(e, "MusicBufferCacheElements", 3), kMinSpoolChunks, kMaxSpoolChunks);
  // A quarter of the nodes: with 32 nodes the target is 8, the same value the dump prints as
  // DEFAULT_ACTIVE_SAMPLES.
  m.activeTarget = m.maxSamples / 4;
  // One buffer of mix space, starting as silence. wideWork stays empty unless the device takes
  // wide samples.
  m.work.assign(static_cast<size_t>(m.sampleSize), kAudioSilence);
  m.wide = m.device && m.device->TakesWideSamples();
  m.wideWork.assign(m.wide ? static_cast<size_t>(m.sampleSize) : 0, 0);

  // A nonzero "CreateSamples" makes no nodes here, so the available list starts empty.
  m.createSamples = GetSettingNumber(e, "CreateSamples", 0);
  if (m.createSamples == 0) {
    for (int32_t i = 0; i < m.maxSamples; ++i) {
      SampleNode* node = CreateSampleNode(e);
      node->next = nullptr;
      // Appended in order: the available list's head is the first node made.
      SampleNode** at = &m.available.head;
      while (*at) at = &(*at)->next;
      *at = node;
      ++m.available.count;
    }
  }
  BuildVolumeTables(m);
  for (MixChannel& c : m.channels) c = MixChannel{};
  // Each channel then goes through the normal start path with all-zero arguments.
  for (int32_t k = 0; k < kMixerChannels; ++k) StartChannel(e, k, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  return 1;
}

// Does nothing without an open device, so the node lists are cleared and the fail counter saved
// only after a device was opened.
void ShutdownMixer(Engine& e) {
  MixerState& m = e.mixer;
  if (!m.device) return;
  m.device->Reset();
  m.device.reset();  // the device lets go of every buffer before the nodes go
  m.available = NodeList{};
  m.active = NodeList{};
  m.nodes.clear();
  PutMachineNumber(e, "WaveOutFailCounter", m.writeFailCount);
}

std::string GetSoundCardInfPath(Engine& e) { return GameInfFile(e); }

// Applies the numbered option section of the game's inf file: each of its OptionA, OptionB, ...
// entries has the form "Key=Value" and becomes a game setting. An n of -1 changes nothing, not
// even the remembered option number.
void ApplySoundCardOption(Engine& e, int32_t n) {
  if (n == -1) return;
  const std::string path = GetSoundCardInfPath(e);
  const std::string section = Format("SoundCardOption%d", n);
  PutSettingNumber(e, keys::LastSoundCardOption.name, n);
  for (char c = 'A'; c <= 'Z'; ++c) {
    const std::string key = std::string("Option") + c;
    const std::string value = IniGetString(e, path, section, key, std::string(), PathOrigin::Host).value_or("");
    // The letters run only up to the first empty or missing entry: with OptionA and OptionC but no
    // OptionB, only OptionA is applied.
    if (value.empty()) break;
    const size_t eq = value.find('=');
    // An entry without '=' is skipped but does not stop the letters. The split is at the first
    // '=', so "NoResetOnMix=1" sets NoResetOnMix to "1".
    if (eq == std::string::npos) continue;
    // The game's data chooses mixer settings here, never the player's paths.
    PutSettingForGame(e, value.substr(0, eq), value.substr(eq + 1));
  }
  const std::string restart = IniGetString(e, path, section, "Restart", std::string(), PathOrigin::Host).value_or("");
  // A restart is asked for only when the section's Restart value is "Restart" in any letter case,
  // and is set only if the player agrees.
  if (strcasecmp(restart.c_str(), "Restart") == 0 && AskRestart(e)) e.frame.restart = 1;
  ReadMixerKeys(e);
}

// Writes one channel's fields. Each line starts with p so that blocks nest under their parent in
// the dump, and the spool fields appear only for spooled channels.
void WriteChannelBlock(Engine& e, std::FILE* f, const char* p, const MixChannel& c) {
  Line(f, Format("%s--------------------------------------\n", p));
  Line(f, Format("%snumber           = %d\n", p, c.number));
  Line(f, Format("%svolume           = %d\n", p, c.volume));
  Line(f, Format("%sfrequency        = %d\n", p, c.frequency));
  // A type outside 1..kGlobTypeCount-1 prints "none" and is never passed to GlobTypeName.
  const char* type = c.globType > 0 && c.globType < kGlobTypeCount ? GlobTypeName(e, c.globType) : "none";
  Line(f, Format("%sglobType         = %s\n", p, type));
  Line(f, Format("%sglobNum          = %d\n", p, c.globNum));
  Line(f, Format("%scallbackID       = %d\n", p, c.callbackID));
  Line(f, Format("%sendSampleAdjustment = %d\n", p, c.endSampleAdjustment));
  Line(f, Format("%sleadingSilenceSize = %d\n", p, c.leadingSilenceSize));
  Line(f, Format("%snextReadPosition = %d\n", p, c.nextReadPosition));
  Line(f, Format("%slastReadPosition = %d\n", p, c.lastReadPosition));
  Line(f, Format("%ssampleSize       = %d\n", p, c.sampleSize));
  Line(f, Format("%stimeStamp        = %d\n", p, c.timeStamp));
  Line(f, Format("%sdataOffset       = %d\n", p, c.dataOffset));
  Line(f, Format("%sflags            = 0x%08x\n", p, c.flags));
  if (c.flags & kChannelSpooled) {
    Line(f, Format("%ssd.fileHandle              = %d\n", p, c.sdFileHandle));
    Line(f, Format("%ssd.spoolSampleLen          = %d\n", p, c.sdSpoolSampleLen));
    Line(f, Format("%ssd.nextFileReadPos         = %d\n", p, c.sdNextFileReadPos));
    Line(f, Format("%ssd.untilFileReadPos        = %d\n", p, c.sdUntilFileReadPos));
  }
}

// Writes the mixer, channel, queued-buffer, event and sound state to the text file named by
// "MixerDumpFilename", mapped to a host path. An empty name, or a file that cannot be opened, ends
// the dump silently. scriptSlots, when given, adds its own section before the closing line.
void DumpMixerState(Engine& e, const std::function<void(std::FILE*)>& scriptSlots) {
  const MixerState& m = e.mixer;
  const std::string name = MapHostPath(e, GetSetting(e, "MixerDumpFilename", "c:\\kzmixer.dmp"));
  if (!name.empty()) {
    // Drive C, where the dump goes by default, is the save folder, which only the first save makes.
    std::error_code ec;
    // A failure is caught in ec and ignored; the open below then decides whether anything is
    // written.
    std::filesystem::create_directories(std::filesystem::path(name).parent_path(), ec);
  }
  std::FILE* f = name.empty() ? nullptr : std::fopen(name.c_str(), "w");
  if (!f) return;
  Line(f, "Mixer state dump ------------------------------\n");
  Line(f, Format("\ttimeGetTime() = %d\n", e.platform->Milliseconds()));
  Line(f, Format("\tMIXER_SAMPLE_RATE = %d\n", m.sampleRate));
  Line(f, Format("\tWAVEOUT_SAMPLE_SIZE = %d\n", m.sampleSize));
  Line(f, Format("\tMAX_WAVEOUT_SAMPLES = %d\n", m.maxSamples));
  Line(f, Format("\tDEFAULT_ACTIVE_SAMPLES = %d\n", m.maxSamples / 4));
  Line(f, Format("\tSPOOL_CHUNK_COUNT = %d\n", m.spoolChunkCount));
  Line(f, Format("\tSPOOL_CHUNK_SIZE = %d\n", kSpoolChunkSize));
  Line(f, Format("\tSPOOL_BUFFER_SIZE = %d\n", static_cast<int32_t>(static_cast<int64_t>(m.spoolChunkCount) * kSpoolChunkSize)));
  Line(f, Format("\tSPOOL_START_LOAD_POSITION = %d\n", kSpoolStartLoadPosition));
  Line(f, Format("\tSPOOL_CRITICAL_LOAD_POSITION = %d\n", kSpoolCriticalLoadPosition));
  Line(f, "\tpxDigitalOutHandle = " + Pointer(m.device.get()) + "\n");
  Line(f, Format("\tpxMixerIsDisabled = %d\n", m.disabled));
  Line(f, Format("\tpxVirtualSamplePos = %d\n", m.virtualSamplePos));
  Line(f, Format("\tpxVirtualSampleStartTime = %d\n", m.virtualSampleStartTime));
  Line(f, Format("\tpxNumberOfSamplesAhead = %d\n", m.samplesAhead));
  Line(f, Format("\tpxDontResetSoundCardOnMix = %d\n", m.dontResetOnMix));
  Line(f, Format("\tpxPauseAndRestartOnMix = %d\n", m.pauseAndRestartOnMix));
  Line(f, Format("\tpxAllwaysResetBeforeFirstMix = %d\n", m.alwaysResetBeforeFirstMix));
  Line(f, Format("\tpxRampUpSampleCount = %d\n", m.rampUpSampleCount));
  Line(f, Format("\tpxLeadingSilenceSize = %d\n", m.leadingSilenceSize));
  Line(f, "Current channel states ------------------------\n");
  for (const MixChannel& c : m.channels)
    if (c.flags & kChannelActive) WriteChannelBlock(e, f, "\t", c);
  // The lock is held until the function returns, so the active list and every later section are
  // read under it.
  AudioLock lock(m.device.get());  // the device's thread sets done marks and play positions
  Line(f, "Active samples list ---------------------------\n");
  Line(f, Format("\tActive samples = %d\n", m.active.count));
  int32_t i = 0;
  // Each buffer node queued to the device, numbered from 0 in list order, followed by the active
  // channels of its snapshot.
  for (const SampleNode* n = m.active.head; n; n = n->next, ++i) {
    Line(f, Format("\tSample %d\n", i));
    Line(f, Format("\t\tmixerCodeFlow 0x%08lx\n", n->mixerCodeFlow));
    Line(f, Format("\t\tvirtualSamplePos %d\n", n->virtualSamplePos));
    // Only bit 0 of the done mark is printed here, while the flags line below prints 1 for any
    // nonzero mark. The recorded-bytes and loop lines are always 0.
    Line(f, Format("\t\tdone state %d\n", static_cast<int32_t>(n->wh.done.load() & 1)));
    Line(f, "\t\twh.lpData = " + Pointer(n->wh.data) + "\n");
    Line(f, Format("\t\twh.dwBufferLength = 0x%08lx\n", n->wh.length));
    Line(f, Format("\t\twh.dwBytesRecorded = 0x%08lx\n", 0));
    Line(f, "\t\twh.dwUser = " + Pointer(n) + "\n");
    Line(f, Format("\t\twh.dwFlags = 0x%08lx\n", n->wh.done.load() ? 1 : 0));
    Line(f, Format("\t\twh.dwLoops = 0x%08lx\n", 0));
    Line(f, "\t\twh.lpNext = " + Pointer(n->next) + "\n");
    Line(f, Format("\t\twh.reserved = 0x%08lx\n", n->wh.played));
    for (const MixChannel& c : n->snapshot)
      if (c.flags & kChannelActive) WriteChannelBlock(e, f, "\t\t", c);
  }
  Line(f, "Available samples info ---------------------------\n");
  Line(f, Format("\tAvailable samples = %d\n", m.available.count));
  Line(f, "Mixer sound events -------------------------------\n");
  Line(f, "   TIME         Event   TYPE     CBID CBTYPE CHNL   SND   FLAGS\n");
  for (const MixerEvent& ev : m.events) {
    // Only events whose valid field is 2 are listed.
    if (ev.valid != 2) continue;
    // A known type gets a fixed 11-character name. Any other type prints its number, padded to the
    // same width as three spaces plus eight digits.
    std::string type = ev.type == kEventCallback ? "   CALLBACK"
                       : ev.type == kEventNormal  ? "   NORMAL  "
                       : ev.type == kEventSpooling ? "   SPOOLING"
                                                   : Format("   %8d", ev.type);
    Line(f, Format("   %8d", ev.time) + Format("     %5d", ev.number) + type + Format(" %2d", ev.cbid) +
                Format("   %2d", ev.cbtype) + Format("     %2d", ev.channel) + Format("     %5d", ev.sound) +
                Format(" 0x%08x\n", ev.flags));
  }
  Line(f, "Other state info ---------------------------------\n");
  // The sound queue and play slots, written by DumpSoundState.
  DumpSoundState(e, f);
  if (scriptSlots) scriptSlots(f);
  Line(f, "Done! -----------------------------------------\n");
  std::fclose(f);
}

}  // namespace qm
