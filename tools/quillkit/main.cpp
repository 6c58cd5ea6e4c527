// quillkit: builds a game's index and data files from its folder, and
// prints the block tree of any game file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "packer/dump.h"
#include "packer/manifest.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  quillkit pack GAMEDIR OUT/NAME   build OUT/NAME.KZ0 and OUT/NAME.KZ1 from GAMEDIR/game.toml\n"
    "  quillkit dump FILE               print the block tree of a game file\n";

int Pack(const std::string& gameDir, const std::string& out) {
  const std::filesystem::path target(out);
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    std::cerr << "quillkit pack: '" << out << "' names no game (expected OUT/NAME)\n";
    return 2;
  }
  const qm::GameFiles files = qm::PackGame(gameDir);
  qm::WriteGameFiles(files, target.parent_path(), name);
  std::cout << "packed " << out << ".KZ0 (" << files.index.size() << " bytes) and " << out << ".KZ1 ("
            << files.data.size() << " bytes)\n";
  return 0;
}

int Dump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "quillkit dump: cannot open " << path << "\n";
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::cerr << "quillkit dump: cannot read " << path << "\n";
    return 1;
  }
  std::cout << path << ": " << bytes.size() << " bytes\n";
  return qm::DumpGameFile(bytes, std::cout) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "pack" && argc == 4) return Pack(argv[2], argv[3]);
    if (command == "dump" && argc == 3) return Dump(argv[2]);
    if (command == "help" || command == "--help" || command == "-h") {
      std::cout << kUsage;
      return 0;
    }
  } catch (const qm::PackError& e) {
    std::cerr << "quillkit " << command << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "quillkit " << command << ": " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}
