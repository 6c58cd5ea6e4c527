// The pointer: the window system's own cursor, made from a Wiz image. Three
// cursors: the game's (from the latest cursor image), a blank one (while
// the game hides its cursor) and the standard arrow (before any game cursor
// exists, and outside the client area).
//
// A cursor image is read as a grid of the cursor size (32 by 32): a smaller
// image is padded with transparent pixels, a larger one clipped. Form 0 is a
// two-colour cursor (colour 0 black, every other opaque colour white); form 1
// keeps the image's colours through the palette shown.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// Platform start-up: the planes and the blank cursor. Returns 1; failures are
// the fatal "PC_InitCursorSubSystem():fnPCRSRWIN_InitCreateCursor failed".
int32_t PC_InitCursorSubSystem(Engine& e);
// Frees the planes and zeroes the layer.
void ShutdownCursorSubSystem(Engine& e);
// Makes a new game cursor from image `image` (pixels equal to `transparent`
// are see-through) in form 0 or 1 and shows it. When the new cursor cannot be
// made the old one stays.
void SetCursorImage(Engine& e, int32_t image, int32_t transparent, int32_t form);
// Stores the cursor-shown flag and sets the window cursor to match.
void SetCursorShown(Engine& e, int32_t shown);
// Sets the window cursor from the layer's state: over the client area the
// game cursor (the arrow before there is one) while shown, else the blank
// one; outside it the arrow.
void ApplyWindowCursor(Engine& e);

}  // namespace qm
