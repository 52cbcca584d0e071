// Stored-password scrambling shared with the agent layer.
#include <gtest/gtest.h>

#include "client/app/agent/password_scrambling.h"

namespace {

TEST(PasswordScrambling, KnownForms) {
  const struct {
    const char* text;
    const char* key;
    const char* scrambled;
  } rows[] = {
      {"abc", "abc", "000000000000"},        // key equal to the text
      {"abc", "A", "002000230022"},          // 'a'^'A'=0x20, 'b'^'A'=0x23, 'c'^'A'=0x22
      {"", "key", ""},
      {"secret", "", "secret"},              // no key: unchanged
      {"\xc3\xa9", "e", "008c"},             // U+00E9 ^ 'e' (0x65) = 0x8c
  };
  for (const auto& row : rows) {
    const QString text = QString::fromUtf8(row.text);
    EXPECT_EQ(encodePassword(text, row.key), row.scrambled) << row.text;
    EXPECT_EQ(decodePassword(row.scrambled, row.key), text) << row.text;
  }
}

TEST(PasswordScrambling, DecodeIsTheInverseForAnyKey) {
  const QString texts[] = {"p", "pässwörd", "a much longer password than its key", QString(QChar(0xffff))};
  const QString keys[] = {"k", "login@example.org", proxyPasswordKey(), sipPasswordKey()};
  for (const QString& text : texts) {
    for (const QString& key : keys) {
      const QString scrambled = encodePassword(text, key);
      EXPECT_EQ(scrambled.size(), text.size() * 4);
      EXPECT_EQ(decodePassword(scrambled, key), text);
      EXPECT_EQ(decodePassword(scrambled.toUpper(), key), text) << "upper-case digits";
      EXPECT_EQ(decodePassword(scrambled + "ab", key), text) << "trailing partial group";
    }
  }
}

TEST(PasswordScrambling, ShortAndMalformedInput) {
  EXPECT_EQ(decodePassword("abc", "k"), "");
  EXPECT_EQ(decodePassword("zz6b", "k"), QString(QChar(0x6b ^ 'k')));  // non-hex counts as 0
  EXPECT_EQ(decodePassword("abc", ""), "abc");
}

TEST(PasswordScrambling, KeysAreSettingsWithBuiltInDefaults) {
  EXPECT_EQ(proxyPasswordKey().size(), 64);
  EXPECT_EQ(sipPasswordKey().size(), 62);
  EXPECT_NE(proxyPasswordKey(), sipPasswordKey());
}

}  // namespace
