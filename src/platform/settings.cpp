/*
 * Reads and writes the settings ini and any ini a game names, and derives from the command line,
 * environment and settings the names the engine starts from: save and drive folders, data files,
 * help file and game title. Each Ini call loads the whole file afresh through LoadIni and reads
 * one key, or changes it and writes the whole file back through SaveIni, setting the
 * operation-result variable to 0 on success and 1 otherwise. IniPath fixes the settings path on
 * first use. InitSettings and ReadGameTitle both run DeriveSettingsNames, which parses the command
 * line and settles the game's name before it reads the data file names.
 */
#include "platform/settings.h"

#include <cctype>
#include <cstdlib>

#include "core/engine.h"
#include "platform/dialogs.h"
#include "platform/beneath.h"
#include "platform/ini.h"
#include "platform/platform.h"
#include "platform/replace_file.h"

namespace qm {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A set, non-empty XDG variable wins outright; otherwise the fallback goes under HOME, or under
// "." when HOME is unset or empty, so an unset XDG_CONFIG_HOME with HOME=/home/p gives
// "/home/p/.config".
std::string HomeSubdir(const char* xdgVar, const char* fallback) {
  if (const char* x = std::getenv(xdgVar); x && *x) return x;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/" + fallback;
}

}  // namespace

// Computed once and cached in the settings state, so later calls ignore changes to the launch path
// or the environment.
const std::string& IniPath(Engine& e) {
  SettingsState& s = e.settings;
  if (s.iniPath.empty()) {
    s.iniPath = !e.launch.iniPath.empty()
                    ? e.launch.iniPath
                    : HomeSubdir("XDG_CONFIG_HOME", ".config") + "/quillmoor/" + kIniFileName;
  }
  return s.iniPath;
}

std::string MapGamePath(Engine& e, const std::string& path) { return MapPath(e.settings.paths, path, PathOrigin::Game); }
std::string MapHostPath(Engine& e, const std::string& path) { return MapPath(e.settings.paths, path, PathOrigin::Host); }

// --- ini access ---

namespace {

// An ini file: the settings file when absent, else a path of the given
// origin. A game path is read and written below its folder, as every game
// file is (platform/beneath.h). False when the path is refused.
bool LoadIni(Engine& e, const std::optional<std::string>& file, PathOrigin origin, IniFile& ini) {
  // The settings file and host paths are loaded straight from their mapped path; a path that maps
  // to empty is refused.
  if (!file || origin == PathOrigin::Host) {
    const std::string path = file ? MapPath(e.settings.paths, *file, origin) : IniPath(e);
    if (path.empty()) return false;
    ini = IniFile::Load(path);
    return true;
  }
  // A game ini that cannot be read still counts as loaded, with no keys, so a get falls back and a
  // put creates the file.
  PathBeneath at;
  if (!MapBeneath(e.settings.paths, *file, at)) return false;
  std::string text;
  if (ReadFileBeneath(at, text)) ini.Parse(text);
  return true;
}

bool SaveIni(Engine& e, const std::optional<std::string>& file, const IniFile& ini) {
  if (!file) {
    const std::string path = IniPath(e);
    if (!ini.Save(path)) return false;
    // Counts only saves of the settings file; game inis go through PF_ReplaceFile, where nonzero
    // means success.
    ++e.settings.writes;
    // A backend that keeps the player's files in storage of its own writes them through.
    if (e.platform) e.platform->StoredFileWritten(path);
    return true;
  }
  const std::string text = ini.Text();
  return PF_ReplaceFile(e, *file, reinterpret_cast<const uint8_t*>(text.data()), text.size()) != 0;
}

}  // namespace

// The section defaults to the game's name. The result variable is 1 whenever the key is absent,
// even when a fallback is returned: a missing key with fallback "7" returns "7" and sets 1.
std::optional<std::string> IniGetString(Engine& e, const std::optional<std::string>& file,
                                        const std::optional<std::string>& section, const std::string& key,
                                        const std::optional<std::string>& fallback, PathOrigin origin) {
  IniFile ini;
  std::optional<std::string> value;
  if (LoadIni(e, file, origin, ini)) value = ini.Get(section ? *section : e.settings.gameName, key);
  const bool found = value.has_value();
  std::string text = found ? *value : fallback.value_or("");
  // Clipped to kIniReadLimit characters, found values and fallbacks alike.
  if (text.size() > static_cast<size_t>(kIniReadLimit)) text.resize(kIniReadLimit);
  SetEngineVarIfPresent(e, kVarOperationResult, found ? 0 : 1);
  // A key found with an empty value and no fallback also gives nullopt, the same as an absent key.
  if (text.empty() && !fallback) return std::nullopt;
  return text;
}

int32_t IniPutString(Engine& e, const std::optional<std::string>& file, const std::optional<std::string>& section,
                     const std::string& key, const std::optional<std::string>& value) {
  IniFile ini;
  bool ok = false;
  if (LoadIni(e, file, PathOrigin::Game, ini)) {
    // A value is one line: a line break in it would write lines of its own.
    std::optional<std::string> line = value;
    // Line breaks become spaces and trailing spaces are trimmed, so "a\r\n" is stored as "a"; a
    // null value reaches Put unchanged.
    if (line) {
      for (char& c : *line)
        if (c == '\n' || c == '\r') c = ' ';
      while (!line->empty() && line->back() == ' ') line->pop_back();
    }
    ini.Put(section ? *section : e.settings.gameName, key, line);
    ok = SaveIni(e, file, ini);
  }
  SetEngineVarIfPresent(e, kVarOperationResult, ok ? 0 : 1);
  return ok ? 1 : 0;
}

int32_t IniGetNumber(Engine& e, const std::optional<std::string>& file, const std::optional<std::string>& section,
                     const std::string& key, int32_t fallback) {
  // The fallback travels as text, so an absent key parses back to the fallback number.
  const std::optional<std::string> text = IniGetString(e, file, section, key, std::to_string(fallback));
  return IniTextToNumber(text.value_or(""));
}

int32_t IniPutNumber(Engine& e, const std::optional<std::string>& file, const std::optional<std::string>& section,
                     const std::string& key, int32_t value) {
  return IniPutString(e, file, section, key, std::to_string(value));
}

// A key present with an empty value counts as absent.
int32_t IniHasKey(Engine& e, const std::string& key) {
  const std::optional<std::string> v = IniGetString(e, std::nullopt, std::nullopt, key, std::nullopt);
  return v && !v->empty() ? 1 : 0;
}

std::string GetSetting(Engine& e, const std::string& key, const std::string& fallback) {
  return IniGetString(e, std::nullopt, std::nullopt, key, fallback).value_or("");
}
void PutSetting(Engine& e, const std::string& key, const std::string& value) {
  IniPutString(e, std::nullopt, std::nullopt, key, value);
}
int32_t GetSettingNumber(Engine& e, const std::string& key, int32_t fallback) {
  return IniGetNumber(e, std::nullopt, std::nullopt, key, fallback);
}
int32_t GetSettingNumber(Engine& e, const SettingKey& key) { return GetSettingNumber(e, key.name, key.fallback); }
void PutSettingNumber(Engine& e, const std::string& key, int32_t value) {
  IniPutNumber(e, std::nullopt, std::nullopt, key, value);
}

namespace {

// ASCII case-insensitive equality; a length mismatch fails at once.
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The settings that name the player's files and folders.
constexpr const char* kPlayerPathKeys[] = {"KZFile",  "KZFiles", "HLPFile", "INFFile",
                                          "LFLPath", "TLKPath", "MUSPath", "MixerDumpFilename"};

}  // namespace

bool IsPlayerPathSetting(std::string_view key) {
  for (const char* k : kPlayerPathKeys)
    if (SameKey(key, k)) return true;
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // "KZ0File" .. "KZ5File" (any digit) and "DriveAPath" .. "DriveZPath".
  if (key.size() == 7 && SameKey(key.substr(0, 2), "KZ") && std::isdigit(static_cast<unsigned char>(key[2])) &&
      SameKey(key.substr(3), "File"))
    return true;
  // For example "drivecpath" matches, and "Drive1Path" does not, because the sixth character must
  // be a letter.
  return key.size() == 10 && SameKey(key.substr(0, 5), "Drive") && letter(key[5]) && SameKey(key.substr(6), "Path");
}

// The key is first turned into its ini form by IniKeyAsRead; keys it gives no name for, or an
// empty one, are refused, as are settings that name the player's files. A value with a line break
// is refused outright rather than flattened as IniPutString would, while a null value is allowed.
bool GameMayWriteSetting(std::string_view key, const std::optional<std::string>& value) {
  const std::optional<std::string> asRead = IniKeyAsRead(key);
  if (!asRead || asRead->empty() || IsPlayerPathSetting(*asRead)) return false;
  return !value || value->find_first_of("\r\n") == std::string::npos;
}

int32_t PutSettingForGame(Engine& e, std::string_view key, const std::optional<std::string>& value) {
  // A refusal still sets the result variable to 1, so the game sees it as a failed write.
  if (!GameMayWriteSetting(key, value)) {
    SetEngineVarIfPresent(e, kVarOperationResult, 1);
    return 0;
  }
  return IniPutString(e, std::nullopt, std::nullopt, *IniKeyAsRead(key), value);
}

int32_t GetMachineNumber(Engine& e, const std::string& key, int32_t fallback) {
  return IniGetNumber(e, std::nullopt, std::string(kMachineSection), key, fallback);
}
void PutMachineString(Engine& e, const std::string& key, const std::string& value) {
  IniPutString(e, std::nullopt, std::string(kMachineSection), key, value);
}
void PutMachineNumber(Engine& e, const std::string& key, int32_t value) {
  IniPutNumber(e, std::nullopt, std::string(kMachineSection), key, value);
}
// Two separate puts, each loading and saving the settings file again.
void RecordLastError(Engine& e, const std::string& trace, const std::string& message) {
  PutMachineString(e, "LastErrorPath", trace);
  PutMachineString(e, "LastErrorString", message);
}

// --- command line and names ---

void ParseCommandLine(Engine& e, const std::vector<std::string>& args) {
  SettingsState& s = e.settings;
  s.programPath = args.empty() ? std::string() : args[0];
  s.debugMode = false;
  // Options are scanned letter by letter, so "-dB5" sets debug mode and boot parameter 5; the
  // first argument that is not an option ends parsing.
  for (size_t a = 1; a < args.size(); ++a) {
    const std::string& arg = args[a];
    if (!arg.empty() && arg[0] == '-') {
      for (size_t k = 1; k < arg.size(); ++k) {
        const char c = arg[k];
        if (c == 'B') {
          s.bootParameter = IniTextToNumber(std::string_view(arg).substr(k + 1));
        } else if (c == 'd') {
          s.debugMode = true;
        } else if (c == 'i') {
          // The name (the rest of the argument, or the next argument) is not used.
          if (k + 1 >= arg.size()) ++a;
          break;
        }
      }
      continue;
    }
    // A leading digit gives a boot number; anything else is a room name, and a boot parameter of
    // -1 marks the name as still to be resolved.
    if (!arg.empty() && IsDigit(arg[0])) {
      s.bootParameter = IniTextToNumber(arg);
    } else {
      // A room name, without its first character; resolved once the room names are loaded.
      s.bootRoomName = arg.empty() ? std::string() : arg.substr(1);
      s.bootParameter = -1;
    }
    break;
  }
}

void ReadDataFileNames(Engine& e) {
  SettingsState& s = e.settings;
  // Only debug mode applies the path overrides, and an empty setting keeps the earlier value;
  // otherwise the loose room and talkie paths are cleared while the music path is kept.
  if (s.debugMode) {
    const std::string lfl = GetSetting(e, "LFLPath", "");
    const std::string tlk = GetSetting(e, "TLKPath", "");
    const std::string mus = GetSetting(e, "MUSPath", "");
    if (!lfl.empty()) s.looseRoomPath = lfl;
    if (!tlk.empty()) s.talkiePath = tlk;
    if (!mus.empty()) s.musicPath = mus;
  } else {
    s.looseRoomPath.clear();
    s.talkiePath.clear();
  }
  std::string dataFolder;
  // Without KZFile or KZFiles the program folder is used, with a slash ensured at its end;
  // otherwise KZFile wins, falling back to KZFiles, and no slash is added.
  if (!IniHasKey(e, "KZFile") && !IniHasKey(e, "KZFiles")) {
    dataFolder = s.programFolder;
    if (dataFolder.empty() || (dataFolder.back() != '/' && dataFolder.back() != '\\')) dataFolder += '/';
  } else {
    dataFolder = GetSetting(e, "KZFile", GetSetting(e, "KZFiles", ""));
  }
  s.filePrefix = dataFolder + s.programFileName;
  for (int n = 0; n < kDataFileCount; ++n) {
    const std::string digit = std::to_string(n);
    const std::string fallback = s.filePrefix + Format(".KZ%1.1s", digit);
    // Each data file n has its own key "KZ<n>File", defaulting to the prefix, ".KZ" and the
    // index's digit.
    s.dataFiles[n] = GetSetting(e, Format("KZ%dFile", n), fallback);
  }
  s.helpFile = GetSetting(e, "HLPFile", s.filePrefix + ".HLP");
  s.showGlobLoads = GetSettingNumber(e, keys::ShowGlobLoads);
  s.stopOnGlobLoads = GetSettingNumber(e, keys::StopOnGlobLoads);
}

namespace {

// The names InitSettings derives; `quiet`: debug mode without a project keeps
// the program's name instead of ending the program.
void DeriveSettingsNames(Engine& e, bool quiet) {
  SettingsState& s = e.settings;
  // Parses the stored arguments again on each call, so every derived name is rebuilt from scratch.
  ParseCommandLine(e, s.args);
  std::string ext;
  SplitPath(s.programPath, s.programFolder, s.programFileName, ext);
  s.paths.gameFolder = s.programFolder.empty() ? std::string("./") : s.programFolder;
  s.gameName = s.programFileName;
  // The game name must be final before the reads below, since GetSetting looks in the section
  // named after the game.
  if (s.debugMode) {
    std::string project =
        IniGetString(e, std::nullopt, std::string("General"), "Project", std::string()).value_or("");
    // The project is cut to 99 characters; when it is missing and not quiet, a message box names
    // the settings file and the program exits with status 1.
    if (project.size() > 99) project.resize(99);
    if (project.empty() && !quiet) {
      ShowMessageBox(e, "Can't find [General], Project= in '%s'", IniPath(e));
      throw ProgramExit{1};  // the game cannot start
    }
    if (!project.empty()) s.gameName = project;
  }
  // The save folder (drive C) and any drive mappings of the game's section.
  s.paths.saveFolder = HomeSubdir("XDG_DATA_HOME", ".local/share") + "/quillmoor/" + s.gameName + "/";
  // One drive folder per letter A to Z from "DriveAPath" .. "DriveZPath", each mapped as a host
  // path; an unset drive stays empty.
  for (int d = 0; d < 26; ++d) {
    const std::string v = GetSetting(e, Format("Drive%cPath", 'A' + d), "");
    s.paths.driveFolders[d] = v.empty() ? std::string() : MapPath(s.paths, v, PathOrigin::Host);
  }
  ReadDataFileNames(e);
}

}  // namespace

// Always returns 1, since a missing project throws instead.
int32_t InitSettings(Engine& e) {
  DeriveSettingsNames(e, false);
  return 1;
}

void ReadGameTitle(Engine& e) {
  // Quiet, so a missing project keeps the program's name; the title then comes from [GameOptions]
  // GameName of the inf file, read as a host path.
  DeriveSettingsNames(e, true);
  e.settings.gameTitle =
      IniGetString(e, GameInfFile(e), std::string("GameOptions"), "GameName", std::string(), PathOrigin::Host)
          .value_or("");
}

std::string GameTitle(const Engine& e) {
  // An empty title, whether unset or read as empty, gives kDefaultGameTitle.
  return e.settings.gameTitle.empty() ? std::string(kDefaultGameTitle) : e.settings.gameTitle;
}

// Beside the index file, with its name, unless "INFFile" names another.
std::string GameInfFile(Engine& e) {
  // The inf file takes the folder and stem of the index file; with no index file it is the prefix
  // plus ".inf". An "INFFile" setting overrides either.
  const std::string& index = e.settings.dataFiles[0];
  std::string beside = e.settings.filePrefix + ".inf";
  if (!index.empty()) {
    std::string folder, stem, ext;
    SplitPath(index, folder, stem, ext);
    beside = folder + stem + ".inf";
  }
  return GetSetting(e, "INFFile", beside);
}

}  // namespace qm
