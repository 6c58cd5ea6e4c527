/*
 * Prints the game's 256-colour picture as a one-page PDF. BuildPrintBitmap packs pixels and
 * palette into a bottom-up 8-bit bitmap. PrintPage picks the target: numbered files under a launch
 * path, a CUPS destination, or the documents folder when no destination is found. MakePrintPage
 * draws the bitmap with cairo into the rectangle FitPrintRect fits on the page. A "Printing..."
 * working box stays open while the page is made and sent, and AskPrintProgress, asked between
 * steps and after each chunk, lets a hook or the box's Cancel stop the work.
 */
#include "platform/printing.h"

#ifndef QM_NO_PRINTING
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#endif

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/engine.h"
#include "core/vars.h"
#include "platform/box.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "platform/settings.h"

// Passed to posix_spawnp so the helper program gets this process's environment.
extern char** environ;

namespace qm {

namespace {

// The bitmap's info header; the palette follows it as 256 entries of blue, green, red and a spare
// byte, and the rows follow the palette.
constexpr size_t kPrintDibHeaderSize = 40;
constexpr size_t kPrintDibPaletteSize = 256 * 4;
// Pages are laid out in tenths of a point (720 per inch) and drawn in points.
constexpr int64_t kPrintUnitsPerInch = 720;
// 720 units per inch over 72 points per inch.
constexpr double kPrintUnitsPerPoint = 10.0;
// A4 in points, for pages written to files and destinations that name no size.
constexpr double kPrintA4Width = 595.2756, kPrintA4Height = 841.8898;
// Bytes per write to a print job; progress is asked after each chunk, so a Cancel is seen within
// 64 KiB.
constexpr size_t kPrintChunk = 64 * 1024;

void PutDibLE32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutDibLE16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Rows are padded to a multiple of four bytes: width 641 gives 644 and 640 stays 640.
size_t DibRowBytes(int32_t width) { return (static_cast<size_t>(width) + 3) & ~size_t{3}; }

// Rounds a * b / c to the nearest integer, halves away from zero (a, b >= 0, c > 0).
int32_t PrintMulDiv(int32_t a, int32_t b, int32_t c) {
  // Multiplied in 64 bits, so a * b cannot overflow: PrintMulDiv(10, 127, 31) is (1270 + 15) / 31
  // = 41.
  return static_cast<int32_t>((int64_t{a} * b + c / 2) / c);
}

// Between the steps of a page: the caller's hook, then the "Printing..."
// box, whose Cancel (or Escape) stops the page.
#ifndef QM_NO_PRINTING
bool AskPrintProgress(Engine& e, PrintStep step) {
  if (e.print.progress && !e.print.progress(step)) return false;
  // The box is polled only while it was opened, so without a box only the hook can stop the page.
  return !(e.print.boxShown && e.platform && e.platform->PollWorkingBox() == kCtlCancel);
}

BoxDescription PrintingBox(Engine& e) {
  BoxDescription box;
  box.templateId = kDlgPrinting;
  box.caption = GameTitle(e);
  box.controls = {MakeBoxControl(BoxControlKind::Text, 0, "Printing..."),
                  MakeBoxControl(BoxControlKind::Button, kCtlCancel, "Cancel")};
  box.defaultButton = box.escapeButton = kCtlCancel;
  return box;
}

// cairo's write callback: every chunk of PDF output is appended to the string given as closure,
// and no error is ever reported.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The page as a PDF of pageWidth x pageHeight points with the bitmap's
// picture drawn into the fitted rectangle, pixels kept square-edged.
bool MakePrintPage(Engine& e, const std::vector<uint8_t>& dib, int32_t width, int32_t height, double pageWidth,
                   double pageHeight, std::string& pdf) {
  // A4 width 595.2756 points becomes 5953 units. With equal resolutions both ways, a 640 x 480
  // picture on portrait A4 (5953 x 8419) fits as 5953 x 4464 at left 0, top 1977.
  const auto units = [](double points) { return static_cast<int64_t>(points * kPrintUnitsPerPoint + 0.5); };
  const PrintRect r = FitPrintRect(units(pageWidth), units(pageHeight), kPrintUnitsPerInch, kPrintUnitsPerInch,
                                   width, height);
  if (r.width <= 0 || r.height <= 0) return false;

  // RGB24 keeps each pixel in 32 bits with the top byte unused. The surface is flushed before its
  // data is written directly and marked dirty afterwards, as cairo requires.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return false;
  }
  cairo_surface_flush(image);
  uint8_t* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  const uint8_t* colours = dib.data() + kPrintDibHeaderSize;
  const uint8_t* rows = colours + kPrintDibPaletteSize;
  const size_t rowBytes = DibRowBytes(width);
  for (int32_t y = 0; y < height; ++y) {
    // Bitmap rows are stored bottom first, so output row y reads source row height - 1 - y;
    // palette entries are blue, green, red, so c[2] is red.
    const uint8_t* src = rows + static_cast<size_t>(height - 1 - y) * rowBytes;
    auto* dst = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* c = colours + 4 * src[x];
      dst[x] = (uint32_t{c[2]} << 16) | (uint32_t{c[1]} << 8) | c[0];
    }
  }
  cairo_surface_mark_dirty(image);

  // Cleared so the stream callback appends only the new page.
  pdf.clear();
  cairo_surface_t* page = cairo_pdf_surface_create_for_stream(AppendToString, &pdf, pageWidth, pageHeight);
  const std::string title = GameTitle(e);
  cairo_pdf_surface_set_metadata(page, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(page, CAIRO_PDF_METADATA_CREATOR, kDefaultGameTitle);
  // A headless run gives the same file every time.
  if (e.launch.headless) cairo_pdf_surface_set_metadata(page, CAIRO_PDF_METADATA_CREATE_DATE, "2000-01-01T00:00:00Z");
  cairo_t* cr = cairo_create(page);
  // Units are scaled to points first, so the translate and the second scale work in tenths of a
  // point; the second scale maps picture pixels onto the fitted rectangle (about 9.3 units per
  // pixel for 640 across A4). The nearest filter keeps pixels square-edged.
  cairo_scale(cr, 1.0 / kPrintUnitsPerPoint, 1.0 / kPrintUnitsPerPoint);
  cairo_translate(cr, static_cast<double>(r.left), static_cast<double>(r.top));
  cairo_scale(cr, static_cast<double>(r.width) / width, static_cast<double>(r.height) / height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  cairo_show_page(cr);
  // Finishing the surface writes the rest of the PDF into the string, so emptiness is checked only
  // after it.
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_finish(page);
  const bool finished = cairo_surface_status(page) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(page);
  cairo_surface_destroy(image);
  return drawn && finished && !pdf.empty();
}

// The CUPS destination a page goes to: the held one, else the default.
// The caller frees `all`.
cups_dest_t* FindPrintDestination(Engine& e, cups_dest_t*& all, int& count) {
  // `all` and `count` are set on every path so the caller can free them whatever the outcome; a
  // null name asks cupsGetDest for the default destination.
  all = nullptr;
  count = cupsGetDests2(CUPS_HTTP_DEFAULT, &all);
  if (count <= 0 || !all) return nullptr;
  return cupsGetDest(e.print.destination.empty() ? nullptr : e.print.destination.c_str(), nullptr, count, all);
}

bool IsOneBitDestination(cups_dest_t* dest) {
  // printer-type is a decimal bit field; without the colour bit the destination gets the grey
  // palette, and without the option it counts as colour.
  const char* type = cupsGetOption("printer-type", dest->num_options, dest->options);
  if (!type) return false;
  return (std::strtol(type, nullptr, 10) & CUPS_PRINTER_COLOR) == 0;
}

// The destination's default paper in points, portrait; A4 when it names none.
void DestinationPaper(cups_dest_t* dest, double& width, double& height) {
  width = kPrintA4Width;
  height = kPrintA4Height;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  if (!info) return;
  cups_size_t size{};
  if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0 && size.length > 0) {
    // CUPS gives media sizes in hundredths of a millimetre: 21000 becomes about 595.3 points.
    width = size.width * 72.0 / 2540.0;  // hundredths of a millimetre
    height = size.length * 72.0 / 2540.0;
  }
  cupsFreeDestInfo(info);
}

void OrientPage(Engine& e, double& width, double& height) {
  // Any value other than portrait means landscape; the sides are swapped only when the page's
  // shape disagrees with it.
  const bool landscape = e.print.orientation != kPrintPortrait;
  if (landscape != (width > height)) std::swap(width, height);
}

// Writes the page into the documents folder under the first free name, never over
// a page printed before; the notice over the window says where. 0 when it cannot.
int32_t WriteDocumentPage(Engine& e, const std::string& pdf) {
  if (!AskPrintProgress(e, PrintStep::Sending)) return 0;
  const std::string folder = e.print.documentsFolder.empty() ? PlayerDocumentsFolder() : e.print.documentsFolder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string title = GameTitle(e);
  for (int32_t n = 1; n <= 9999; ++n) {
    const std::string path = (std::filesystem::path(folder) / DocumentPageName(title, n)).string();
    // O_EXCL claims a name only when it is free, so a taken name moves on to the next number and
    // no earlier page is overwritten. Any other open error ends the attempt.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    bool written = fd >= 0;
    // Partial writes continue from where they stopped and EINTR is retried; a failed or zero-byte
    // write ends the loop, and the partly written file is removed.
    for (size_t done = 0; written && done < pdf.size();) {
      const ssize_t k = ::write(fd, pdf.data() + done, pdf.size() - done);
      if (k < 0 && errno == EINTR) continue;
      written = k > 0;
      if (written) done += static_cast<size_t>(k);
    }
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
      if (fd >= 0) ::unlink(path.c_str());
      std::fprintf(stderr, "quillmoor: cannot write '%s'\n", path.c_str());
      return 0;
    }
    if (e.platform) e.platform->ShowNewsNotice(title, "There is no printer: the page is saved as '" + path + "'.");
    return 1;
  }
  std::fprintf(stderr, "quillmoor: no free page name in '%s'\n", folder.c_str());
  return 0;
}

int32_t WritePrintFile(Engine& e, const std::string& pdf) {
  if (!AskPrintProgress(e, PrintStep::Sending)) return 0;
  char name[32];
  // Numbered by the pages already written in this run (page-0001.pdf first); an existing file of
  // that name is replaced, and the count advances only after a successful write.
  std::snprintf(name, sizeof name, "page-%04d.pdf", e.print.pagesWritten + 1);
  const std::filesystem::path folder(e.launch.printToPath);
  const std::filesystem::path path = folder / name;
  std::error_code ec;
  // Errors are ignored here; a folder that cannot be made shows as a failed write.
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "quillmoor: cannot write '%s'\n", path.string().c_str());
    return 0;
  }
  ++e.print.pagesWritten;
  return 1;
}

// Sends the page as one job; a cancel between its parts ends the job unfinished.
int32_t SendPrintJob(Engine& e, cups_dest_t* dest, const std::string& pdf) {
  const std::string title = GameTitle(e);
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, dest->name, title.c_str(), 0, nullptr);
  if (job <= 0) return 0;
  // The page is sent as the job's single, last document.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, dest->name, job, title.c_str(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, dest->name, job, 0);
    return 0;
  }
  bool ok = true;
  for (size_t at = 0; ok && at < pdf.size(); at += kPrintChunk) {
    const size_t n = std::min(kPrintChunk, pdf.size() - at);
    ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data() + at, n) == HTTP_STATUS_CONTINUE;
    if (ok) ok = AskPrintProgress(e, PrintStep::Sending);
  }
  // The document is finished even after a failed chunk or a cancel, then the job is cancelled; a
  // status from IPP_STATUS_REDIRECTION_OTHER_SITE upward counts as failure.
  const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, dest->name);
  if (!ok || finished >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, dest->name, job, 0);
    return 0;
  }
  return 1;
}

#endif  // QM_NO_PRINTING

}  // namespace

std::vector<uint8_t> BuildPrintBitmap(const uint8_t* pixels, const uint8_t* palette, int32_t width, int32_t height) {
  // An empty result means bad input, and PrintPage then prints nothing. A 640 x 480 picture needs
  // 40 + 1024 + 307200 = 308264 bytes.
  if (width <= 0 || height <= 0 || !pixels || !palette) return {};
  const size_t rowBytes = DibRowBytes(width);
  std::vector<uint8_t> dib(kPrintDibHeaderSize + kPrintDibPaletteSize + rowBytes * static_cast<size_t>(height));
  PutDibLE32(dib, 0, kPrintDibHeaderSize);
  PutDibLE32(dib, 4, static_cast<uint32_t>(width));
  // A positive height marks the rows as stored bottom first; padding bytes stay zero.
  PutDibLE32(dib, 8, static_cast<uint32_t>(height));
  PutDibLE16(dib, 12, 1);  // planes
  PutDibLE16(dib, 14, 8);  // bits per pixel; compression and the rest stay 0
  uint8_t* colours = dib.data() + kPrintDibHeaderSize;
  for (int i = 0; i < 256; ++i) {
    // The palette's red, green, blue triples become blue, green, red entries with a zero spare
    // byte.
    colours[4 * i + 0] = palette[3 * i + 2];
    colours[4 * i + 1] = palette[3 * i + 1];
    colours[4 * i + 2] = palette[3 * i + 0];
  }
  uint8_t* rows = colours + kPrintDibPaletteSize;
  for (int32_t y = 0; y < height; ++y)
    std::copy_n(pixels + static_cast<size_t>(y) * width, width,
                rows + static_cast<size_t>(height - 1 - y) * rowBytes);
  return dib;
}

std::vector<uint8_t> PrintGreyPalette(const uint8_t* palette) {
  std::vector<uint8_t> grey(768);
  for (int i = 0; i < 256; ++i) {
    int32_t r = palette[3 * i], g = palette[3 * i + 1], b = palette[3 * i + 2];
    // Near-white 251, 251, 251 is taken as pure white.
    if (r == 251 && g == 251 && b == 251) r = g = b = 255;
    const int32_t luminance = (30 * r + 59 * g + 11 * b) / 100;
    // Two straight pieces: luminance 0..31 spreads over 0..127 and 32..255 over 127..255, so 128
    // gives 127 + 55 = 182. Entries 0 and 255 are then forced to black and white.
    int32_t level = luminance < 32 ? PrintMulDiv(luminance, 127, 31) : 127 + PrintMulDiv(luminance - 32, 128, 223);
    if (i == 0) level = 0;
    if (i == 255) level = 255;
    grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = static_cast<uint8_t>(level);
  }
  return grey;
}

PrintRect FitPrintRect(int64_t pageWidth, int64_t pageHeight, int64_t dpiX, int64_t dpiY, int32_t width,
                       int32_t height) {
  PrintRect r;
  // Returns a default PrintRect on any non-positive input.
  if (pageWidth <= 0 || pageHeight <= 0 || dpiX <= 0 || dpiY <= 0 || width <= 0 || height <= 0) return r;
  // The page width, and the height that keeps the picture's shape on the device.
  // Products of sizes and resolutions: wider than 64 bits before the division.
  using Wide = __int128;
  // The picture fitted to the full page width, its height scaled by both resolutions; __int128 is
  // a GCC and Clang extension.
  const Wide fitted = Wide{height} * dpiY * pageWidth / (Wide{width} * dpiX);
  if (fitted <= pageHeight) {
    r.width = pageWidth;
    r.height = static_cast<int64_t>(fitted);
  } else {  // taller than the page: fitted to its height instead
    r.height = pageHeight;
    r.width = static_cast<int64_t>(Wide{width} * dpiX * pageHeight / (Wide{height} * dpiY));
  }
  // Centred with integer division, so an odd leftover loses half a unit.
  r.left = (pageWidth - r.width) / 2;
  r.top = (pageHeight - r.height) / 2;
  return r;
}

namespace {

int32_t PrintPage(Engine& e, const uint8_t* pixels, const uint8_t* palette, int32_t width, int32_t height) {
  std::vector<uint8_t> dib = BuildPrintBitmap(pixels, palette, width, height);
  if (dib.empty()) return 0;
  const bool toFiles = !e.launch.printToPath.empty();
  // A headless run is the same every time: it never reaches a printer.
  if (!toFiles && e.launch.headless) return 0;
#ifdef QM_NO_PRINTING
  // Built without the page maker and the printing system (the browser's engine): nothing is printed.
  return 0;
#else
  cups_dest_t* all = nullptr;
  int count = 0;
  cups_dest_t* dest = nullptr;
  double pageWidth = kPrintA4Width, pageHeight = kPrintA4Height;
  if (!toFiles) {
    // No printer at all: the page goes into the player's documents folder, A4, in colour.
    dest = FindPrintDestination(e, all, count);
    if (dest) DestinationPaper(dest, pageWidth, pageHeight);
  }
  if (dest) {
    // Only a found destination without colour gets grey; files and the documents folder keep the
    // colours.
    if (IsOneBitDestination(dest)) {
      const std::vector<uint8_t> grey = PrintGreyPalette(palette);
      for (int i = 0; i < 256; ++i) {
        // The grey triples go into the bitmap's palette as blue, green, red; the spare bytes stay
        // as they were.
        dib[kPrintDibHeaderSize + 4 * i + 0] = grey[3 * i + 2];
        dib[kPrintDibHeaderSize + 4 * i + 1] = grey[3 * i + 1];
        dib[kPrintDibHeaderSize + 4 * i + 2] = grey[3 * i + 0];
      }
    }
  }
  // File targets keep A4 but still follow the orientation setting.
  OrientPage(e, pageWidth, pageHeight);

  int32_t result = 0;
  std::string pdf;
  // While the page is made and sent (or written), the "Printing..." box shows.
  e.print.boxShown = e.platform && e.platform->OpenWorkingBox(PrintingBox(e));
  // Each step runs only when the one before it succeeded, so a cancel at the bitmap step skips
  // making the page.
  if (AskPrintProgress(e, PrintStep::Bitmap) && MakePrintPage(e, dib, width, height, pageWidth, pageHeight, pdf) &&
      AskPrintProgress(e, PrintStep::Page))
    result = toFiles ? WritePrintFile(e, pdf) : dest ? SendPrintJob(e, dest, pdf) : WriteDocumentPage(e, pdf);
  if (e.print.boxShown) e.platform->CloseWorkingBox();
  // Reset so that no later AskPrintProgress polls a closed box.
  e.print.boxShown = false;
  // With no destination lookup, count is 0 and `all` null.
  cupsFreeDests(count, all);
  return result;
#endif
}

}  // namespace

int32_t PrintImage(Engine& e, const uint8_t* pixels, const uint8_t* palette, int32_t width, int32_t height) {
  const int32_t printed = PrintPage(e, pixels, palette, width, height);
  // The script learns whether the page came out, as from the file and settings operations.
  SetEngineVarIfPresent(e, kVarOperationResult, printed ? 0 : 1);
  return printed;
}

std::string DocumentPageName(const std::string& title, int32_t n) {
  std::string name = title;
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 32 || c == 127) c = '-';
  return name + " - page " + std::to_string(n) + ".pdf";
}

std::string PlayerDocumentsFolder() {
  const char* homeEnv = std::getenv("HOME");
  const std::string home = homeEnv && *homeEnv ? homeEnv : ".";
  std::string said;
#ifndef QM_NO_PRINTING
  int fds[2];
  // Asks xdg-user-dir for the documents folder, its output read through a pipe and its input and
  // errors tied to /dev/null; the parent closes its write end so the read sees end of file when
  // the child exits.
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "xdg-user-dir", which[] = "DOCUMENTS";
    char* argv[] = {program, which, nullptr};
    pid_t pid = -1;
    const bool spawned = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned) {
      char buf[1024];
      for (ssize_t k; (k = ::read(fds[0], buf, sizeof buf)) != 0;) {
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) break;
        // Appending stops once 4096 bytes are kept; reading goes on to the end so the child is
        // never left blocked.
        if (said.size() < 4096) said.append(buf, static_cast<size_t>(k));
      }
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // A failed run or a non-zero exit discards the answer.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said.clear();
    }
    ::close(fds[0]);
  }
#endif
  while (!said.empty() && (said.back() == '\n' || said.back() == '/')) said.pop_back();
  // Trailing slashes are trimmed so "/home/u/" compares equal to the helper's "/home/u".
  std::string bareHome = home;
  while (bareHome.size() > 1 && bareHome.back() == '/') bareHome.pop_back();
  // Unset, the desktop's documents folder is the home folder itself: the pages get a folder of their own.
  if (said.empty() || said[0] != '/' || said == bareHome || said.find('\n') != std::string::npos)
    return home + "/Documents";
  return said;
}

void ReadPrintSettings(Engine& e) {
  // Without stored values, pages are landscape and banding is 0.
  e.print.orientation = GetMachineNumber(e, "PrintOrientation", kPrintLandscape);
  e.print.banding = GetMachineNumber(e, "PrintBanding", 0);
}

void SavePrintSettings(Engine& e) {
  PutMachineNumber(e, "PrintOrientation", e.print.orientation);
  PutMachineNumber(e, "PrintBanding", e.print.banding);
  // Saving also forgets the chosen destination, so later pages go to the default until one is
  // chosen again.
  e.print.destination.clear();
}

std::vector<PrintDestination> ListPrintDestinations(Engine& e) {
  std::vector<PrintDestination> out;
  if (e.launch.headless) return out;  // the same in every run: no printers
#ifndef QM_NO_PRINTING
  cups_dest_t* all = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &all);
  for (int i = 0; i < count; ++i) {
    // Named instances are skipped; only the base destinations are listed.
    if (all[i].instance) continue;
    out.push_back({all[i].name, all[i].is_default != 0});
  }
  cupsFreeDests(count, all);
#endif
  return out;
}

int32_t SelectPrintDestination(Engine& e, const std::string& name) {
  // An empty name returns to the default destination.
  if (name.empty()) {
    e.print.destination.clear();
    return 1;
  }
  // The name must be listed now; headless lists none, so there any non-empty name fails.
  for (const PrintDestination& d : ListPrintDestinations(e))
    if (d.name == name) {
      e.print.destination = name;
      return 1;
    }
  return 0;
}

int32_t SetPrintOrientation(Engine& e, int32_t orientation) {
  // Other values are refused and the orientation is left unchanged.
  if (orientation != kPrintPortrait && orientation != kPrintLandscape) return 0;
  e.print.orientation = orientation;
  return 1;
}

}  // namespace qm
