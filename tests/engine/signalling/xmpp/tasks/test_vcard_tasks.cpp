/*
 * Tests vCards at two levels. MakeVCard and ParseVCard are called directly on elements, and then
 * the get and set tasks run on a logged-in harness while the test plays the server: it takes the
 * request from the socket, cuts out the id and feeds back an answer bearing it. The signals become
 * lines of text in a Recorder, compared once at the end, so the cookies, their order and any
 * surplus signal are all covered.
 */
#include "engine/signalling/xmpp/tasks/vcard_tasks.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/base/text/base64.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp;
using xmpp_test::XmppHarness;

namespace {
struct Recorder : sigs::has_slots {
  // Flattens a card into one line. The fields come out in key order because they are a map, and
  // the photo's decoded bytes are printed as they are.
  void Card(uint32_t cookie, const Jid& jid, const VCard& card, bool found) {
    std::string line = std::to_string(cookie) + " " + jid.Str() + (found ? " found" : " refused");
    for (const auto& f : card.fields) line += " " + f.first + "=" + f.second;
    if (!card.photo.empty()) line += " photo=" + card.photo + "/" + card.photo_type;
    events.push_back(line);
  }
  void Stored(uint32_t cookie, bool ok) {
    events.push_back(std::to_string(cookie) + (ok ? " stored" : " refused"));
  }
  std::vector<std::string> events;
};

// Returns the text between the quotes of the last id attribute, or an empty string when there is
// none; the 4 steps over id=". It looks for double quotes, which the client writes, so it would
// find nothing in the single-quoted stanzas the tests feed.
std::string LastId(const std::string& sent) {
  const size_t at = sent.rfind("id=\"");
  return at == std::string::npos ? std::string()
                                 : sent.substr(at + 4, sent.find('"', at + 4) - at - 4);
}
}  // namespace

// Structured fields share their element; a card read back gives what went in.
TEST(VCardTasks, CardsAreWrittenAndReadBackWhole) {
  VCard card;
  // A slash in a key separates the parent element from its child. The map would put ADR/CTRY
  // before ADR/LOCALITY, yet LOCALITY is expected first below, so the order in the text is
  // MakeVCard's own.
  card.fields = {{"FN", "Ann Lee"},      {"N/GIVEN", "Ann"},        {"N/FAMILY", "Lee & <Co>"},
                 {"ADR/CTRY", "EE"},     {"ADR/LOCALITY", "Tartu"}, {"EMAIL/USERID", "ann@x"},
                 {"BDAY", "1980-12-07"}, {"DESC", "two\nlines"},    {"NICKNAME", ""}};
  // The length is given because the bytes include a zero; without it the string would end after
  // four of the six.
  card.photo = std::string("\x89PNG\0\x01", 6);
  card.photo_type = "image/png";
  std::unique_ptr<XmlElement> e(MakeVCard(card));
  const std::string text = e->Str();
  EXPECT_NE(std::string::npos,
            text.find("<N><FAMILY>Lee &amp; &lt;Co&gt;</FAMILY><GIVEN>Ann</GIVEN></N>"))
      << text;
  EXPECT_NE(std::string::npos, text.find("<ADR><LOCALITY>Tartu</LOCALITY><CTRY>EE</CTRY></ADR>"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("NICKNAME")) << "empty texts are left out";
  // Parsing the printed text instead of reusing the element brings the escaping and the photo's
  // Base64 into the round trip.
  std::unique_ptr<XmlElement> again(XmlElement::ForStr(text));
  ASSERT_TRUE(again);
  VCard read = ParseVCard(again.get(), 100);
  // The empty nickname was never written, so it must go before the maps can be compared as a
  // whole.
  card.fields.erase("NICKNAME");
  EXPECT_EQ(card.fields, read.fields);
  EXPECT_EQ(card.photo, read.photo);
  EXPECT_EQ("image/png", read.photo_type);
}

// A photo's Base64 text may hold line breaks; one over the bound is dropped
// with a mark, the texts kept; unknown elements and empty texts are ignored.
TEST(VCardTasks, ReceivedPhotosAreBoundedAndTextsKept) {
  const std::string ns = "xmlns='vcard-temp'";
  // Ten bytes become 16 Base64 characters, which lets the first case break the text after the
  // eighth.
  const std::string ten = Norvan::base64::Base64::encode("0123456789");
  // The bound applies to decoded bytes: ten pass at 10 and are refused at 9, although their text
  // is 16 characters long. The 4000 letters would decode to 3000 bytes. A photo with a type but no
  // data is merely absent, not refused, and a name nested in an unknown element is not picked up.
  const struct {
    std::string body;
    size_t max;
    std::string photo;
    bool refused;
  } cases[] = {
      {"<PHOTO><BINVAL>" + ten.substr(0, 8) + "\n " + ten.substr(8) + "</BINVAL></PHOTO>", 10,
       "0123456789", false},
      {"<PHOTO><BINVAL>" + ten + "</BINVAL></PHOTO>", 9, "", true},
      {"<PHOTO><BINVAL>" + std::string(4000, 'A') + "</BINVAL></PHOTO>", 10, "", true},
      {"<PHOTO><TYPE>image/png</TYPE></PHOTO><X><FN>not here</FN></X><TITLE/>", 10, "", false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<XmlElement> e(
        XmlElement::ForStr("<vCard " + ns + "><FN>F</FN>" + c.body + "</vCard>"));
    ASSERT_TRUE(e) << c.body;
    bool refused = false;
    VCard card = ParseVCard(e.get(), c.max, &refused);
    EXPECT_EQ(c.photo, card.photo) << c.body;
    EXPECT_EQ(c.refused, refused) << c.body;
    EXPECT_EQ((std::map<std::string, std::string>{{"FN", "F"}}), card.fields) << c.body;
  }
}

// A card asked for: a result, "item-not-found" (an empty card) and any other
// error each end the task with one signal carrying its cookie; a store
// reports the server's answer.
TEST(VCardTasks, RequestsAndStoresEndWithTheServersAnswer) {
  XmppHarness h;
  h.LoginPlain();
  Recorder r;
  const struct {
    const char* to;
    std::string answer;  // %s: the request's id
  } cases[] = {
      {"b@example.com",
       "<iq type='result' from='b@example.com' id='%s'><vCard xmlns='vcard-temp'><FN>Bee</FN>"
       "<PHOTO><TYPE>image/gif</TYPE><BINVAL>R0lG</BINVAL></PHOTO></vCard></iq>"},
      {"c@example.com",
       "<iq type='error' from='c@example.com' id='%s'><error type='cancel'>"
       "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"},
      {"d@example.com",
       "<iq type='error' from='d@example.com' id='%s'><error type='cancel'>"
       "<service-unavailable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"},
      {"",
       "<iq type='result' id='%s'><vCard xmlns='vcard-temp'><NICKNAME>me</NICKNAME></vCard></iq>"},
  };
  uint32_t cookie = 1;
  for (const auto& c : cases) {
    // The photo bound of 1000 is ample for the three-byte picture used here. Cookies run from 1 to
    // 4 in the order of the table.
    auto* t = new VCardGetTask(h.client(), Jid(c.to), 1000, cookie++);
    t->SignalCard.connect(&r, &Recorder::Card);
    t->Start();
    h.Run();
    const std::string sent = h.socket()->Take();
    EXPECT_NE(std::string::npos, sent.find("<vCard xmlns=\"vcard-temp\"/>")) << sent;
    std::string answer = c.answer;
    answer.replace(answer.find("%s"), 2, LastId(sent));
    // An answer from someone else is not the one.
    if (*c.to) {
      // The copy keeps the right id and changes only the sender. Were it accepted, the recorded
      // events would no longer match the list at the end. The request without an address has no
      // sender to swap, so it skips this.
      std::string stranger = answer;
      const std::string from = std::string("from='") + c.to + "'";
      stranger.replace(stranger.find(from), from.size(), "from='e@example.com'");
      h.Feed(stranger);
    }
    h.Feed(answer);
  }
  // The braces fill fields, photo and photo type in that order. Cookie 9 keeps the store's line
  // apart from the four requests.
  auto* store = new VCardSetTask(h.client(), VCard{{{"FN", "Me"}}, "", ""}, 9);
  store->SignalStored.connect(&r, &Recorder::Stored);
  store->Start();
  h.Run();
  const std::string sent = h.socket()->Take();
  EXPECT_NE(std::string::npos, sent.find("type=\"set\"")) << sent;
  EXPECT_NE(std::string::npos, sent.find("<FN>Me</FN>")) << sent;
  h.Feed("<iq type='result' id='" + LastId(sent) + "'/>");
  // R0lG decodes to "GIF". The missing card still counts as found, with no fields, while the other
  // error is refused. The two spaces after 4 surround the empty address of the last request.
  EXPECT_EQ((std::vector<std::string>{"1 b@example.com found FN=Bee photo=GIF/image/gif",
                                      "2 c@example.com found", "3 d@example.com refused",
                                      "4  found NICKNAME=me", "9 stored"}),
            r.events);
}
