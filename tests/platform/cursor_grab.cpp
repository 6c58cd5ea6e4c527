// qmcursorgrab: the pointer's cursor as the X server shows it (XFixes), held
// against a cursor picture, for the check under Xvfb (tests/platform/xvfb_test.sh).
//
//   qmcursorgrab CURSOR.PNG HOTX HOTY
//
// CURSOR.PNG is an indexed picture in the game's palette whose index 5 is
// see-through (a game's cursor image, made in colour). Exits 0 when the shown
// cursor has that hot spot and those pixels (its see-through ones clear), 1
// when it differs, 77 without a display.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>

#include "packer/png_image.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qmcursorgrab CURSOR.PNG HOTX HOTY\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 77;
  int event = 0, error = 0;
  if (!XFixesQueryExtension(d, &event, &error)) return 77;
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return 77;
  const qm::Image want = qm::LoadPngImage(argv[1], qm::PictureLimits{32, 32, false, false});
  int bad = 0;
  if (c->xhot != std::atoi(argv[2]) || c->yhot != std::atoi(argv[3])) {
    std::printf("hot spot %d, %d, not %s, %s\n", c->xhot, c->yhot, argv[2], argv[3]);
    ++bad;
  }
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const uint8_t i = want.pixels[static_cast<size_t>(y) * want.width + x];
      const unsigned long expected =
          i == 5 ? 0 : 0xFF000000ul | static_cast<unsigned long>(want.palette[3 * i]) << 16 |
                           static_cast<unsigned long>(want.palette[3 * i + 1]) << 8 | want.palette[3 * i + 2];
      const unsigned long shown =
          x < c->width && y < c->height ? c->pixels[static_cast<size_t>(y) * c->width + x] & 0xFFFFFFFFul : 0;
      if ((shown >> 24) == 0 && (expected >> 24) == 0) continue;
      if (shown != expected && bad++ < 5)
        std::printf("pixel %d, %d: %08lx, not %08lx\n", x, y, shown, expected);
    }
  std::printf("cursor %dx%d, hot spot %d, %d: %s\n", c->width, c->height, c->xhot, c->yhot, bad ? "differs" : "as drawn");
  XFree(c);
  XCloseDisplay(d);
  return bad ? 1 : 0;
}
