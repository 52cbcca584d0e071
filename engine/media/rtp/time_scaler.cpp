/*
 * Changes the tempo of 16-bit speech by cutting out or repeating stretches about a pitch period
 * long, chosen by correlation and hidden under a crossfade. Init sets the frame and search sizes,
 * SetSpeed derives the output size, and Process compares the two to pick Shorten or Lengthen.
 * Input not yet played waits in history_, counted by held_, and opens the next output, so the
 * frames of one stream must pass in order through one object.
 */
#include "engine/media/rtp/time_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// A score below this cannot replace the first lag of a search, which then stands as the result.
constexpr int64_t kWorstScore = -(int64_t(1) << 38);

// 8000 Hz gives 160 samples and 48000 Hz gives 960, where the cap sits.
uint16_t FrameFor(uint32_t rate) {
    uint32_t n = (rate * 20 / 1000) % 65536;
    return static_cast<uint16_t>(std::min<uint32_t>(n, tTimeScaler::kMaxFrame));
}

// Lag search: best score wins, a later lag wins a tie.
struct Search {
    int64_t best = kWorstScore;
    uint32_t lag;
    explicit Search(uint32_t first) : lag(first) {}
    void Score(uint32_t k, int64_t s) {
        if (s >= best) {
            best = s;
            lag = k;
        }
    }
};

// Sums in 64 bits because two full-scale products of 2^30 already overflow 32.
int64_t Correlate(const int16_t* u, const int16_t* v, uint32_t w) {
    int64_t s = 0;
    for (uint32_t i = 0; i < w; ++i) s += static_cast<int32_t>(u[i]) * v[i];
    return s;
}

}  // namespace

void tTimeScaler::Init(uint16_t channels, uint32_t rate) {
    rate_ = rate;
    channels_ = channels;
    inFrame_ = FrameFor(rate);
    outFrame_ = inFrame_;
    speed_ = 100;
    held_ = 0;
    coarseStep_ = rate / 4000 + 1;
    refineRange_ = 3 * coarseStep_;
}

void tTimeScaler::SetSpeed(uint32_t percent) {
    speed_ = static_cast<uint16_t>((percent >= 50 && percent <= 200) ? percent : 100);
    // 160 samples at 130 percent give 123, made even as 122; at 100 percent the size stays exactly
    // N.
    uint32_t m = static_cast<uint32_t>(inFrame_) * 100 / speed_;
    if (speed_ != 100) m &= ~1u;
    outFrame_ = static_cast<uint16_t>(m);
}

uint32_t tTimeScaler::GetFrameSize() const { return FrameFor(rate_); }

void tTimeScaler::Crossfade(const int16_t* a, const int16_t* b, int16_t* out, uint32_t n) {
    if (n == 0) return;
    // Weights are Q15, taken at the middle of each step: n = 4 gives b the shares 1/8, 3/8, 5/8
    // and 7/8, and n = 1 mixes both equally.
    const int64_t step = (int64_t(1) << 31) / n;
    for (uint32_t i = 0; i < n; ++i) {
        int64_t w = (step / 2 + static_cast<int64_t>(i) * step) / 65536;
        int64_t d = (static_cast<int64_t>(b[i]) - a[i]) * w;
        int64_t q = d >= 0 ? d / 32768 : -((-d + 32767) / 32768);  // rounds towards minus infinity
        out[i] = static_cast<int16_t>(a[i] + q);
    }
}

void tTimeScaler::Process(const int16_t* in, int16_t* out) {
    if (!in || !out || !inFrame_) return;
    if (inFrame_ >= outFrame_) Shorten(in, out);
    else Lengthen(in, out);
}

void tTimeScaler::Shorten(const int16_t* in, int16_t* out) {
    const uint32_t N = inFrame_, M = outFrame_, D = N - M;
    uint32_t h = held_;
    // While the backlog fits in one output frame nothing is cut: out takes the held samples and
    // the start of the frame, and the rest is held. With N = 160 and M = 128, held_ grows 32, 64,
    // 96, 128, and the fifth frame has to cut.
    if (D + h <= M) {
        std::memcpy(out, history_, h * sizeof(int16_t));
        std::memcpy(out + h, in, (M - h) * sizeof(int16_t));
        std::memcpy(history_, in + N - (D + h), (D + h) * sizeof(int16_t));
        held_ = D + h;
        return;
    }
    if (h > M) h = M;
    // The held samples and the frame in one run: X is its first M samples,
    // and the cut joins X to the run from h + P on.
    int16_t* X = history_;
    std::memcpy(X + h, in, N * sizeof(int16_t));
    uint32_t P = 0;
    if (D) {
        Search coarse(0);
        // Coarse steps come first, then each lag around the winner. k stays below D so that in + k
        // still has M samples to compare.
        for (uint32_t k = 0; k < D; k += coarseStep_) coarse.Score(k, Correlate(in + k, X, M));
        uint32_t c = coarse.lag;
        uint32_t lo = c > refineRange_ ? c - refineRange_ : 0;
        uint32_t hi = std::min(c + refineRange_, D);
        Search fine(lo);
        for (uint32_t j = lo + 1; j < hi; j += 2) {
            fine.Score(j - 1, Correlate(in + j - 1, X, M));
            fine.Score(j, Correlate(in + j, X, M));
        }
        P = fine.lag;
    }
    uint32_t cut = h + P;
    // D lags (at most rate/100) span less than the longest pitch period: a
    // cut that matches clearly better up to a period earlier is taken
    // instead, the samples it leaves held for the next cut.
    cut = EarlierCut(X, h, cut, rate_ / 65);
    Crossfade(X, X + cut, out, M);
    // What follows the M faded samples is held for the next frame. Source and target can overlap,
    // hence memmove.
    held_ = h + N - cut - M;
    std::memmove(history_, X + cut + M, held_ * sizeof(int16_t));
}

uint32_t tTimeScaler::EarlierCut(const int16_t* run, uint32_t h, uint32_t cut, uint32_t period) const {
    const uint32_t M = outFrame_, D = inFrame_ - outFrame_;
    auto energy = [&](const int16_t* v) { return static_cast<double>(Correlate(v, v, M)); };
    const double ex = energy(run);
    if (ex <= 0) return cut;
    auto match = [&](uint32_t k) {
        const double ek = energy(run + k);
        return ek > 0 ? static_cast<double>(Correlate(run + k, run, M)) / std::sqrt(ex * ek) : 0.0;
    };
    const double kept = match(cut);
    // Starting no lower than 1 keeps the run from matching itself at lag 0. With h = 128, D = 32
    // and a period of 123 the search covers 37 to 127.
    const uint32_t first = h + D > period ? h + D - period : 1;
    Search coarse(first);
    for (uint32_t k = first; k < h; k += coarseStep_) coarse.Score(k, Correlate(run + k, run, M));
    const uint32_t lo = coarse.lag > first + refineRange_ ? coarse.lag - refineRange_ : first;
    const uint32_t hi = std::min(coarse.lag + refineRange_, h);
    Search fine(lo);
    for (uint32_t k = lo; k < hi; ++k) fine.Score(k, Correlate(run + k, run, M));
    return match(fine.lag) > kept + kClearlyBetter ? fine.lag : cut;
}

void tTimeScaler::Lengthen(const int16_t* in, int16_t* out) {
    const uint32_t N = inFrame_, M = outFrame_, S = speed_, R = rate_;
    const uint32_t h = held_;
    std::memcpy(out, history_, h * sizeof(int16_t));
    // Enough is held to fill the frame without a repeat, and held_ shrinks by M - N.
    if (h + N >= M) {
        std::memcpy(out + h, in, (M - h) * sizeof(int16_t));
        held_ = h + N - M;
        std::memmove(history_, in + (M - h), held_ * sizeof(int16_t));
        return;
    }
    std::memcpy(out + h, in, N * sizeof(int16_t));
    uint32_t len = h + N, b = h;
    const int64_t room = static_cast<int64_t>(M) - h;
    int64_t L;
    if (S >= 77) L = std::max<int64_t>(static_cast<int64_t>(M) - h - N, R / 150);
    else if (S >= 65) L = std::max<int64_t>(N - (static_cast<int64_t>(S) - 7) * room / 100, R / 150);
    else L = std::max<int64_t>(N - (static_cast<int64_t>(S) - 2) * room / 100, R / 155);
    const uint32_t maxLag = R / 65;
    uint32_t lag = static_cast<uint32_t>(std::max<int64_t>(L, 1));
    // At the top of each pass out + b holds the latest copy of the frame and len - b equals N. A
    // repeat fades the output's tail into the frame's start P samples later, then appends the
    // frame's last P samples. With N = 160, M = 320, h = 0 and P = 80, len goes 160, 240, then 320
    // with nothing held.
    for (;;) {
        uint32_t P = lag;
        if (lag < maxLag) {
            const int16_t* u = out + b;
            Search coarse(lag);
            for (uint32_t k = lag; k < maxLag; k += coarseStep_)
                coarse.Score(k, k < N ? Correlate(u + k, in, N - k) : 0);
            uint32_t c = coarse.lag;
            uint32_t lo = c >= lag + refineRange_ ? c - refineRange_ : lag;
            uint32_t hi = std::min(c + refineRange_, maxLag);
            Search fine(lo);
            for (uint32_t j = lo + 1; j < hi; j += 2) {
                uint32_t w = j < N ? N - j : 0;
                fine.Score(j - 1, Correlate(u + j - 1, in, w));
                fine.Score(j, Correlate(u + j, in, w));
            }
            P = fine.lag;
        }
        // A period must leave at least two samples to fade over.
        if (P + 2 > N) P = N - 2;
        if (P == 0) P = 1;
        b += P;
        Crossfade(out + b, in, out + b, len - b);
        if (len + P < M) {
            std::memcpy(out + len, in + (len - b), P * sizeof(int16_t));
            len += P;
            lag = P;
            continue;
        }
        std::memcpy(out + len, in + (len - b), (M - len) * sizeof(int16_t));
        held_ = len + P - M;
        std::memcpy(history_, in + (M - b), held_ * sizeof(int16_t));
        return;
    }
}
