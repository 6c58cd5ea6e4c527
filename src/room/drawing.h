// The screen before it reaches the window: the screen bands with their
// buffers and dirty ranges, the strip usage words, the camera, and the
// drawing of room and object pictures into the buffers.
//
// Buffers are globs of the type "buffer": band n's front buffer is buffer
// n + 1, its background buffer buffer n + 5, and buffer 9 holds the mask
// planes (plane 0 the text mask, planes 1..3 the z-planes; one bit a pixel,
// 80 bytes a row). Every pixel row is 640 bytes. In band 0 room pixel (x, y)
// lies at byte 640 * y + x whatever the camera, so a scrolled picture stays
// valid; the band's scroll offset (8 * first visible strip) is where the
// visible part starts.
//
// Pictures come from game files: whatever their bytes say, drawing never
// writes outside a buffer. Data that would make it (a strip offset outside its
// block, strip data running past its block, rows above or below the band) is
// a fatal error naming the room or object and the block.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

inline constexpr int32_t kScreenPitch = 640;
inline constexpr int32_t kScrollSpare = 2560;  // spare bytes of a scrollable band's buffers
inline constexpr int32_t kMaskBuffer = 9;
inline constexpr int32_t kMaskPitch = 80;
inline constexpr uint64_t kUsageObject = uint64_t{1} << 62;      // an object image was drawn in the strip
inline constexpr uint64_t kUsageBackground = uint64_t{1} << 63;  // the background was redrawn there

// Which strips of an object or the room a redraw covers.
enum DrawMode : int32_t {
  kDrawAll = 0,        // every visible strip
  kDrawFirstStrip = 1, // only the strip at the first visible strip (camera moved left)
  kDrawLastStrip = 2,  // only the strip at the last visible strip (camera moved right)
};

// Rectangles are inclusive on every side.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct Point {
  int32_t x = 0, y = 0;
};

// An image block ("IM00" of a room, "IM01".."IMFF" of an object) held by its
// glob. The heap moves globs; drawing finds the bytes again from these.
struct GlobRef {
  int32_t type = 0;
  int32_t number = 0;
  int32_t offset = 0;  // of the block's header within the glob
};

// --- bands, buffers and dirty ranges ---

// Fills band's record; allocates its buffers (front filled with colour
// translation entry 0, background with entry 1) or frees them when height is 0.
void InitVirtScreen(Engine& e, int32_t band, int32_t top, int32_t height, int32_t twoBuffers, int32_t scrollable);
// Main band from top to bottom, the top band above it, the bottom band below;
// the spare band 3 is made once.
void SetScreenLayout(Engine& e, int32_t top, int32_t bottom);
// The start-up layout: the main band covers the whole screen.
void SetUpVirtualScreens(Engine& e);
// The first of bands 0, 1, 2 holding the screen row; it becomes the current band. -1 when none.
int32_t FindVirtScreen(Engine& e, int32_t row);
void SetScreenDirtyRange(Engine& e, int32_t band, int32_t top, int32_t bottom);
// Widens the dirty ranges of the screen strips left/8..right/8 (rounding toward
// zero) to rows top..bottom-1; for band 0 ORs usage into the covered room strips' words.
void MarkDirtyRect(Engine& e, int32_t band, int32_t left, int32_t right, int32_t top, int32_t bottom, uint64_t usage);
// Copies the inclusive screen rectangle of band 0 from background to front, cut to the band, and marks it dirty.
void RestoreBackgroundRect(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom);
// height rows of width bytes, both pitches 640. Width 1..640 and height 1..480, else fatal.
void CopyBufferBox(Engine& e, uint8_t* dst, const uint8_t* src, int32_t width, int32_t height);
// The current strip (strip drawing state) from background to front, except pixels under text.
void RestoreStripKeepingText(Engine& e);

// --- rectangles ---

// When rect meets clip, cuts rect to clip and returns 1; else leaves it and returns 0.
int32_t IntersectRect(Rect& rect, const Rect& clip);
// Where dst sticks out of clip, that side of both src and dst moves in by the overhang.
void ClipRectPair(Rect& src, Rect& dst, const Rect& clip);
int32_t PointInRect(const Rect& rect, const Point& point);

// --- camera ---
// Where the camera looks and how it steps; the view (world/view.h) moves it
// each frame and tells the game's camera script.

// One camera step (once a frame): true when the step moved the camera toward
// its destination, which the camera script hears of; false when it did not
// move, or only came back one strip toward the camera bounds.
bool StepCamera(Engine& e);
// The camera of a game that starts: at x 320 on strips 0..79, following no
// actor, with the follow margins of 10 and 70 strips.
void ResetCamera(Engine& e);
// Points the camera at room x at once, within the camera bounds (a camera
// that follows an actor goes only when x is more than half a screen away),
// and writes the camera variable; the next step rounds and clamps it.
void PointCameraAt(Engine& e, int32_t x);
// Puts the camera at room x (clamped to the current room, rounded down to a
// strip) and makes the strips around it the visible ones at once. Unlike
// PointCameraAt it writes no variable, and no camera script hears of it: for
// drawing a room outside the frame loop.
void PlaceCamera(Engine& e, int32_t x);
int32_t CameraX(const Engine& e);
// Byte offset of the visible picture in band 0's buffers.
int32_t ScrollOffset(const Engine& e);
int32_t MainScreenTop(const Engine& e);
int32_t MainScreenHeight(const Engine& e);

// --- room and objects ---

bool FullRedrawPending(const Engine& e);
void RequestFullRedraw(Engine& e);
void ClearFullRedraw(Engine& e);

// The background of the current room: all of it on a full redraw, else the
// strip that a one-strip camera move exposed; then the room's objects.
void DrawRoom(Engine& e);
// Decodes count strips of an "SMAP" image from image strip firstImageStrip,
// at the strip drawing state (current band, top row, height, room strip of
// the first strip; the room strip advances per strip). orPlanes ORs z-plane
// data into the planes instead of replacing them. what ("Room"/"Object") and
// number name the image in error messages.
void DrawStrips(Engine& e, const GlobRef& image, int32_t firstImageStrip, int32_t count, int32_t orPlanes,
                const char* what, int32_t number);
// The image of the object in room row slot for its current state (see DrawMode).
void DrawObject(Engine& e, int32_t slot, int32_t mode);
// Every object that is drawn: room objects, then flobjects, each from the highest row down.
void DrawRoomObjects(Engine& e, int32_t mode);
// An object image stored as "BMAP" at room pixel (x, y), width by height pixels.
void DrawBitmapObject(Engine& e, const GlobRef& image, int32_t slot, int32_t x, int32_t y, int32_t width,
                      int32_t height);

// The draw-object queue: 80 rows, drawn once a frame.
void QueueObjectDraw(Engine& e, int32_t slot);
void UnqueueObjectDraw(Engine& e, int32_t slot);
void FlushObjectQueue(Engine& e);
void ClearObjectQueue(Engine& e);

}  // namespace qm
