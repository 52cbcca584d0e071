#include "engine/codecs/mpeg4audio/aac_tools.h"

void AacDec_ChannelTools(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int slot, const AacIcsRecord* ics) {
    (void)s;
    (void)scratch;
    (void)slot;
    (void)ics;
}

void AacDec_PairTools(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int first, const AacIcsRecord* ics,
                      bool commonWindow, const AacMsMask* mask) {
    (void)s;
    (void)scratch;
    (void)first;
    (void)ics;
    (void)commonWindow;
    (void)mask;
}
