/*
 * Chooses the indices of one CELP frame by trying candidates through the decoder's own routines,
 * packs them into an access unit and decodes that unit to move on to the next frame. Encode works
 * on a copy of the mirror state and goes subframe by subframe: search, excitation, synthesis, so
 * that a search sees the memories the decoder will have at that point. Finish serialises the
 * indices and runs the decoder on the real mirror, which is what advances the state between
 * frames. Frames therefore have to be passed in stream order through one object. The histories of
 * input samples are kept beside the mirror and serve the LPC windows and the decimator.
 */
#pragma once
// Test-only CELP writer: an analysis-by-synthesis encoder of our own that
// picks indices for the mpeg4-celp set and writes access units the decoder
// reads (object types 8 and 24, MPE and RPE, fine rate control,
// enhancement layers, the bandwidth-scalable layer, SID frames, ESCs in one
// reader or in their own). With the bandwidth-scalable layer it takes 16 kHz
// input: the core codes its half-band decimation, the layer the input itself
// (8 samples late, the decimator's delay).
// It keeps a mirror of the decoder state and searches with the decoder's
// own routines; local() is its own synthesis of the last frame (for speech
// frames), which a decoder of the stream must reproduce.
//   CelpTestWriter w(set, CelpTestWriter::Config(8, 0, 0, 6));
//   CelpTestWriter::Unit au = w.Encode(pcm);          // frameLength() samples
//   Mpeg4AudioHook hook{au.offsets.size(), au.offsets.data(), 0, 0, nullptr, nullptr};

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"
#include "engine/codecs/mpeg4audio/celp/celp_excitation.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/support/celp_test_signal.h"

// One object stands for one stream. Encode and EncodeSilence both read frameLength() samples from
// the pointer they get, silence frames included, because the histories advance with them too.
class CelpTestWriter {
public:
    struct Unit {
        std::vector<uint8_t> bytes;
        // Byte positions from the start of bytes. The first chunk starts at 0 and has no entry, so
        // chunks of 20, 5 and 7 bytes give 20 and 25.
        std::vector<int32_t> offsets;  // layers or ESCs after the first
    };

    // A base-layer record; more records (enhancement layers, ESCs) are added
    // by the caller.
    static Mpeg4AudioConfig Config(int objectType, int excitationMode, int sampleRateMode, int configuration,
                                   int fineRateControl = 0, int numEnhLayers = 0, int silenceCompression = 0) {
        // Cleared first, so whatever is not set below is 0, epConfig and the bandwidth scalability
        // mode among them. Callers that need those set them on the returned record.
        Mpeg4AudioConfig c;
        std::memset(&c, 0, sizeof c);
        c.objectType = static_cast<uint8_t>(objectType);
        c.sampleRate = sampleRateMode ? 16000 : 8000;
        c.channelConfig = 1;
        c.maxOutputChannels = 1;
        c.isBaseLayer = 1;
        c.celp.excitationMode = static_cast<uint8_t>(excitationMode);
        c.celp.sampleRateMode = static_cast<uint8_t>(sampleRateMode);
        c.celp.fineRateControl = static_cast<uint8_t>(fineRateControl);
        c.celp.silenceCompression = static_cast<uint8_t>(silenceCompression);
        // One configuration argument serves both excitation modes; the field of the other mode
        // stays 0.
        if (excitationMode) c.celp.rpeConfiguration = static_cast<uint8_t>(configuration);
        else c.celp.mpeConfiguration = static_cast<uint8_t>(configuration);
        c.celp.numEnhLayers = static_cast<uint8_t>(numEnhLayers);
        return c;
    }
    // The records of a stream: base, then extra enhancement-layer records
    // (and four ESC records first when epConfig is 1).
    static std::vector<Mpeg4AudioConfig> Records(const Mpeg4AudioConfig& base, int enhancementLayers) {
        // The order of the records matches the order of the chunks in Finish: with epConfig 1 the
        // base and four ESC records come first, then the layers. Two enhancement layers with
        // epConfig 1 thus make 7 records.
        std::vector<Mpeg4AudioConfig> r{base};
        Mpeg4AudioConfig extra = base;
        extra.isBaseLayer = 0;
        if (base.epConfig == 1)
            for (int i = 0; i < 4; ++i) r.push_back(extra);
        for (int i = 0; i < enhancementLayers; ++i) r.push_back(extra);
        return r;
    }

    // The records of a stream with the bandwidth-scalable layer on top of
    // enhancementLayers layers.
    static std::vector<Mpeg4AudioConfig> BwsRecords(Mpeg4AudioConfig base, int enhancementLayers, int bwsConfiguration) {
        // Set on the by-value copy before Records runs, so that the copies made from it carry the
        // mode as well.
        base.celp.bandwidthScalabilityMode = 1;
        // One record more than the enhancement layers: the last is turned into the
        // bandwidth-scalable one, as its chunk also comes last in the unit. Two enhancement layers
        // with epConfig 0 give 4 records.
        std::vector<Mpeg4AudioConfig> r = Records(base, enhancementLayers + 1);
        r.back().celp.isBwsLayer = 1;
        r.back().celp.bwsConfiguration = static_cast<uint8_t>(bwsConfiguration);
        return r;
    }

    // records must hold at least the base record, as records[0] is read before the setup. The
    // result of the setup is kept in ok(), to be checked before frames are encoded.
    CelpTestWriter(const CodecTableSet* set, const std::vector<Mpeg4AudioConfig>& records)
        : base_(records[0]) {
        ok_ = CelpDec_Setup(&mirror_, records.data(), static_cast<int32_t>(records.size()), set) == 0;
        // Starting from zeros stands for silence before the stream. The sizes stay fixed from here
        // on, since a frame's worth is erased for each one appended.
        history_.assign(2 * kCelpMaxFrame, 0.0f);
        raw_.assign(16, 0.0f);
        wideHistory_.assign(kCelpMaxOutput, 0.0f);
    }
    bool ok() const { return ok_; }
    // Samples per access unit in and out (16 kHz ones with the layer).
    int frameLength() const { return mirror_.p.outputLength; }
    // After Encode this is the encoder's own float synthesis; after EncodeSilence it is what the
    // decoder made of the frame. The reference shows the new frame after the next call, so copy it
    // to keep it.
    const std::vector<float>& local() const { return local_; }
    const CelpDecState& mirror() const { return mirror_; }
    // Fine rate control: frames alternate between interpolation with new
    // LSPs and none without them.
    void SetAlternateInterpolation(bool on) { alternate_ = on; }

    // One active-speech access unit of frameLength() samples.
    Unit Encode(const float* input) {
        // A reference into the mirror, which stays as the last frame left it until Finish decodes
        // the new unit.
        const CelpParams& p = mirror_.p;
        std::vector<float> core, wide;
        const float* pcm = input;
        if (p.bws) {
            Split(input, &core, &wide);
            pcm = core.data();
        }
        const int frame = p.frameLength;
        CelpFrameIndices f;
        std::memset(&f, 0, sizeof f);
        f.txFlag = kCelpSpeech;
        // The searches and the synthesis advance this copy. Finish has to decode from the
        // untouched mirror, or the frame would be applied to the state twice.
        CelpDecState w = mirror_;
        const int N = p.subframes, L = p.subframeLength, order = p.order;
        if (p.fineRateControl) {
            // LSPs are left out just when the last frame interpolated and this one does not. With
            // alternation on and no interpolation before, the frames go interpolation 1 with LSPs,
            // then 0 without, then 1 with LSPs again. With it off the flag stays 0.
            f.interpolation = alternate_ ? !w.prevInterpolation : 0;
            f.lpcPresent = !(w.prevInterpolation && !f.interpolation);
        } else {
            f.lpcPresent = 1;
        }
        // LPC over the frame with the last frame's end before it.
        std::vector<float> span(history_.end() - frame, history_.end());
        // The span is two frames long, so the Hamming window of the analysis peaks at the border
        // between the last frame and this one.
        span.insert(span.end(), pcm, pcm + frame);
        float c[kCelpMaxOrder], lsp[kCelpMaxOrder];
        celp_test::LpcAnalysis(span.data(), static_cast<int>(span.size()), order, c);
        // LpcToLsp leaves lsp unwritten on failure. The current LSPs of the state stand in, so the
        // index search still has a defined target.
        if (!celp_test::LpcToLsp(c, order, lsp)) std::memcpy(lsp, w.curLsp, sizeof lsp);
        if (f.lpcPresent) ChooseLsps(w, lsp, f.txFlag, f.lsp);
        // Frame energy and signal mode.
        double energy = 0;
        for (int n = 0; n < frame; ++n) energy += static_cast<double>(pcm[n]) * pcm[n];
        const double rms = std::sqrt(energy / frame);
        // Only the multi-pulse mode sends a frame energy and a signal mode. The signal mode has to
        // be known before the subframes, because it picks the column set of the gain table in
        // SearchMpe.
        if (p.excitationMode == 0) {
            f.rmsIndex = RmsIndex(p.sampleRateMode, rms);
            f.signalMode = SignalMode(pcm, frame);
        }
        float lpc[kCelpMaxSubframes * kCelpMaxOrder], cng[kCelpMaxSubframes];
        // Needs the LSP indices in f, and fills lpc with order coefficients for each subframe, one
        // set after the other.
        CelpDec_StartFrame(&w, &f, lpc, cng);
        std::vector<float> synthesis;
        float baseExc[kCelpMaxFrame];
        for (int i = 0; i < N; ++i) {
            const float* a = lpc + i * order;
            float exc[kCelpMaxSubframe], out[kCelpMaxSubframe];
            if (p.excitationMode == 0) {
                // Times sqrt(L) turns a level per sample into the norm of a whole subframe: 100
                // over 40 samples becomes about 632. The gain search divides by vector norms, so
                // it needs this form.
                const float e = CelpRmsValue(p.sampleRateMode, w.rmsMemory, f.rmsIndex, i, N) * std::sqrt(static_cast<float>(L));
                // The search takes w as const and just fills f; the excitation call then builds
                // the vector from those indices on w. The next subframe's search reads the
                // excitation and filter memories in w, so this order must hold.
                SearchMpe(w, a, pcm + i * L, e, &f, i);
                CelpSpeechExcitation(&w, a, &f, i, e, exc);
            } else {
                SearchRpe(w, a, pcm + i * L, &f, i);
                CelpRpeExcitation(&w, &f, i, exc);
            }
            // The core excitation of the whole frame is gathered here, as the wideband layer takes
            // its base from it after the loop.
            std::memcpy(baseExc + i * L, exc, sizeof(float) * L);
            CelpSynthesisFilter(exc, out, a, order, L, &w);
            synthesis.insert(synthesis.end(), out, out + L);
        }
        // Runs after the last core subframe. The 16 kHz synthesis replaces the core's, since that
        // is the rate the stream is decoded to.
        if (p.bws) synthesis = EncodeWide(w, &f, baseExc, wide);
        // Moved on after the LPC analysis above, which takes the end of history_ as the previous
        // frame.
        history_.erase(history_.begin(), history_.begin() + frame);
        history_.insert(history_.end(), pcm, pcm + frame);
        Unit u = Finish(f);
        // Finish has just filled local_ with the decoder's output. It is overwritten with the
        // encoder's synthesis, so that comparing local() with a decoder's output compares two
        // separate computations.
        local_ = synthesis;
        return u;
    }

    // A SID frame (type 2 with LSPs of pcm, or 3) or a no-data frame (0).
    Unit EncodeSilence(const float* input, int type) {
        // The mirror is read here but changes only in Finish; the LSP searches run on a copy.
        // Types without LSPs or energy still pass through, to keep the histories and the mirror in
        // step.
        const CelpParams& p = mirror_.p;
        std::vector<float> core, wide;
        const float* pcm = input;
        if (p.bws) {
            Split(input, &core, &wide);
            pcm = core.data();
        }
        const int frame = p.frameLength;
        CelpFrameIndices f;
        std::memset(&f, 0, sizeof f);
        f.txFlag = type;
        if (type == kCelpSidLsp || type == kCelpSidEnergy) {
            double energy = 0;
            for (int n = 0; n < frame; ++n) energy += static_cast<double>(pcm[n]) * pcm[n];
            // The small offset keeps the level above zero for an all-zero frame, which then comes
            // out at index 0 through the clamp.
            const double rms = std::sqrt(energy / frame) + 1e-3;
            // Inverse of the SID energy quantiser of the decoder, at q = 0.
            const double x = 0.33214605 * std::log10(rms / 7.74609375 + 1.0);
            // For an rms of 100, x is about 0.380, x * 64 - 1 about 23.3, and the index 23. Near
            // silence the expression tends to -1, hence the lower clamp; 63 is the largest value
            // of the 6-bit field.
            f.sidEnergy = std::clamp(static_cast<int>(std::lround(x * 64.0 - 1.0)), 0, 63);
        }
        if (type == kCelpSidLsp) {
            float c[kCelpMaxOrder], lsp[kCelpMaxOrder];
            // Unlike speech frames, the analysis window covers this frame alone, without the
            // previous one.
            celp_test::LpcAnalysis(pcm, frame, p.order, c);
            if (!celp_test::LpcToLsp(c, p.order, lsp)) std::memcpy(lsp, mirror_.curLsp, sizeof lsp);
            CelpDecState w = mirror_;
            ChooseLsps(w, lsp, type, f.lsp);
            if (p.bws) {
                float lpc[kCelpMaxSubframes * kCelpMaxOrder], cng[kCelpMaxSubframes], goal[kCelpWideOrder];
                // The core's frame start runs on the copy first, so the wideband search sees the
                // core LSPs of this frame and not those of the last one.
                CelpDec_StartFrame(&w, &f, lpc, cng);
                WideGoal(w, wide, goal);
                ChooseWideLsps(w, goal, type, f.bwsLsp);
            }
        }
        if (p.bws) {
            // Speech frames do this at the end of EncodeWide. Here it must follow WideGoal, which
            // takes the end of wideHistory_ as the previous frame.
            wideHistory_.erase(wideHistory_.begin(), wideHistory_.begin() + frameLength());
            wideHistory_.insert(wideHistory_.end(), wide.begin(), wide.end());
        }
        history_.erase(history_.begin(), history_.begin() + frame);
        history_.insert(history_.end(), pcm, pcm + frame);
        return Finish(f);
    }

private:
    class Bits {
    public:
        // Writes the low n bits of v, highest first. A new zero byte is opened when bit_ is 0, so
        // Put(5, 3) on an empty object gives one byte 0xA0. A width of 0 writes nothing, which the
        // field tables in Finish rely on.
        void Put(uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i) {
                if (bit_ == 0) bytes_.push_back(0);
                if ((v >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> bit_);
                bit_ = (bit_ + 1) & 7;
            }
        }
        std::vector<uint8_t> bytes_;
        int bit_ = 0;
    };
    // One value waiting to be written. esc is the class, 0 to 4, that decides its place in an
    // error-resilient unit; without error resilience the order of adding decides.
    struct Field {
        uint32_t value;
        int width, esc;
    };

    static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

    // Distances are taken between logarithms, so relative error counts: for an rms of 100 a level
    // of 120 is nearer (0.18) than one of 80 (0.22). The added 1 keeps the logarithm defined at
    // zero.
    static int RmsIndex(int sampleRateMode, double rms) {
        int best = 0;
        double bestD = 1e300;
        for (int r = 0; r < 64; ++r) {
            const double v = CelpRmsValue(sampleRateMode, 0.0f, r, 0, 1);
            const double d = std::fabs(std::log(v + 1.0) - std::log(rms + 1.0));
            if (d < bestD) bestD = d, best = r;
        }
        return best;
    }

    // Grades periodicity by the highest normalised correlation of the frame with itself at lags
    // from 20 to below half the frame. A best value of 0.6 gives mode 2. Silence and purely
    // negative correlations leave best at 0 and give mode 0.
    static int SignalMode(const float* x, int n) {
        double best = 0;
        for (int lag = 20; lag < n / 2; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (int i = lag; i < n; ++i) xy += x[i] * x[i - lag], xx += x[i] * x[i], yy += x[i - lag] * x[i - lag];
            if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
        }
        return best < 0.3 ? 0 : (best < 0.55 ? 1 : (best < 0.75 ? 2 : 3));
    }

    // Index search on the decoder's own dequantiser, one index at a time.
    void ChooseLsps(const CelpDecState& w, const float* target, int frameType, int32_t* idx) const {
        const CelpParams& p = w.p;
        const CelpTables& t = w.tables;
        // Prediction from the previous LSPs is tried for speech frames only. Other frame types
        // pass no previous LSPs and keep the mode index 0.
        const int prediction = frameType == kCelpSpeech;
        auto search = [&](const LspCodebook* book, const float* prev, const float* goal, int narrow, float minGap,
                          int32_t* out) {
            // Sizes of the five indices: two first-stage tables, two second-stage parts and the
            // prediction flag. The loops below run over the first four, and mode sets the fifth.
            const int ranges[5] = {static_cast<int>(book->stage1Lo->shape[0]), static_cast<int>(book->stage1Hi->shape[0]),
                                   2 * book->lower, 2 * book->upper, 2};
            double best = 1e300;
            for (int mode = 0; mode < (prediction ? 2 : 1); ++mode) {
                int32_t cand[5] = {0, 0, 0, 0, mode};
                double err = 1e300;
                // The first pass picks an index with the later ones still 0; the second picks it
                // again now that the others are set. That costs twice the sum of the ranges
                // instead of their product.
                for (int pass = 0; pass < 2; ++pass)
                    for (int j = 0; j < 4; ++j) {
                        // err carries over from index to index, so keep changes only on a strict
                        // gain and an index that cannot be improved keeps its value.
                        int keep = cand[j];
                        for (int v = 0; v < ranges[j]; ++v) {
                            cand[j] = v;
                            float o[10];
                            CelpLspDequantise(prev, o, cand, book, narrow, prediction, 0.5f, minGap, frameType);
                            double e = 0;
                            for (int k = 0; k < 10; ++k) e += (o[k] - goal[k]) * (o[k] - goal[k]);
                            if (e < err) err = e, keep = v;
                        }
                        cand[j] = keep;
                    }
                if (err < best) {
                    best = err;
                    std::memcpy(out, cand, sizeof cand);
                }
            }
        };
        if (!p.sampleRateMode) {
            search(&t.narrow, prediction ? w.prevLsp : nullptr, target, 1, 1.0f / 128.0f, idx);
            // A narrowband SID frame carries three LSP indices. Those that are not written are
            // zeroed, so f holds just what the decoder will read.
            if (frameType == kCelpSidLsp) idx[3] = 0;
        } else {
            search(&t.wideLower, prediction ? w.prevLsp : nullptr, target, 0, 1.0f / 256.0f, idx);
            // Wideband LSPs are coded as two halves of 10, lower and upper, with five indices
            // each; the upper half uses the previous LSPs from 10 on and stores from idx[5].
            search(&t.wideUpper, prediction ? w.prevLsp + 10 : nullptr, target + 10, 0, 1.0f / 256.0f, idx + 5);
        }
        if (frameType == kCelpSidLsp) {
            idx[4] = 0;
            // The wideband SID frame sends indices 0 to 3, 5 and 6; the rest must be 0.
            if (p.sampleRateMode) idx[7] = idx[8] = idx[9] = 0;
        }
    }

    // What the codebook searches need: the response of the synthesis filter to a unit pulse, and
    // the part of the signal the new excitation has to produce. A vector convolved with h can be
    // compared with target directly.
    struct Filtered {
        float h[kCelpMaxSubframe];
        float target[kCelpMaxSubframe];
    };
    static Filtered Prepare(const CelpDecState& w, const float* a, const float* x) {
        return Prepare(w.synthesis, a, x, w.p.subframeLength, w.p.order);
    }
    // Target less the filter's ringing from memory, and its impulse response.
    static Filtered Prepare(const float* memory, const float* a, const float* x, int L, int order) {
        Filtered r;
        float m[kCelpMaxOrder];
        // Works on a copy, as the filter calls change the memory they are given and the caller's
        // state must stay as it was. The copy takes kCelpMaxOrder values whatever order is, so
        // memory must hold that many.
        std::memcpy(m, memory, sizeof m);
        float zeros[kCelpMaxSubframe] = {}, zir[kCelpMaxSubframe];
        CelpSynthesisFilterMemory(zeros, zir, a, order, L, m);
        // The impulse response has to start from rest, otherwise the ringing would be counted in
        // it a second time.
        std::memset(m, 0, sizeof m);
        float impulse[kCelpMaxSubframe] = {1.0f};
        CelpSynthesisFilterMemory(impulse, r.h, a, order, L, m);
        for (int n = 0; n < L; ++n) r.target[n] = x[n] - zir[n];
        return r;
    }
    // Filters v from a zero state and stops after L samples. y must not be v: v[n] is still read
    // for later samples after y[n] is written.
    static void Convolve(const float* h, const float* v, int L, float* y) {
        for (int n = 0; n < L; ++n) {
            double s = 0;
            for (int k = 0; k <= n; ++k) s += static_cast<double>(v[k]) * h[n - k];
            y[n] = static_cast<float>(s);
        }
    }
    static double Dot(const float* a, const float* b, int n) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += static_cast<double>(a[i]) * b[i];
        return s;
    }
    // Backward-filtered target: d[n] = sum over k >= n of t[k] h[k - n].
    static void Backward(const float* t, const float* h, int L, double* d) {
        for (int n = 0; n < L; ++n) {
            double s = 0;
            for (int k = n; k < L; ++k) s += static_cast<double>(t[k]) * h[k - n];
            d[n] = s;
        }
    }

    // Pulses, one at a time on their candidates of the pulse tracks; after
    // each pulse its share of the target leaves d.
    static void PickPulses(const float* h, const float* t2, int L, int pulses, uint32_t* positionOut, uint32_t* signOut) {
        double d[kCelpMaxSubframe];
        Backward(t2, h, L, d);
        int widths[16], counts[16], positions[16][64];
        CelpPulseTracks(L, pulses, widths, positions, counts);
        // phi holds the inner products of the responses to pulses at two positions, cut at the end
        // of the subframe. It is symmetric, so one half is computed and mirrored.
        std::vector<double> phi(static_cast<size_t>(L) * L);
        for (int a1 = 0; a1 < L; ++a1)
            for (int b1 = a1; b1 < L; ++b1) {
                double sum = 0;
                for (int k = b1; k < L; ++k) sum += static_cast<double>(h[k - a1]) * h[k - b1];
                phi[static_cast<size_t>(a1) * L + b1] = phi[static_cast<size_t>(b1) * L + a1] = sum;
            }
        uint32_t position = 0, sign = 0;
        for (int j = 0; j < pulses; ++j) {
            int best = 0;
            // Starting below 0 lets the first candidate win even when the scores are all 0, as
            // with a zero target.
            double bestScore = -1;
            for (int c = 0; c < counts[j]; ++c) {
                const int at = positions[j][c];
                const double diag = phi[static_cast<size_t>(at) * L + at];
                // The energy one pulse can remove with its best amplitude. With d 6 and a diagonal
                // of 4 the score is 9, at an amplitude of 1.5.
                const double score = diag > 0 ? d[at] * d[at] / diag : 0.0;
                if (score > bestScore) bestScore = score, best = c;
            }
            const int at = positions[j][best];
            // The first pulse ends up in the highest bits. With widths of 3, choices 5 and then 2
            // give 5 * 8 + 2 = 42; signs pack the same way, with 1 for negative.
            position = position << widths[j] | static_cast<uint32_t>(best);
            sign = sign << 1 | (d[at] < 0 ? 1u : 0u);
            const double diag = phi[static_cast<size_t>(at) * L + at];
            const double g = diag > 0 ? d[at] / diag : 0.0;
            // Takes out the pulse at its own best amplitude, which makes d[at] 0: 6 - 1.5 * 4. The
            // amplitude itself is not sent; the joint gain search comes later.
            for (int n = 0; n < L; ++n) d[n] -= g * phi[static_cast<size_t>(n) * L + at];
        }
        *positionOut = position;
        *signOut = sign;
    }

    // 16 kHz input: the core's decimation and the delayed wideband target.
    void Split(const float* x, std::vector<float>* core, std::vector<float>* target) {
        // Call once per frame, since it moves raw_ on. The 16 kept samples are the history the
        // 17-tap filter needs: its first output reads buf[0] to buf[16].
        const int n = frameLength();
        std::vector<float> buf(raw_.end() - 16, raw_.end());
        buf.insert(buf.end(), x, x + n);
        *core = celp_test::Decimate2(buf.data(), n / 2);
        // Core sample m is centred on buf[2m + 8], which is target[2m], so starting 8 samples in
        // lines the two rates up. The first 8 target samples come from the previous input.
        target->assign(buf.begin() + 8, buf.begin() + 8 + n);
        raw_.assign(buf.end() - 16, buf.end());
    }

    // Wideband LSPs (radians) of the last frame and this one.
    void WideGoal(const CelpDecState& w, const std::vector<float>& target, float* goal) const {
        // Reads the previous frame from the end of wideHistory_, so it has to run before the
        // current target is appended there.
        std::vector<float> span(wideHistory_.end() - frameLength(), wideHistory_.end());
        span.insert(span.end(), target.begin(), target.end());
        float c[kCelpWideOrder];
        celp_test::LpcAnalysis(span.data(), static_cast<int>(span.size()), kCelpWideOrder, c);
        if (!celp_test::LpcToLsp(c, kCelpWideOrder, goal)) {
            // These are copied without scaling and returned at once; the factor pi below applies
            // to the 0..1 values of LpcToLsp alone.
            std::memcpy(goal, w.wideCur, sizeof(float) * kCelpWideOrder);
            return;
        }
        for (int k = 0; k < kCelpWideOrder; ++k) goal[k] = static_cast<float>(celp_test::kPi) * goal[k];
    }

    // Wideband LSP indices on the decoder's own dequantiser, one at a time.
    static void ChooseWideLsps(const CelpDecState& w, const float* goal, int frameType, int32_t* idx) {
        // These are 2 to the power of the widths 4, 7, 4, 6, 7 and 4 that Finish writes, and must
        // change together with them.
        static const int kRanges[6] = {16, 128, 16, 64, 128, 16};
        // A SID frame sends the first four indices; the last two stay 0.
        const int count = frameType == kCelpSpeech ? 6 : 4;
        int32_t cand[6] = {};
        for (int pass = 0; pass < 2; ++pass)
            for (int j = 0; j < count; ++j) {
                // Restarted for each index, which loses nothing because the range of v includes
                // the value held so far. Two passes take 2 * 368 = 736 dequantisations for a
                // speech frame.
                double best = 1e300;
                int keep = cand[j];
                for (int v = 0; v < kRanges[j]; ++v) {
                    cand[j] = v;
                    float o[kCelpWideOrder], r[kCelpWideOrder];
                    CelpBwsLsp(&w, cand, frameType, o, r);
                    double e = 0;
                    for (int k = 0; k < kCelpWideOrder; ++k) e += (o[k] - goal[k]) * (o[k] - goal[k]);
                    if (e < best) best = e, keep = v;
                }
                cand[j] = keep;
            }
        std::memcpy(idx, cand, sizeof cand);
    }

    // The layer of a speech frame on w after the core: LSPs, then per
    // subframe lag delta, pulses and gains; returns its 16 kHz synthesis.
    std::vector<float> EncodeWide(CelpDecState& w, CelpFrameIndices* f, const float* baseExc,
                                  const std::vector<float>& target) {
        const int L = kCelpBwsSubframe, order = kCelpWideOrder;
        float goal[kCelpWideOrder];
        WideGoal(w, target, goal);
        ChooseWideLsps(w, goal, kCelpSpeech, f->bwsLsp);
        float lpc[kCelpMaxBwsSubframes * kCelpWideOrder];
        // Follows the choice of the wideband LSPs, whose indices it reads from f, and yields one
        // set of coefficients per layer subframe.
        CelpBws_StartFrame(&w, f, lpc);
        std::vector<float> out(static_cast<size_t>(frameLength()));
        for (int j = 0; j < w.p.bwsSubframes; ++j) {
            const float* a = lpc + j * order;
            // A layer subframe of L samples at 16 kHz spans L / 2 samples of the 8 kHz core
            // excitation.
            const float* base = baseExc + j * (L / 2);
            SearchWide(w, a, &target[static_cast<size_t>(j) * L], base, f, j);
            float exc[kCelpBwsSubframe];
            // Excitation and synthesis run on w with the indices just chosen, and leave
            // bwsSynthesis ready for the next subframe, whose search starts from it.
            CelpBwsExcitation(&w, f, j, base, exc);
            CelpSynthesisFilterMemory(exc, &out[static_cast<size_t>(j) * L], a, order, L, w.bwsSynthesis);
        }
        // Done after the goal was computed, so that the next frame finds this target as its
        // previous one.
        wideHistory_.erase(wideHistory_.begin(), wideHistory_.begin() + frameLength());
        wideHistory_.insert(wideHistory_.end(), target.begin(), target.end());
        return out;
    }

    void SearchWide(const CelpDecState& w, const float* a, const float* x, const float* base, CelpFrameIndices* f,
                    int j) const {
        const int L = kCelpBwsSubframe;
        const Filtered fl = Prepare(w.bwsSynthesis, a, x, L, kCelpWideOrder);
        // A reference into f: CelpBwsVectors reads f, so changes made through b take effect at its
        // next call.
        CelpFrameIndices::Bws& b = f->bws[j];
        // The starting indices are lag delta 4, no signs and gain 0. Delta 4 stays when
        // CelpBwsVectors reports nothing to search.
        b = CelpFrameIndices::Bws{4, 0, 0, 0};
        float up[kCelpBwsSubframe], av[kCelpBwsSubframe], pv[kCelpBwsSubframe];
        float yb[kCelpBwsSubframe], ya[kCelpBwsSubframe], yp[kCelpBwsSubframe];
        if (CelpBwsVectors(&w, f, j, base, up, av, pv)) {
            double bestScore = -1;
            int bestDelta = 4;
            for (int d = 0; d < 8; ++d) {
                b.lagDelta = d;
                CelpBwsVectors(&w, f, j, base, up, av, pv);
                Convolve(fl.h, av, L, ya);
                const double ty = Dot(fl.target, ya, L), yy = Dot(ya, ya, L);
                // A lag with negative correlation scores 0, like an empty vector. If none
                // correlates positively, delta 0 wins as the first tried.
                const double score = yy > 1e-9 && ty > 0 ? ty * ty / yy : 0.0;
                if (score > bestScore) bestScore = score, bestDelta = d;
            }
            b.lagDelta = bestDelta;
        }
        // Needed again, since the vectors still belong to the last delta tried and not to the best
        // one.
        CelpBwsVectors(&w, f, j, base, up, av, pv);
        Convolve(fl.h, up, L, yb);
        Convolve(fl.h, av, L, ya);
        float t2[kCelpBwsSubframe];
        const double ybyb = Dot(yb, yb, L);
        // beta and alpha are provisional, unquantised gains, fitted one after the other. They
        // serve to leave the pulses what the base and adaptive parts do not cover; the gain index
        // is chosen afterwards against the full target.
        const double beta = ybyb > 1e-9 ? Dot(fl.target, yb, L) / ybyb : 0.0;
        for (int n = 0; n < L; ++n) t2[n] = static_cast<float>(fl.target[n] - beta * yb[n]);
        const double yaya = Dot(ya, ya, L);
        const double alpha = yaya > 1e-9 ? Dot(t2, ya, L) / yaya : 0.0;
        for (int n = 0; n < L; ++n) t2[n] = static_cast<float>(t2[n] - alpha * ya[n]);
        PickPulses(fl.h, t2, L, w.p.bwsPulses, &b.position, &b.sign);
        // Now that position and sign are stored, this call yields the pulse vector that goes with
        // them.
        CelpBwsVectors(&w, f, j, base, up, av, pv);
        Convolve(fl.h, pv, L, yp);
        const float* y[3] = {yb, ya, yp};
        double ty[3], yy[3][3];
        for (int m = 0; m < 3; ++m) {
            // With these products ready, the squared error of a gain entry takes a dozen terms
            // instead of a convolution, which makes trying all 2048 entries of the 11-bit index
            // cheap.
            ty[m] = Dot(fl.target, y[m], L);
            for (int k = 0; k < 3; ++k) yy[m][k] = Dot(y[m], y[k], L);
        }
        double bestErr = 1e300;
        for (int g = 0; g < 2048; ++g) {
            float gains[3];
            CelpBwsGains(&w, g, up, av, pv, gains);
            // The target's own energy is left out, being the same for all entries, so err can be
            // negative; the comparison is unaffected.
            double err = 0;
            for (int m = 0; m < 3; ++m) {
                err -= 2.0 * gains[m] * ty[m];
                for (int k = 0; k < 3; ++k) err += static_cast<double>(gains[m]) * gains[k] * yy[m][k];
            }
            if (err < bestErr) bestErr = err, b.gain = g;
        }
    }

    void SearchMpe(const CelpDecState& w, const float* a, const float* x, float energy, CelpFrameIndices* f, int i) const {
        const CelpParams& p = w.p;
        const int L = p.subframeLength;
        const Filtered fl = Prepare(w, a, x);
        // Adaptive codebook.
        const int lags = p.sampleRateMode ? 512 : 256;
        // The last index is not searched. It is kept when no lag correlates positively, and av and
        // ya then stay zero, so the gain search below counts no adaptive part.
        int bestLag = lags - 1;
        double bestScore = 0;
        float v[kCelpMaxSubframe], y[kCelpMaxSubframe], ya[kCelpMaxSubframe] = {}, av[kCelpMaxSubframe] = {};
        for (int lag = 0; lag < lags - 1; ++lag) {
            CelpAdaptiveVector(&w, lag, L, v);
            Convolve(fl.h, v, L, y);
            const double ty = Dot(fl.target, y, L), yy = Dot(y, y, L);
            // Lags with a negative correlation are passed over; among the others the one that can
            // remove the most target energy wins.
            if (yy > 1e-9 && ty > 0 && ty * ty / yy > bestScore) {
                bestScore = ty * ty / yy;
                bestLag = lag;
                std::memcpy(ya, y, sizeof ya);
                std::memcpy(av, v, sizeof av);
            }
        }
        f->sub[i].lag = bestLag;
        const double yaya = Dot(ya, ya, L);
        const double alpha = yaya > 1e-9 ? Dot(fl.target, ya, L) / yaya : 0.0;
        float t2[kCelpMaxSubframe];
        for (int n = 0; n < L; ++n) t2[n] = static_cast<float>(fl.target[n] - alpha * ya[n]);
        uint32_t position = 0, sign = 0;
        PickPulses(fl.h, t2, L, p.pulses, &position, &sign);
        f->sub[i].position = position;
        f->sub[i].sign = sign;
        double d[kCelpMaxSubframe];
        float pv[kCelpMaxSubframe], yp[kCelpMaxSubframe];
        // Builds the pulses from the packed indices with the decoder's routine, so the gains are
        // fitted to the vector the decoder will build.
        CelpMultiPulseExcitation(L, p.pulses, position, sign, false, nullptr, pv);
        Convolve(fl.h, pv, L, yp);
        // Gains.
        const float u = energy * std::sqrt(CelpPredictionGain(a, p.order));
        const double na = std::sqrt(Dot(av, av, L)), np = std::sqrt(Dot(pv, pv, L));
        const double tt = Dot(fl.target, fl.target, L), tya = Dot(fl.target, ya, L), typ = Dot(fl.target, yp, L);
        const double yapa = Dot(ya, yp, L), ypyp = Dot(yp, yp, L);
        const CodecTableArray* table = p.sampleRateMode ? w.tables.gain16k : w.tables.gain8k;
        const int entries = p.sampleRateMode ? 128 : 64;
        double bestErr = 1e300;
        double gainA = 0, gainP = 0;
        for (int g = 0; g < entries; ++g) {
            // Table values are in units of 1/16384 and scale the norm of the vector. With u 600,
            // an entry of 8192 and a norm of 20 the gain is 15, and the scaled vector has norm
            // 300. The threshold avoids dividing by the norm of an empty vector.
            const double ga = Dot(av, av, L) > 1e-5 ? u * table->Int(f->signalMode, g, 0) / 16384.0 / na : 0.0;
            const double gp = Dot(pv, pv, L) > 1e-5 ? u * table->Int(f->signalMode, g, 1) / 16384.0 / np : 0.0;
            // The squared error of target - ga * ya - gp * yp, multiplied out. The two gains share
            // one index, so they are judged together with their cross term.
            const double err = tt - 2 * ga * tya - 2 * gp * typ + ga * ga * yaya + 2 * ga * gp * yapa + gp * gp * ypyp;
            if (err < bestErr) bestErr = err, f->sub[i].gain = g, gainA = ga, gainP = gp;
        }
        // Enhancement layers on what is left.
        float rest[kCelpMaxSubframe];
        // Marks the positions that already hold a pulse. The enhancement candidates depend on it,
        // so it must be brought up to date after each layer, in layer order.
        uint8_t taken[kCelpMaxSubframe];
        for (int n = 0; n < L; ++n) {
            rest[n] = static_cast<float>(fl.target[n] - gainA * ya[n] - gainP * yp[n]);
            taken[n] = pv[n] != 0.0f;
        }
        const int bits = L <= 40 ? 2 : 3;
        for (int layer = 0; layer < p.enhLayers; ++layer) {
            // Computed anew for each layer, because rest has shrunk by what the layer before it
            // added.
            Backward(rest, fl.h, L, d);
            uint32_t pos = 0, sg = 0;
            for (int j = 0; j < p.enhPulses; ++j) {
                int best = 0;
                double bestAbs = -1;
                for (int c = 0; c < (1 << bits); ++c) {
                    const int at = CelpEnhancementCandidate(L, p.enhPulses, taken, j, c);
                    // A negative position means there is no candidate and is skipped. If that
                    // holds for the whole range, best stays 0 and the sign bit 0.
                    if (at >= 0 && std::fabs(d[at]) > bestAbs) bestAbs = std::fabs(d[at]), best = c;
                }
                const int at = CelpEnhancementCandidate(L, p.enhPulses, taken, j, best);
                pos = pos << bits | static_cast<uint32_t>(best);
                sg = sg << 1 | (at >= 0 && d[at] < 0 ? 1u : 0u);
            }
            float ev[kCelpMaxSubframe], ye[kCelpMaxSubframe];
            CelpMultiPulseExcitation(L, p.enhPulses, pos, sg, true, taken, ev);
            Convolve(fl.h, ev, L, ye);
            const double ne = std::sqrt(Dot(ev, ev, L)), tye = Dot(rest, ye, L), yeye = Dot(ye, ye, L);
            int bestG = 0;
            double bestE = 1e300, ge = 0;
            for (int g = 0; g < 16; ++g) {
                // Same scale as the base gains: units of 1/16384 of u, divided by the norm of the
                // layer's pulses.
                const double gain = ne > 0 ? u * w.tables.enhGain->Int(static_cast<uint32_t>(g)) / 16384.0 / ne : 0.0;
                const double err = -2 * gain * tye + gain * gain * yeye;
                if (err < bestE) bestE = err, bestG = g, ge = gain;
            }
            f->enh[layer][i] = CelpFrameIndices::Enh{pos, sg, bestG};
            for (int n = 0; n < L; ++n) {
                // Uses the quantised gain, so the next layer corrects the quantisation error of
                // this one too.
                rest[n] = static_cast<float>(rest[n] - ge * ye[n]);
                if (ev[n] != 0.0f) taken[n] = 1;
            }
        }
    }

    void SearchRpe(const CelpDecState& w, const float* a, const float* x, CelpFrameIndices* f, int i) const {
        const CelpParams& p = w.p;
        const CelpTables& t = w.tables;
        const int L = p.subframeLength, spacing = CelpRpeSpacing(p.rpeConfiguration);
        const Filtered fl = Prepare(w, a, x);
        int bestLag = 0;
        double bestScore = -1;
        float ya[kCelpMaxSubframe] = {}, y[kCelpMaxSubframe];
        for (int lag = 0; lag < 256; ++lag) {
            // Index 0 starts 40 samples before the end of the memory and index 255 starts 295
            // before it.
            Convolve(fl.h, &w.rpeMemory[kCelpRpeMemory - (lag + 40)], L, y);
            const double ty = Dot(fl.target, y, L), yy = Dot(y, y, L);
            // The correlation may be negative here, since the adaptive gain of this mode has both
            // signs; SearchMpe accepts positive ones only.
            const double score = yy > 1e-9 ? ty * ty / yy : 0.0;
            if (score > bestScore) bestScore = score, bestLag = lag, std::memcpy(ya, y, sizeof ya);
        }
        f->sub[i].lag = bestLag;
        const double yaya = Dot(ya, ya, L);
        const double alpha = yaya > 1e-9 ? Dot(fl.target, ya, L) / yaya : 0.0;
        float t2[kCelpMaxSubframe];
        for (int n = 0; n < L; ++n) t2[n] = static_cast<float>(fl.target[n] - alpha * ya[n]);
        double d[kCelpMaxSubframe];
        Backward(t2, fl.h, L, d);
        // Phase and ternary digits: sign where |d| reaches half the peak.
        uint32_t bestCode = 0;
        double bestPhase = -1;
        for (int phase = 0; phase < spacing; ++phase) {
            double peak = 0;
            for (int pos = phase + L - spacing; pos >= 0; pos -= spacing) peak = std::max(peak, std::fabs(d[pos]));
            uint32_t digits = 0, weight = 1;
            double score = 0;
            for (int pos = phase + L - spacing; pos >= 0; pos -= spacing) {
                // Digits are 0 for a negative pulse, 1 for a positive one and 2 for none. They run
                // from the last position down, the last being the lowest base-3 digit. Values -8,
                // 3 and 6 have the peak 8, so the digits are 0, 2, 1 and the number is 0 + 2 * 3 +
                // 1 * 9 = 15. With phase 1 and spacing 5 the code is 1 + 5 * 15 = 76.
                const uint32_t digit = std::fabs(d[pos]) < 0.5 * peak ? 2u : (d[pos] < 0 ? 0u : 1u);
                if (digit != 2) score += std::fabs(d[pos]);
                digits += digit * weight;
                weight *= 3;
            }
            if (score > bestPhase) bestPhase = score, bestCode = static_cast<uint32_t>(phase) + static_cast<uint32_t>(spacing) * digits;
        }
        f->sub[i].position = bestCode;
        float pv[kCelpMaxSubframe], yp[kCelpMaxSubframe];
        CelpRpePulses(L, spacing, bestCode, pv);
        Convolve(fl.h, pv, L, yp);
        const double tt = Dot(fl.target, fl.target, L), tya = Dot(fl.target, ya, L), typ = Dot(fl.target, yp, L);
        const double yapa = Dot(ya, yp, L), ypyp = Dot(yp, yp, L);
        double bestErr = 1e300;
        // These counts match the 5 bits written for the first subframe and the 3 bits for the
        // later ones.
        const int pulseEntries = i == 0 ? 32 : 8;
        for (int g = -32; g < 32; ++g) {
            // Negative g mirrors the table: 0 and -1 both use entry 0, with opposite signs, and
            // -32 uses entry 31.
            const int j = g >= 0 ? g : -g - 1;
            double ga = t.rpeAcbGain->Int(static_cast<uint32_t>(j)) / 32768.0 / (1 << t.rpeAcbShift->Int(static_cast<uint32_t>(j)));
            if (g < 0) ga = -ga;
            for (int k = 0; k < pulseEntries; ++k) {
                // The first subframe has an absolute pulse gain. Later ones are a ratio to the
                // gain held in w, where 8192 means unchanged, so the subframes cannot be searched
                // out of order.
                const double gp = i == 0 ? static_cast<double>(t.rpeFcbGain->Int(static_cast<uint32_t>(k))) / (1 << t.rpeFcbShift->Int(static_cast<uint32_t>(k)))
                                         : t.rpeFcbRatio->Int(static_cast<uint32_t>(k)) * static_cast<double>(w.rpePulseGain) / 8192.0;
                const double err = tt - 2 * ga * tya - 2 * gp * typ + ga * ga * yaya + 2 * ga * gp * yapa + gp * gp * ypyp;
                // In this mode the sign field carries the adaptive gain index in 6 bits, so -1 is
                // stored as 63, and the gain field carries the pulse gain index.
                if (err < bestErr) bestErr = err, f->sub[i].sign = static_cast<uint32_t>(g & 63), f->sub[i].gain = k;
            }
        }
    }

    // Writes the indices as the decoder reads them and runs the decoder on
    // the mirror state (its output becomes local()).
    Unit Finish(const CelpFrameIndices& f) {
        const CelpParams& p = mirror_.p;
        // Separate chunks need both error resilience and a nonzero epConfig. An error-resilient
        // stream with epConfig 0 still orders its fields by class, but in one chunk.
        const bool er = p.errorResilient != 0, separate = er && base_.epConfig != 0;
        const bool wide = p.sampleRateMode != 0;
        std::vector<Field> fields;
        auto add = [&](uint32_t v, int width, int esc) { fields.push_back(Field{v, width, esc}); };
        // Kept apart from fields because these precede the LSPs, which in error-resilient wideband
        // frames are written straight into the chunks further down.
        std::vector<Field> lead;  // read first from ESC 0
        if (er && p.silenceCompression) lead.push_back(Field{static_cast<uint32_t>(f.txFlag), 2, 0});
        bool wideEsc = false;
        if (f.txFlag == kCelpSidLsp || f.txFlag == kCelpSidEnergy) {
            if (f.txFlag == kCelpSidLsp) {
                static const int kNarrow[3] = {4, 4, 7};
                // The width 0 skips index 4, the prediction flag, which a SID frame does not send.
                static const int kWide[7] = {5, 5, 7, 7, 0, 4, 4};
                if (!wide) for (int i = 0; i < 3; ++i) add(static_cast<uint32_t>(f.lsp[i]), kNarrow[i], 1);
                else for (int i = 0; i < 7; ++i) add(static_cast<uint32_t>(f.lsp[i]), kWide[i], 1);
            }
            add(static_cast<uint32_t>(f.sidEnergy), 6, 1);
        } else if (f.txFlag == kCelpSpeech) {
            if (p.fineRateControl) {
                lead.push_back(Field{static_cast<uint32_t>(f.interpolation), 1, 0});
                lead.push_back(Field{static_cast<uint32_t>(f.lpcPresent), 1, 0});
            }
            if (f.lpcPresent) {
                static const int kNarrow[5] = {4, 4, 7, 6, 1};
                static const int kNarrowEsc[5] = {0, 0, 1, 1, 0};
                static const int kWide[10] = {5, 5, 7, 7, 1, 4, 4, 7, 5, 1};
                if (!wide) for (int i = 0; i < 5; ++i) add(static_cast<uint32_t>(f.lsp[i]), kNarrow[i], kNarrowEsc[i]);
                else if (!er) for (int i = 0; i < 10; ++i) add(static_cast<uint32_t>(f.lsp[i]), kWide[i], 0);
                // Error-resilient wideband LSPs are not added to fields here; the flag has them
                // written at the head of classes 0 and 1.
                wideEsc = wide && er;
            }
            if (p.excitationMode == 0) {
                add(static_cast<uint32_t>(f.signalMode), 2, 0);
                add(static_cast<uint32_t>(f.rmsIndex), 6, 1);
                for (int i = 0; i < p.subframes; ++i) {
                    // The widths must agree with the ranges in SearchMpe: 512 or 256 lags and 128
                    // or 64 gains. Put would cut off a larger index silently.
                    add(static_cast<uint32_t>(f.sub[i].lag), wide ? 9 : 8, 2);
                    add(f.sub[i].position, p.positionBits, 4);
                    add(f.sub[i].sign, p.signBits, 4);
                    add(static_cast<uint32_t>(f.sub[i].gain), wide ? 7 : 6, 3);
                }
            } else {
                for (int i = 0; i < p.subframes; ++i) {
                    add(static_cast<uint32_t>(f.sub[i].lag), 8, 2);
                    add(f.sub[i].position, p.rpeConfiguration <= 1 ? 11 : 12, 4);
                    add(f.sub[i].sign, 6, 3);
                    add(static_cast<uint32_t>(f.sub[i].gain), i == 0 ? 5 : 3, 3);
                }
            }
        }
        std::vector<Bits> chunks(separate ? 5 : 1);
        for (const Field& l : lead) chunks[0].Put(l.value, l.width);
        // Without error resilience the fields go out in the order they were added, and their class
        // is ignored.
        if (!er) {
            for (const Field& x : fields) chunks[0].Put(x.value, x.width);
        } else {
            static const int kWideWidths[10] = {5, 5, 7, 7, 1, 4, 4, 7, 5, 1};
            static const int kWideEsc[10] = {0, 0, 1, 1, 0, 0, 0, 1, 1, 0};
            // Walks the classes in order and keeps the order of adding within each. With one chunk
            // the classes simply follow each other.
            for (int e = 0; e < 5; ++e) {
                Bits& out = chunks[separate ? e : 0];
                if (wideEsc && e < 2)
                    for (int i = 0; i < 10; ++i)
                        if (kWideEsc[i] == e) out.Put(static_cast<uint32_t>(f.lsp[i]), kWideWidths[i]);
                for (const Field& x : fields)
                    if (x.esc == e) out.Put(x.value, x.width);
            }
        }
        // With the bandwidth-scalable layer, the enhancement chunks are made for non-speech frames
        // too, though empty, so that the layer's chunk keeps its place in the offsets.
        if ((f.txFlag == kCelpSpeech || p.bws) && p.excitationMode == 0)
            for (int layer = 0; layer < p.enhLayers; ++layer) {
                Bits b;
                for (int i = 0; i < p.subframes && f.txFlag == kCelpSpeech; ++i) {
                    b.Put(f.enh[layer][i].position, p.enhPositionBits);
                    b.Put(f.enh[layer][i].sign, p.enhSignBits);
                    b.Put(static_cast<uint32_t>(f.enh[layer][i].gain), 4);
                }
                chunks.push_back(b);
            }
        if (p.bws) {
            static const int kWidths[6] = {4, 7, 4, 6, 7, 4};
            Bits b;
            // Speech sends six wideband LSP indices, a SID frame with LSPs four and other frames
            // none, the same counts ChooseWideLsps fills.
            const int lsps = f.txFlag == kCelpSpeech ? 6 : (f.txFlag == kCelpSidLsp ? 4 : 0);
            for (int i = 0; i < lsps; ++i) b.Put(static_cast<uint32_t>(f.bwsLsp[i]), kWidths[i]);
            for (int j = 0; j < p.bwsSubframes && f.txFlag == kCelpSpeech; ++j) {
                const CelpFrameIndices::Bws& x = f.bws[j];
                b.Put(static_cast<uint32_t>(x.lagDelta), 3);
                b.Put(x.position, p.bwsPositionBits);
                b.Put(x.sign, p.bwsPulses);
                b.Put(static_cast<uint32_t>(x.gain), 11);
            }
            chunks.push_back(b);
        }
        Unit u;
        for (size_t k = 0; k < chunks.size(); ++k) {
            if (k) u.offsets.push_back(static_cast<int32_t>(u.bytes.size()));
            // An empty chunk still gets one zero byte, so it has a position of its own and the
            // next offset differs from it. Chunks start on byte borders, as each has its own bit
            // writer.
            if (chunks[k].bytes_.empty()) chunks[k].bytes_.push_back(0);
            u.bytes.insert(u.bytes.end(), chunks[k].bytes_.begin(), chunks[k].bytes_.end());
        }
        Mpeg4BitReader r;
        BitReader_Init(&r, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()));
        Mpeg4AudioHook hook{static_cast<int32_t>(u.offsets.size()), u.offsets.data(), 0, 0, nullptr, nullptr};
        std::vector<int32_t> out(kCelpMaxOutput);
        // The one place after the constructor where the mirror changes. It decodes the finished
        // bytes rather than f, so the state follows what a decoder of the stream reads.
        const int n = CelpDecodeFrame(&mirror_, &r, base_.epConfig, &hook, out.data());
        local_.clear();
        // The decoder's integers have 13 fractional bits: 8192 stands for 1.0 in sample units.
        for (int i = 0; i < n; ++i) local_.push_back(static_cast<float>(out[i]) / 8192.0f);
        return u;
    }

    // Kept for its epConfig, which Finish needs both to split the chunks and to decode them.
    Mpeg4AudioConfig base_;
    // The decoder state after the last finished unit, from which the next frame's copy is made.
    CelpDecState mirror_;
    bool ok_ = false;
    bool alternate_ = false;
    // Input at the core's rate, with the newest sample last; with the wideband layer this is the
    // decimated signal.
    std::vector<float> history_;
    std::vector<float> raw_;          // last 16 input samples at 16 kHz
    std::vector<float> wideHistory_;  // last wideband target
    std::vector<float> local_;
};
