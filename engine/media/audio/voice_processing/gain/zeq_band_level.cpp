/*
 * Scales a block of samples by one factor, taken from how strongly a cascade of eleven recursive
 * sections responds to it. Init must run first, since it loads the coefficients and a gain of one;
 * after that each Process call measures the block, moves the gain and applies it to the unfiltered
 * input. Filter histories, smoothed spread and gain live in the caller's ZeqBandLevel and carry
 * over, so the blocks of a stream must arrive in order.
 */
#include "engine/media/audio/voice_processing/gain/zeq_band_level.h"

#include <math.h>
#include <string.h>

namespace {

const double k16A1[11] = {-1.75289950536, -1.98480723521, -1.62943173995, -1.96023052243, -1.93397371704, -1.54496133469,
                          -1.90422905143, -1.49850140755, -1.86912594749, -1.48914647778, -1.67183627257};
const double k16A2[11] = {0.915430300747, 0.987886413694, 0.772493696739, 0.963434648845, 0.937496671687, 0.666144003997,
                          0.908352010334, 0.596795979109, 0.874298548328, 0.565052191487, 0.691546189402};
const double k16G[11] = {0.175049395048, 0.175049395048, 0.167529870928, 0.167529870928, 0.161677332858, 0.161677332858,
                         0.157523235137, 0.157523235137, 0.155048321706, 0.155048321706, 0.154226905299};
const double k8A1[11] = {-1.25550175155, -1.96340394265, -1.11885536593, -1.91494962832, -1.86432823448, -1.04536801454,
                         -1.80861040154, -1.02187121541, -1.74586076024, -1.04053514475, -1.38612141603};
const double k8A2[11] = {0.849818651256, 0.975685133397, 0.616178283479, 0.927559056626, 0.877979734682, 0.454240040552,
                         0.824276405327, 0.350084849453, 0.764952968255, 0.297025378076, 0.455535862885};
const double k8G[11] = {0.335056998913, 0.335056998913, 0.31056774649, 0.31056774649, 0.293003835172, 0.293003835172,
                        0.281220410835, 0.281220410835, 0.274443475825, 0.274443475825, 0.272232068558};

}  // namespace

void ZeqBandLevel_Init(ZeqBandLevel* u, int32_t rateTenths) {
  memset(u, 0, sizeof(*u));
  // Only the two rates the canceller runs at carry their own sets.
  const bool eight = rateTenths == 80000;
  memcpy(u->a1, eight ? k8A1 : k16A1, sizeof(u->a1));
  memcpy(u->a2, eight ? k8A2 : k16A2, sizeof(u->a2));
  memcpy(u->g, eight ? k8G : k16G, sizeof(u->g));
  u->rate = eight ? 80000 : 160000;
  u->gain = 1.0;
}

namespace {

// Filters the block, measures its spread and moves the gain; false for a
// count outside 1..256.
template <class T>
bool Measure(ZeqBandLevel* u, const T* in, int count) {
  if (count <= 0 || count > 256) return false;
  double y[256];
  double sum = 0;
  for (int n = 0; n < count; ++n) {
    double x = in[n];
    // Section 1 takes the sample; each following one the previous section's
    // output through (1 - z^-2); the filter output is the last through it too.
    for (int i = 0; i < 11; ++i) {
      // in[i][1] is the section's input from two samples back, so the drive must be formed before
      // the shift below. Section 0 has no difference of its own, which leaves in[0] free for the
      // closing one after the loop.
      const double drive = i == 0 ? u->g[0] * x : u->g[i] * (x - u->in[i][1]);
      if (i > 0) {
        u->in[i][1] = u->in[i][0];
        u->in[i][0] = x;
      }
      const double w = drive - u->a1[i] * u->w[i][0] - u->a2[i] * u->w[i][1];
      u->w[i][1] = u->w[i][0];
      // A decaying tail would otherwise sink into denormal numbers, which many processors handle
      // slowly.
      u->w[i][0] = fabs(w) < 1e-30 ? 0 : w;
      x = u->w[i][0];
    }
    const double o = x - u->in[0][1];
    u->in[0][1] = u->in[0][0];
    u->in[0][0] = x;
    y[n] = o;
    sum += o;
  }
  const double m = sum / count;
  double v = 0;
  for (int n = 0; n < count; ++n) v += (y[n] - m) * (y[n] - m);
  const double s = count > 1 ? sqrt(v / (count - 1)) : 0;
  // Quiet blocks leave the gain alone, so pauses do not raise it. The first loud block only seeds
  // the spread. Later, a spread of 200 and a block at 400 give 240 and a gain of 50 / 240 +
  // 0.446875, about 0.655. As the spread stays above 50, the gain stays below 1.447.
  if (s > 50) {
    if (!u->started) {
      u->spread = s;
      u->started = true;
    } else {
      u->spread = 0.2 * s + 0.8 * u->spread;
      u->gain = 50.0 / u->spread + 0.446875;
    }
  }
  return true;
}

inline double Limit(double o) { return o > 28800 ? 28800 : (o < -28800 ? -28800 : o); }

}  // namespace

void ZeqBandLevel_Process16(ZeqBandLevel* u, const int16_t* in, int16_t* out, int count) {
  // A refused count leaves out unwritten. Measuring has finished with the input before the first
  // write, which is why out may be in.
  if (!Measure(u, in, count)) return;
  for (int n = 0; n < count; ++n) out[n] = int16_t(Limit(in[n] * u->gain));
}

void ZeqBandLevel_ProcessFloat(ZeqBandLevel* u, const float* in, float* out, int count) {
  if (!Measure(u, in, count)) return;
  for (int n = 0; n < count; ++n) out[n] = float(Limit(in[n] * u->gain));
}
