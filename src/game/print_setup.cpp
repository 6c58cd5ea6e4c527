/*
 * Builds the print set-up box, with one radio button for each print destination and a
 * portrait/landscape pair, runs it through the engine's box runner, and on OK stores the checked
 * destination and orientation in the engine's print settings. A press of OK returns 1; Cancel or
 * any other way of closing it returns 0 and changes nothing.
 */
#include "game/print_setup.h"

#include <string>
#include <vector>

#include "core/engine.h"
#include "platform/box.h"
#include "platform/dialogs.h"
#include "platform/printing.h"

namespace qm {

namespace {

// Destination i gets id 1200 + i, so with at most 32 destinations the highest id is 1231, below
// the orientation ids at 1300.
constexpr int32_t kCtlFirstDestination = 1200;  // one radio button a destination
constexpr int32_t kMaxDestinations = 32;
constexpr int32_t kCtlPortrait = 1300, kCtlLandscape = 1301;

}  // namespace

// The destinations (the held one checked, else the default) and the
// orientation; OK holds what is checked.
int32_t PrintSetupDialog(Engine& e) {
  std::vector<PrintDestination> destinations = ListPrintDestinations(e);
  // Dropping destinations past the 32nd keeps their radio ids out of the orientation range.
  if (destinations.size() > kMaxDestinations) destinations.resize(kMaxDestinations);
  BoxDescription box;
  box.templateId = kDlgPrintSetup;
  box.caption = "Print Setup";
  box.controls.push_back(MakeBoxControl(BoxControlKind::Group, 0, "Printer"));
  if (destinations.empty())
    box.controls.push_back(MakeBoxControl(BoxControlKind::Text, 0, "No printer is set up on this computer."));
  for (size_t i = 0; i < destinations.size(); ++i) {
    const PrintDestination& d = destinations[i];
    BoxControl c = MakeBoxControl(BoxControlKind::Radio, kCtlFirstDestination + static_cast<int32_t>(i),
                                  d.name + (d.isDefault ? " (default)" : ""));
    // With no destination held, the default one is checked; with "Office" held, only the radio
    // named "Office" is.
    c.checked = e.print.destination.empty() ? d.isDefault : d.name == e.print.destination;
    box.controls.push_back(c);
  }
  box.controls.push_back(MakeBoxControl(BoxControlKind::Group, 0, "Orientation"));
  BoxControl portrait = MakeBoxControl(BoxControlKind::Radio, kCtlPortrait, "&Portrait");
  BoxControl landscape = MakeBoxControl(BoxControlKind::Radio, kCtlLandscape, "&Landscape");
  portrait.checked = e.print.orientation == kPrintPortrait;
  // Any held orientation other than portrait shows as landscape.
  landscape.checked = !portrait.checked;
  box.controls.push_back(portrait);
  box.controls.push_back(landscape);
  box.controls.push_back(MakeBoxControl(BoxControlKind::Group, 0, ""));
  box.controls.push_back(MakeBoxControl(BoxControlKind::Button, kCtlOk, "&OK"));
  box.controls.push_back(MakeBoxControl(BoxControlKind::Button, kCtlCancel, "&Cancel"));
  BoxResult r;
  if (!RunEngineBox(e, box, r, {{AnswerWord::Ok, kCtlOk}, {AnswerWord::Cancel, kCtlCancel}}) || r.button != kCtlOk)
    return 0;
  for (size_t i = 0; i < destinations.size(); ++i) {
    const BoxControl* c = FindControl(r.controls, kCtlFirstDestination + static_cast<int32_t>(i));
    if (c && c->checked) SelectPrintDestination(e, destinations[i].isDefault ? "" : destinations[i].name);
  }
  const BoxControl* p = FindControl(r.controls, kCtlPortrait);
  // A portrait control missing from the result counts as landscape.
  SetPrintOrientation(e, p && p->checked ? kPrintPortrait : kPrintLandscape);
  return 1;
}

}  // namespace qm
