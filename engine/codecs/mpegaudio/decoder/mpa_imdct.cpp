// The N-point DCT-IV (N = 18, 6) through an N-point DCT-II:
//   u[m] = x[m] / (2 cos((2m + 1) pi / 4N)),  D the DCT-II of u,
//   X[k] = D[k] + D[k + 1]  (D[N] = 0),
// and the DCT-II by one halving step (Lee):
//   g[n] = u[n] + u[N-1-n],  h[n] = (u[n] - u[N-1-n]) / (2 cos((2n + 1) pi / 2N)),
//   D[2m] = G[m],  D[2m+1] = H[m] + H[m+1]  (H[N/2] = 0),
// G and H the odd-sized N/2-point DCT-IIs, by their matrix. The inverse MDCT
// of 2N points is the DCT-IV read out with its symmetries.
#include "engine/codecs/mpegaudio/decoder/mpa_imdct.h"

#include <xmmintrin.h>

#include <cmath>

#include "engine/codecs/mpegaudio/common/mpa_dct32.h"
#include "engine/codecs/mpegaudio/decoder/mpa_dct4.h"

namespace {

const MpaDct4<18> kDct18;
const MpaDct4<6> kDct6;

// y[i] = C'(i + N/2) with C'(j) the DCT-IV's formula at any j:
// C'(2N - 1 - j) = -C'(j) and C'(j + 2N) = -C'(j).
template <int N>
void Unfold(const float* c, float* y) {
    constexpr int Q = N / 2;
    for (int i = 0; i < N - Q; ++i) y[i] = c[i + Q];
    for (int i = N - Q; i < 2 * N - Q; ++i) y[i] = -c[N + (N - Q) - 1 - i];
    for (int i = 2 * N - Q; i < 2 * N; ++i) y[i] = -c[i - (2 * N - Q)];
}

}  // namespace

void MpaImdct_Dct4x18(const float in[18], float out[18]) { kDct18.Run(in, out); }

void MpaImdct_Dct4x6(const float in[6], float out[6]) { kDct6.Run(in, out); }

MPA_FAST_CLONES void MpaImdct_Long(const float in[18], float y[36]) {
    float c[18];
    kDct18.Run(in, c);
    Unfold<18>(c, y);
}

MPA_FAST_CLONES void MpaImdct_Short(const float in[6], float y[12]) {
    float c[6];
    kDct6.Run(in, c);
    Unfold<6>(c, y);
}
