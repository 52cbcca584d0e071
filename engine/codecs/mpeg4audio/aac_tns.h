#pragma once
// AAC temporal noise shaping: the tns_data reader, the Q24 predictor
// coefficients and the all-pole (decoding) and all-zero (long-term
// prediction) filters over the regions the filters cover.
//
// TNS record: the tns_data_present byte, then filter records (flags byte:
// bit 0 coef_res, bit 1 direction, bit 2 always set, 0 for an empty record
// of one byte; length in bands; the order after limiting; the order signed
// coefficient values), closed by two zero bytes. Long windows hold their
// n_filt records, short windows one record each, eight in window order.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_ics.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

enum : int {
    kAacTnsRecordSize = 96,  // the largest record, eight short windows, is 83 bytes
    kAacTnsMaxOrderLong = 12,
    kAacTnsMaxOrderShort = 7,
};

// Filters a region of count coefficients in place, upward or (direction 1)
// downward from its top, with direct-form coefficients a1 .. a_order (Q24).
typedef void (*AacTnsFilter)(int32_t* coefs, int count, int direction, const int32_t* lpc, int order);

// Reads tns_data for the windows of the band table (eight when it is a
// short table) into record, which is kAacTnsRecordSize bytes.
void AacDec_TnsData(const AacBandTable* bands, uint8_t* record, Mpeg4BitReader* reader);

// TNS_MAX_BANDS of an object type, sampling-frequency index and window
// kind (numSwb stands for "all bands").
int AacDec_TnsMaxBands(int objectType, int samplingIndex, bool longWindow, int numSwb);

// Runs filter over the region of every filter of the record.
void AacDec_TnsApply(int objectType, int samplingIndex, const AacBandTable* bands, int32_t* spectrum,
                     const uint8_t* record, int maxSfb, AacTnsFilter filter);

// Direct-form Q24 coefficients of the stored values of one filter record.
void AacDec_TnsPredictor(const int8_t* values, int order, int coefRes, int32_t* lpc);

// (x * k) >> 24 from 16-bit halves, as the predictor conversion forms it.
int32_t AacDec_TnsMul24(int32_t x, int32_t k);

void AacDec_TnsSynthesisFilter(int32_t* coefs, int count, int direction, const int32_t* lpc, int order);
void AacDec_TnsAnalysisFilter(int32_t* coefs, int count, int direction, const int32_t* lpc, int order);
