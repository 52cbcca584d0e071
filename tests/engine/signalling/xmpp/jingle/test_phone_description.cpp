// Payload-type descriptions and transport candidates of a call.

#include <gtest/gtest.h>

#include "tests/engine/signalling/xmpp/jingle/jingle_harness.h"

namespace {

using jingle::CallSessionDescription;
using jingle_test::Codec;
using jingle_test::H264;
using xmpp::XmlElement;

// Wraps the payloads in a description element and runs them through the client's own parser. The
// caller owns the result. The downcast is unchecked, so it relies on this client building a
// CallSessionDescription.
std::unique_ptr<CallSessionDescription> Parse(jingle::PhoneSessionClient& client, const std::string& payloads) {
  std::unique_ptr<XmlElement> e(
      XmlElement::ForStr("<description xmlns='" + jingle::NS_PHONE + "'>" + payloads + "</description>"));
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and does
  // not compile in a function that returns one.
  EXPECT_TRUE(e);
  return std::unique_ptr<CallSessionDescription>(
      static_cast<CallSessionDescription*>(client.CreateRemoteSessionDescription(e.get())));
}

class PhoneDescriptionTest : public ::testing::Test {
 protected:
  // Must stay declared before side, which is given its address: members are built in this order
  // and destroyed in reverse, so the manager outlives the side.
  Norvan::FakeTaskManager tm;
  jingle_test::Side side{"alice@example.com/norvan", &tm};
};

TEST_F(PhoneDescriptionTest, WritesPayloadTypesInMediaOrderWithH264Parameters) {
  CallSessionDescription d;
  // Added first but expected second: the output follows the media lists (0 audio, 1 video, 2
  // bfcp), not the order of the calls. The numbers 66, 224 and 31 become the hex bytes 42, e0 and
  // 1f, hence profile-level-id 42e01f.
  d.AddCodec(H264(96, 66, 224, 31, 1));
  d.AddCodec(Codec(0, "opus", 111, 48000, 32000));
  // Both the id and the clock rate are 0 here. The expected text still has the id but no
  // clockrate, so a zero rate means "not given" while a zero id is a real one.
  d.AddCodec(Codec(2, "bfcp", 0, 0));
  d.AddCodec(Codec(7, "lost", 1, 1));  // no list for media type 7
  std::unique_ptr<XmlElement> e(side.client().TranslateSessionDescription(&d));
  EXPECT_EQ("<description xmlns=\"" + jingle::NS_PHONE +
                "\">"
                "<payload-type id=\"111\" name=\"opus\" clockrate=\"48000\" bitrate=\"32000\" mediatype=\"audio\"/>"
                "<payload-type id=\"96\" name=\"H264\" clockrate=\"90000\" mediatype=\"video\" "
                "packetization-mode=\"1\" profile-level-id=\"42e01f\"/>"
                "<payload-type id=\"0\" name=\"bfcp\" mediatype=\"bfcp\"/>"
                "</description>",
            e->Str());
}

TEST_F(PhoneDescriptionTest, ParsingKeepsOnlyWhatMatchesALocalCodec) {
  // Rows differ from a matching payload in one respect where they can, so a failure points at one
  // rule. In the H264 rows, 42e0 lacks the level byte and 64001f has profile 0x64 (100) instead of
  // 0x42 (66). An id of 256 cut to a byte would be 0, the static id of PCMU, so that row must come
  // out empty.
  struct Case {
    const char* what;
    const char* payload;
    int media;          // list the codec lands in, -1 when dropped
    const char* name;   // resulting name
    int64_t clockrate;
  } cases[] = {
      {"static audio id fills name and rate", "<payload-type id='0' name=''/>", 0, "PCMU", 8000},
      {"static audio id without clockrate", "<payload-type id='0' name='PCMU'/>", 0, "PCMU", 8000},
      {"dynamic by name", "<payload-type id='101' name='opus' clockrate='48000'/>", 0, "opus", 48000},
      {"voice is audio", "<payload-type id='101' name='opus' clockrate='48000' mediatype='Voice'/>", 0, "opus", 48000},
      {"wrong rate", "<payload-type id='101' name='opus' clockrate='16000'/>", -1, "", 0},
      {"names match exactly", "<payload-type id='101' name='OPUS' clockrate='48000'/>", -1, "", 0},
      {"no id", "<payload-type name='opus' clockrate='48000'/>", -1, "", 0},
      {"no name", "<payload-type id='101' clockrate='48000'/>", -1, "", 0},
      {"unknown media", "<payload-type id='101' name='opus' clockrate='48000' mediatype='text'/>", -1, "", 0},
      {"h264 exact", "<payload-type id='97' name='H264' clockrate='90000' mediatype='video' "
                     "profile-level-id='42e01f' packetization-mode='1'/>", 1, "H264", 90000},
      {"h264 lower case", "<payload-type id='97' name='h264' clockrate='90000' mediatype='video' "
                          "profile-level-id='42e01f' packetization-mode='1'/>", -1, "", 0},
      {"h264 two fields", "<payload-type id='97' name='H264' clockrate='90000' mediatype='video' "
                          "profile-level-id='42e0' packetization-mode='1'/>", -1, "", 0},
      {"h264 other mode", "<payload-type id='97' name='H264' clockrate='90000' mediatype='video' "
                          "profile-level-id='42e01f' packetization-mode='0'/>", -1, "", 0},
      {"h264 other profile", "<payload-type id='97' name='H264' clockrate='90000' mediatype='video' "
                             "profile-level-id='64001f' packetization-mode='1'/>", -1, "", 0},
      {"id past a byte is no static id", "<payload-type id='256' name=''/>", -1, "", 0},
  };
  for (const Case& c : cases) {
    auto d = Parse(side.client(), c.payload);
    int found = -1;
    // Looks through all four lists instead of only the expected one, so that a codec filed under
    // the wrong media type shows up as a mismatch.
    for (int m = 0; m < 4; ++m)
      if (!d->codecs[m].empty()) found = m;
    ASSERT_EQ(c.media, found) << c.what;
    // A dropped payload has no entry to compare, and -1 would index in front of the lists.
    if (found < 0) continue;
    EXPECT_STREQ(c.name, d->codecs[found][0].name) << c.what;
    EXPECT_EQ(c.clockrate, d->codecs[found][0].clockRate) << c.what;
  }
  // The H264 level sets the picture limits.
  auto d = Parse(side.client(), "<payload-type id='97' name='H264' clockrate='90000' mediatype='video' "
                                "profile-level-id='42e01f' packetization-mode='1'/>");
  // Parsing keeps the sender's payload type, 97. Only the answer, tested below, puts the local one
  // in its place.
  EXPECT_EQ(97, d->codecs[1][0].payloadType);
  // The level is the last byte of 42e01f: 0x1f is 31. The payload carries neither a width nor a
  // bit rate, so the two checks that follow can only pass if both were derived.
  EXPECT_EQ(31, d->codecs[1][0].level);
  EXPECT_GT(d->codecs[1][0].width, 0);
  EXPECT_GT(d->codecs[1][0].bitRate, 0);
}

// The answer is built from the local lists, and the remote description only decides which entries
// stay. That is why PCMU comes first although the remote named it second, and why opus has id 111
// and not the remote's 120. Names match here without regard to case, unlike in parsing.
TEST_F(PhoneDescriptionTest, AnswerKeepsLocalOrderAndPayloadTypes) {
  CallSessionDescription remote;
  remote.AddCodec(Codec(0, "OPUS", 120, 48000, 64000));
  remote.AddCodec(Codec(0, "pcmu", 0, 8000));
  // Constraint byte 0 and level 40 both differ from the 42e01f that the parsing table calls exact,
  // yet the codec is still accepted. Its id 120 also repeats that of the audio entry, which does
  // no harm because the media lists are separate.
  remote.AddCodec(H264(120, 66, 0, 40, 1));
  bool all[4] = {true, true, true, true};
  std::unique_ptr<CallSessionDescription> a(side.client().CreateAcceptSessionDescriptionFromRemote(&remote, all));
  ASSERT_EQ(2u, a->codecs[0].size());
  EXPECT_STREQ("PCMU", a->codecs[0][0].name);
  EXPECT_EQ(111, a->codecs[0][1].payloadType);
  ASSERT_EQ(1u, a->codecs[1].size());
  EXPECT_EQ(96, a->codecs[1][0].payloadType);
  // The flags are indexed like the codec lists, so this switches off video although both sides
  // share an H264 codec.
  bool audio_only[4] = {true, false, false, false};
  a.reset(side.client().CreateAcceptSessionDescriptionFromRemote(&remote, audio_only));
  EXPECT_TRUE(a->codecs[1].empty());
  EXPECT_EQ(nullptr, side.client().CreateAcceptSessionDescriptionFromRemote(nullptr, all));
  // Audio bit rates must agree when both give one.
  CallSessionDescription other;
  // Name, id and clock rate equal those of the strict client's only codec. Just the bit rates
  // differ, 64000 against 32000, so that alone must empty the answer.
  other.AddCodec(Codec(0, "opus", 111, 48000, 64000));
  jingle::Codecs lists[4];
  lists[0] = {Codec(0, "opus", 111, 48000, 32000)};
  jingle::PhoneSessionClient strict(side.thread(), lists);
  a.reset(strict.CreateAcceptSessionDescriptionFromRemote(&other, all));
  EXPECT_TRUE(a->codecs[0].empty());
}

TEST_F(PhoneDescriptionTest, CandidatesAreWrittenWithTypePreferenceAndRelatedAddress) {
  jingle::Session* s = side.client().CreateSession();
  auto host = jingle_test::Port(0, 0x0A000001, 8000);
  // The true argument makes this element declare its namespace as the default. The candidate
  // inside shares it and is therefore written without an xmlns of its own.
  XmlElement transport(jingle::kQnP2pTransport, true);
  // TranslateCandidate hands over a new element. The transport takes it here, while the later
  // checks put it in e.
  transport.AddElement(s->TranslateCandidate("voice", host));
  EXPECT_EQ("<transport xmlns=\"" + jingle::kNsP2pTransport +
                "\"><candidate name=\"voice\" address=\"10.0.0.1\" port=\"8000\" preference=\"67107848\" "
                "username=\"abcd\" password=\"pw\" protocol=\"udp\" generation=\"0\" type=\"host\"/></transport>",
            transport.Str());
  std::unique_ptr<XmlElement> e;
  auto relay = jingle_test::Port(1, 0x0A000002, 9000, "relay");
  // Source of the raddress and rport attributes: 0xC0A80001 is 192.168.0.1. The host candidate
  // above has no related address, and its expected text has neither attribute.
  relay.rtpRelated = Norvan::tsSockAddress(0xC0A80001, 5000);
  e.reset(s->TranslateCandidate("video", relay));
  // The expected preferences are multiples of this value: relay 1, prflx 2 (33553924), srflx 3
  // (50330886) and host 4 (67107848). The order of the types is thus host, srflx, prflx, relay.
  EXPECT_EQ("16776962", e->Attr(jingle::QN_PREFERENCE));
  EXPECT_EQ("192.168.0.1", e->Attr(jingle::QN_RADDRESS));
  EXPECT_EQ("5000", e->Attr(jingle::QN_RPORT));
  const char* types[] = {"prflx", "srflx"};
  const char* prefs[] = {"33553924", "50330886"};
  for (int i = 0; i < 2; ++i) {
    e.reset(s->TranslateCandidate("voice", jingle_test::Port(0, 1, 8000, types[i])));
    EXPECT_EQ(prefs[i], e->Attr(jingle::QN_PREFERENCE));
  }
}

TEST_F(PhoneDescriptionTest, CandidateChecksTable) {
  // A rejected row either names the text of the error or leaves it empty, which means the
  // candidate is refused without an answer, as for of-relay and endofcandidates. Port -1 fails the
  // lower bound, so it is compared before being narrowed to 16 bits, where it would be 65535. Port
  // 70000 passes and arrives as 70000 - 65536 = 4464. The two long usernames have 16 and 17
  // characters, on either side of the limit.
  struct Case {
    const char* attrs;
    bool ok;
    const char* error;  // text of the bad-request answer, "" for none
    uint16_t port;
  } cases[] = {
      {"address='10.0.0.1' port='443'", true, "", 443},
      {"address='10.0.0.1' port='80'", true, "", 80},
      {"address='10.0.0.1' port='70000'", true, "", 4464},
      {"address='10.0.0.1' port='1023'", false, "candidate has port below 1024, but not 80 or 443", 0},
      {"address='10.0.0.1' port='-1'", false, "candidate has port below 1024, but not 80 or 443", 0},
      {"address='0.0.0.0' port='5000'", false, "candidate has address of zero", 0},
      {"address='not an address' port='5000'", true, "", 5000},
      {"address='10.0.0.1' port='5000' username='ABCDEFGHIJKLMNOP'", true, "", 5000},
      {"address='10.0.0.1' port='5000' username='ABCDEFGHIJKLMNOPQ'", false, "candidate username is too long", 0},
      {"address='10.0.0.1' port='5000' username='abc='", false,
       "candidate username has non-base64 encoded characters", 0},
      {"address='10.0.0.1' port='5000' type='of-relay'", false, "", 0},
      {"address='10.0.0.1' port='5000' endofcandidates='true'", false, "", 0},
      {"port='5000'", false, "candidate missing required attribute", 0},
  };
  jingle::Session* s = side.client().CreateSession();
  std::vector<std::string> errors;
  struct Sink : sigs::has_slots {
    std::vector<std::string>* out;
    void On(jingle::Session*, const XmlElement*, const xmpp::QName&, const std::string&, const std::string& text,
            const XmlElement*) {
      out->push_back(text);
    }
  } sink;
  // Has to be set before the signal can fire, since On writes through this pointer and nothing
  // else initialises it.
  sink.out = &errors;
  s->SignalErrorMessage.connect(&sink, &Sink::On);
  for (const Case& c : cases) {
    std::string attrs = c.attrs;
    // Adds a valid username only where the row has none, because XML forbids the same attribute
    // twice. In the last row this leaves the address as the missing attribute.
    if (attrs.find("username=") == std::string::npos) attrs += " username='abcd'";
    std::unique_ptr<XmlElement> e(XmlElement::ForStr("<candidate xmlns='" + jingle::kNsP2pTransport +
                                                     "' name='voice' " + attrs +
                                                     " preference='1' protocol='udp' generation='0'/>"));
    ASSERT_TRUE(e) << c.attrs;
    // The session and its sink serve all rows, so an error left from an earlier row would be read
    // as this one's.
    errors.clear();
    std::string name, type;
    Norvan::tsSignMediaPort port;
    EXPECT_EQ(c.ok, s->ParseCandidate(e.get(), e.get(), &name, &type, &port)) << c.attrs;
    EXPECT_EQ(std::string(c.error), errors.empty() ? "" : errors[0]) << c.attrs;
    if (c.ok) {
      EXPECT_EQ("voice", name);
      EXPECT_EQ(c.port, port.rtp.port) << c.attrs;
      EXPECT_STREQ("udp", port.protocol);
      EXPECT_STREQ("", port.candidateType);  // the type is not kept
    }
  }
}

}  // namespace
