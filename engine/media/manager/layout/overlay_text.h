#pragma once

// The overlays' text shared by the layer and OpenGL renderers: the three
// text styles, fitting a name to its place, and the statistics block.

#include <functional>
#include <string>
#include <vector>

#include "engine/media/manager/layout/party_stat.h"
#include "platform/coreanimation/text/text.h"

namespace Norvan {
namespace Renderer {

struct tTextStyles {
    ca::tTextStyle label, statName, statValue;
};
// Made on first use from the style statics; ReleaseTextAttribs makes them
// again at the next use.
tTextStyles OverlayStyles();
// The name label's style alone.
ca::tTextStyle GetLabelAttribs();
void ReleaseTextAttribs();
// Runs change on the style statics under the styles' lock; the text styles
// are made again from them at the next use.
void EditStyles(const std::function<void()>& change);
// Runs read on the style statics under the same lock.
void ReadStyles(const std::function<void()>& read);

// The name as it fits in w - 72 pixels, cut to the longest prefix with
// "..." when wider; false when it cannot fit.
bool FitLabel(const ca::tTextStyle& style, std::string& text, int w, ca::tSize& size);

struct tStatBlock {
    std::vector<double> rowHeight;
    double labelWidth = 0, width = 0;
    int height = 0;
};
tStatBlock MeasureStat(const tTextStyles& styles, const tPartStatTextInfo* lines, unsigned count);
// The lines drawn from the top: labels at 0, values after the widest label.
ca::tImageRef DrawStat(const tTextStyles& styles, const tStatBlock& block, const tPartStatTextInfo* lines,
                       unsigned count);

}  // namespace Renderer
}  // namespace Norvan
