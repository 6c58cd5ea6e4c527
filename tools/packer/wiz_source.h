// Wiz images ("AWIZ") for the packer: a picture's indices in the transparent
// run-length code, colour 5 left out as the transparent colour, with the
// picture's palette ("RGBS"), a remap table ("RMAP") and a hot spot ("SPOT")
// when asked for.
//
// In the manifest, an [[images]] entry takes `wiz = "images/x.png"` (an
// indexed PNG, whose index 5 is transparent) or `cursor = "images/x.png"` (the
// same, at most 32 by 32 pixels, for the cursor command), with the options
// `palette = true` (the picture's colours go with it, for draw flag 0x01),
// `remap = true` (a remap table, rebuilt against the palette shown when the
// image is drawn with flag 0x02; needs the palette) and `hotspot = [x, y]`.
#pragma once

#include <optional>
#include <string_view>
#include <toml++/toml.h>

#include "packer/block_writer.h"
#include "packer/png_image.h"

namespace qm {

struct SourceContext;

inline constexpr uint8_t kWizTransparentIndex = 5;
inline constexpr int kMaxCursorSide = 32;

struct WizOptions {
  bool palette = false;
  bool remap = false;
  std::optional<std::pair<int32_t, int32_t>> hotspot;
};

// The whole "AWIZ" block of a picture. Throws PackError when a row needs more
// than 65535 bytes or a remap table is asked for without the palette.
Bytes BuildWizImage(const Image& picture, const WizOptions& options);

Bytes WizImageSource(const SourceContext& ctx, const toml::node& value);
Bytes CursorImageSource(const SourceContext& ctx, const toml::node& value);
inline constexpr std::string_view kWizOptions[] = {"palette", "remap", "hotspot"};

}  // namespace qm
