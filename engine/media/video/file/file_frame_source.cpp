/*
 * Plays a video file as a live source. Open reads the headers and sets up either a decoder or a
 * raw-picture path, and Start then runs a reader thread that reads a frame, turns it into
 * m_output, works out when it is due and delivers a pool copy through m_source. The frame lock
 * covers the file, decoder and buffers shared by that thread and Open or Close, while the start
 * and stop locks cover its lifetime. Closing has to end the thread first, because the thread works
 * on those buffers.
 */
#include "engine/media/video/file/file_frame_source.h"

#include <pthread.h>
#include <string.h>

#include <chrono>

#include "engine/media/vcodec/colour/picture_scalers.h"
#include "engine/media/video/avi/h264_config.h"
#include "engine/media/video/codec/video_codec_manager.h"

namespace {

// The first character lands in the lowest byte, so "H264" becomes 0x34363248. Being constexpr, the
// result can serve as a case label.
constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t kInputMask = 0x3, kInputFrames = 0x1;
constexpr uint32_t kDecodeShowsNothing = 8;

// Engine format of a raw picture from the picture header; none for others.
int32_t RawFormat(const tBitmapInfoHeader& p) {
  switch (p.compression) {
    case 0:
      return p.bitCount == 32 ? 8 : p.bitCount == 24 ? 5 : kPictureNoFormat;
    case Fourcc("IYUV"):
    case Fourcc("I420"):
      return 0;
    case Fourcc("YUY2"):
    case Fourcc("YUNV"):
    case Fourcc("V422"):
    case Fourcc("YUYV"):
      return 12;
    case Fourcc("UYVY"):
    case Fourcc("Y422"):
    case Fourcc("UYNV"):
    case Fourcc("HDYC"):
      return 13;
    case Fourcc("YV12"):
      return 19;
    case Fourcc("MJPG"):
      return 21;
  }
  return kPictureNoFormat;
}

// Rows of a DIB: whole 32-bit words.
uint32_t DibStride(uint32_t width, uint32_t bits) { return uint32_t((uint64_t(width) * bits + 31) / 32 * 4); }

uint32_t Align16(uint32_t v) { return (v + 15) & ~15u; }

// A 4:2:0 picture over buffer with the given luma pitch.
void Layout420(tPicture* p, uint8_t* buffer, uint32_t width, uint32_t height, uint32_t pitch,
               uint32_t chromaPitch) {
  p->format = 0;
  p->width = width, p->height = height;
  p->pitch[0] = pitch, p->pitch[1] = p->pitch[2] = chromaPitch;
  p->plane[0] = buffer;
  p->plane[1] = buffer + size_t(pitch) * height;
  p->plane[2] = p->plane[1] + size_t((height + 1) / 2) * chromaPitch;
}

// For a 5x3 picture with pitches 5 and 3 this is 15 luma bytes plus 2 planes of 2 rows of 3, 27 in
// all.
size_t Size420(uint32_t height, uint32_t pitch, uint32_t chromaPitch) {
  return size_t(pitch) * height + 2 * size_t((height + 1) / 2) * chromaPitch;
}

}  // namespace

tFileFrameSource::tFileFrameSource(tElapsedTimer* clock, tPictureQueue* pool, tEventSink events,
                                   uint64_t handle, tFrameSource* callbacks)
    : m_clock(clock),
      m_pool(pool),
      m_events(std::move(events)),
      m_handle(handle),
      m_source(new tCaptureSource(nullptr, handle, callbacks)) {}

// Close comes first so that the reader is joined before the source it delivers to is ended and
// released.
tFileFrameSource::~tFileFrameSource() {
  Close();
  m_source->EndSource();
  m_source->Release();
}

// The record borrows m_path, so a failure has to be posted before CloseLocked clears it, or the
// text would be empty.
void tFileFrameSource::Post(uint32_t code) {
  if (!m_events) return;
  _HX_tTextNotification record = {};
  record.header.Size = 40;
  record.header.Kind = code;
  record.handle = m_handle;
  record.text = m_path ? m_path : "";
  m_events(record);
}

// Answers 0 when ready, 11 for a missing path or a file whose headers can't be read, and 1 for a
// picture size or coding that can't be played. The path pointer itself is kept for event texts, so
// the caller's string must outlive the open file.
uint32_t tFileFrameSource::Open(const char* path, const _HXPlayVideo_tParams* params) {
  // Close takes the frame lock itself and joins the reader, so it must run before that lock is
  // taken here.
  if (const uint32_t r = Close()) return r;
  if (!path) return 11;
  std::lock_guard<std::mutex> frame(m_frameLock);
  m_path = path;
  if (m_file.OpenRead(1, path, params && (params->flags & kPlayVideoLoop) && params->loop) != kAviOk)
    return 11;
  if (params && (params->flags & kPlayVideoCallback)) SetEndCallback(params->onEnd, params->context);
  tWaveFormatEx audio;
  if (m_file.GetVideoFormat(&m_stream, &m_picture, m_config, &m_configLength) != kAviOk ||
      (m_file.HasAudio() && m_file.GetAudioFormat(&audio) != kAviOk)) {
    CloseLocked();
    return 11;
  }
  // A negative height is a top-down picture.
  const int64_t signedHeight = m_picture.height;
  // The sign is dropped in 64 bits, where even the smallest 32-bit height can be negated. A height
  // of -480 gives 480 rows with m_bottomUp false.
  const uint32_t width = uint32_t(m_picture.width), height = uint32_t(signedHeight < 0 ? -signedHeight : signedHeight);
  m_bottomUp = signedHeight > 0;
  if (m_picture.width <= 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    CloseLocked();
    return 1;
  }
  // Milliseconds per frame: scale 1001 and rate 30000 give about 33.37. A zero rate gives 0, which
  // leaves the frames unpaced.
  m_interval = m_stream.rate ? double(m_stream.scale) * 1000.0 / m_stream.rate : 0;
  // A header's size is a hint: a larger coded frame is passed over (6010).
  uint32_t bufferSize = m_stream.suggestedBufferSize ? m_stream.suggestedBufferSize : kDefaultBuffer;
  if (bufferSize > kMaxCodedBuffer) bufferSize = kMaxCodedBuffer;

  switch (m_picture.compression) {
    case Fourcc("H263"):
      m_kind = kH263;
      break;
    case Fourcc("H264"):
    case Fourcc("avc1"):  // length-prefixed, as ffmpeg copies it from MP4
    case Fourcc("AVC1"):
      m_kind = kH264;
      break;
    case Fourcc("VP80"):
      m_kind = kVP8;
      break;
    default:
      m_kind = kNone;
  }
  m_rawFormat = kPictureNoFormat;
  m_rawBytes = 0;
  if (m_kind == kNone) {
    const int32_t code = RawFormat(m_picture);
    // UYVY and its aliases are recognised by RawFormat but refused here.
    if (code == kPictureNoFormat || code == 13) {
      CloseLocked();
      return 1;
    }
    // Planar 4:2:0 is copied as it stands. The 24 and 32-bit RGB formats also need a conversion to
    // exist for the file to open, although Prepare only flips their rows.
    if (code != 0 && code != 19) {
      m_convert = ColorFormats_GetConversionFunction(code, 0);
      if (!m_convert) {
        CloseLocked();
        return 1;
      }
    }
    m_rawFormat = code;
    // Raw frames are whole pictures: the buffer takes at least one.
    if (code == 5 || code == 8) m_rawBytes = DibStride(width, code == 5 ? 24 : 32) * height;
    if (code == 12) m_rawBytes = DibStride(width, 16) * height;
    if (code == 0 || code == 19) m_rawBytes = uint32_t(Size420(height, width, (width + 1) / 2));
    // This comes after the cap, so a raw picture gets its full size even above kMaxCodedBuffer.
    // MJPEG leaves m_rawBytes at 0 and keeps the header's or default size.
    if (bufferSize < m_rawBytes) bufferSize = m_rawBytes;
  }
  m_buffer.assign(bufferSize, 0);
  m_output = {};
  m_output.width = width, m_output.height = height;
  m_output.plane[0] = m_buffer.data();

  if (m_kind != kNone) {
    if (OpenDecoder() != 0) {
      Post(kEventDecoderFailed);
      CloseLocked();
      return 1;
    }
    m_output.format = 0;
    m_output.plane[0] = nullptr;  // the decoder's picture once there is one
  } else if (m_rawFormat == 5 || m_rawFormat == 8) {
    m_output.format = m_rawFormat;
    m_output.pitch[0] = DibStride(width, m_rawFormat == 5 ? 24 : 32);
  } else if (m_rawFormat == 0 || m_rawFormat == 19) {
    Layout420(&m_output, m_buffer.data(), width, height, width, (width + 1) / 2);
    // YV12 stores V before U. Exchanging the plane pointers lets the picture pass as format 0
    // without moving bytes.
    if (m_rawFormat == 19) std::swap(m_output.plane[1], m_output.plane[2]);
  } else {
    // Packed YUV and MJPEG are converted into a 4:2:0 picture of their own.
    m_convertSource = {};
    m_convertSource.format = m_rawFormat;
    m_convertSource.width = width, m_convertSource.height = height;
    m_convertSource.plane[0] = m_buffer.data();
    if (m_rawFormat == 12) m_convertSource.pitch[0] = DibStride(width, 16);
    const uint32_t pitch = Align16(width);
    // The conversion can't write over its own input, hence a second buffer. A width of 100 gives a
    // luma pitch of 112 and a chroma pitch of 56.
    m_converted.assign(Size420(height, pitch, pitch / 2), 0);
    Layout420(&m_output, m_converted.data(), width, height, pitch, pitch / 2);
  }
  // Set last, so the size and rate getters answer 11 until every field they read is filled.
  m_ready = true;
  return 0;
}

// On failure a half-made decoder may remain in m_decoder; Open's CloseLocked destroys it.
uint32_t tFileFrameSource::OpenDecoder() {
  if (NORVAN_VC_CreateVideoDecoder(&m_decoder, GetVideoDecoderDescriptor(uint32_t(m_kind))) != NORVAN_VC_OK ||
      !m_decoder)
    return 1;
  uint32_t settings = 0;
  if (NORVAN_VC_GetVideoDecoderSettings(m_decoder, &settings) != NORVAN_VC_OK) return 1;
  // The input field and both 0x18 bits are cleared before the codec's own are set, so the low bits
  // end as 0x19 for H.264 and 0x9 for H.263 and VP8.
  settings = (settings & ~(kInputMask | 0x18u)) | kInputFrames;
  settings |= m_kind == kH263 ? 0x4000008u : m_kind == kVP8 ? 0x8u : 0x18u;
  if (NORVAN_VC_SetVideoDecoderSettings(m_decoder, &settings) != NORVAN_VC_OK) return 1;
  const NORVAN_VC_SImageFormat own = {};
  if (NORVAN_VC_SetVideoDecoderDestFormat(m_decoder, &own) != NORVAN_VC_OK) return 1;
  return NORVAN_VC_OpenVideoDecoder(m_decoder) == NORVAN_VC_OK ? 0 : 1;
}

// The caller holds m_frameLock. It also serves a partly finished Open, so each step must cope with
// members not yet set.
void tFileFrameSource::CloseLocked() {
  m_file.Close();
  if (m_decoder) {
    NORVAN_VC_CloseVideoDecoder(m_decoder);
    NORVAN_VC_DestroyVideoDecoder(&m_decoder);
  }
  m_decoder = nullptr;
  m_kind = kNone;
  // Swapping with an empty vector gives the memory back, which clear() would not. An empty
  // m_buffer also tells the reader loop to end.
  std::vector<uint8_t>().swap(m_buffer);
  std::vector<uint8_t>().swap(m_converted);
  m_path = nullptr;
  m_output = {};
  m_convertSource = {};
  m_convert = nullptr;
  m_ready = false;
}

uint32_t tFileFrameSource::Close() {
  // Stop joins a thread that takes m_frameLock for each frame, so holding that lock here would
  // deadlock.
  if (const uint32_t r = Stop()) return r;
  std::lock_guard<std::mutex> frame(m_frameLock);
  CloseLocked();
  return 0;
}

uint32_t tFileFrameSource::Start() {
  std::lock_guard<std::recursive_mutex> hold(m_startLock);
  if (m_running) return 0;
  // A reader that ended by itself is still joinable, and assigning over a joinable std::thread
  // terminates the process. The reader can't join itself, so a restart from its end callback
  // answers 1.
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) return 1;
    m_thread.join();
  }
  {
    std::lock_guard<std::mutex> stop(m_stopLock);
    m_stop = false;
  }
  // Set before the thread exists; set afterwards, it could overwrite the false of a reader that
  // had already finished.
  m_running = true;
  try {
    m_thread = std::thread(&tFileFrameSource::ThreadProc, this);
  } catch (...) {
    m_running = false;
    return 1;
  }
  return 0;
}

uint32_t tFileFrameSource::Stop() {
  std::lock_guard<std::recursive_mutex> hold(m_startLock);
  {
    std::lock_guard<std::mutex> stop(m_stopLock);
    // Changed under the lock so that a waiter can't test the flag, miss the notification and then
    // sleep its full time.
    m_stop = true;
  }
  m_stopWake.notify_all();
  // From the reader's own end callback the thread is ending already.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  m_running = false;
  return 0;
}

// Answers true once a stop is asked for, and 0 ms just polls. The flag stays set until Start
// clears it, so later waits return at once.
bool tFileFrameSource::WaitStop(uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_stopLock);
  return m_stopWake.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_stop; });
}

uint32_t tFileFrameSource::GetFrameSize(uint32_t* width, uint32_t* height) {
  if (!m_ready) return 11;
  *width = m_output.width;
  *height = m_output.height;
  return 0;
}

// Frames per second, with a zero scale counted as 1: rate 30000 and scale 1001 give about 29.97.
uint32_t tFileFrameSource::GetFrameRate(float* rate) {
  if (!m_ready) return 11;
  *rate = float(m_stream.rate) / float(m_stream.scale ? m_stream.scale : 1);
  return 0;
}

uint32_t tFileFrameSource::SetCallbackContext(void* context) {
  if (!context) return 3;
  std::lock_guard<std::mutex> hold(m_endLock);
  m_endContext = context;
  return 0;
}

uint32_t tFileFrameSource::GetCallbackContext(void** context) {
  std::lock_guard<std::mutex> hold(m_endLock);
  if (!m_endContext) return 1;
  *context = m_endContext;
  return 0;
}

// Takes effect only when both values are given; otherwise the earlier pair stays.
void tFileFrameSource::SetEndCallback(void (*callback)(void*), void* context) {
  std::lock_guard<std::mutex> hold(m_endLock);
  if (callback && context) m_onEnd = callback, m_endContext = context;
}

// The pair is copied under m_endLock and called outside it, so the callback may use the context
// functions without deadlock.
void tFileFrameSource::OnThreadEnd() {
  void (*callback)(void*);
  void* context;
  {
    std::lock_guard<std::mutex> hold(m_endLock);
    callback = m_onEnd, context = m_endContext;
  }
  if (callback) callback(context);
}

// Hands each parameter set to the decoder as a unit of its own behind a three-byte start code, for
// streams whose frames carry lengths instead. A set normally yields no picture, so that result
// counts as success.
bool tFileFrameSource::FeedParameterSets() {
  // The record is the format chunk's codec bytes (a "strd" chunk's
  // configuration when those hold none).
  std::vector<std::vector<uint8_t>> sets;
  const std::vector<uint8_t>& codec = m_file.GetVideoCodecBytes();
  if ((!H264Config_ReadParameterSets(codec.data(), codec.size(), &sets) || sets.empty()) &&
      (!H264Config_ReadParameterSets(m_config, m_configLength, &sets) || sets.empty()))
    return false;
  for (const std::vector<uint8_t>& set : sets) {
    std::vector<uint8_t> unit = {0, 0, 1};
    unit.insert(unit.end(), set.begin(), set.end());
    const NORVAN_VC_SPicture* picture = nullptr;
    uint32_t flags = 1, consumed = 0, time = 0;
    const uint32_t r = NORVAN_VC_DecodeVideoFrame(m_decoder, &picture, &time, &flags, unit.data(),
                                                  uint32_t(unit.size()), nullptr, &consumed);
    if (r != NORVAN_VC_OK && r != kDecodeShowsNothing) return false;
  }
  return true;
}

tFileFrameSource::Step tFileFrameSource::Decode(uint8_t* data, uint32_t size) {
  if (m_kind == kH264) {
    // The first frame settles the framing for those that follow: with start codes they pass
    // unchanged, without them the decoder first needs the parameter sets from the headers.
    if (!m_firstFrameSeen) {
      m_firstFrameSeen = true;
      m_startCodes = H264_HasStartCode(data, size);
      if (!m_startCodes && !FeedParameterSets()) {
        Post(kEventDecoderFailed);
        return kEnd;
      }
    }
    // The lengths are overwritten within the frame buffer and the size stays the same. Fewer than
    // 4 bytes can't hold a length.
    if (!m_startCodes && size >= 4 && !H264_LengthsToStartCodes(data, size)) {
      Post(kEventDecodeFailed);
      return kEnd;
    }
  }
  if (m_kind == kVP8) {
    // The library takes VP8 as RTP payloads: a one-byte descriptor (start
    // of the first partition) makes the whole frame one.
    m_scratch.assign(1, 0x10);
    m_scratch.insert(m_scratch.end(), data, data + size);
    data = m_scratch.data();
    size = uint32_t(m_scratch.size());
  }
  uint32_t flags = 1;
  bool shown = false;
  uint32_t at = 0;
  // One buffer may take several calls, each going on from where the last stopped. The last picture
  // of the right size wins.
  while (at < size) {
    const NORVAN_VC_SPicture* picture = nullptr;
    uint32_t consumed = 0, time = 0;
    const uint32_t r =
        NORVAN_VC_DecodeVideoFrame(m_decoder, &picture, &time, &flags, data + at, size - at, nullptr, &consumed);
    if (r == kDecodeShowsNothing) return shown ? kShow : kSkip;
    if (r != NORVAN_VC_OK) {
      Post(kEventDecodeFailed);
      return kEnd;
    }
    NORVAN_VC_SImageFormat decoded = {};
    // A picture of another size than the stream's is not shown, nor the
    // one before it, whose planes the decoder may have reused: the pictures
    // delivered are the size the source announced.
    if (picture && picture->Plane[0] &&
        (NORVAN_VC_GetVideoDecoderDestFormat(m_decoder, &decoded) != NORVAN_VC_OK ||
         decoded.Width != m_output.width || decoded.Height != m_output.height)) {
      picture = nullptr;
      m_output.plane[0] = m_output.plane[1] = m_output.plane[2] = nullptr;
      shown = false;
    }
    if (picture && picture->Plane[0]) {
      m_output.format = 0;
      for (int i = 0; i < 3; ++i) {
        m_output.plane[i] = picture->Plane[i];
        m_output.pitch[i] = uint32_t(picture->Pitch[i]);
      }
      shown = true;
    }
    // No progress would loop forever, and a count beyond the rest would carry the position past
    // the end.
    if (!consumed || consumed > size - at) break;
    at += consumed;
  }
  // With nothing new decoded, a picture still held in m_output is shown again, as for an empty
  // H.264 frame after a good one.
  return shown || m_output.plane[0] ? kShow : kSkip;
}

tFileFrameSource::Step tFileFrameSource::Prepare(uint32_t size) {
  uint8_t* data = m_buffer.data();
  if (m_kind != kNone) return Decode(data, size);
  // A short raw frame ends playback, since the rest of its picture would be only the zeros written
  // before the read.
  if (size < m_rawBytes) {
    Post(kEventReadFailed);
    return kEnd;
  }
  if (m_rawFormat == 5 || m_rawFormat == 8) {
    if (m_bottomUp) ColorFormats_FlipRowsInplace(data, m_output.pitch[0], m_output.height);
  } else if (m_convert) {
    // MJPEG frames vary in length, so the second plane pointer marks the end of the data.
    if (m_rawFormat == 21) m_convertSource.plane[1] = data + size;
    if (!m_convert(&m_convertSource, &m_output)) {
      Post(kEventDecodeFailed);
      return kEnd;
    }
  }
  return kShow;
}

void tFileFrameSource::ThreadProc() {
  pthread_setname_np(pthread_self(), "HX:V:FR");
  uint32_t base = m_clock->GetElapsedMs();
  // File time is summed as a double so that fractions such as 0.37 ms per frame don't get lost and
  // drift.
  double t = 0;
  uint32_t wait = 0, presentation = 0;
  bool stopped = WaitStop(0);
  while (!stopped) {
    std::unique_lock<std::mutex> frame(m_frameLock);
    if (m_buffer.empty()) break;
    // A plain pause polls every 10 ms with the frame lock released. With m_repeat set the loop
    // goes on and delivers the last picture again without reading.
    if (m_paused && !m_repeat) {
      frame.unlock();
      stopped = WaitStop(10);
      continue;
    }
    if (!m_paused) {
      const uint32_t capacity = uint32_t(m_buffer.size());
      uint32_t size = capacity;
      // Clears what a longer earlier frame would leave behind a shorter one.
      memset(m_buffer.data(), 0, capacity);
      const int r = m_file.ReadVideoFrame(m_buffer.data(), &size);
      if (r == kAviEnd || r != kAviOk) {
        Post(r == kAviEnd ? kEventEnd : kEventReadFailed);
        break;
      }
      // Counted before decoding, so a frame that shows nothing still takes up its time.
      t += m_interval;
      const Step step = Prepare(size);
      if (step == kEnd) break;
      if (step == kSkip) {
        // The next frame at once, unless asked to stop.
        frame.unlock();
        stopped = WaitStop(0);
        continue;
      }
    }
    const uint32_t now = m_clock->GetElapsedMs();
    const uint32_t ts = base + uint32_t(t);
    // Unsigned subtraction read as signed survives the clock's wrap: ts 5 and now 0xFFFFFFFB give
    // 10.
    const int32_t ahead = int32_t(ts - now);
    // With base 1000 and t 66.7, ts is 1066; at 1040 the reader waits 26 ms. More than a second
    // off either way, as after a long pause, the timeline restarts at now instead of rushing
    // through late frames.
    if (ahead >= -1000 && ahead <= 1000) {
      presentation = ts;
      if (ahead > 2) wait = uint32_t(ahead);
    } else {
      presentation = now;
      base = now;
      t = 0;
      wait = 0;
    }
    // There may be no picture yet, for example when repeating before a decoder has shown one.
    if (m_output.plane[0]) {
      tFrameRef out;
      if (!m_pool || !m_pool->Obtain(m_output.format, m_output.width, m_output.height, presentation,
                                     presentation * 90, &out))
        return;  // no pictures: the source stays running until stopped
      // The planes in m_output belong to the file buffer or the decoder and are reused by the next
      // frame, so consumers get a copy. Delivery happens with m_frameLock held.
      if (ColorFormats_CopyPicture(out->GetPicture(), &m_output)) m_source->DeliverFrame(&out);
    }
    // Released before the wait so that the lock isn't held while the reader sleeps.
    frame.unlock();
    stopped = WaitStop(wait);
  }
  // Cleared before the callback, which therefore finds the source no longer running. A requested
  // stop also ends here, so the callback isn't limited to the end of the file.
  m_running = false;
  OnThreadEnd();
}
