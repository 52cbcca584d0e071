#include "engine/media/audio/filter/high_pass_filter.h"

#include <math.h>

namespace {

struct tSection {
  float b1, a1, a2;
};

const tSection kSections[3] = {
    {-1.9999995231628418f, 1.9962263107299805f, -0.9962311387062073f},
    {-1.9999984502792358f, 1.9973844289779663f, -0.9973903894424438f},
    {-1.999997615814209f, 1.9990609884262085f, -0.9990678429603577f},
};
const float kFirstOrderPole = 0.9979066848754883f;

inline float Flush(float y) { return isnormal(y) ? y : 0.0f; }

class tSeventhOrderHighPass : public tHighPassFilter {
 public:
  void ProcessInt16(int16_t* samples, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      float y = Step(samples[i] * (1.0f / 32767.0f));
      samples[i] = y > 1.0f ? 32767 : int16_t((y > -1.0f ? y : -1.0f) * 32767.0f);
    }
  }
  void ProcessFloat(float* samples, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      float y = Step(samples[i]);
      samples[i] = y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
    }
  }

 private:
  struct tState {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  float Step(float x) {
    for (int s = 0; s < 3; ++s) {
      tState& st = m_state[s];
      const tSection& c = kSections[s];
      float y = Flush(x + c.b1 * st.x1 + st.x2 + c.a1 * st.y1 + c.a2 * st.y2);
      st.x2 = st.x1;
      st.x1 = x;
      st.y2 = st.y1;
      st.y1 = y;
      x = y;
    }
    tState& st = m_state[3];
    float y = Flush(x - st.x1 + kFirstOrderPole * st.y1);
    st.x1 = x;
    st.y1 = y;
    return y;
  }

  tState m_state[4];
};

}  // namespace

tHighPassFilter* CreateHighPassFilter() { return new tSeventhOrderHighPass(); }
