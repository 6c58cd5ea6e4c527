// The game manifest on arbitrary text: `quillkit pack` reads game.toml and
// every file it names, and must end in the packed files or in a PackError,
// never in a crash, a read out of bounds or a hang. The game folder holds a
// small set of files the seed manifests name: a room picture, an object
// picture, a mask, a script in assembly, a raw script block and an icon.
// The same text is read for the game's tests ([[tests]]), which name those
// files too, and for its release data ([release]).
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_check.h"
#include "packer/manifest.h"
#include "packer/manifest_tests.h"
#include "packer/png_image.h"
#include "packer/release_data.h"

namespace {

using namespace qm;

// A picture whose pixel (x, y) has colour (x / 8 + y) % 4, in a palette of four greys.
Image Picture(int width, int height) {
  Image p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(static_cast<uint8_t>((x / 8 + y) % 4));
  for (int i = 0; i < 4; ++i) p.palette[3 * i] = p.palette[3 * i + 1] = p.palette[3 * i + 2] = static_cast<uint8_t>(80 * i);
  return p;
}

// The game folder, made once per process.
const std::string& GameFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  folder = fuzz::ScratchFolder() + "/game";
  std::filesystem::create_directories(folder);
  SavePngImage(folder + "/hall.png", Picture(640, 16));
  SavePngImage(folder + "/door.png", Picture(16, 8));
  SavePngImage(folder + "/z.png", Picture(640, 16));
  SavePngImage(folder + "/icon.png", Picture(256, 256));  // the [release] table's icon
  const Bytes code = MakeBlock(ID_SCRP, Bytes{101});  // end-script
  fuzz::WriteFile(folder + "/s.scrp", code.data(), code.size(), 0);
  const std::string source = "    push-byte 1\n    write-var g100\n    end-script\n";
  fuzz::WriteFile(folder + "/s.asm", reinterpret_cast<const uint8_t*>(source.data()), source.size(), 0);
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = GameFolder();
  fuzz::WriteFile(folder + "/" + kManifestName, data, size, 0);
  try {
    PackGame(folder);
  } catch (const PackError&) {
  }
  // The release data, which quillkit release reads from the same manifest.
  try {
    if (const std::optional<ReleaseData> r = ReadReleaseData(folder))
      fuzz::Check(!r->id.empty() && !r->description.empty() && r->iconImage.width >= kMinReleaseIconSide &&
                  r->categories.back() == ';');
  } catch (const PackError&) {
  }
  // The game's own tests, which quillkit test reads from the same manifest.
  try {
    for (const ManifestTest& t : ReadManifestTests(folder))
      fuzz::Check(t.frames >= 1 && !t.name.empty() && !t.inputAsGiven.empty() && (!t.continues || t.settings.empty()));
  } catch (const PackError&) {
  }
  return 0;
}
