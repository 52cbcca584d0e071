#pragma once
// The service's web pages over HTTPS on loopback, under /service/: the
// appointment page (a session of the user's), the whiteboard /service/svg
// and the join page (a conference's ID and password), and the system
// requirements document. Every answer is made here; no part of a request
// names a file.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "platform/conference_service/conference_records.h"
#include "platform/conference_service/tls_loopback_server.h"

namespace confd {

using FormItems = QList<QPair<QString, QString>>;

// "a=1&b=x%20y+z": the items in order, percent- and plus-decoded as UTF-8.
FormItems ParseForm(const QByteArray& text);
// The first item named `key`, empty when absent.
QString FormValue(const FormItems& items, const QString& key);

struct PageRequest {
  QByteArray method;
  QByteArray path;  // as sent, before "?"
  FormItems query;
  qint64 length = 0;  // Content-Length, 0 when absent
  QByteArray origin;  // the Origin header, empty when absent
  QByteArray host;    // the Host header, empty when absent
};

// Reads "METHOD /PATH[?QUERY] HTTP/1.x" and its header lines (up to the
// blank line). False for anything else, and for bodies not sent by length.
bool ParsePageRequest(const QByteArray& head, PageRequest* out);

// One freehand line of a whiteboard.
struct Stroke {
  std::vector<QPair<int, int>> points;
  QString color;  // "#rrggbb"
  int width = 3;
};

// A stroke from its form ("points=x,y x,y ...", "color", "width"): false
// for anything outside the board's bounds.
bool ParseStroke(const FormItems& form, Stroke* out);

// The client's scrambled form of a password, keyed by the conference's
// address.
QString ScrambledPassword(const QString& plain, const QString& key);

class ServicePages : public TlsLoopbackServer {
  Q_OBJECT

 public:
  // create: asks the records to make a conference for a user, as that
  // user's request would; the answer comes to the callback.
  using Create = std::function<void(const QString& user, const std::string& request,
                                    std::function<void(const std::string& answer)> done)>;
  // boards: the folder of the whiteboards' strokes, one file a conference.
  ServicePages(ConferenceRecords* records, QString domain, QString boards, Create create);
  // Listens on 127.0.0.1:port (0: any free port).
  bool Start(const QString& certificateFile, const QString& keyFile, quint16 port, QString* error);

  struct Answer {
    int code = 200;
    QByteArray type = "text/html; charset=utf-8";
    QByteArray body;
    QByteArray extra;  // further header lines, each ending in CRLF
  };
  // The answer to a complete request; `done` may be called later.
  void Respond(const PageRequest& request, const QByteArray& body,
               std::function<void(const Answer&)> done);

  // The whiteboard of a conference, as its SVG.
  QByteArray BoardSvg(const QString& id);
  // A removed conference's board goes with it.
  void Forget(const QString& id);

 protected:
  void Serve(QSslSocket* socket) override;

 private:
  const Record* Member(const FormItems& query, Answer* refusal) const;
  Answer Appointment(const QString& user, const QString& sid, const QString& lang,
                     const QString& note) const;
  void Schedule(const QString& user, const FormItems& form,
                std::function<void(const Answer&)> done);
  Answer Board(const PageRequest& request, const QByteArray& body);
  Answer Join(const PageRequest& request) const;
  QByteArray BoardPng(const QString& id);
  std::vector<Stroke>& Strokes(const QString& id);
  bool SaveBoard(const QString& id);
  QString Origin() const;

  ConferenceRecords* records_;
  QString domain_;
  QString boards_folder_;
  Create create_;
  std::map<QString, std::vector<Stroke>> boards_;
};

}  // namespace confd
