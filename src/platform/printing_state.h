// Printing's state: the page's orientation, the chosen destination, the
// progress hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qm {

inline constexpr int32_t kPrintPortrait = 1;
inline constexpr int32_t kPrintLandscape = 2;

// The steps of a page, as the progress hook is told them.
enum class PrintStep : int32_t {
  Bitmap,    // the picture's bitmap is built
  Page,      // the page (the PDF) is made
  Sending,   // a part of the page went to the printer (or the file)
};

// Asked between the steps of a page; returning false cancels the page
// (PrintImage then returns 0 and the printer gets no complete job).
using PrintProgress = std::function<bool(PrintStep)>;

struct PrintState {
  int32_t orientation = kPrintLandscape;  // "PrintOrientation"
  int32_t banding = 0;                    // "PrintBanding": kept, not used by PDF pages
  std::string destination;                // the chosen destination; empty: the default one
  PrintProgress progress;                 // asked between the steps of a page; empty: go on
  bool boxShown = false;                  // the "Printing..." box is up
  int32_t pagesWritten = 0;               // --print-to: pages written in this run
  // Where pages go when there is no destination; empty: the player's documents folder.
  std::string documentsFolder;
};

}  // namespace qm
