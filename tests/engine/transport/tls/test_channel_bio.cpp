/*
 * Checks the OpenSSL BIO that joins TLS to a channel: blocks fed in come out through BIO_read, and
 * writes go to the lower channel with the peer address given at creation. A stream BIO joins the
 * blocks into one run of bytes, a datagram BIO serves one block per read. An empty queue asks for
 * a retry instead of signalling an end.
 */
#include "engine/transport/tls/channel_bio.h"

#include <gtest/gtest.h>

#include "tests/engine/transport/fake_channel.h"

namespace {

using namespace Norvan;
using namespace transport_test;

// A count of 0 gives "" and a negative one "<retry>", so an empty datagram differs from an empty
// queue.
std::string ReadOnce(BIO* bio, int size) {
    std::string out(size_t(size), '\0');
    int n = BIO_read(bio, &out[0], size);
    return n < 0 ? "<retry>" : out.substr(0, size_t(n));
}

TEST(ChannelBio, StreamJoinsBlocksDatagramKeepsThemApart) {
    kelvo::intrusive_ptr<FakeChannel> lower(new FakeChannel);
    const tsSockAddress peer(0x0A000002u, 4433);
    struct Case {
        bool datagram;
        std::vector<std::string> reads;  // each read takes at most 5 bytes
    } cases[] = {
        {false, {"abcde", "fgh", "<retry>"}},
        {true, {"abc", "defgh", "<retry>"}},
    };
    for (const Case& c : cases) {
        BIO* bio = BIO_new_channel(lower, peer, c.datagram);
        ASSERT_TRUE(bio);
        BIO_channel_feed(bio, "abc", 3);
        BIO_channel_feed(bio, "defgh", 5);
        // A stream counts 3 + 5 = 8 bytes waiting, a datagram BIO just the 3 of its next block.
        EXPECT_EQ(c.datagram ? 3 : 8, BIO_ctrl_pending(bio));
        for (const std::string& want : c.reads) EXPECT_EQ(want, ReadOnce(bio, 5)) << c.datagram;
        EXPECT_TRUE(BIO_should_retry(bio));
        EXPECT_EQ(c.datagram ? kChannelBioMtu : 0, BIO_ctrl(bio, BIO_CTRL_DGRAM_QUERY_MTU, 0, nullptr));
        BIO_free(bio);
    }

    // A datagram longer than the reader's buffer is cut, the rest dropped,
    // as a datagram socket does; writes go out one block each.
    BIO* bio = BIO_new_channel(lower, peer, true);
    BIO_channel_feed(bio, "0123456789", 10);
    BIO_channel_feed(bio, "", 0);
    BIO_channel_feed(bio, "next", 4);
    EXPECT_EQ("0123", ReadOnce(bio, 4));
    EXPECT_EQ("", ReadOnce(bio, 4));
    EXPECT_EQ("next", ReadOnce(bio, 10));
    EXPECT_EQ(6, BIO_write(bio, "hello!", 6));
    EXPECT_EQ(2, BIO_write(bio, "ok", 2));
    ASSERT_EQ(2u, lower->sent.size());
    EXPECT_EQ("hello!", lower->sent[0]);
    EXPECT_EQ(peer, lower->sentTo[1]);
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_MTU, 1400, nullptr);
    EXPECT_EQ(1400, BIO_ctrl(bio, BIO_CTRL_DGRAM_GET_MTU, 0, nullptr));
    BIO_free(bio);
}

}  // namespace
