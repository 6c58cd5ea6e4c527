// The sound subsystem's tables: the sound manager's play slots, request
// queue and callback list, and the mixer's channels, sample nodes and
// settings. Both are plain structs owned by the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace qm {

// --- the sound manager ---

inline constexpr int kPlaySlots = 4;
inline constexpr int kSoundQueueSize = 10;
inline constexpr int kSoundCallbacks = 20;
inline constexpr int kSoundVariables = 26;
inline constexpr int kSpoolCodeSize = 3000;
// 10000 + k names whatever plays on channel k.
inline constexpr int32_t kChannelSoundBase = 10000;
// Sound 1 is the talkie line.
inline constexpr int32_t kTalkieSound = 1;

// Request flags.
enum SoundFlags : int32_t {
  kSoundLoop = 0x01,
  kSoundAllowDuplicate = 0x02,
  kSoundSoftStart = 0x04,
  kSoundVolumeRequest = 0x08,
  kSoundImmediate = 0x10,
};

// One per channel: what plays there and the state of its sound code.
struct PlaySlot {
  int32_t sound = 0;     // 0 free, 1 the talkie line
  int32_t channel = 0;   // written by spooled starts only
  int32_t type = 0;
  int32_t priority = 0;
  int32_t timeout = 0;   // ms after the start at which the sound is overdue; 0 never
  int32_t codeBase = 0;  // 0: the sound's own glob; 1: the spool code buffer
  int32_t codeOffset = -1;  // next sound code record from the code base; -1 none or finished
  int32_t hasCode = 0;
  int32_t vars[kSoundVariables] = {};
};

struct SoundRequest {
  int32_t sound = 0;  // 0 cancelled
  int32_t offset = 0;
  int32_t channel = 0;
  int32_t volume = 0;
  int32_t flags = 0;
};

struct SoundCallback {
  int32_t sound = 0;
  int32_t channel = 0;
  bool operator==(const SoundCallback&) const = default;
};

// One spooled sound of the music file's table.
struct SpooledSound {
  int32_t sound = 0;
  int32_t offset = 0;  // of its "DIGI" block in the music file; 0: in a file of its own
  int32_t length = 0;  // samples
  std::string file;    // its own file's name
};

// The file side of the sound manager: the spooled music table and the talkie lines.
struct VoiceState {
  std::vector<SpooledSound> music;
  int32_t musicHandle = -1;
  // A spooled sound kept in a file of its own streams from that file's handle, one per channel.
  int32_t ownHandles[kPlaySlots] = {-1, -1, -1, -1};
  int32_t talkieActive = 0;
  int32_t talkieHandle = -1;
  int32_t talkieFileSize = 0;
  int32_t lastTalkieOffset = 0;
  int32_t dontShowNotes = 0;
  int32_t dontShowWarnings = 0;
};

struct SoundState {
  PlaySlot slots[kPlaySlots];
  SoundRequest queue[kSoundQueueSize];
  int32_t queueCount = 0;  // "SoundQuePointer"
  SoundCallback callbacks[kSoundCallbacks];
  int32_t callbackCount = 0;
  uint8_t spoolCode[kSpoolCodeSize] = {};
  int32_t spoolCodeSize = 0;  // bytes of the spool code buffer in use
  int32_t timeoutCount = 0;
  int32_t inCallback = 0;
  bool runningCallbacks = false;
  // The play slot whose variables sound code made current; -1 before any code ran.
  int32_t currentVarsSlot = -1;
  // The request that the start-sound opcode builds over several executions,
  // and the append-sound-data opcode's target.
  int32_t requestSound = 0;
  int32_t requestOffset = 0;
  int32_t requestChannel = 0;
  int32_t requestFrequency = 11025;
  int32_t requestFlags = 0;
  int32_t appendTarget = 0;
  // AppendSoundData's ring.
  int32_t ringTarget = 0;
  int32_t ringWrite = 0;
  int32_t ringTotal = 0;
  VoiceState voice;
};

// --- the mixer ---

inline constexpr int kMixerChannels = 4;  // MAX_CHANNELS
inline constexpr int kMixerEvents = 64;

// Channel flags.
enum ChannelFlags : int32_t {
  kChannelActive = 0x01,
  kChannelReported = 0x02,
  kChannelLoop = 0x04,
  kChannelAtEnd = 0x08,
  kChannelSpooled = 0x10,
  kChannelPrimed = 0x20,
  kChannelEndAdjust = 0x80,
  kChannelSoftStart = 0x100,
};

struct MixChannel {
  int32_t number = 0;
  int32_t volume = 0;
  int32_t frequency = 0;
  int32_t globType = 0;
  int32_t globNum = 0;
  int32_t callbackID = 0;
  int32_t leadingSilenceSize = 0;
  int32_t endSampleAdjustment = 0;
  int32_t nextReadPosition = 0;
  int32_t lastReadPosition = 0;
  int32_t sampleSize = 0;
  int32_t dataOffset = 0;
  int32_t timeStamp = 0;
  int32_t flags = 0;
  // Spooled channels (music streaming).
  int32_t sdUsed = 0;
  int32_t sdFileHandle = 0;
  int32_t sdSpoolSampleLen = 0;
  int32_t sdNextFileReadPos = 0;
  int32_t sdUntilFileReadPos = 0;
  int32_t sdFileBase = 0;
};

// One output buffer with the four channel records as they were right after it was mixed.
struct SampleNode {
  AudioBuffer wh;
  int32_t prepared = 0;
  uint32_t mixerCodeFlow = 0;
  int32_t virtualSamplePos = 0;
  SampleNode* next = nullptr;
  MixChannel snapshot[kMixerChannels];
  std::vector<uint8_t> data;
  std::vector<int16_t> wide;  // the same mixed to 16 bits, when the device takes it
};

struct NodeList {
  SampleNode* head = nullptr;
  int32_t count = 0;
};

enum MixerEventType : int32_t { kEventCallback = 1, kEventNormal = 2, kEventSpooling = 3 };

struct MixerEvent {
  int32_t number = 0;
  int32_t type = 0;
  int32_t valid = 0;  // 2 once written
  int32_t cbid = 0;
  int32_t cbtype = 0;
  int32_t channel = 0;
  int32_t sound = 0;
  int32_t spare = 0;
  int32_t flags = 0;
  int32_t time = 0;
};

// What a channel plays, for the player's volumes.
enum class SoundKind : int32_t { kEffect = 0, kMusic = 1, kVoice = 2 };

// The player's volumes (0..100 each) and choices, from the game's section of
// the settings; read again whenever the settings file was written.
inline constexpr int32_t kFullPlayerGain = 100 * 100;
struct PlayerSound {
  int32_t master = 100, music = 100, effects = 100, voices = 100;
  int32_t mono = 0;
  int32_t musicChannel = -1;  // the channel whose sounds count as music; -1 none
  int32_t settingsSeen = -1;  // the settings writes counted when these were read
};

struct MixerState {
  int32_t disabled = 0;        // "pxMixerIsDisabled"
  int32_t setPreparedBit = 0;
  int32_t sampleRate = 11025;  // MIXER_SAMPLE_RATE
  int32_t sampleSize = 2048;   // WAVEOUT_SAMPLE_SIZE
  int32_t maxSamples = 32;     // MAX_WAVEOUT_SAMPLES
  int32_t spoolChunkCount = 3; // SPOOL_CHUNK_COUNT
  int32_t virtualSamplePos = 0;
  uint32_t virtualSampleStartTime = 0;
  uint32_t deviceOpenTime = 0;  // the device counts the samples it plays from here
  int32_t samplesAhead = 1;
  int32_t dontResetOnMix = 0;
  int32_t pauseAndRestartOnMix = 0;
  int32_t alwaysResetBeforeFirstMix = 1;
  int32_t rampUpSampleCount = 64;
  int32_t leadingSilenceSize = 0;
  uint32_t codeFlow = 0;       // "pxMixerCodeFlow"
  int32_t activeTarget = 8;    // "activeSampleTarget"
  int32_t paused = 0;
  int32_t pauseCount = 0;
  int32_t rampUpPending = 0;
  int32_t inFetch = 0;
  int32_t writeFailCount = 0;
  int32_t writeFailStreak = 0;
  int32_t allowSoftRemix = 1;
  int32_t createSamples = 0;
  int32_t lastTimeStamp = 0;
  std::vector<uint8_t> work;   // "mixWorkBuffer"
  PlayerSound player;
  // The device takes each buffer also mixed to 16 bits (the clear output).
  bool wide = false;
  std::vector<int32_t> wideWork;
  uint8_t volumeRows[8][256] = {};
  uint8_t rowIndex[256] = {};
  MixChannel channels[kMixerChannels];
  NodeList active, available;
  MixerEvent events[kMixerEvents];
  int32_t eventIndex = -1;
  int32_t eventCount = 0;
  // Every node, for their release; declared before the device so that the
  // device (whose thread may read them) goes first.
  std::vector<std::unique_ptr<SampleNode>> nodes;
  std::unique_ptr<AudioDevice> device;  // null: no sound
};

}  // namespace qm
