/*
 * Chooses the prediction tool from the decoder's object type and runs it on the spectra held in
 * the channel slots; types outside the main and LTP groups pass through unchanged. A pair is
 * predicted jointly only for main profile with a common window, and otherwise goes through the
 * single-channel path twice, each channel with its own ICS record.
 */
#include "engine/codecs/mpeg4audio/aac_tools.h"

#include "engine/codecs/mpeg4audio/aac_prediction.h"

namespace {

const uint8_t* PredictionFlags(const AacIcsExtra& extra) {
    // Main prediction is called even without predictor data in the frame; null flags and reset
    // group 0 then say so.
    return extra.predictorDataPresent ? extra.predictionUsed : nullptr;
}

void Ltp(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int slot, const AacIcsRecord* ics) {
    AacChannelSlot& ch = s->slots[slot];
    AacLtpInput in{&s->config, s->samplingIndex, ics, ch.extra.ltpCoef, ch.extra.ltpUsed,
                   ch.extra.tnsPresent ? ch.tns : nullptr, &ch.window, ch.ltpHistory, ch.overlap};
    AacDec_LongTermPrediction(in, ch.spectrum, &scratch->ltp);
}

}  // namespace

void AacDec_ChannelTools(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int slot, const AacIcsRecord* ics) {
    AacChannelSlot& ch = s->slots[slot];
    if (AacIsMain(s)) {
        AacDec_Prediction(ch.predictor, ch.spectrum, s->samplingIndex, ics, PredictionFlags(ch.extra),
                          ch.extra.predictorDataPresent ? ch.extra.predictorResetGroup : 0);
    } else if (AacIsLtpGroup(s)) {
        Ltp(s, scratch, slot, ics);
    }
}

void AacDec_PairTools(Mpeg4AudioDecState* s, Mpeg4AudioScratch* scratch, int first, const AacIcsRecord* ics,
                      bool commonWindow, const AacMsMask* mask) {
    if (AacIsMain(s) && commonWindow) {
        AacChannelSlot& a = s->slots[first];
        uint16_t* states[2] = {a.predictor, s->slots[first + 1].predictor};
        int32_t* spectra[2] = {a.spectrum, s->slots[first + 1].spectrum};
        // With a common window the first channel's flags and reset group serve both channels.
        AacDec_PairPrediction(states, spectra, s->samplingIndex, ics, PredictionFlags(a.extra),
                              a.extra.predictorDataPresent ? a.extra.predictorResetGroup : 0, mask);
        return;
    }
    AacDec_ChannelTools(s, scratch, first, &ics[0]);
    AacDec_ChannelTools(s, scratch, first + 1, &ics[1]);
}
