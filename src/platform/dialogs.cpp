#include "platform/dialogs.h"

#include "core/engine.h"
#include "core/settings.h"

namespace qm {

namespace {

struct DialogTemplate {
  int32_t id;
  const char* caption;
  const char* text;  // a format with the one text argument
  Buttons buttons;
};

constexpr DialogTemplate kTemplates[] = {
    {103, "Video Problem", "%s", Buttons::Ok},
    {120, "Video Problem", "%s", Buttons::Ok},
    {104, "File Problem", "Cannot open file '%s'.", Buttons::Ok},
    {106, "File Problem", "Error reading file '%s'.  Trying again?", Buttons::YesNo},
    {111, "Memory Problem",
     "There was not enough free memory to run the game.  Please quit any other programs currently running and try "
     "again.",
     Buttons::Ok},
    {112, "Internal Error", "Error: %s", Buttons::Ok},
    {113, "Internal Warning", "Warning: %s", Buttons::Ok},
    {119, "Video Warning", "For the best game performance, your video card should be in 256 color mode.",
     Buttons::Ok},
    {123, "Quillmoor", "%s", Buttons::YesNo},
    {4083, "Message", "%s", Buttons::Ok},
    {4084, "Quillmoor", "%s", Buttons::YesNo},
    {4085, "Vir Ora Vuz Eri",
     "The game is going to exit in a few seconds so a new version and be placed on playtest.  Please wait for a few "
     "minutes and try again.  Press OK to continue.",
     Buttons::Ok},
};

const DialogTemplate& Template(int32_t id) {
  for (const DialogTemplate& t : kTemplates)
    if (t.id == id) return t;
  return kTemplates[9];  // the plain "Message" box
}

std::string InfText(Engine& e, const char* section, const char* key, const char* fallback) {
  return IniGetString(e, GameInfFile(e), std::string(section), key, std::string(fallback), PathOrigin::Host)
      .value_or("");
}

}  // namespace

std::string MessageDialogText(int32_t templateId, const std::string& text) {
  std::string out = Format(Template(templateId).text, text);
  if (out.size() > 8096) out.resize(8096);
  return out;
}

int32_t ShowMessageDialog(Engine& e, int32_t templateId, const std::string& text, int32_t defaultAnswer) {
  const DialogTemplate& t = Template(templateId);
  const std::string body = MessageDialogText(templateId, text);
  if (!e.platform) return 0;
  const int32_t fallback =
      t.buttons == Buttons::YesNo ? (defaultAnswer ? kAnswerYes : kAnswerNo) : kAnswerOk;
  const int32_t answer = e.platform->MessageBox(t.caption, body, t.buttons, fallback);
  return answer == kAnswerYes ? 1 : 0;
}

int32_t AskQuit(Engine& e) {
  return ShowMessageDialog(e, kDlgQuit, InfText(e, "GameOptions", "QuitMsg", "[Do you want to quit this game?]"), 1);
}

int32_t AskRestart(Engine& e) {
  return ShowMessageDialog(e, kDlgRestart,
                           InfText(e, "GameOptions", "RestartMsg", "[Do you want to restart this game?]"), 1);
}

void ShowMessageBoxText(Engine& e, const std::string& text) {
  if (e.platform) e.platform->MessageBox("Message", text, Buttons::Ok, kAnswerOk);
}

int32_t AskInputText(Engine& e, const std::string& caption, const std::string& prompt, std::string& text) {
  std::string edit = text;
  if (!e.platform || !e.platform->InputText(caption, prompt, edit)) return 0;
  if (edit.size() > 127) edit.resize(127);
  text = edit;
  return 1;
}

void ShowPlaytestNotice(Engine& e) { ShowMessageDialog(e, kDlgPlaytestNotice, ""); }

void ShowAlreadyRunning(Engine& e) {
  if (e.platform) e.platform->MessageBox("Quillmoor", "This game is already running.", Buttons::Ok, kAnswerOk);
}

void SetWindowTitle(Engine& e, const std::string& text) {
  if (text == e.window.title) return;
  e.window.title = text;
  if (e.platform) e.platform->SetTitle(text);
}

}  // namespace qm
