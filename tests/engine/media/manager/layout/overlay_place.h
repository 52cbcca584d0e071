#pragma once

// One participant's place over a blue picture, with the layer renderer's
// overlays drawn in it and composited: the fixture of the overlay tests.

#include <string>

#include "engine/media/manager/layout/layout_renderer_ca.h"
#include "platform/coreanimation/text/text.h"

namespace mmtest {

// The overlay lines of a remote participant that received packets; their count.
inline unsigned StatisticsLines(uint32_t packets, Norvan::tPartStatTextInfo (&lines)[12]) {
    Norvan::tParticipantExt source;
    source.stat.stat.packetsReceived = packets;
    return Norvan::FillTextInfo(source, lines, 12, false);
}

struct tOverlayPlace {
    ca::tLayerRef root = ca::tLayer::Create();
    ca::tLayerRef party = ca::tLayer::Create();
    Norvan::Renderer::tParticipantCAExt ext;
    int w, h;
    tOverlayPlace(int w_, int h_, uint32_t rating = 1) : w(w_), h(h_) {
        root->SetFrame({0, 0, double(w), double(h)});
        root->SetBackgroundColor({0, 0, 1, 1});  // blue picture behind
        party->SetFrame({0, 0, double(w), double(h)});
        root->AddSublayer(party);
        ext.party = party;
        ext.createPartyLayer();
        Norvan::tPartyStat s = Norvan::NewPartyStat();
        s.rating = rating;
        ext.setStat(s, 0);
        ext.last = _HX_tRect{0, 0, w, h};
    }
    // The overlays of flags (1 name, 2 statistics, 4 rating), with a label
    // when one is given.
    ca::tRGBAImage Draw(uint32_t flags, const char* label = nullptr, const Norvan::tPartStatTextInfo* lines = nullptr,
                        unsigned count = 0) {
        if (label) {
            ext.setName(label);
            ext.labelText = label;
        }
        ext.update_extension(lines, count, flags);
        ca::tRGBAImage out;
        ca::Composite(root, &out);
        return out;
    }
    // Pixels inside a layer's frame (y upward from the place's bottom) that match.
    template <class F>
    int Count(const ca::tRGBAImage& pic, const ca::tLayerRef& layer, F match) const {
        const ca::tRect f = layer->Frame();
        int n = 0;
        for (int y = int(h - f.y - f.height); y < int(h - f.y); ++y)
            for (int x = int(f.x); x < int(f.x + f.width); ++x) n += match(pic.At(uint32_t(x), uint32_t(y)));
        return n;
    }
};

}  // namespace mmtest
