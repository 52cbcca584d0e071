// The service's pages: the request parser on its own, then parlavo-confd on
// run.sh's local server, with curl (an independent HTTPS client, trusting
// the server's CA only) fetching the pages of conferences made through the
// service by two demo users.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/conference_service/service_pages.h"
#include "tests/platform/conference_service/focus/focus_programs.h"
#include "tests/platform/conference_service/local_service.h"

namespace {

using confd::PageRequest;

// Checks the parsers of request heads and strokes directly, then the running service over HTTPS.
// The fixture opens a local server, signs in two users and keeps the address of the pages in
// base_. Make creates a conference through the first user's session, Get and Post fetch its pages
// through Curl, and Ask shows what the service itself holds. A test that restarts the service
// clears users_ first and must call ReadPagesPort before its next fetch, because base_ holds the
// port found earlier.
TEST(PageRequestParser, HeadsOfRequests) {
  // The last three fields are compared only for heads that should parse, so the refused rows leave
  // them empty.
  struct Case {
    const char* head;
    bool ok;
    const char* method;
    const char* path;
    qint64 length;
  } cases[] = {
      {"GET /service/svg?confid=1&confpass=a%26b+c HTTP/1.1\r\nHost: localhost\r\n\r\n", true,
       "GET", "/service/svg", 0},
      {"POST /service/appointment HTTP/1.0\r\nContent-Length: 12\r\nOrigin: "
       "https://localhost:1\r\n\r\n",
       true, "POST", "/service/appointment", 12},
      {"GET /service/join/ HTTP/2\r\n\r\n", false, "", "", 0},
      {"get /service/join/ HTTP/1.1\r\n\r\n", false, "", "", 0},
      {"GET service/join/ HTTP/1.1\r\n\r\n", false, "", "", 0},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", false, "", "", 0},
      {"GET /a#frag HTTP/1.1\r\n\r\n", false, "", "", 0},
      {"POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", false, "", "", 0},
      {"POST /a HTTP/1.1\r\nContent-Length: -5\r\n\r\n", false, "", "", 0},
      {"POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", false, "", "", 0},
      {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false, "", "", 0},
      {"GET /a HTTP/1.1\r\nX-A: 1\r\n continued\r\n\r\n", false, "", "", 0},
      {"GET /a HTTP/1.1\r\nno colon\r\n\r\n", false, "", "", 0},
      {"GET /a HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    PageRequest r;
    ASSERT_EQ(c.ok, confd::ParsePageRequest(QByteArray(c.head), &r));
    if (!c.ok) continue;
    EXPECT_EQ(c.method, r.method);
    EXPECT_EQ(c.path, r.path);
    EXPECT_EQ(c.length, r.length);
  }
  PageRequest r;
  ASSERT_TRUE(confd::ParsePageRequest(cases[0].head, &r));
  // The field is split off before it is decoded: a%26b+c gives "a&b c", with the plus read as a
  // space. Decoding first would end the password at the ampersand.
  EXPECT_EQ("a&b c", confd::FormValue(r.query, "confpass"));
  EXPECT_EQ("1", confd::FormValue(r.query, "confid"));
  ASSERT_TRUE(confd::ParsePageRequest(cases[1].head, &r));
  EXPECT_EQ("https://localhost:1", r.origin);
  ASSERT_TRUE(confd::ParsePageRequest(cases[0].head, &r));
  EXPECT_EQ("localhost", r.host);
}

// The accepted rows touch the limits: the corners 0,0 and 1200,800, and a width of 40. The refused
// ones step just outside, with x at 1201 or -1 and a width of 0, or break the form: three numbers
// in one point, no points, markup in the colour, no width. A single point is a valid stroke.
TEST(PageRequestParser, StrokesStayInsideTheBoard) {
  struct Case {
    const char* form;
    bool ok;
  } cases[] = {
      {"points=0,0%2010,20%201200,800&color=%23A0b0c0&width=3", true},
      {"points=5,5&color=%23000000&width=40", true},
      {"points=1201,0&color=%23000000&width=3", false},
      {"points=-1,0&color=%23000000&width=3", false},
      {"points=1,2,3&color=%23000000&width=3", false},
      {"points=&color=%23000000&width=3", false},
      {"points=1,1&color=red'%20onload='x&width=3", false},
      {"points=1,1&color=%23000000&width=0", false},
      {"points=1,1&color=%23000000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    confd::Stroke s;
    EXPECT_EQ(c.ok, confd::ParseStroke(confd::ParseForm(c.form), &s));
  }
  // Each of the 4001 points lies inside the board, so this form is too long rather than out of
  // range.
  std::string many = "points=";
  for (int i = 0; i < 4001; ++i) many += "1,1%20";
  confd::Stroke s;
  EXPECT_FALSE(confd::ParseStroke(
      confd::ParseForm(QByteArray::fromStdString(many + "&color=%23000000&width=1")), &s));
}

using service_test::Json;
using service_test::Parse;

// A code of 0 means that curl got no HTTP response; body then holds curl's own output, which the
// assertions print.
struct Fetched {
  int code = 0;
  std::string head, body;
};

class ServicePagesOnTheLocalServer : public service_test::LocalServiceTest {
 protected:
  void SetUp() override {
    // A fatal assertion in a called function returns from that function only. The macro makes
    // SetUp stop too, so that nobody signs in to a server that did not open.
    ASSERT_NO_FATAL_FAILURE(OpenServer("lc-pages-"));
    one_ = SignIn(1);
    two_ = SignIn(2);
    ASSERT_TRUE(one_ && two_);
    ReadPagesPort();
  }
  // The service signs in only after its pages listen, on the port the file
  // names by then (moved there when set-up's port was taken meanwhile).
  void ReadPagesPort() {
    // atoi gives 0 for text that does not start with a number, so an empty file fails the next
    // assertion.
    const int port = std::atoi(focus_test::ReadFile(server_ + "/pages-port").c_str());
    ASSERT_GT(port, 0) << "the service wrote no pages port";
    base_ = "https://localhost:" + std::to_string(port);
  }
  // A conference of demo1's with demo2 invited; `plain` is its password.
  void Make(const QString& id, const QString& topic, const QString& plain) {
    // Times are milliseconds since the epoch: the conference starts one hour (3600000 ms) from now
    // and lasts one hour.
    const double start = double(QDateTime::currentMSecsSinceEpoch()) + 3600000;
    // The service is sent the password scrambled with the conference's address, id@localhost,
    // while the pages are later given the plain one as confpass.
    QJsonObject c{{"id", id},
                  {"topic", topic},
                  {"start", start},
                  {"stop", start + 3600000},
                  {"participants", QJsonArray{"demo2@localhost"}},
                  {"password", confd::ScrambledPassword(plain, id + "@localhost")}};
    QJsonObject made = Ask(one_, {{"op", "create"}, {"conference", c}});
    ASSERT_TRUE(made["ok"].toBool()) << Json(made);
  }
  // curl with the server's CA; `args` after the options, the address last.
  Fetched Curl(const std::string& args, const std::string& ca = "") {
    const std::string head = dir_ + "/head.txt", body = dir_ + "/body.bin";
    // Every call uses the same two files. Removing them first keeps a failed transfer from being
    // read as the previous response; Fetched holds copies, so earlier results stay valid.
    std::remove(head.c_str());
    std::remove(body.c_str());
    // The status code is written to standard output after the transfer, and error messages are
    // merged into the same stream. The arguments go through a shell, so callers put addresses and
    // headers in single quotes; a bare & in a query would end the command there.
    const std::string command = "curl -sS --max-time 20 --cacert '" +
                                (ca.empty() ? server_ + "/ca.pem" : ca) + "' -D '" + head +
                                "' -o '" + body + "' -w '%{http_code}' " + args + " 2>&1";
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while (p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (p) ::pclose(p);
    Fetched f;
    // The code is the last three characters, whatever messages come before it. A response gives
    // for example "200"; without one curl writes "000", which becomes 0.
    f.code = std::atoi(out.substr(out.size() >= 3 ? out.size() - 3 : 0).c_str());
    f.head = focus_test::ReadFile(head);
    std::ifstream in(body, std::ios::binary);
    f.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (f.code == 0) f.body = out;
    return f;
  }
  // Without --path-as-is curl would resolve the ../ parts itself, and the paths that climb out of
  // the download directory would never reach the service as written.
  Fetched Get(const std::string& pathAndQuery) {
    return Curl("--path-as-is '" + base_ + pathAndQuery + "'");
  }
  Fetched Post(const std::string& pathAndQuery, const std::string& form,
               const std::string& origin = "") {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before curl reads it.
    std::ofstream(dir_ + "/form.txt", std::ios::binary) << form;
    // With an empty origin no Origin header is sent at all, which is a different case from a
    // foreign one.
    return Curl((origin.empty() ? "" : "-H 'Origin: " + origin + "' ") + "--data-binary @'" + dir_ +
                "/form.txt' '" + base_ + pathAndQuery + "'");
  }

  std::string base_;
  // Both come from SignIn. After a test clears users_ they have to be assigned again before they
  // are passed to Ask.
  Side* one_ = nullptr;
  Side* two_ = nullptr;
};

// Gives the permission bits alone, so a regular file of mode 0100600 yields 0600. A failed stat
// yields 0, which the whiteboard test reads as "no such file".
unsigned FileMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The topic holds a tag, an ampersand and single quotes. The quotes matter because the pages put
// attribute values in single quotes.
const char kTopic[] = "<b>Plan</b> & 'review'";
const char kEscapedTopic[] = "&lt;b&gt;Plan&lt;/b&gt; &amp; &#39;review&#39;";

TEST_F(ServicePagesOnTheLocalServer, JoinAndRequirementsPagesAndTheRefusals) {
  Make("314159", kTopic, "p&w 1");
  Fetched join = Get("/service/join/?confid=314159&confpass=p%26w%201&lng=en");
  ASSERT_EQ(200, join.code) << join.body;
  EXPECT_TRUE(Has(join.head, "Content-Type: text/html; charset=utf-8")) << join.head;
  EXPECT_TRUE(Has(join.body, kEscapedTopic)) << join.body;
  EXPECT_FALSE(Has(join.body, "<b>Plan")) << join.body;
  // Two encodings meet in this link: the & between its fields is escaped for HTML as &amp;, while
  // the & inside the password is percent-encoded as %26 and so stays part of pwd.
  EXPECT_TRUE(Has(join.body, "href='parlavo://enter?conf=314159&amp;pwd=p%26w%201'")) << join.body;
  EXPECT_TRUE(Has(join.body, "href='/service/download/Parlavo-system_requirements-en.pdf'"))
      << join.body;

  Fetched pdf = Get("/service/download/Parlavo-system_requirements-en.pdf");
  ASSERT_EQ(200, pdf.code) << pdf.body;
  EXPECT_TRUE(Has(pdf.head, "Content-Type: application/pdf")) << pdf.head;
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(0u, pdf.body.rfind("%PDF-1.4\n", 0));
  EXPECT_TRUE(Has(pdf.body, "(Parlavo Desk system requirements (en)) Tj"));
  // The cross-reference table points at each object.
  const size_t xref = pdf.body.find("\nxref\n") + 1;
  // "startxref\n" is 10 characters long, so the number starts 10 after it and runs up to
  // "\n%%EOF". With the two found at 900 and 914, 14 - 10 leaves a number of 4 digits.
  EXPECT_EQ(std::to_string(xref),
            pdf.body.substr(pdf.body.find("startxref\n") + 10,
                            pdf.body.find("\n%%EOF") - pdf.body.find("startxref\n") - 10));
  // The table's two heading lines take 9 bytes, "xref\n" and a line such as "0 6\n", which holds
  // while the object count has one digit. Each entry is 20 bytes, so two entries are skipped and
  // the 10 digits read are the offset of object 2.
  const size_t second = std::stoul(pdf.body.substr(xref + 9 + 2 * 20, 10));
  EXPECT_EQ(0u, pdf.body.compare(second, 8, "2 0 obj\n"));

  struct Refused {
    const char* target;
    int code;
    const char* text;
  } refusals[] = {
      {"/service/join/?confid=314159&confpass=p%26w%202", 403, "Incorrect conference password"},
      {"/service/join/?confid=314159", 403, "Incorrect conference password"},
      {"/service/join/?confid=271828&confpass=p%26w%201", 404, "Incorrect conference ID"},
      {"/service/svg?confid=314159&confpass=wrong", 403, "Incorrect conference password"},
      {"/service/appointment?view=mobile&sid=&lang=en", 403, "The session is not valid"},
      {"/service/appointment?view=mobile&sid=0123456789abcdef&lang=en", 403,
       "The session is not valid"},
      {"/service/download/Parlavo-system_requirements-../../server.key", 404, "Not Found"},
      {"/service/download/../../server.key", 404, "Not Found"},
      {"/service/../server.key", 404, "Not Found"},
      {"/service/", 404, "Not Found"},
      {"/", 404, "Not Found"},
  };
  // A wrong or missing password gives 403 and an unknown ID 404, each with its own text. The key
  // check covers the paths that climb towards server.key.
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.target);
    Fetched f = Get(r.target);
    EXPECT_EQ(r.code, f.code) << f.body;
    EXPECT_TRUE(Has(f.body, r.text)) << f.body;
    EXPECT_FALSE(Has(f.body, "PRIVATE KEY")) << f.body;
  }
  // Not the conference's password through another verb either.
  Fetched put = Curl("-X PUT '" + base_ + "/service/join/?confid=314159&confpass=p%26w%201'");
  EXPECT_EQ(405, put.code);
  // Only with the server's certificate: another authority's trust fails.
  Fetched stranger = Curl("'" + base_ + "/service/join/'", "/etc/ssl/certs/ca-certificates.crt");
  // The system's authorities replace the server's CA for this call, so curl gives up in the TLS
  // handshake and no status code exists.
  EXPECT_EQ(0, stranger.code) << stranger.body;
  // Only under the service's own name.
  Fetched renamed = Curl("-H 'Host: evil.example' '" + base_ +
                         "/service/join/?confid=314159&confpass=p%26w%201'");
  // The ID and the password are right here, so the Host header alone causes the refusal.
  EXPECT_EQ(400, renamed.code);
  EXPECT_FALSE(Has(renamed.body, kEscapedTopic));
  // A request that is not HTTP gets 400, and the service still answers.
  Fetched bad = Curl("-H 'Content-Length: x' '" + base_ + "/service/join/'");
  EXPECT_EQ(400, bad.code);
  EXPECT_EQ(200, Get("/service/join/?confid=314159&confpass=p%26w%201").code);

  // The pages' port taken while the service was away: they move to another
  // one and say which.
  users_.clear();
  bool ok;
  std::string out = Script("ls_stop " + server_, &ok);
  ASSERT_TRUE(ok) << out;
  const int old = std::atoi(focus_test::ReadFile(server_ + "/pages-port").c_str());
  // This socket occupies the old port while the service is stopped. It has to stay open until the
  // start has returned and the new port has been read, or the service could simply take the old
  // port back.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(uint16_t(old));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at));
  ASSERT_EQ(0, ::listen(holder, 1));
  // The start returns once they listen, so a client's settings written
  // right after it name the new port.
  out = Script("ls_start " + server_ + " && ls_client_home " + server_ + " 1 " + dir_ + "/home1",
               &ok);
  ASSERT_TRUE(ok) << out;
  const int now = std::atoi(focus_test::ReadFile(server_ + "/pages-port").c_str());
  // The result is kept and asserted later, so that the socket is closed before a failure can leave
  // the test.
  const bool moved = now > 0 && now != old;
  ::close(holder);
  EXPECT_TRUE(Has(focus_test::ReadFile(dir_ + "/home1/.parlavo/parlavorc"),
                  "\"connection.conference.port\": " + std::to_string(now)))
      << focus_test::ReadFile(dir_ + "/home1/.parlavo/parlavorc");
  ASSERT_TRUE(moved) << focus_test::ReadFile(server_ + "/confd.log");
  // base_ still names the old port until this call.
  ASSERT_NO_FATAL_FAILURE(ReadPagesPort());
  EXPECT_EQ(200, Get("/service/join/?confid=314159&confpass=p%26w%201").code);
}

TEST_F(ServicePagesOnTheLocalServer, TheWhiteboardIsSharedAmongTheConferencesMembers) {
  Make("161803", kTopic, "4321");
  // The user name decodes to <i>ann</i>, and the page must show it escaped.
  const std::string ann = "/service/svg?confid=161803&confpass=4321&username=%3Ci%3Eann%3C%2Fi%3E";
  Fetched page = Get(ann);
  ASSERT_EQ(200, page.code) << page.body;
  for (const char* part :
       {"var WB", "readonlySwitch: function", "renewsvgedit: function",
        "onSVGChange:", "&lt;i&gt;ann&lt;/i&gt;", kEscapedTopic, "<div id='board'><svg "})
    EXPECT_TRUE(Has(page.body, part)) << part << "\n" << page.body;
  EXPECT_FALSE(Has(page.body, "<i>ann")) << page.body;
  EXPECT_TRUE(Has(page.head, "Content-Security-Policy: default-src 'none'")) << page.head;
  EXPECT_FALSE(Has(page.head, "Access-Control-Allow-Origin")) << page.head;

  // One member draws; another member's picture holds the stroke.
  Fetched drawn = Post(ann + "&task=stroke",
                       "points=100,100%20300,100%20300,300&color=%23ff0000&width=9", base_);
  ASSERT_EQ(200, drawn.code) << drawn.body;
  EXPECT_EQ("1\n", drawn.body);
  const std::string bob = "/service/svg?confid=161803&confpass=4321&username=bob";
  Fetched svg = Get(bob + "&task=getsvg");
  ASSERT_EQ(200, svg.code);
  EXPECT_TRUE(Has(svg.head, "Content-Type: image/svg+xml")) << svg.head;
  // The form's %20 and %23 are decoded before the stroke is stored, so the picture holds plain
  // spaces and a #.
  EXPECT_TRUE(Has(svg.body, "stroke='#ff0000' stroke-width='9' points='100,100 300,100 300,300'"))
      << svg.body;
  EXPECT_TRUE(Has(Get(bob).body, "points='100,100 300,100 300,300'"));

  // Strokes outside the board, markup in a colour, a foreign page's post
  // and a wrong password change nothing.
  EXPECT_EQ(400,
            Post(bob + "&task=stroke", "points=100,100%209999,5&color=%23000000&width=3").code);
  // The colour decodes to "><script>, which would close an attribute if it were copied into the
  // picture.
  EXPECT_EQ(400, Post(bob + "&task=stroke", "points=1,1&color=%22%3E%3Cscript%3E&width=3").code);
  EXPECT_EQ(403,
            Post(bob + "&task=stroke", "points=1,1&color=%23000000&width=3", "https://evil.example")
                .code);
  EXPECT_EQ(403, Post("/service/svg?confid=161803&confpass=1234&task=stroke",
                      "points=1,1&color=%23000000&width=3")
                     .code);
  EXPECT_EQ(404, Get(bob + "&task=getsomething").code);
  // Comparing the whole picture shows that none of the refused requests above left a trace.
  Fetched same = Get(bob + "&task=getsvg");
  EXPECT_EQ(svg.body, same.body);

  // The downloads of the picture: the file, and its pixels as PNG.
  Fetched file = Get(bob + "&task=getsvgfile");
  EXPECT_TRUE(Has(file.head, "Content-Disposition: attachment; filename=\"whiteboard.svg\""))
      << file.head;
  EXPECT_EQ(svg.body, file.body);
  Fetched png = Get(bob + "&task=getimg");
  ASSERT_EQ(200, png.code);
  EXPECT_TRUE(Has(png.head, "Content-Type: image/png")) << png.head;
  QImage image;
  ASSERT_TRUE(image.loadFromData(QByteArray::fromStdString(png.body), "PNG"));
  EXPECT_EQ(QSize(1200, 800), image.size());
  EXPECT_EQ(qRgb(255, 0, 0), image.pixel(200, 100));
  EXPECT_EQ(qRgb(255, 0, 0), image.pixel(300, 200));
  EXPECT_EQ(qRgb(255, 255, 255), image.pixel(200, 200));

  // The board outlasts the service, on the same port; a removed
  // conference's board goes with it.
  users_.clear();
  bool ok;
  std::string out = Script("ls_stop " + server_ + " && ls_start " + server_, &ok);
  ASSERT_TRUE(ok) << out;
  port_ = uint16_t(std::stoi(Script("ls_port " + server_, &ok)));
  one_ = SignIn(1);
  ASSERT_TRUE(one_);
  ASSERT_NO_FATAL_FAILURE(ReadPagesPort());
  EXPECT_EQ(svg.body, Get(bob + "&task=getsvg").body);
  EXPECT_EQ(0600u, FileMode(server_ + "/conferences/boards/161803.json"));
  Make("271801", "Gone", "1111");
  const std::string gone = "/service/svg?confid=271801&confpass=1111";
  // A stroke goes in first, so that the removal has a drawn board to take away.
  ASSERT_EQ(200, Post(gone + "&task=stroke", "points=1,1&color=%23000000&width=3").code);
  ASSERT_TRUE(Ask(one_, {{"op", "remove"}, {"id", "271801"}})["ok"].toBool());
  // The password is still the right one; 404 instead of 403 shows that the conference itself is
  // gone.
  EXPECT_EQ(404, Get(gone + "&task=getsvg").code);
  EXPECT_EQ(0u, FileMode(server_ + "/conferences/boards/271801.json"));

  // Another conference's board is its own.
  Make("141421", "Other", "9999");
  EXPECT_FALSE(Has(Get("/service/svg?confid=141421&confpass=9999&task=getsvg").body, "polyline"));
  // Bob clears the board and ann's next fetch is empty, so clearing, like drawing, acts on the one
  // shared board.
  EXPECT_EQ(200, Post(bob + "&task=clear", "all=1").code);
  EXPECT_FALSE(Has(Get(ann + "&task=getsvg").body, "polyline"));
}

TEST_F(ServicePagesOnTheLocalServer, TheAppointmentPageSchedulesForTheSessionsUser) {
  Make("577215", kTopic, "p&w 1");
  QJsonObject session = Ask(one_, {{"op", "session"}});
  ASSERT_TRUE(session["ok"].toBool()) << Json(session);
  const std::string sid = session["sid"].toString().toStdString();
  ASSERT_EQ(64u, sid.size());
  const std::string sid2 = Ask(two_, {{"op", "session"}})["sid"].toString().toStdString();
  ASSERT_FALSE(sid2.empty());
  EXPECT_NE(sid, sid2);

  // The creator's list carries the entry link with the password, an
  // invitee's without.
  Fetched mine = Get("/service/appointment?view=mobile&sid=" + sid + "&lang=en");
  ASSERT_EQ(200, mine.code) << mine.body;
  EXPECT_TRUE(Has(mine.body, std::string("<td>") + kEscapedTopic + "</td><td>577215</td>"))
      << mine.body;
  EXPECT_TRUE(Has(mine.body, "href='parlavo://enter?conf=577215&amp;pwd=p%26w%201'")) << mine.body;
  for (const char* field :
       {"name='task' value='create'", "name='confid'", "name='password'", "name='topic'",
        "name='startdate'", "name='starttime_hh'", "name='starttime_mm'", "name='finishdate'",
        "name='finishtime_hh'", "name='finishtime_mm'"})
    EXPECT_TRUE(Has(mine.body, field)) << field;
  EXPECT_TRUE(Has(mine.body, "name='sid' value='" + sid + "'"));
  Fetched theirs = Get("/service/appointment?view=mobile&sid=" + sid2 + "&lang=en");
  ASSERT_EQ(200, theirs.code);
  // The quote straight after pwd= shows that the value is empty.
  EXPECT_TRUE(Has(theirs.body, "href='parlavo://enter?conf=577215&amp;pwd='")) << theirs.body;
  EXPECT_FALSE(Has(theirs.body, "p%26w")) << theirs.body;

  // A post with the form makes the conference for the session's user.
  const std::string form =
      "task=create&sid=" + sid +
      "&lang=en&confid=662607&password=8%268&topic=%C3%9Cber+%3Cscript%3E&startdate=01.02.2030"
      "&starttime_hh=10&starttime_mm=30&finishdate=01.02.2030&finishtime_hh=11&finishtime_mm=45";
  // The form decodes to the password 8&8 and the topic "Über <script>". The page must show that
  // topic escaped, while the service must hold it as typed.
  Fetched made = Post("/service/appointment", form, base_);
  ASSERT_EQ(201, made.code) << made.body;
  EXPECT_TRUE(Has(made.body, "The conference 662607 is scheduled")) << made.body;
  EXPECT_TRUE(Has(
      made.body,
      "<td>Über &lt;script&gt;</td><td>662607</td><td>01.02.2030 10:30</td><td>01.02.2030 11:45"))
      << made.body;
  // The list is asked for through the user's session, not read from the page, so it shows what the
  // service stored.
  QJsonObject list = Ask(one_, {{"op", "list"}});
  QJsonObject made2;
  for (const QJsonValue& v : list["conferences"].toArray())
    if (v.toObject()["id"] == "662607") made2 = v.toObject();
  ASSERT_FALSE(made2.isEmpty()) << Json(list);
  EXPECT_EQ("Über <script>", made2["topic"].toString());
  EXPECT_EQ("demo1@localhost", made2["creator"].toString());
  // The page takes a plain password, but the stored one has the same scrambled form that Make
  // sends.
  EXPECT_EQ(confd::ScrambledPassword("8&8", "662607@localhost"), made2["password"].toString());
  // fromString without a zone gives local time, so the form's 10:30 is expected to mean 10:30 in
  // the time zone of the machine running the test.
  EXPECT_EQ(QDateTime::fromString("01.02.2030 10:30", "dd.MM.yyyy HH:mm").toMSecsSinceEpoch(),
            qint64(made2["start"].toDouble()));
  // Its join page answers to the password the form gave.
  EXPECT_EQ(200, Get("/service/join/?confid=662607&confpass=8%268&lng=en").code);

  // The same ID again, bad dates, another page's post, no session: nothing made.
  Fetched again = Post("/service/appointment", form, base_);
  // The ID was taken by the first post of this same form.
  EXPECT_EQ(409, again.code) << again.body;
  EXPECT_TRUE(Has(again.body, "already exists")) << again.body;
  std::string late = form;
  // A new ID, so that the refusals below cannot come from the duplicate; each changes one more
  // thing.
  late.replace(late.find("662607"), 6, "662608");
  std::string badDate = late;
  // Only the first match, the start date, is replaced. 31 February has the right shape but is no
  // real day.
  badDate.replace(badDate.find("01.02.2030"), 10, "31.02.2030");
  EXPECT_EQ(400, Post("/service/appointment", badDate, base_).code);
  EXPECT_EQ(403, Post("/service/appointment", late, "https://evil.example").code);
  std::string noSession = late;
  // The replacement is as long as the real session ID, 64 characters, so only its value is wrong.
  noSession.replace(noSession.find(sid), sid.size(), std::string(64, '0'));
  EXPECT_EQ(403, Post("/service/appointment", noSession, base_).code);
  // A new session replaces the user's last.
  ASSERT_TRUE(Ask(one_, {{"op", "session"}})["ok"].toBool());
  EXPECT_EQ(403, Get("/service/appointment?view=mobile&sid=" + sid + "&lang=en").code);
  EXPECT_EQ(403, Post("/service/appointment", late, base_).code);
  // Four posts carried the ID 662608, and the list is read afresh to show that none of them made a
  // conference.
  list = Ask(one_, {{"op", "list"}});
  for (const QJsonValue& v : list["conferences"].toArray())
    EXPECT_NE("662608", v.toObject()["id"].toString());
}

}  // namespace
