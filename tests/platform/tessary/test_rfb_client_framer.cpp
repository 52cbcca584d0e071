// Where the framer cuts a viewer's bytes: at the end of each message only,
// however the bytes arrive.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tessary/rfb_client_framer.h"

namespace {

using Norvan::tRfbClientFramer;

struct Stream {
  std::string bytes;
  std::vector<size_t> ends;  // where each message ends
  Stream& Add(const std::string& message) {
    bytes += message;
    ends.push_back(bytes.size());
    return *this;
  }
};

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

// The handshake of a 3.8 viewer with VNC authentication, then one of each
// message with a length of its own.
Stream Viewer38() {
  Stream s;
  s.Add("RFB 003.008\n").Add(Bytes({2})).Add(std::string(16, 'k')).Add(Bytes({1}));
  s.Add(Bytes({0}) + std::string(19, '\0'));                               // SetPixelFormat
  s.Add(Bytes({2, 0, 0, 3}) + std::string(12, '\x10'));                    // SetEncodings, 3
  s.Add(Bytes({3, 1, 0, 0, 0, 0, 1, 64, 0, 240}));                         // FramebufferUpdateRequest
  s.Add(Bytes({4, 1, 0, 0, 0, 0, 0, 'a'}));                                // KeyEvent
  s.Add(Bytes({5, 0, 0, 10, 0, 20}));                                      // PointerEvent
  s.Add(Bytes({6, 0, 0, 0, 0, 0, 0, 5}) + "hello");                        // ClientCutText
  s.Add(Bytes({6, 0, 0, 0, 0xff, 0xff, 0xff, 0xfa}) + std::string(6, 'x')); // extended clipboard
  s.Add(Bytes({2, 0, 0, 0}));                                              // SetEncodings, none
  s.Add(Bytes({248, 0, 0, 0, 0, 0, 0, 3, 4}) + "abcd");                    // Fence
  s.Add(Bytes({251, 0, 1, 64, 0, 240, 1, 0}) + std::string(16, '\0'));     // SetDesktopSize, 1 screen
  s.Add(Bytes({255, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 30}));                 // QEMU extended key
  s.Add(Bytes({11, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}));                     // TextChat open
  s.Add(Bytes({150, 1, 0, 0, 0, 0, 1, 64, 0, 240}));                       // EnableContinuousUpdates
  return s;
}

// A 3.3 viewer answers the challenge without choosing a type.
Stream Viewer33() {
  Stream s;
  s.Add("RFB 003.003\n").Add(std::string(16, 'k')).Add(Bytes({0}));
  s.Add(Bytes({3, 0, 0, 0, 0, 0, 0, 16, 0, 16}));
  return s;
}

// The stream given in pieces of the sizes cycled: where the framer says
// whole messages end.
std::vector<size_t> Cuts(const std::string& bytes, const std::vector<size_t>& pieces) {
  tRfbClientFramer framer;
  std::vector<size_t> cuts;
  size_t given = 0, whole = 0;
  for (size_t i = 0; given < bytes.size(); ++i) {
    given = std::min(bytes.size(), given + pieces[i % pieces.size()]);
    const size_t taken = framer.Take(reinterpret_cast<const uint8_t*>(bytes.data()) + whole,
                                     given - whole);
    if (taken) cuts.push_back(whole += taken);
  }
  return cuts;
}

// Every cut falls on a message's end, and the last one on the stream's.
void ExpectCutsAtEnds(const Stream& s, const std::vector<size_t>& pieces) {
  const std::vector<size_t> cuts = Cuts(s.bytes, pieces);
  ASSERT_FALSE(cuts.empty());
  for (size_t cut : cuts)
    EXPECT_NE(std::find(s.ends.begin(), s.ends.end(), cut), s.ends.end())
        << "cut at " << cut << " with pieces of " << pieces[0];
  EXPECT_EQ(cuts.back(), s.bytes.size());
}

TEST(RfbClientFramer, CutsOnlyAtMessageEndsHoweverTheBytesArrive) {
  for (const Stream& s : {Viewer38(), Viewer33()}) {
    // One byte at a time: a cut at every end.
    EXPECT_EQ(Cuts(s.bytes, {1}), s.ends);
    for (const std::vector<size_t>& pieces :
         std::vector<std::vector<size_t>>{{2}, {3}, {5, 1}, {7}, {13, 2}, {64}, {100000}})
      ExpectCutsAtEnds(s, pieces);
  }
}

TEST(RfbClientFramer, HoldsBackThePartOfAMessage) {
  struct Case {
    const char* what;
    std::string part;  // after a whole handshake
  };
  const std::string handshake = "RFB 003.008\n" + Bytes({2}) + std::string(16, 'k') + Bytes({1});
  for (const Case& c : {Case{"FramebufferUpdateRequest", Bytes({3, 0, 0, 0, 0})},
                        Case{"SetEncodings header", Bytes({2, 0, 0})},
                        Case{"SetEncodings list", Bytes({2, 0, 0, 2, 0, 0, 0, 1, 0, 0})},
                        Case{"ClientCutText", Bytes({6, 0, 0, 0, 0, 0, 0, 9}) + "abc"},
                        Case{"SetDesktopSize", Bytes({251, 0, 1, 64, 0, 240, 2, 0}) +
                                                   std::string(20, '\0')}}) {
    tRfbClientFramer framer;
    const std::string bytes = handshake + c.part;
    EXPECT_EQ(framer.Take(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              handshake.size())
        << c.what;
  }
  tRfbClientFramer framer;
  EXPECT_EQ(framer.Take(reinterpret_cast<const uint8_t*>("RFB 003.0"), 9), 0u);
}

// A kind of message or security type whose lengths are not known here:
// everything from it on goes as it comes.
TEST(RfbClientFramer, PassesEverythingAfterWhatItCannotCut) {
  const std::string handshake = "RFB 003.008\n" + Bytes({2}) + std::string(16, 'k') + Bytes({1});
  for (const std::string& bytes : {handshake + Bytes({200, 1, 2}),
                                   handshake + Bytes({255, 9, 1}),
                                   "RFB 003.008\n" + Bytes({16, 0, 0})}) {
    tRfbClientFramer framer;
    EXPECT_EQ(framer.Take(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              bytes.size());
    EXPECT_TRUE(framer.Passing());
    EXPECT_EQ(framer.Take(reinterpret_cast<const uint8_t*>("\x03"), 1), 1u);
  }
}

}  // namespace
