#pragma once

// A bare x264 encoder opened with the settings our encoder object reads
// back, fed our I420 pictures as they are (no copy): the baseline of the
// encode benchmarks.

#include <stdint.h>

extern "C" {
#include <x264.h>
}

#include "engine/media/vcodec/colour/picture.h"

class tBareX264 {
 public:
  explicit tBareX264(x264_param_t params) : m_encoder(x264_encoder_open(&params)) {}
  ~tBareX264() {
    if (m_encoder) x264_encoder_close(m_encoder);
  }
  tBareX264(const tBareX264&) = delete;
  tBareX264& operator=(const tBareX264&) = delete;

  bool Ok() const { return m_encoder != nullptr; }
  // The coded bytes of the picture (0 while the encoder holds it back), or
  // below 0 on failure; the units in *nals, *count.
  int Encode(const tPicture* pic, x264_nal_t** nals, int* count) {
    x264_picture_t in, out;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    for (int k = 0; k < 3; ++k) in.img.plane[k] = pic->plane[k], in.img.i_stride[k] = int(pic->pitch[k]);
    in.i_pts = m_pts++;
    return x264_encoder_encode(m_encoder, nals, count, &in, &out);
  }

 private:
  x264_t* m_encoder;
  int64_t m_pts = 0;
};
