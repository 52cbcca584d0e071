// Window decisions from a transient detector on the new input only, and the
// band offsets of the chosen window length.

#include <cstdlib>
#include <cstring>

#include "engine/codecs/mpegaudio/aacenc/aac_enc_state.h"

namespace {

// Largest sample-to-sample step inside [a, b) of one channel.
int32_t PeakDifference(const int16_t* pcm, int channels, int channel, int a, int b) {
    int32_t most = 0;
    for (int n = a + 1; n < b; ++n) {
        const int32_t d = std::abs(int32_t(pcm[n * channels + channel]) - int32_t(pcm[(n - 1) * channels + channel]));
        if (d > most) most = d;
    }
    return most;
}

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

void AacEnc_BandOffsets(uint16_t* offsets, const uint8_t* widths, int count) {
    offsets[0] = 0;
    for (int i = 0; i < count; ++i) offsets[i + 1] = uint16_t(offsets[i] + widths[i]);
}

void AacEnc_ResetBlockSwitch(AacEncBlockSwitch* record) { std::memset(record, 0, sizeof *record); }

void AacEnc_BlockSwitch(AacEncState* s, const int16_t* pcm) {
    const int channels = int(s->config.channels);
    const int n = s->frameLength;
    for (int c = 0; c < channels; ++c) {
        AacEncChannel* ch = &s->channel[c];
        AacEncBlockSwitch* b = &s->blockSwitch[c];
        int32_t m[4];
        const int q = n / 4;
        for (int k = 0; k < 4; ++k) m[k] = PeakDifference(pcm, channels, c, k * q, (k + 1) * q);
        if (s->config.objectType == 23) {
            const int32_t e = Max(Max(m[0], m[1]), Max(m[2], m[3]));
            const int32_t f = Min(Min(m[0], m[1]), Min(m[2], m[3]));
            if (3 * f / 2 > e) {
                const int32_t sharp = e >= 3 * b->lastDiff / 2;
                ch->windowShape = (sharp || b->attack) ? 1 : 0;
                b->attack = sharp;
            } else {
                ch->windowShape = 1;
                b->attack = 1;
            }
            b->lastDiff = m[3];
            ch->windowSequence = kAacEncOnlyLong;
            continue;
        }
        const int32_t hi01 = Max(m[0], m[1]), lo01 = Min(m[0], m[1]);
        const bool attack = hi01 >= 3 * lo01 || hi01 >= 3 * b->lastDiff || b->lateAttack;
        const int32_t hi23 = Max(m[2], m[3]), lo23 = Min(m[2], m[3]);
        b->lateAttack = hi23 >= 3 * m[1] || hi23 >= 3 * lo23;
        b->lastDiff = m[3];
        const int p = ch->previousWindowSequence;
        const bool afterStart = p == kAacEncLongStart || p == kAacEncEightShort;
        if (s->longOnly) {
            ch->windowSequence = kAacEncOnlyLong;
        } else if (attack || b->attack) {
            b->attack = attack ? 1 : 0;
            ch->windowSequence = uint8_t(afterStart ? kAacEncEightShort : kAacEncLongStart);
        } else {
            b->attack = 0;
            ch->windowSequence = uint8_t(afterStart ? kAacEncLongStop : kAacEncOnlyLong);
        }
    }
    s->commonWindow = channels == 2 && s->channel[0].windowSequence == s->channel[1].windowSequence &&
                      s->channel[0].windowShape == s->channel[1].windowShape;
}
