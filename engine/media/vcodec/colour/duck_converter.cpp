/*
 * Fills pool pictures from camera pictures through a colour-registry converter that is built late.
 * Setup records the wanted rotation and mirror and raises a flag; the next Convert decodes MJPEG
 * where needed, works out the crop from the real picture sizes and builds the converter. Later
 * pictures reuse it while both shapes stay the same, and a new shape rebuilds it. The converter,
 * its crop and the two recorded shapes belong together and change together in Build. Setup has to
 * come before Convert, which otherwise returns false.
 */
#include "engine/media/vcodec/colour/duck_converter.h"

#include <stdlib.h>
#include <string.h>

#include "engine/media/vcodec/colour/picture_conversions.h"

namespace {

// Logs the begin and end of a call around a block. Without a log, or when CallBegin gives no
// record, record_ is null and the destructor does nothing. Copying is barred because two copies
// would end the same record twice.
class tScope {
 public:
  template <class... A>
  tScope(tLog* log, const char* format, A... args)
      : log_(log), record_(log ? log->CallBegin(LOG_LEVEL_FULL, format, args...) : nullptr) {}
  ~tScope() {
    if (record_) log_->CallEnd(record_);
  }
  tScope(const tScope&) = delete;
  tScope& operator=(const tScope&) = delete;

 private:
  tLog* log_;
  tLogCallRecord* record_;
};

void* HeapAlloc(size_t bytes, void*) { return malloc(bytes); }
void HeapFree(void* buffer, void*) { free(buffer); }
const ColorFormats_tAllocator kHeap = {nullptr, HeapAlloc, HeapFree};

constexpr int32_t kMjpeg = 21;

// The result borrows the picture's planes, so the picture must outlive it. A format without a
// registry code becomes -1, which Build refuses.
ColorFormats_tImage Describe(const tPicture* p) {
  ColorFormats_tImage d = {};
  for (int k = 0; k < 3; ++k) d.Plane[k] = p->plane[k], d.Pitch[k] = int32_t(p->pitch[k]);
  d.Width = int32_t(p->width);
  d.Height = int32_t(p->height);
  d.Format = tDuckConverterImpl::RegistryFormat(p->format);
  return d;
}

// Pitches and plane addresses are left out because ConvertRect receives them anew with each
// picture; another buffer of the same shape needs no rebuild.
bool SameShape(const ColorFormats_tImage& a, const ColorFormats_tImage& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

}  // namespace

int32_t tDuckConverterImpl::RegistryFormat(int32_t code) {
  switch (code) {
    case 0: return CF_I420;
    case 13: return CF_UYVY;
    case 8: return CF_ARGB;
    case 15: return CF_NV12;
    case 20: return CF_NV21;
    case 12: return CF_YUYV;
    case kMjpeg: return CF_I420;
    default: return -1;
  }
}

// Turns the index into a one-bit code: 1, 2 and 3 become 2, 4 and 8, which the libyuv bridges read
// as 90, 180 and 270 degrees. Any other index means no rotation.
int tDuckConverterImpl::RegistryRotation(int index) {
  switch (index) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 1;
  }
}

int tDuckConverterImpl::RegistryMirror(int kind) { return kind == 1 ? 4 : kind == 2 ? 2 : 1; }

tDuckConverterImpl::tCrop tDuckConverterImpl::CropFor(int32_t cameraWidth, int32_t cameraHeight, int32_t poolWidth,
                                                      int32_t poolHeight, int rotation) {
  // (a, b): the pool's sides as the camera sees them.
  const bool turned = rotation == 2 || rotation == 8;
  const int64_t a = turned ? poolWidth : poolHeight, b = turned ? poolHeight : poolWidth;
  int64_t d = cameraWidth, e = cameraHeight;
  if (a > 0 && b > 0) {
    // Cross-multiplying compares the two aspect ratios without fractions, in 64 bits so the
    // products fit. A 640x480 camera and an unturned 1280x720 pool give 720 * 640 < 1280 * 480, so
    // the width stays and the height becomes 460800 / 1280 = 360.
    if (a * d < b * e) e = a * d / b;
    else d = b * e / a;
  }
  tCrop c;
  c.width = int32_t(d) & ~1;
  c.height = int32_t(e) & ~1;
  // Rounding down to 16 keeps the corner on whole chroma samples and the crop inside the picture,
  // at the cost of exact centring: a 360-line crop of 480 lines starts at 48, not 60.
  c.left = ((cameraWidth - c.width) / 2) & ~15;
  c.top = ((cameraHeight - c.height) / 2) & ~15;
  return c;
}

tDuckConverterImpl::~tDuckConverterImpl() {
  if (converter_) ColorFormats_DestroyConverter(converter_);
  ColorFormats_DestroyPicture(&decoded_);
}

void tDuckConverterImpl::Setup(const tDuckFormat& source, const tDuckFormat& target, int rotation, int mirror) {
  tScope scope(log_, "tDuckConverterImpl::Setup");
  sourceWidth_ = uint16_t(source.width), sourceHeight_ = uint16_t(source.height);
  targetWidth_ = uint16_t(target.width & ~1u), targetHeight_ = uint16_t(target.height & ~1u);
  sourceFormat_ = RegistryFormat(source.code);
  targetFormat_ = RegistryFormat(target.code);
  rotation_ = RegistryRotation(rotation);
  mirror_ = RegistryMirror(mirror);
  build_ = true;
}

bool tDuckConverterImpl::Build(const ColorFormats_tImage& camera, const ColorFormats_tImage& pool) {
  tScope scope(log_, "tDuckConverterImpl::_SetupConverter(\"%dx%d\")", camera.Width, camera.Height);
  if (converter_) ColorFormats_DestroyConverter(converter_);
  // Cleared at once so that a failed build cannot leave a pointer to the destroyed converter.
  converter_ = nullptr;
  crop_ = CropFor(camera.Width, camera.Height, pool.Width, pool.Height, rotation_);
  // Only the size is reduced; planes and pitches remain those of the whole picture, and Convert
  // passes the crop's corner with each call.
  ColorFormats_tImage cropped = camera;
  cropped.Width = crop_.width;
  cropped.Height = crop_.height;
  built_ = camera;
  builtPool_ = pool;
  if (camera.Format >= 0 && pool.Format >= 0 && crop_.width > 0 && crop_.height > 0 &&
      ColorFormats_CreateConverter(&cropped, &pool, rotation_, mirror_, 8, 0, &kHeap, &converter_) != 0)
    converter_ = nullptr;
  if (!converter_) {
    if (log_) log_->Print(LOG_LEVEL_ERRORS, "UVC: ERROR failed to get convertion function\n");
    return false;
  }
  if (log_) {
    char name[1024];
    ColorFormats_GetConverterName(converter_, name, sizeof(name));
    log_->Print(LOG_LEVEL_FULL, "UVC: convert: %s", name);
  }
  return true;
}

// The camera picture itself, or its MJPEG bytes decoded to planar 4:2:0;
// null for a damaged MJPEG frame.
const tPicture* tDuckConverterImpl::Decoded(const tPicture* camera) {
  if (camera->format != kMjpeg) return camera;
  // Destroying also nulls decoded_, so the next line makes a picture of the new size. Otherwise
  // the same picture is decoded into again for each frame.
  if (decoded_ && (decoded_->width != camera->width || decoded_->height != camera->height))
    ColorFormats_DestroyPicture(&decoded_);
  if (!decoded_) decoded_ = ColorFormats_CreatePicture(0, camera->width, camera->height, 16);
  if (decoded_ && ColorFormats_MjpegToPicture(camera, decoded_)) return decoded_;
  if (log_) {
    // For MJPEG, plane[1] is read as the end of the bytes that start at plane[0].
    const long bytes = camera->plane[1] > camera->plane[0] ? long(camera->plane[1] - camera->plane[0]) : 0;
    log_->Print(LOG_LEVEL_ERRORS, "UVC: damaged MJPEG frame of %ux%u (%ld bytes) dropped", camera->width,
                camera->height, bytes);
  }
  return nullptr;
}

bool tDuckConverterImpl::Convert(const tPicture* camera, tPicture* pool) {
  if (!camera || !pool) return false;
  const tPicture* source = Decoded(camera);
  if (!source) return false;
  const ColorFormats_tImage in = Describe(source);
  ColorFormats_tImage out = Describe(pool);
  const bool sameShape = SameShape(in, built_) && SameShape(out, builtPool_);
  if (build_ || (converter_ && !sameShape)) {
    // Lowered before the build, whatever its outcome. After a failed build converter_ is null, so
    // later pictures are turned away below, without a new attempt or log line per frame, until
    // Setup runs again.
    build_ = false;
    Build(in, out);
  } else if (!converter_ || !sameShape) {
    return false;
  }
  if (!converter_) return false;
  return ColorFormats_ConvertRect(&in, &out, converter_, crop_.left, crop_.top, crop_.width, crop_.height) == 0;
}

bool tDuckConverter::Setup(const tDuckFormat& source, const tDuckFormat& target, int rotation, int mirror) {
  tScope scope(log_, "tDuckConverter::Setup");
  // Nothing is built here, so the true returned below says nothing about the formats; an
  // unsupported pair shows up as false from Convert.
  impl_.Setup(source, target, rotation, mirror);
  source_ = source;
  rotation_ = rotation;
  mirror_ = mirror;
  target_ = target;
  notSetUp_ = false;
  return true;
}

bool tDuckConverter::Convert(const tPicture* camera, tPicture* pool) {
  if (notSetUp_) return false;
  return impl_.Convert(camera, pool);
}
