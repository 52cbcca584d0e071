// HILN block synthesis: table oscillators for the lines with their
// cross-fades and envelopes, filtered noise overlap-added between blocks.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"

namespace {

// Renders one block of audio from decoded line and noise parameters by adding every contribution
// into one output buffer. Line parameters hold at a block's end, so a block blends the values
// saved from the previous call into the new ones, through table oscillators. Lines with an
// envelope gather in separate buffers, one for the old envelope and one for the new, and are
// shaped once after all lines are done. Noise is generated two blocks long, its second half being
// kept for the next call. The state must be set up first and then fed blocks in order, since the
// saved values and the random seed carry over.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo31 = 2147483648.0;

// Phase is a 32-bit fraction of a cycle, so unsigned wrap-around is the modulo. The top 8 bits
// pick one of 256 table entries and the low 24 interpolate along its slope.
struct Oscillator {
    uint32_t phase;
    int64_t inc;
    int64_t d2;
    const double* table;
    const double* slope;

    double Value() const {
        const uint32_t e = phase >> 24;
        return table[e] + static_cast<double>(phase & 0xFFFFFF) / 16777216.0 * slope[e];
    }
    // Advances phase before changing the increment, so after a call inc already belongs to the
    // following step; the muting test relies on this.
    void Step() {
        phase += static_cast<uint32_t>(inc);
        inc += d2;
    }
};

// Maps radians to the phase word, negative angles included: -pi/2 gives x = 0.75 and 0xC0000000.
// An x just under 1 may round up to 2^32, which the narrowing cast turns into 0, the same angle.
uint32_t PhaseWord(double phi) {
    double x = std::fmod(phi / kTwoPi, 1.0);
    if (x < 0) x += 1;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::floor(kTwo32 * x + 0.5))));
}
int64_t IncrementOf(double w) { return static_cast<int64_t>(std::floor(w / kTwoPi * kTwo32 + 0.5)); }

Oscillator MakeOsc(const HilnSynthState* s, double phi, double w, double d2w) {
    Oscillator o;
    o.phase = PhaseWord(phi);
    o.inc = IncrementOf(w);
    o.d2 = static_cast<int64_t>(std::floor(d2w / kTwoPi * kTwo32 + kTwo31 + 0.5)) - static_cast<int64_t>(kTwo31);
    o.table = s->cosTable;
    o.slope = s->cosSlope;
    return o;
}

// Envelope curve of a slot at point i of 2N.
double Curve(const double* env, int32_t i, int32_t N) {
    // t runs from -0.5 to 1.5 over the 2N points: the first N cover the block where the envelope
    // is new, the rest the block after it. env[0] is the peak position, env[1] the slope before it
    // and env[2] the slope after. With {0.5, 2, 1}, t = 0.25 gives 1 - 2 * 0.25 = 0.5.
    const double t = (i + 0.5) / N - 0.5;
    const double r = t < env[0] ? env[1] : env[2];
    const double v = 1 - r * std::fabs(t - env[0]);
    return v > 0 ? v : 0;
}

// Looks only at slopes that fall in the envelope's second half, t above 0.5: the falling one
// counts, the rising one only if the peak is not before 0.5. CurSmooth mirrors this for the first
// half.
bool PrevSmooth(const double* env) { return env[2] < 4.99 && (env[0] < 0.5 || env[1] < 4.99); }
bool CurSmooth(const double* env) { return env[1] < 4.99 && (env[0] > 0.5 || env[2] < 4.99); }

// Each window is stored rising and read backwards for the fade-out. The long and short ones sum to
// 1 with their mirror image; the sine one does so in squares. For N = 160 the short fade covers
// samples 70 to 89 and the sine fade 60 to 99.
void BuildWindows(HilnSynthState* s, int32_t N) {
    s->frameSamples = N;
    for (int32_t k = 0; k < N; ++k) s->winLong[k] = (1 - std::cos(kPi * (k + 0.5) / N)) / 2;
    const int32_t m = static_cast<int32_t>(std::floor(0.4375 * N + 0.5));
    s->shortOffset = m;
    for (int32_t k = m; k < N - m; ++k)
        s->winShort[k - m] = (1 - std::cos(kPi * ((k - N / 2.0 + 0.5) / (N / 8.0) + 0.5))) / 2;
    const int32_t o = static_cast<int32_t>(std::floor(0.375 * N + 0.5));
    s->sineOffset = o;
    for (int32_t k = o; k < N - o; ++k) s->winSine[k - o] = std::sin(kPi / 2 * ((k - N / 2.0 + 0.5) / (N / 4.0) + 0.5));
}

// Sample whose following increment leaves 0..half a cycle is muted.
inline bool Muted(const Oscillator& o) { return o.inc < 0 || o.inc > static_cast<int64_t>(kTwo31); }

void Add(float* buf, int32_t k, double v) { buf[k] += v; }

void Noise(HilnDecState* st, HilnSynthState* s, int32_t N, double bandwidth, int32_t numNoiseCoef, int64_t* seed) {
    // Noise samples consumed per output sample; near 1 the interpolation filter is skipped.
    const double rho = 2 * bandwidth / s->outRate;
    const bool resample = rho < 0.9999 || rho > 1.0001;
    int p = numNoiseCoef - 1;
    if (p > kHilnMaxLar) p = kHilnMaxLar;
    double E = st->noiseAmpl * st->noiseAmpl;
    // Removes the prediction gain from the target power, so that the all-pole filter below brings
    // the excitation back up to noiseAmpl squared.
    for (int i = 0; i < p; ++i) E *= 1 - st->noiseRefl[i] * st->noiseRefl[i];
    double a[kHilnMaxLar];
    Hiln_StepUp(st->noiseRefl, p, a);
    double h[32];
    if (resample) {
        // When noise samples outnumber output samples, the cutoff is lowered by this factor to
        // limit aliasing. The kernel is a windowed sinc with four points per noise sample.
        const double sc = rho <= 1 ? 1 : 1 / rho;
        h[0] = sc;
        for (int j = 1; j < 32; ++j) {
            const double x = j * kPi / 4;
            h[j] = std::sin(sc * x) * (0.54 + 0.46 * std::cos(j * kPi / 32)) / x;
        }
    }
    // The centred draw divided by 2^30 is treated as uniform on -1..1, whose variance is 1/3; the
    // 3 under the root makes up for that.
    const double g = std::sqrt(3 * E) * (1.0 / 1073741824.0);
    double y[26] = {};
    // The large start value makes the first pass draw at least p + 26 samples, which settles the
    // filter and fills the history. L then stays the fractional position: with rho = 0.5 it goes
    // 0.25, 0.75, then 1.25, which draws one sample and leaves 0.25.
    double L = (p + 26) - 0.5 * rho;
    const int32_t twoN = 2 * N;
    for (int32_t j = 0; j < twoN; ++j) {
        L += rho;
        while (L >= 1) {
            double v = (HvxcDec_Rand(seed) - 1073741823.5) * g;
            for (int i = 0; i < p; ++i) v += a[i] * y[i];
            std::memmove(y + 1, y, 25 * sizeof(double));
            y[0] = v;
            L -= 1;
        }
        double value = y[0];
        if (resample) {
            // Picks the two nearest quarter-sample kernel positions and blends them linearly. The
            // kernel centre moves from y[8] towards y[7] as L approaches 1.
            const int q = static_cast<int>(std::floor(4 * L));
            double M0 = 0, M1 = 0;
            for (int n = 0; n < 26; ++n) {
                const int i0 = std::abs(32 - q - 4 * n), i1 = std::abs(32 - (q + 1) - 4 * n);
                if (i0 <= 31) M0 += y[n] * h[i0];
                if (i1 <= 31) M1 += y[n] * h[i1];
            }
            value = M0 + (4 * L - q) * (M1 - M0);
        }
        // The halves are stored swapped: the first N samples, for this block, go to the upper
        // half, and their continuation to the lower half, where the next block reads from index 0.
        s->noiseBuf[(j + N) % twoN] = value;
    }
}

}  // namespace

// Clearing leaves no previous lines or noise, so the first block only fades in, and a frameSamples
// of 0 forces the windows to be built on the first frame.
void HilnSynth_Create(HilnSynthState* s, int32_t maxFrameSamples, int32_t maxLines, int32_t maxEnv, double outRate) {
    std::memset(s, 0, sizeof *s);
    s->maxFrameSamples = maxFrameSamples;
    s->maxLines = maxLines;
    s->maxEnv = maxEnv;
    s->outRate = outRate;
    for (int e = 0; e < 256; ++e) {
        const double c0 = std::cos(kTwoPi * e / 256), c1 = std::cos(kTwoPi * (e + 1) / 256);
        s->cosTable[e] = Hiln_Round14(c0);
        s->cosSlope[e] = Hiln_Round14(c1 - c0);
    }
}

void HilnSynth_Frame(HilnDecState* st, HilnSynthState* s, int32_t useSentPhases, int32_t N, int32_t numEnv,
                     int32_t numLines, double noiseBandwidth, int32_t numNoiseCoef, int32_t noiseEnvIdx, float* out,
                     int64_t* seed) {
    if (N < 1) N = 1;
    if (N > kHilnMaxBlock) N = kHilnMaxBlock;
    if (numLines > kHilnMaxLines) numLines = kHilnMaxLines;
    if (N != s->frameSamples) BuildWindows(s, N);
    const int32_t m = s->shortOffset, o = s->sineOffset;
    const double rate = s->outRate, half = rate / 2;
    bool prevEnvSmooth[2], curEnvSmooth[2];
    for (int e = 0; e < 2; ++e) {
        prevEnvSmooth[e] = PrevSmooth(s->prevEnv[e]);
        curEnvSmooth[e] = CurSmooth(st->env[e]);
    }
    std::memset(out, 0, sizeof(float) * N);
    std::memset(s->prevLineTaken, 0, sizeof s->prevLineTaken);
    std::memset(s->prevEnvLineBuf, 0, sizeof(float) * N);
    std::memset(s->curEnvLineBuf, 0, sizeof(float) * N);

    for (int32_t j = 0; j < numLines; ++j) {
        const int32_t l = st->lineLink[j];
        const double A = st->lineAmpl[j], f = st->lineFreq[j];
        const int32_t ej = st->lineEnvIdx[j];
        float* curBuf = ej > 0 ? s->curEnvLineBuf : out;
        const bool curOk = ej > 0 ? curEnvSmooth[0] : true;
        // lineLink is 1-based, so 0 or an index beyond the previous block's lines makes this a new
        // line.
        if (l > 0 && l <= s->prevNumLines) {
            const int32_t pi = l - 1;
            s->prevLineTaken[pi] = 1;
            const double fp = s->prevFreq[pi];
            const double wp = kTwoPi * fp / rate, w = kTwoPi * f / rate;
            const double dw = (w - wp) / (2.0 * N);
            // Frequency glides linearly from wp to w, so the phase advances by N times their mean.
            // With N = 100, wp = 0.1 and w = 0.3, dw is 0.001 and the advance 10 + 10 = 20. It is
            // stored even if the line is inaudible, as the next block continues from it.
            st->linePhase[j] = std::fmod(s->prevPhase[pi] + wp * N + dw * N * N, kTwoPi);
            const int32_t pe = s->prevEnvIdx[pi];
            float* prevBuf = pe > 0 ? s->prevEnvLineBuf : out;
            const bool prevOk = pe > 0 ? prevEnvSmooth[0] : true;
            const double Ap = s->prevAmpl[pi];
            const bool highPrev = fp >= half, highCur = f >= half;
            if (highPrev && highCur) continue;
            const bool mute = highPrev || highCur;
            // Samples sit at half-integer times: the phase wp * t + dw * t * t at t = 0.5 gives
            // the start, and its differences give the first increment and the constant change.
            Oscillator osc = MakeOsc(s, s->prevPhase[pi] + wp / 2 + dw / 4, wp + 2 * dw, 2 * dw);
            if (prevOk && curOk) {
                for (int32_t k = 0; k < N; ++k) {
                    const double c = osc.Value();
                    osc.Step();
                    if (mute && Muted(osc)) continue;
                    const double u = (k + 0.5) / N;
                    Add(prevBuf, k, Ap * (1 - u) * c);
                    Add(curBuf, k, A * u * c);
                }
            } else {
                for (int32_t k = 0; k < N; ++k) {
                    const double c = osc.Value();
                    osc.Step();
                    if (mute && Muted(osc)) continue;
                    // With a steep envelope on either side the amplitude change is confined to the
                    // middle eighth of the block, the old amplitude holding before it and the new
                    // one after.
                    if (k < m) {
                        Add(prevBuf, k, Ap * c);
                    } else if (k < N - m) {
                        const double u = (k - 0.4375 * N + 0.5) / (0.125 * N);
                        Add(prevBuf, k, Ap * (1 - u) * c);
                        Add(curBuf, k, A * u * c);
                    } else {
                        Add(curBuf, k, A * c);
                    }
                }
            }
            continue;
        }
        // Drawn before the frequency test, so an inaudible new line still advances the shared seed
        // and gets a phase to continue from.
        if (!useSentPhases || !st->linePhaseValid[j]) st->linePhase[j] = HvxcDec_Rand(seed) * kTwoPi / 2147483647.0;
        if (!(f < half)) continue;
        const double w = kTwoPi * f / rate, phi0 = st->linePhase[j];
        // The phase is given for the block's end, so it is run back N samples and then moved half
        // a sample forward.
        Oscillator osc = MakeOsc(s, std::fmod(phi0 - w * N, kTwoPi) + w / 2, w, 0);
        if (curOk) {
            for (int32_t k = 0; k < N; ++k) {
                Add(curBuf, k, A * osc.Value() * s->winLong[k]);
                osc.Step();
            }
        } else {
            // The silent part is still stepped through, or the phase would be wrong when the fade
            // starts.
            for (int32_t k = 0; k < m; ++k) osc.Step();
            for (int32_t k = m; k < N; ++k) {
                const double c = osc.Value();
                osc.Step();
                Add(curBuf, k, k < N - m ? A * c * s->winShort[k - m] : A * c);
            }
        }
    }

    // Lines that end in this block.
    for (int32_t i = 0; i < s->prevNumLines; ++i) {
        // Linked lines were already faded by the loop above; playing them here would double them.
        if (s->prevLineTaken[i] || !(s->prevFreq[i] < half)) continue;
        const double wp = kTwoPi * s->prevFreq[i] / rate, Ap = s->prevAmpl[i];
        const int32_t pe = s->prevEnvIdx[i];
        float* buf = pe > 0 ? s->prevEnvLineBuf : out;
        Oscillator osc = MakeOsc(s, s->prevPhase[i] + wp / 2, wp, 0);
        if (pe == 0 || prevEnvSmooth[0]) {
            for (int32_t k = 0; k < N; ++k) {
                Add(buf, k, Ap * osc.Value() * s->winLong[N - 1 - k]);
                osc.Step();
            }
        } else {
            for (int32_t k = 0; k < N - m; ++k) {
                const double c = osc.Value();
                osc.Step();
                Add(buf, k, k < m ? Ap * c : Ap * c * s->winShort[N - 2 * m - 1 - (k - m)]);
            }
        }
    }

    for (int32_t k = 0; k < N; ++k)
        Add(out, k, s->prevEnvLineBuf[k] * Curve(s->prevEnv[0], N + k, N) + s->curEnvLineBuf[k] * Curve(st->env[0], k, N));

    // Noise.
    if (numNoiseCoef) Noise(st, s, N, noiseBandwidth, numNoiseCoef, seed);
    const int32_t M = s->prevNoiseLen;
    if (M) {
        const int32_t wrap = 2 * M;
        for (int32_t k = 0; k < N - o; ++k) {
            // Wrapping keeps the read inside the 2M stored samples when this block is much longer
            // than the previous one.
            double v = s->prevNoise[k % wrap];
            if (s->prevNoiseEnvIdx) v *= Curve(s->prevEnv[1], N + k, N);
            if (k >= o) v *= s->winSine[N - 2 * o - 1 - (k - o)];
            Add(out, k, v);
        }
    }
    if (numNoiseCoef) {
        for (int32_t k = o; k < N; ++k) {
            double v = s->noiseBuf[N + k];
            if (noiseEnvIdx) v *= Curve(st->env[noiseEnvIdx - 1], k, N);
            // Old and new noise are independent, so sine fades, whose squares sum to 1, keep the
            // power steady where a linear fade would dip.
            if (k < N - o) v *= s->winSine[k - o];
            Add(out, k, v);
        }
    }

    // What the next block continues from.
    s->prevNumLines = numLines;
    // Saving comes last, since everything above still reads the previous block's values.
    s->prevNumEnv = numEnv;
    for (int e = 0; e < numEnv && e < 2; ++e)
        for (int c = 0; c < 3; ++c) s->prevEnv[e][c] = st->env[e][c];
    for (int32_t j = 0; j < numLines; ++j) {
        s->prevFreq[j] = st->lineFreq[j];
        s->prevAmpl[j] = st->lineAmpl[j];
        s->prevPhase[j] = st->linePhase[j];
        s->prevEnvIdx[j] = st->lineEnvIdx[j];
    }
    // A length of 0 tells the next block that there is no noise tail to fade out.
    s->prevNoiseLen = numNoiseCoef ? N : 0;
    s->prevNoiseEnvIdx = noiseEnvIdx;
    if (numNoiseCoef) std::memcpy(s->prevNoise, s->noiseBuf, sizeof(double) * 2 * N);
}
