// A room of a packed game drawn by the engine, for authors: the room's
// picture with its objects in their states, without running any script.
//
// The engine starts as a game does (index read, start-up colours, screen
// buffers), loads the room and sets up its tables, objects and palette as a
// room change does, but runs no exit, entry or camera code. Object states come
// from the game's initial object table, each override replacing one. The room
// is drawn with the camera at its leftmost position, then, for a room wider
// than the screen, at further positions until every column has been drawn;
// each position's columns are what the engine's drawing puts in the visible
// screen buffer there. With the camera at its leftmost position the picture
// is what a headless run shows of the room (without the hi-colour smoothing,
// a player's display setting). Only the room's rows are kept.
//
//   Image hall = RenderRoom("build/games/SAMPLE.KZ0", "1", {{StateOverride{5, 2}}});
//   SavePngImage("hall.png", hall);
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "packer/png_image.h"

namespace qm {

// The master state of one object, set before the room is drawn.
struct StateOverride {
  int32_t object = 0;
  int32_t state = 0;  // 0..255
};

// Draws room `room` (a number, or a name from the game's room-name list) of
// the game whose index file is `indexFile` (NAME.KZ0, with NAME.KZ1 beside
// it). The picture is the room's width by its height, in the palette the
// room leaves the engine with. Throws PackError for a room or object that is
// not in the game (or, for an override, not in the room), and with the
// engine's message for damaged game data. `notes` gets what the engine needs
// that a render does by itself (the screen band of a room shorter than 480 rows).
// With `boxes`, the outlines of the room's walk boxes (its first box set, as
// the engine reads it) and their numbers are drawn over the picture; with
// `polygons`, the room's polygons (as the engine's table holds them once the
// room is entered) and their ids.
Image RenderRoom(const std::filesystem::path& indexFile, const std::string& room,
                 std::span<const StateOverride> states = {}, std::vector<std::string>* notes = nullptr,
                 bool boxes = false, bool polygons = false);

// The palette entries that box outlines and numbers are drawn in: the entry
// nearest to yellow, and the one nearest to black behind the numbers.
struct BoxInk {
  uint8_t line = 0, shadow = 0;
};
BoxInk BoxInkFor(const std::array<uint8_t, 768>& palette);
// Polygons are drawn in the entry nearest to cyan, their ids on the one nearest to black.
BoxInk PolygonInkFor(const std::array<uint8_t, 768>& palette);

// A line of text as the engine prints it: charset `charset` of the game, in
// engine colour `colour`, from the top left of the screen on colour 0. The
// picture is as wide as the line and as tall as the charset's font height (or
// the lowest glyph), in the game's start-up palette.
Image RenderText(const std::filesystem::path& indexFile, int32_t charset, const std::string& text, int32_t colour);
// One row of a costume's contact sheet: a chore facing one way.
struct CostumeSheetRow {
  int32_t chore = 0;
  int32_t direction = 0;  // 0 left, 1 right, 2 down, 3 up
};

// The layout of a contact sheet: its rows, the size of a cell and where in
// each cell the actor's feet are.
struct CostumeSheetLayout {
  std::vector<CostumeSheetRow> rows;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t feetX = 0, feetY = 0;
};

// Draws costume `costume` as the engine draws an actor wearing it: one row
// for each chore and direction the costume animates, holding `steps` frames
// of the animation one step apart, each cell with the actor's feet at the
// same point. The picture is in the palette of the room whose area holds the
// costume. `layout` gets the rows and the cells. Throws PackError as RenderRoom does.
Image RenderCostume(const std::filesystem::path& indexFile, int32_t costume, int32_t steps,
                    CostumeSheetLayout* layout = nullptr);

}  // namespace qm
