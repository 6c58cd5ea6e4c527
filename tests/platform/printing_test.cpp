// Printing: the picture's bitmap, the grey palette of one-bit printers, where
// the picture goes on the page, the settings keys, and pages written with
// --print-to, rendered back with pdftoppm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "packer/png_image.h"
#include "platform/dialogs.h"
#include "platform/ini.h"
#include "platform/printing.h"
#include "support/forwarding_platform.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

TEST(PrintBitmap, HeaderColoursAndRowsBottomFirstPaddedToFourBytes) {
  const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};  // 3 x 2, top row first
  std::array<uint8_t, 768> palette{};
  palette[3 * 1 + 0] = 10;  // colour 1: red 10, green 20, blue 30
  palette[3 * 1 + 1] = 20;
  palette[3 * 1 + 2] = 30;
  palette[3 * 255 + 0] = 255;  // colour 255: red only
  const std::vector<uint8_t> dib = BuildPrintBitmap(pixels, palette.data(), 3, 2);
  ASSERT_EQ(dib.size(), 40u + 1024u + 2u * 4u);
  const std::vector<uint8_t> header{40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0};
  EXPECT_EQ(std::vector<uint8_t>(dib.begin(), dib.begin() + 16), header);
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 16, dib.begin() + 40), std::vector<uint8_t>(24, 0));  // no compression
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40 + 4, dib.begin() + 40 + 8), (std::vector<uint8_t>{30, 20, 10, 0}));
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40 + 1020, dib.begin() + 40 + 1024),
            (std::vector<uint8_t>{0, 0, 255, 0}));
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 1064, dib.end()), (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
  EXPECT_TRUE(BuildPrintBitmap(pixels, palette.data(), 0, 2).empty());
  EXPECT_TRUE(BuildPrintBitmap(pixels, palette.data(), 3, -1).empty());
}

TEST(PrintGreyPalette, LuminanceToGreyLevelsRoundedWithBlackAndWhiteEnds) {
  const struct {
    int index;
    uint8_t r, g, b;
    uint8_t grey;
  } cases[] = {
      {0, 200, 200, 200, 0},    // colour 0 is always black
      {255, 0, 0, 0, 255},      // colour 255 always white
      {1, 251, 251, 251, 255},  // the system grey 251 is white first
      {2, 251, 251, 250, 252},  // luminance 250: 127 + 218 x 128 / 223 = 127 + 125.1
      {3, 100, 50, 200, 155},   // luminance 81: 127 + 49 x 128 / 223 = 127 + 28.1
      {4, 10, 20, 30, 74},      // luminance 18: 18 x 127 / 31 = 73.7, rounded up
      {5, 7, 7, 7, 29},         // luminance 7: 7 x 127 / 31 = 28.7, rounded up
      {6, 31, 31, 31, 127},     // luminance 31: the top of the dark range
      {7, 32, 32, 32, 127},     // luminance 32: the bottom of the light range
      {8, 33, 33, 33, 128},     // luminance 33: 127 + 128 / 223 = 127.6, rounded up
      {9, 255, 255, 255, 255},
      {10, 0, 0, 0, 0},
      {11, 0, 255, 0, 195},     // luminance 150: 127 + 118 x 128 / 223 = 127 + 67.7, rounded up
  };
  std::array<uint8_t, 768> palette{};
  for (const auto& c : cases) {
    palette[3 * c.index] = c.r;
    palette[3 * c.index + 1] = c.g;
    palette[3 * c.index + 2] = c.b;
  }
  const std::vector<uint8_t> grey = PrintGreyPalette(palette.data());
  ASSERT_EQ(grey.size(), 768u);
  for (const auto& c : cases) {
    EXPECT_EQ(grey[3 * c.index], c.grey) << "colour " << c.index;
    EXPECT_EQ(grey[3 * c.index + 1], c.grey) << "colour " << c.index;
    EXPECT_EQ(grey[3 * c.index + 2], c.grey) << "colour " << c.index;
  }
}

TEST(PrintFit, ThePictureFillsThePageWidthOrHeightKeepingItsShapeCentred) {
  const struct {
    const char* what;
    int64_t pageWidth, pageHeight, dpiX, dpiY;
    int32_t width, height;
    PrintRect want;
  } cases[] = {
      {"twice as wide as high on a portrait page: half the page width high", 1000, 1400, 300, 300, 200, 100,
       {0, 450, 1000, 500}},
      {"as wide as high on a landscape page: too tall, fitted to the page height", 1400, 1000, 300, 300, 100, 100,
       {200, 0, 1000, 1000}},
      {"twice as high as wide on a landscape page", 1400, 1000, 300, 300, 100, 200, {450, 0, 500, 1000}},
      {"finer down than across: more device rows", 1200, 1600, 300, 600, 200, 100, {0, 200, 1200, 1200}},
      {"a fraction of a row is dropped", 1000, 1000, 72, 72, 3, 1, {0, 333, 1000, 333}},
      {"sizes whose products pass 64 bits", 4'000'000'000'000, 5'000'000'000'000, 1'000'000, 1'000'000,
       2147483647, 2147483647, {0, 500'000'000'000, 4'000'000'000'000, 4'000'000'000'000}},
      {"a picture without pixels", 1000, 1000, 72, 72, 0, 10, {0, 0, 0, 0}},
      {"a page without size", 0, 1000, 72, 72, 10, 10, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const PrintRect r = FitPrintRect(c.pageWidth, c.pageHeight, c.dpiX, c.dpiY, c.width, c.height);
    EXPECT_EQ(r.left, c.want.left) << c.what;
    EXPECT_EQ(r.top, c.want.top) << c.what;
    EXPECT_EQ(r.width, c.want.width) << c.what;
    EXPECT_EQ(r.height, c.want.height) << c.what;
  }
}

TEST(PrintSettings, ReadFromMyComputerWithDefaultsAndWrittenBack) {
  test::TestEngine t;
  Engine& e = *t;
  ReadPrintSettings(e);
  EXPECT_EQ(e.print.orientation, 2);
  EXPECT_EQ(e.print.banding, 0);
  SavePrintSettings(e);
  IniFile ini = IniFile::Load(e.launch.iniPath);
  EXPECT_EQ(ini.Get("MyComputer", "PrintOrientation"), "2");
  EXPECT_EQ(ini.Get("MyComputer", "PrintBanding"), "0");

  ini.Put("MyComputer", "PrintOrientation", "1");
  ini.Put("MyComputer", "PrintBanding", "2");
  ASSERT_TRUE(ini.Save(e.launch.iniPath));
  ReadPrintSettings(e);
  EXPECT_EQ(e.print.orientation, 1);
  EXPECT_EQ(e.print.banding, 2);
  EXPECT_EQ(SetPrintOrientation(e, 3), 0);
  EXPECT_EQ(e.print.orientation, 1);
  EXPECT_EQ(SetPrintOrientation(e, 2), 1);
  SavePrintSettings(e);
  ini = IniFile::Load(e.launch.iniPath);
  EXPECT_EQ(ini.Get("MyComputer", "PrintOrientation"), "2");
  EXPECT_EQ(ini.Get("MyComputer", "PrintBanding"), "2");
}

struct PrintPages : testing::Test {
  test::TempDir out;
  test::TestEngine t;
  uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  std::array<uint8_t, 768> palette{};
  std::string Page(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "pages/page-%04d.pdf", n);
    return out.file(name);
  }
  static bool Exists(const std::string& path) { return std::ifstream(path).good(); }
};

TEST_F(PrintPages, AHeadlessRunPrintsOnlyIntoItsFolder) {
  Engine& e = *t;
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 0);  // never a printer
  e.launch.printToPath = out.file("pages");
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 1);
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 1);
  EXPECT_EQ(out.read("pages/page-0001.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(out.read("pages/page-0002.pdf"), out.read("pages/page-0001.pdf"));  // the same every time
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 0, 2), 0);
  EXPECT_FALSE(Exists(Page(3)));
}

TEST_F(PrintPages, TheProgressHookSeesEachStepAndCancelsThePage) {
  Engine& e = *t;
  e.launch.printToPath = out.file("pages");
  for (const PrintStep stop : {PrintStep::Bitmap, PrintStep::Page, PrintStep::Sending}) {
    std::vector<PrintStep> seen;
    e.print.progress = [&](PrintStep s) {
      seen.push_back(s);
      return s != stop;
    };
    EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 0);
    EXPECT_EQ(seen.back(), stop);
    EXPECT_FALSE(Exists(Page(1)));
  }
  std::vector<PrintStep> seen;
  e.print.progress = [&](PrintStep s) {
    seen.push_back(s);
    return true;
  };
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 1);
  EXPECT_EQ(seen, (std::vector<PrintStep>{PrintStep::Bitmap, PrintStep::Page, PrintStep::Sending}));
  EXPECT_TRUE(Exists(Page(1)));
}

// The "Printing..." box is up while a page is made and written, and its
// Cancel stops the page: the box is asked between the steps.
TEST_F(PrintPages, ThePrintingBoxShowsAndItsCancelStopsThePage) {
  class Cancelling final : public test::ForwardingPlatform {
   public:
    int32_t answer = 0;
    int opened = 0, polled = 0, closed = 0;
    std::string caption, text;
    bool OpenWorkingBox(const BoxDescription& box) override {
      ++opened;
      caption = box.caption;
      text = box.controls.empty() ? "" : box.controls[0].label;
      return true;
    }
    int32_t PollWorkingBox() override {
      ++polled;
      return answer;
    }
    void CloseWorkingBox() override { ++closed; }
  };
  Engine& e = *t;
  e.launch.printToPath = out.file("pages");
  auto owned = std::make_unique<Cancelling>();
  Cancelling& p = *owned;
  e.platform = std::move(owned);
  p.answer = kCtlCancel;
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 0);
  EXPECT_FALSE(Exists(Page(1)));
  EXPECT_EQ(p.caption, "Quillmoor");  // the game names itself nowhere
  EXPECT_EQ(p.text, "Printing...");
  EXPECT_EQ(p.opened, 1);
  EXPECT_EQ(p.closed, 1);
  p.answer = 0;
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 1);
  EXPECT_TRUE(Exists(Page(1)));
  EXPECT_EQ(p.polled, 1 + 3);  // stopped at the first step, then every step
  EXPECT_EQ(p.closed, 2);
}

// Without a destination (no scheduler answers) the page is written into the
// documents folder under the game's name, never over a page printed before,
// and a notice says where; the script learns whether the page came out.
TEST_F(PrintPages, WithoutADestinationThePageGoesIntoTheDocumentsFolder) {
  class Noticed final : public test::ForwardingPlatform {
   public:
    std::vector<std::string> notices;
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
  };
  Engine& e = *t;
  e.launch.headless = false;
  auto owned = std::make_unique<Noticed>();
  Noticed& p = *owned;
  e.platform = std::move(owned);
  e.settings.gameTitle = "The Lamp/2";
  e.print.documentsFolder = out.file("docs");
  out.write("docs/The Lamp-2 - page 1.pdf", "an older page");
  cupsSetServer("127.0.0.1:1");
  EXPECT_TRUE(ListPrintDestinations(e).empty());
  EXPECT_EQ(SelectPrintDestination(e, "anything"), 0);
  EXPECT_EQ(SelectPrintDestination(e, ""), 1);
  WriteVar(e, kVarOperationResult, 7);
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 1);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 0);
  EXPECT_EQ(out.read("docs/The Lamp-2 - page 1.pdf"), "an older page");
  EXPECT_EQ(out.read("docs/The Lamp-2 - page 2.pdf").substr(0, 5), "%PDF-");
  ASSERT_EQ(p.notices.size(), 1u);
  EXPECT_THAT(p.notices[0], testing::HasSubstr("'" + out.file("docs/The Lamp-2 - page 2.pdf") + "'"));
  // A folder that cannot be made: nothing printed, and the script is told.
  out.write("file", "");
  e.print.documentsFolder = out.file("file/docs");
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 0);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 1);
  EXPECT_EQ(p.notices.size(), 1u);
  cupsSetServer(nullptr);
}

// A headless run without --print-to prints nothing, and says so to the script.
TEST_F(PrintPages, APageThatDoesNotComeOutTellsTheScript) {
  Engine& e = *t;
  for (const int32_t width : {3, 0}) {
    WriteVar(e, kVarOperationResult, 0);
    EXPECT_EQ(PrintImage(e, pixels, palette.data(), width, 2), 0);
    EXPECT_EQ(ReadVar(e, kVarOperationResult), 1);
  }
  e.launch.printToPath = out.file("pages");
  EXPECT_EQ(PrintImage(e, pixels, palette.data(), 3, 2), 1);
  EXPECT_EQ(ReadVar(e, kVarOperationResult), 0);
}

// The documents folder is the desktop's (xdg-user-dir), unless it names
// none but the home folder: then ~/Documents.
TEST(PrintDocuments, TheDesktopsDocumentsFolderElseDocumentsAtHome) {
  if (test::RunShell("command -v xdg-user-dir").status != 0) GTEST_SKIP() << "xdg-user-dir is missing";
  test::TempDir home;
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string keptConfig = oldConfig ? oldConfig : "";
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  const std::string unset = PlayerDocumentsFolder();
  home.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  const std::string set = PlayerDocumentsFolder();
  home.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  const std::string homeItself = PlayerDocumentsFolder();
  ::setenv("HOME", oldHome.c_str(), 1);
  if (oldConfig) ::setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
  EXPECT_EQ(unset, home.path() + "/Documents");
  EXPECT_EQ(set, home.path() + "/Papers");
  EXPECT_EQ(homeItself, home.path() + "/Documents");
}

// A page rendered back: width x height RGB bytes, empty when it cannot be.
std::vector<uint8_t> RenderPage(const std::string& pdf, const std::string& stem, int& width, int& height) {
  const test::Outcome r = test::RunShell("pdftoppm -r 72 -singlefile '" + pdf + "' '" + stem + "'");
  if (r.status != 0) return {};
  std::ifstream in(stem + ".ppm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) return {};
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return in ? rgb : std::vector<uint8_t>{};
}

// The program, playing a game whose boot script prints the sample's painting
// (80 by 60) on a portrait page: the page shows it as wide as the page,
// centred down it, each of its pixels a block of its own colour.
TEST(PrintWiz, PrintToWritesThePageThatShowsThePicture) {
  if (test::RunShell("command -v pdftoppm").status != 0) GTEST_SKIP() << "pdftoppm is missing";
  test::TempDir dir;
  const std::string sample = std::string(QM_SOURCE_DIR) + "/tests/games/hall/";
  dir.write("game/game.toml",
            "[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"" + sample + "rooms/hall.png\"\n\n"
            "[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot.asm\"\n\n"
            "[[images]]\nnumber = 1\nroom = 1\nwiz = \"" + sample + "images/painting.png\"\n");
  dir.write("game/boot.asm", "    push-byte 1\n    load-room\n    push-byte 1\n    print-wiz\n    end-script\n");
  const test::Outcome packed =
      test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' pack '" + dir.file("game") + "' '" +
                     dir.file("GAME") + "'");
  ASSERT_EQ(packed.status, 0) << packed.output;
  dir.write("k.ini", "[MyComputer]\nPrintOrientation=1\n");
  const test::Outcome run =
      test::RunProgramIn(dir.path(), "--headless --frames 3 --game GAME.KZ0 --ini k.ini --print-to pages");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(std::ifstream(dir.file("pages/page-0002.pdf")).good());

  int w = 0, h = 0;
  const std::vector<uint8_t> page = RenderPage(dir.file("pages/page-0001.pdf"), dir.file("page"), w, h);
  ASSERT_FALSE(page.empty());
  // A4 at 72 dots an inch: 595.3 by 841.9 points.
  EXPECT_NEAR(w, 595, 1);
  EXPECT_NEAR(h, 842, 1);
  const Image painting = LoadPngImage(sample + "images/painting.png");
  ASSERT_EQ(painting.width, 80);
  ASSERT_EQ(painting.height, 60);
  // The picture: 595.3 points wide, 446.4 high (60 / 80 of the width), from 197.7 points down.
  const double scale = 595.3 / 80, top = (841.9 - 446.4) / 2;
  const auto at = [&](double x, double y) {
    const size_t i = (static_cast<size_t>(y) * w + static_cast<size_t>(x)) * 3;
    return std::array<int, 3>{page[i], page[i + 1], page[i + 2]};
  };
  const std::array<int, 3> white{255, 255, 255};
  int shown = 0;
  for (int py = 0; py < 60; ++py)
    for (int px = 0; px < 80; ++px) {
      const int index = painting.pixels[py * 80 + px];
      if (index == 5) continue;  // see-through in the image: not a colour of the picture
      const std::array<int, 3> want{painting.palette[3 * index], painting.palette[3 * index + 1],
                                    painting.palette[3 * index + 2]};
      const std::array<int, 3> got = at((px + 0.5) * scale, top + (py + 0.5) * scale);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], 2) << px << "," << py;
      ++shown;
    }
  EXPECT_GT(shown, 80 * 60 / 2);
  // White above and below it, none beside it.
  for (double x : {1.0, 297.0, 593.0}) {
    EXPECT_EQ(at(x, top - 3), white) << x;
    EXPECT_EQ(at(x, top + 446.4 + 3), white) << x;
  }
  EXPECT_NE(at(0, top + 5), white);
  EXPECT_NE(at(w - 1, top + 5), white);
}

}  // namespace
}  // namespace qm
