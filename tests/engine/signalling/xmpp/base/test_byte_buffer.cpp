/*
 * Checks that typed reads take bytes from the front in big-endian order and that later writes
 * still append behind what is left.
 */
#include "engine/signalling/xmpp/base/byte_buffer.h"

#include <gtest/gtest.h>

using xbase::ByteBuffer;

TEST(ByteBuffer, BigEndianReadsConsumeOnlyWhenEnoughBytes) {
  ByteBuffer b;
  EXPECT_EQ(4096u, b.Capacity());
  b.WriteUInt8(0x01);
  b.WriteUInt16(0x0203);
  b.WriteUInt32(0x04050607);
  EXPECT_EQ(std::string("\x01\x02\x03\x04\x05\x06\x07", 7), std::string(b.Data(), b.Length()));
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  ASSERT_TRUE(b.ReadUInt8(&u8));
  ASSERT_TRUE(b.ReadUInt16(&u16));
  EXPECT_EQ(0x0203, u16);
  ByteBuffer three("\x01\x02\x03", 3);
  // Three bytes cannot fill a uint32, so the read fails and consumes nothing.
  EXPECT_FALSE(three.ReadUInt32(&u32));
  EXPECT_EQ(3u, three.Length());
  // ReadString appends, so the "x" already in s stays in front.
  std::string s = "x";
  EXPECT_TRUE(three.ReadString(&s, 2));
  EXPECT_EQ("x\x01\x02", s);
}

TEST(ByteBuffer, WritesAfterShiftKeepTheRestInOrder) {
  ByteBuffer b("abcdef");
  EXPECT_EQ(6u, b.Capacity());
  char two[2];
  ASSERT_TRUE(b.ReadBytes(two, 2));
  b.Shift(10);  // more than readable: nothing
  EXPECT_EQ("cdef", std::string(b.Data(), b.Length()));
  b.Shift(1);
  EXPECT_EQ("def", std::string(b.Data(), b.Length()));
  b.WriteString("ghij");  // grows: max(7, 1.5 x 6)
  EXPECT_EQ("defghij", std::string(b.Data(), b.Length()));
  // Three bytes were left and four came in, so 7 are needed, but 1.5 x 6 = 9 is larger.
  EXPECT_EQ(9u, b.Capacity());
  b.Resize(2);  // smaller keeps what fits
  EXPECT_EQ("de", std::string(b.Data(), b.Length()));
}
