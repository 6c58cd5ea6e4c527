// The platform layer: everything the engine asks of the host system besides
// plain files. Two backends implement it: the SDL2 one (a real window, real
// time) and the headless one (no window, a virtual clock). Engine code never
// includes a backend's headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/box.h"
#include "platform/controls.h"
#include "platform/inspector_view.h"
#include "platform/smoothing.h"
#include "platform/speech.h"

namespace qm {

// Window messages, in the order and with the meaning the window procedure
// expects them. The backends translate their own events into these.
enum class MsgType : uint8_t {
  Quit,          // a = exit code
  Close,         // a = 1 when the close is already confirmed
  Destroy,
  Activate,      // a = 1 active, 0 inactive
  FocusGained,
  FocusLost,     // a = 1 when the focus went to a child of the main window
  Character,     // a = the game's character code (b = 0), or a character typed (b = kTypedCharacter): its
                 // Unicode code point, which reaches the game as its code in the shown language's code page
  KeyDown,       // a = key (KeyCode), b = 1 while shift is held
  MouseMove,     // a, b = client position
  LeftDown,      // a, b = client position (the middle button arrives as the left one)
  LeftUp,
  RightDown,
  RightUp,
  Timer,         // a = timer id
  Paint,
  Size,          // a = 1 when maximised
  DisplayChange, // a, b = new desktop size
  Resized,       // a, b = the client area's new size (whoever changed it)
  ToggleInspector,  // the inspector's key (F12): its panels shown or hidden
  PadButton,     // a = the pad's button (PadButton, platform/controls.h), b = 1 down, 0 up
  PadAxis,       // a = the pad's axis (PadAxis), b = its value, -32768..32767 (triggers 0..32767)
  ToggleFullScreen, // Alt+Return or F11: full screen or the framed window
  Moved,            // a, b = the window's new place on the desktop
};

inline constexpr int32_t kTypedCharacter = 1;  // b of a Character message typed on a keyboard

struct WindowMessage {
  MsgType type = MsgType::Paint;
  int32_t a = 0;
  int32_t b = 0;
};

// Keys that arrive as KeyDown messages (the character keys come as
// Character messages).
enum KeyCode : int32_t {
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyInsert = 0x2D,
  kKeyDelete = 0x2E,
  kKeyF1 = 0x70,
  kKeyF2 = 0x71,
  kKeyF5 = 0x74,
  kKeyF7 = 0x76,
  kKeyF8 = 0x77,
};

// Live key state bits, as the frame loop stores them in its key-state variable.
enum KeyStateBits : uint32_t {
  kKeyLeft = 1u << 0,
  kKeyRight = 1u << 1,
  kKeyUp = 1u << 2,
  kKeyDown = 1u << 3,
  kKeyShift = 1u << 4,
  kKeyControl = 1u << 5,
};

// The game's picture: 640 by 480 colour indices (rows of 640 bytes, top row
// first) shown through a palette of 256 red, green, blue triples.
inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

// A rectangle of the picture, all four sides inclusive.
struct PictureRect {
  int32_t left = 0, top = 0, right = -1, bottom = -1;
};

// What changed in the shown picture.
struct PictureUpdate {
  const uint8_t* pixels = nullptr;   // the whole picture
  const uint8_t* palette = nullptr;  // 768 bytes
  Smoothing smoothing;
  // The rectangles whose pixels changed since the previous update (clipped
  // to the picture). Whenever the palette or the smoothing differ from the
  // previous update, and at the first update, the whole picture is taken.
  const PictureRect* rects = nullptr;
  int32_t rectCount = 0;
  // How a picture scaled by other than a whole number is drawn: 0 sharp
  // (nearest neighbour), 1 smooth. The place is the client area's fit
  // (FitPicture, platform/window.h).
  int32_t scaleFilter = 0;
};

// A cursor picture: width x height pixels 0xAARRGGBB, rows top first; alpha
// 0 is transparent, 255 opaque. The hot spot may lie one past the last column
// or row (a hot spot of 32 on a 32-pixel cursor).
struct CursorPicture {
  int32_t width = 0, height = 0;
  int32_t hotX = 0, hotY = 0;
  std::vector<uint32_t> pixels;
};

// A picture a cursor can be made from: a size of 1..256 each way, the pixels
// that size, the hot spot in 0..width, 0..height.
inline bool CursorPictureValid(const CursorPicture& c) {
  return c.width >= 1 && c.width <= 256 && c.height >= 1 && c.height <= 256 && c.hotX >= 0 && c.hotX <= c.width &&
         c.hotY >= 0 && c.hotY <= c.height && c.pixels.size() == static_cast<size_t>(c.width) * c.height;
}

// The game's icon for its window: 0xAARRGGBB pixels, rows top to bottom.
struct WindowIcon {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// The cursors the window shows while the pointer is over the client area.
enum class CursorShape : uint8_t { Arrow, Blank, Game };

enum class Buttons : uint8_t { Ok, OkCancel, YesNo };
enum BoxAnswer : int32_t { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };
// What Escape, or closing the box, answers: No, Cancel, or OK for a box of OK alone.
inline int32_t EscapeAnswer(Buttons buttons) {
  return buttons == Buttons::YesNo ? kAnswerNo : buttons == Buttons::OkCancel ? kAnswerCancel : kAnswerOk;
}

// The shortest pass of the frame body on a virtual or steady clock: 1000 / 60
// rounded up, so that a pass always counts a jiffy.
inline constexpr uint32_t kShortestFramePassMs = 17;

// The memory of the machine that repeatable runs see.
inline constexpr uint64_t kRepeatableMachineMemory = 512ull << 20;

class Platform {
 public:
  virtual ~Platform() = default;

  virtual bool IsHeadless() const = 0;

  // Clock: milliseconds, free running, wrapping at 2^32.
  virtual uint32_t Milliseconds() = 0;
  // Returns once Milliseconds() has reached `target` (compared with
  // wrap-around). The real backend sleeps; the headless one moves its clock.
  virtual void WaitUntil(uint32_t target) = 0;
  // A unit of work inside a loop that measures work per time span costs this
  // much virtual time in headless mode; on the real backend time passes by itself.
  virtual void ChargeWork(uint32_t ms) = 0;
  // Called at the start of every pass of the frame body with the frame
  // period. Headless: the clock advances to at least one period (and at least
  // one jiffy) after the previous pass. Returns how many milliseconds the
  // clock moved on before that: a steady clock catching up with real time.
  virtual uint32_t BeginFramePass(uint32_t periodMs) = 0;
  // From now on the clock moves as the headless one does (a frame pass, a
  // wait, charged work), paced by real time; a frame that starts more than a
  // period late moves it on to real time, and time spent in boxes is left
  // out. The machine then looks like the headless one (its memory, a sound
  // device on that clock). For recordings that a headless run replays.
  // A backend whose clock is virtual anyway ignores it.
  virtual void UseSteadyClock() {}
  // While on, frames run as fast as they can: a steady clock moves without
  // waiting for real time, pictures are kept but not shown, boxes answer what
  // the engine found for them (as headless ones do), and the window's own
  // events wait. Off: the clock goes on from where it is, paced by real time
  // again, and the picture last kept is shown. For a reloaded game replaying
  // its run; a headless backend runs so anyway.
  virtual void SetFastForward(bool on) {}
  // Whether runs repeat exactly: the headless backend, or a steady clock.
  // The calendar, the drive's speed and the machine are then the headless ones.
  virtual bool IsRepeatable() const { return IsHeadless(); }
  // Whether the engine may wait for the player inside a frame (the key that
  // ends a quick step): false where input arrives only between the steps of
  // the frame loop.
  virtual bool CanWaitForInput() const { return !IsHeadless(); }
  // A file of the player's (a save, the settings) was written: a backend that
  // keeps such files in storage of its own writes them through now.
  virtual void StoredFileWritten(const std::string& path) {}

  // Main window.
  virtual bool CreateMainWindow(const std::string& title, int clientWidth, int clientHeight) = 0;
  virtual void DestroyMainWindow() = 0;
  virtual bool HasMainWindow() const = 0;
  virtual void SetClientSize(int width, int height, bool fullScreen) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // The window's icon from now on (platform/game_icon.h); a backend without a window ignores it.
  virtual void SetWindowIcon(const WindowIcon& icon) {}
  virtual void GetClientSize(int& width, int& height) = 0;
  virtual void GetDesktopSize(int& width, int& height) = 0;
  // The framed window's place on the desktop, which the player can change
  // (Moved messages): a backend whose window has none keeps the defaults.
  virtual bool HasMovableWindow() const { return false; }
  // Puts the framed window there, or centres it where that would leave it
  // off every screen.
  virtual void MoveWindow(int x, int y) {}
  virtual bool IsMinimized() = 0;
  // The pointer in client coordinates; false when it is inside the client
  // area (the window's own mouse messages keep the position then).
  virtual bool PointerOutsideClient(int& x, int& y) = 0;
  // The system's pointer goes to a point of the client area (the keys or a
  // pad moved the game's pointer). A backend without a pointer ignores it.
  virtual void WarpPointer(int x, int y) {}
  virtual uint32_t KeyStates() = 0;

  // Takes one waiting message without blocking.
  virtual bool PeekMessage(WindowMessage& msg) = 0;
  // Whether the player asked to close the window (looked at without taking any message).
  virtual bool CloseRequested() = 0;
  virtual void PostQuit(int32_t code) = 0;
  virtual void PostMessage(const WindowMessage& msg) = 0;
  // Window timers: a Timer message every `periodMs` until killed.
  virtual void SetTimer(int32_t id, uint32_t periodMs) = 0;
  virtual void KillTimer(int32_t id) = 0;

  // Boxes. The headless backend prints caption and text on stderr and
  // returns `defaultAnswer`.
  virtual int32_t MessageBox(const std::string& caption, const std::string& text, Buttons buttons,
                             int32_t defaultAnswer) = 0;
  // A one-line text input box; false when cancelled (text unchanged).
  virtual bool InputText(const std::string& caption, const std::string& prompt, std::string& text) = 0;
  // Runs a box (platform/box.h) modally in the main window over the picture
  // last shown, and fills `result` with the button that closed it and the
  // controls as they were left. False when the box cannot be made. A backend
  // that draws no boxes of its own keeps this one: a message box with the
  // box's texts and buttons, or the text input box, and the box's own answer
  // for anything else.
  virtual bool RunBox(const BoxDescription& box, BoxResult& result);
  // A box that stays up while the engine works (the "Printing..." box),
  // drawn as it opens and each time it is polled, which also takes the
  // player's input: PollWorkingBox answers the id of a button pressed, 0
  // while none is. A backend that draws no boxes of its own shows none.
  virtual bool OpenWorkingBox(const BoxDescription& box) { return false; }
  virtual int32_t PollWorkingBox() { return 0; }
  virtual void CloseWorkingBox() {}
  // The inspector's panels over the picture (null: none), drawn until the
  // next call and whenever the picture is shown again; never part of the
  // picture itself. A backend without a window shows nothing.
  virtual void ShowInspector(const InspectorView* view) {}
  // What the author asked of the panels since the last call.
  virtual void TakeInspectorRequests(InspectorRequests& out) { out = InspectorRequests{}; }
  // The hotspots' marks over the picture (none: hidden), drawn over it until
  // the next call as a screenshot shows them (platform/controls.h DrawMarks),
  // never part of the picture itself. A backend without a window shows nothing.
  virtual void ShowMarks(const std::vector<Hotspot>& marks) {}
  // A pad button or axis of an input file (a PadButton or PadAxis message)
  // pressed on the window's virtual pad, whose events come back as a real
  // pad's do: true when there is one (a window asked for it at start-up by
  // QUILLMOOR_VIRTUAL_PAD=1 in the environment, for its checks); false, and
  // the caller plays the message itself, otherwise.
  virtual bool PressVirtualPad(const WindowMessage& m) { return false; }
  // A notice over the picture (empty: none), such as a failed pack of a
  // watched game: drawn over the window like the inspector's panels, never
  // part of the picture, until replaced or dismissed by the player. A
  // backend without a window shows nothing.
  virtual void ShowNotice(const std::string& text) {}
  // A notice of news rather than a problem (where a printed page went),
  // under its own title, shown and taken away as ShowNotice's.
  virtual void ShowNewsNotice(const std::string& title, const std::string& text) { ShowNotice(text); }
  virtual void Beep() = 0;
  virtual void DebugOutput(const std::string& text) = 0;

  // Video. Takes the update's changes into the shown picture and shows it in
  // the main window (a window-less backend keeps it in memory).
  virtual void PresentPicture(const PictureUpdate& update) = 0;
  // The picture as shown: 640 x 480 colours 0xRRGGBB (the top byte is not
  // part of the colour), top row first. False before the first update.
  virtual bool ReadShownPicture(std::vector<uint32_t>& out) = 0;

  // Cursors. Makes a new game cursor from the picture; once it is made it
  // replaces the old one (destroyed afterwards) wherever that was shown.
  // False when it cannot be made: the old one stays.
  virtual bool MakeGameCursor(const CursorPicture& picture) = 0;
  // The cursor shown over the client area from now on (Game: the arrow
  // while no game cursor exists).
  virtual void SetWindowCursor(CursorShape shape) = 0;
  // The game cursor's picture (false while there is none) and the shape set.
  virtual bool ReadGameCursor(CursorPicture& picture) = 0;
  virtual CursorShape WindowCursor() = 0;

  // Audio output (platform/audio.h). Devices are numbered from 0; -1 is the
  // system's default device. The count is 0 when there is no sound card.
  virtual int32_t AudioDeviceCount() = 0;
  virtual bool GetAudioCaps(int32_t device, AudioCaps& caps) = 0;
  // Opens a device for unsigned 8-bit mono at 11025 samples per second; null
  // with `error` set when it cannot be had. With `recordPath` the played
  // timeline is also written to that WAVE file.
  virtual std::unique_ptr<AudioDevice> OpenAudio(int32_t device, const std::string& recordPath,
                                                 std::string& error) = 0;
  // The clear output: the same device played from the mixer's 16-bit mix,
  // resampled to the card's own rate (one channel for `mono`, else both
  // sides alike). Null where the backend has none (then OpenAudio serves).
  virtual std::unique_ptr<AudioDevice> OpenClearAudio(int32_t device, bool mono, std::string& error) {
    (void)device, (void)mono, (void)error;
    return nullptr;
  }

  // Self-voicing's voice (platform/speech.h): null where there is none to be had.
  virtual std::unique_ptr<SpeechOutput> OpenSpeech() { return nullptr; }

  // Machine facts.
  virtual uint64_t PhysicalMemory() = 0;

  // One running instance per game: false when another instance holds `key`.
  // Headless runs are exempt (always true), so tests can run side by side.
  virtual bool AcquireSingleInstance(const std::string& key) = 0;
  // Asks the instance that holds `key` to bring its window to the front (where the desktop lets it).
  virtual void RaiseRunningInstance(const std::string& key) = 0;
};

// One running copy of a game: a lock file per key in the user's runtime
// folder, held until the process ends, and beside it a socket on which the
// running copy hears a later copy ask it to come to the front.
struct InstanceLock {
  int lockFd = -1;
  int socketFd = -1;
  std::string socketPath;
};
// False when another process (or another lock of this one) holds `key`.
bool AcquireInstanceLock(InstanceLock& lock, const std::string& key);
// Sends the request to come to the front to the holder of `key`; false when none listens.
bool AskInstanceToRaise(const std::string& key);
// Whether a later copy has asked since the last call (all its waiting requests taken).
bool TakeRaiseRequest(InstanceLock& lock);
void ReleaseInstanceLock(InstanceLock& lock);
// Total physical memory of the machine, from the system.
uint64_t SystemPhysicalMemory();

std::unique_ptr<Platform> MakeHeadlessPlatform();
// Null when the program was built without the SDL backend.
std::unique_ptr<Platform> MakeSdlPlatform();

}  // namespace qm
