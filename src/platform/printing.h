// Printing an 8-bit picture (a Wiz image) centred on one page.
//
// The page is made as a PDF with cairo and sent to a CUPS destination: the
// one chosen with SelectPrintDestination, else the system's default. With
// --print-to DIR every page is written as DIR/page-NNNN.pdf instead. Where
// there is no destination at all, the page is written into the player's
// documents folder as "<game's name> - page N.pdf", and a notice over the
// window says where. A headless run without --print-to never reaches a
// printer: printing returns 0. Variable 8 tells the script: 0 printed, 1 not.
//
// The settings keys PrintOrientation (1 portrait, 2 landscape) and
// PrintBanding live in [MyComputer]. A PDF page is drawn in one pass, so
// banding has no effect here: the key is only read and written back, for
// the settings file's sake.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/printing_state.h"

namespace qm {

struct Engine;

struct PrintDestination {
  std::string name;
  bool isDefault = false;
};

// The player's documents folder: what `xdg-user-dir DOCUMENTS` says, unless
// it says nothing or only the home folder; else ~/Documents.
std::string PlayerDocumentsFolder();

// The file name of a page written into the documents folder: "<title> -
// page N.pdf", the title's slashes and control characters made '-'.
std::string DocumentPageName(const std::string& title, int32_t n);

// The picture as a device-independent bitmap: a 40-byte header (size 40,
// width, height, 1 plane, 8 bits, no compression, the rest 0), 256 colour
// entries (blue, green, red, 0), then the rows, bottom row first, each padded
// to a multiple of 4 bytes. `pixels` holds width x height bytes, top row first;
// `palette` 256 red, green, blue triples. Empty for a picture of no pixels.
std::vector<uint8_t> BuildPrintBitmap(const uint8_t* pixels, const uint8_t* palette, int32_t width, int32_t height);

// The grey palette for a one-bit printer: 256 red, green, blue triples of
// equal components made from `palette`.
std::vector<uint8_t> PrintGreyPalette(const uint8_t* palette);

// Where a picture goes on a page: fitted to the page width keeping its shape
// (with the page's horizontal and vertical resolution), or to the page height
// when that would run off the page; centred. Empty (right < left) for a
// picture or page without size.
struct PrintRect {
  int64_t left = 0, top = 0, width = 0, height = 0;
};
PrintRect FitPrintRect(int64_t pageWidth, int64_t pageHeight, int64_t dpiX, int64_t dpiY, int32_t width,
                       int32_t height);

// Prints the picture; 1 when the whole page was printed (or written), 0 on
// failure, cancel, or in a headless run without --print-to. Variable 8 is 0
// when it printed, 1 when not.
int32_t PrintImage(Engine& e, const uint8_t* pixels, const uint8_t* palette, int32_t width, int32_t height);

// The settings keys, read when the platform starts and written when it stops.
void ReadPrintSettings(Engine& e);
void SavePrintSettings(Engine& e);

// For a setup box: the CUPS destinations (none in a headless run), one to
// hold, and the orientation.
std::vector<PrintDestination> ListPrintDestinations(Engine& e);
// Holds `name` for the following pages; an empty name goes back to the
// default destination. Returns 0 when no destination has that name.
int32_t SelectPrintDestination(Engine& e, const std::string& name);
// 1 portrait or 2 landscape; anything else is refused (returns 0).
int32_t SetPrintOrientation(Engine& e, int32_t orientation);

}  // namespace qm
