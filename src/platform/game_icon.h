// The game's icon in its window: NAME.png beside the game's index file
// NAME.KZ0 (quillkit pack writes it from the game's release data), read at
// start-up and handed to the window. A game without one keeps the desktop's
// own icon; a broken one is said on stderr and left out, as the game plays
// as well without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qm {

struct Engine;

// The largest icon taken, each way, and the largest file read.
inline constexpr int32_t kMaxGameIconSide = 1024;
inline constexpr int32_t kMaxGameIconFileSize = 16 << 20;

// Reads a PNG file's bytes (any colour type) as the window's icon. False,
// with the reason, for bytes that are no PNG, a broken file or a picture
// larger than kMaxGameIconSide either way.
bool DecodeGameIcon(const uint8_t* bytes, size_t size, WindowIcon& icon, std::string& why);

// Where the icon is: beside the index file, with its name and ".png".
std::string GameIconFile(Engine& e);

// Reads the game's icon and shows it as the window's, when the game has one.
void ShowGameIcon(Engine& e);

}  // namespace qm
