#pragma once

// Video rate model: per codec a table of frame rate against bit rate at
// 352x288, scaled to other sizes by the square root of the area ratio, a
// ladder of minimum frame rates by picture size, and the sizes each codec
// type takes.

#include <stddef.h>
#include <stdint.h>

struct tsArsVideoSize {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t Area() const { return width * height; }
  bool Empty() const { return width == 0 || height == 0; }
  bool operator==(const tsArsVideoSize& o) const { return width == o.width && height == o.height; }
  bool operator!=(const tsArsVideoSize& o) const { return !(*this == o); }
};

struct tsArsVideoRatePoint {
  uint32_t rate;  // bit/s at 352x288
  uint32_t fps;   // frames/s x 1000
};

struct tsArsVideoTable {
  const tsArsVideoRatePoint* points;
  size_t count;
};

class tArsVideoModel {
 public:
  static constexpr uint32_t kReferenceWidth = 352;
  static constexpr uint32_t kReferenceHeight = 288;

  // Codec type 0 clears the model; a size of 0 in either dimension counts
  // as none. False for an unsupported type or a size the codec refuses.
  bool SetCodec(uint32_t codecType, uint32_t encoderProfile, tsArsVideoSize size);

  bool HasTable() const { return m_table != nullptr; }
  const tsArsVideoTable* GetTable() const { return m_table; }
  uint32_t GetCodecType() const { return m_codecType; }
  uint32_t GetEncoderProfile() const { return m_profile; }
  tsArsVideoSize GetSize() const { return m_size; }
  float GetScale() const { return m_scale; }

  // Frame rate x 1000 the rate buys at the size (0 when none); usable: the
  // part of the rate the table can spend there.
  uint32_t FrameRateFor(uint32_t rate, tsArsVideoSize size, uint32_t* usable) const;
  uint32_t FrameRateFor(uint32_t rate, uint32_t* usable) const;
  // Size adaptation: the size (at most the one given, or the model's when
  // that is empty) the rate can carry at the ladder's frame rate, fitted to
  // the codec; returns its frame rate as FrameRateFor.
  uint32_t ChooseSize(uint32_t rate, tsArsVideoSize* size, uint32_t* usable) const;

  // The table of a codec type and encoder profile; null when it has none.
  static const tsArsVideoTable* TableFor(uint32_t codecType, uint32_t encoderProfile);
  // sqrt(352x288 / area), 0.9 of it for the layered types; 1 for an empty size.
  static float ScaleFor(uint32_t codecType, tsArsVideoSize size);
  // The size a codec type takes; true when the size was valid already.
  static bool FitFrameSizeToCodec(uint32_t codecType, tsArsVideoSize size, tsArsVideoSize* out, bool roundUp);
  // Small pictures snap to 160, 240 or 352 on their longer side; true when
  // changed.
  static bool SnapSmallSize(tsArsVideoSize* size);

 private:
  uint32_t m_codecType = 0;
  uint32_t m_profile = 0;
  const tsArsVideoTable* m_table = nullptr;
  tsArsVideoSize m_size;
  float m_scale = 1.0f;
  float m_inverse = 1.0f;
};
