// The software mixer: four channels mixed into unsigned 8-bit mono buffers
// for the audio device. Each buffer (sample node) carries a snapshot of the
// channels as they were right after it was mixed, so that the mixer can
// report a sound's end when the buffer holding its last samples has played,
// start a new sound at once (rolling the channels back to the first unplayed
// buffer and mixing again from there), and make volume changes heard at once.
//
// Nothing here starts a script: end reports go to the sound manager's
// callback list, which the frame loop drains between frames. The end of the
// talkie line also ends its talk (which may load the talker's costume for its
// talk stop chore); a service call made meanwhile does nothing. The service
// calls (ServiceMixer and friends) are safe anywhere, also in the middle of
// glob loading or heap compaction.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "sound/sound_state.h"

namespace qm {

struct Engine;

// Start flags beyond the channel flags: 0x80 with an end adjustment, 0x100 soft start.
int32_t StartChannel(Engine& e, int32_t ch, int32_t globType, int32_t globNum, int32_t dataOffset, int32_t samples,
                     int32_t frequency, int32_t volume, int32_t callbackId, int32_t flags, int32_t endAdjustment);
int32_t StopChannel(Engine& e, int32_t ch);
// Installs a whole channel record (a spooled start) on channel ch and restarts the output.
int32_t StartChannelRecord(Engine& e, int32_t ch, const MixChannel& rec);
// Mode 1 remixes the output already queued; any other mode restarts the output.
int32_t SetChannelVolume(Engine& e, int32_t ch, int32_t volume, int32_t mode);
// After the data of a playing sound changed (appended samples).
void RemixQueuedOutput(Engine& e);
// --- set-up, diagnostics (mixer_setup.cpp) ---
// Opens the device and builds the nodes and tables from the settings: 1 ready
// (also when sound is off), 0 failed.
int32_t InitMyMixer(Engine& e);
void ShutdownMixer(Engine& e);
// The sound card options file: the game's ".inf" unless "INFFile" names another.
std::string GetSoundCardInfPath(Engine& e);
void ApplySoundCardOption(Engine& e, int32_t option);
// Reads the eight mixer keys from "RampUpSampleCount" to "LeadingSilenceSize".
void ReadMixerKeys(Engine& e);
// Writes the mixer state dump to the file that "MixerDumpFilename" names;
// `scriptSlots` adds the script slot dump (the game layer's).
void DumpMixerState(Engine& e, const std::function<void(std::FILE*)>& scriptSlots = {});
// One of the sound problem boxes, by number (the device's error text stored first when it has one).
void ShowSoundProblem(Engine& e, int32_t box);
std::string SoundProblemText(int32_t box);

// The player's volumes ("VolumeMaster", "VolumeMusic", "VolumeEffects",
// "VolumeVoices", 0..100), "Mono" and the game's "MusicChannel", read from
// the settings: true when a volume changed.
bool ReadPlayerSound(Engine& e);
// After a write of the settings: the volumes read again and, when one
// changed, the output still queued mixed again with them (heard at once).
void FollowPlayerSound(Engine& e);
// Retires played buffers and keeps the device fed (after following the
// player's volumes). Safe anywhere.
void ServiceMixer(Engine& e);
// The same with almost every buffer queued (before long blocking work: fades).
void ServiceMixerFully(Engine& e);
void ResetMixerQueueTarget(Engine& e);
// 1 pause, 0 resume (nested). 1, or 0 without a device.
int32_t PauseMixer(Engine& e, int32_t on);

// --- the parts, for the set-up and the tests ---
void FlushDoneWaveOutSamples(Engine& e);
// Builds the two volume tables.
void BuildVolumeTables(MixerState& m);
// Mixes the next buffer into `node`; returns 0 when no channel is active.
int32_t MixSample(Engine& e, SampleNode& node, bool write);
SampleNode* CreateSampleNode(Engine& e);
void DestroySampleNode(Engine& e, SampleNode* node);
void WriteChannelBlock(Engine& e, std::FILE* f, const char* prefix, const MixChannel& c);
// The once-only end report of the playing that `rec` describes (type 1 cut
// off, 2 played to its end): 1 when it was sent to the sound manager.
int32_t ChannelCallbackReport(Engine& e, const MixChannel& rec, int32_t type);
void LogMixerEvent(MixerState& m, int32_t type, int32_t channel, int32_t cbid, int32_t cbtype, int32_t sound,
                   int32_t flags, uint32_t time);

}  // namespace qm
