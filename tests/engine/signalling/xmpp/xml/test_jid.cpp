/*
 * Feeds JID text through the parser and compares the resulting objects. A table drives the text
 * constructor over accepted and refused spellings and reads back each prepared part. The second
 * test builds JIDs from text, from separate parts and in the raw special form, then sets them
 * against each other through equality, ordering, bare forms and the hash. The tests share no state
 * and can run in either order.
 */
#include "engine/signalling/xmpp/xml/jid.h"

#include <gtest/gtest.h>

#include "engine/signalling/xmpp/xml/xmpp_constants.h"

using xmpp::Jid;

TEST(Jid, PreparationTable) {
  struct Case {
    std::string text;
    bool valid;
    const char* node;
    // A null domain or resource skips that check, for rows whose long text is built at run time.
    // The node is compared in every valid row, so it must not be null there.
    const char* domain;
    const char* resource;
  } cases[] = {
      {"Alice@Example.COM/Home Office", true, "alice", "example.com", "Home Office"},
      {"example.com", true, "", "example.com", ""},
      {"example.com/res/with/slashes@x", true, "", "example.com", "res/with/slashes@x"},
      {"host/a@b", true, "", "host", "a@b"},  // '@' after '/' belongs to the resource
      {"a@b@c", false, "", "", ""},           // '@' is no domain byte
      {"a@example.com.", false, "", "", ""},
      {"a@a..b", false, "", "", ""},
      {"a@.a", false, "", "", ""},
      {"a@-a.b", false, "", "", ""},
      {"a@a-.b", false, "", "", ""},
      {"a@" + std::string(64, 'x') + ".com", false, "", "", ""},
      {"a@" + std::string(63, 'x') + ".com", true, "a", nullptr, ""},
      {"a b@example.com", false, "", "", ""},
      {"a:b@example.com", false, "", "", ""},
      {"a'b@example.com", false, "", "", ""},
      {"a\"b@example.com", false, "", "", ""},
      {"a&b@example.com", false, "", "", ""},
      {"a<b@example.com", false, "", "", ""},
      {"a>b@example.com", false, "", "", ""},
      {std::string("a\x01@example.com"), false, "", "", ""},
      {std::string("a\x7F@example.com"), false, "", "", ""},
      {"a@exa_mple.com", false, "", "", ""},
      {"a@example.com/has: colon and space", true, "a", "example.com", "has: colon and space"},
      {std::string("a@example.com/\x18\x1F ok"), true, "a", "example.com", "\x18\x1F ok"},
      {std::string("a@example.com/bad\x17"), false, "", "", ""},
      {"a@example.com/", true, "a", "example.com", ""},
      {"@example.com", true, "", "example.com", ""},
      {"a@", false, "", "", ""},
      {"", false, "", "", ""},
      {"a@b\xC3\xA9.com", true, "a", "b\xC3\xA9.com", ""},
      {std::string(1024, 'n') + "@example.com", false, "", "", ""},
      {"a@example.com/" + std::string(1023, 'r'), true, "a", "example.com", nullptr},
      {"a@example.com/" + std::string(1024, 'r'), false, "", "", ""},
  };
  // The long rows sit on both sides of a limit: a domain label of 63 bytes passes and 64 fails, a
  // resource of 1023 bytes passes and 1024 fails.
  for (const auto& c : cases) {
    Jid j(c.text);
    EXPECT_EQ(c.valid, j.IsValid()) << c.text;
    if (!c.valid) {
      // A refused JID prints as nothing, so no half-prepared text can leak out of it.
      EXPECT_EQ("", j.Str()) << c.text;
      continue;
    }
    EXPECT_EQ(c.node, j.Node()) << c.text;
    if (c.domain) {
      EXPECT_EQ(c.domain, j.Domain()) << c.text;
    }
    if (c.resource) {
      EXPECT_EQ(c.resource, j.Resource()) << c.text;
    }
  }
  // Printing joins the prepared parts: node and domain come out in lower case, the resource keeps
  // its case.
  EXPECT_EQ("alice@example.com/Home Office", Jid("Alice@Example.COM/Home Office").Str());
}

TEST(Jid, ComparisonBareAndSharing) {
  Jid empty, empty2(""), full("a@example.com/r"), bare("A@EXAMPLE.com");
  EXPECT_TRUE(empty.IsBare());
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty, empty2);
  EXPECT_EQ(empty, xmpp::JID_EMPTY);
  EXPECT_NE(empty, bare);
  EXPECT_LT(empty.Compare(bare), 0);
  EXPECT_TRUE(full.IsFull());
  EXPECT_FALSE(bare.IsFull());
  EXPECT_TRUE(full.BareEquals(bare));
  EXPECT_NE(full, bare);
  EXPECT_EQ(bare, full.BareJid());
  // A JID that is already bare hands back its own record instead of an equal copy.
  EXPECT_TRUE(bare.BareJid().SharesRecordWith(bare));
  EXPECT_EQ(Jid("a@example.com/"), bare);
  EXPECT_LT(Jid("a@b.c").Compare(Jid("b@a.c")), 0);  // node first
  EXPECT_GT(Jid("a@b.c/z").Compare(Jid("a@b.c/a")), 0);
  EXPECT_EQ(Jid("a", "Example.com", "R"), Jid("a@example.com/R"));
  EXPECT_FALSE(Jid("a", "", "r").IsValid());
  Jid special(true, "raw text");
  EXPECT_FALSE(special.IsValid());
  EXPECT_EQ("raw text", special.Node());
  EXPECT_FALSE(Jid(false, "x").IsValid() || Jid(false, "x").Node() != "");
  // h = h*5 + byte over node, domain, resource.
  uint32_t h = 0;
  // The text is node "a" followed by domain "b.c"; the '@' is not hashed. By hand: 97, then
  // 97*5+98 = 583, 583*5+46 = 2961, 2961*5+99 = 14904.
  for (char c : std::string("ab.c")) h = h * 5u + static_cast<uint32_t>(c);
  EXPECT_EQ(h, Jid("a@b.c").JidHash());
  EXPECT_EQ(Jid("a@b.c").JidHash(), Jid("A@B.C").JidHash());
}
