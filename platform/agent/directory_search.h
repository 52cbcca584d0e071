#pragma once
// Searches in the user directory of the XMPP server (jabber:iq:search):
// over a link of its own, opened at the first search and closed after a
// while without one, it finds the server's search service (the domain or
// one of the items the domain lists, whose disco#info names the feature;
// looked for again at each search while none was found),
// asks it for its form (legacy fields or a data form), fills it with the
// user's words and reads the hits (items or a data form's rows).
// Everything runs on the owner's thread.

#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "client/app/agent/gui_records.h"
#include "platform/agent/file_transfer/xmpp_link.h"

class DirectorySearch : public QObject {
  Q_OBJECT

 public:
  // A search form: the legacy fields (names as vars, no type) or a data
  // form's fields.
  struct Field {
    QString var;
    QString type;
    QStringList values;
  };
  struct Form {
    bool dataForm = false;
    QList<Field> fields;
  };
  // One hit: the address and its fields by var (legacy: element names).
  struct Hit {
    QString jid;
    QMap<QString, QString> fields;
  };

  // The search form in a jabber:iq:search <query>; false when it holds
  // none.
  static bool readForm(const XmlNode& query, Form* out);
  // The forms to send for a query: one each, or two where a single name
  // word may be a first or a last name. Empty when no field of the form
  // takes what the user gave.
  static QList<QMap<QString, QString>> fillings(const Form& form,
                                                const gui::SearchContactInfo& query);
  // The <query> payload that submits `values` in `form`.
  static QString submission(const Form& form, const QMap<QString, QString>& values);
  // The hits of a result <query>; at most kMaxHits.
  static QList<Hit> readHits(const XmlNode& query);
  static constexpr int kMaxHits = 200;
  // The record the client shows for a hit (inList, online and the flag
  // left to the caller).
  static gui::SearchContactInfo contactOf(const Hit& hit);

  enum class Outcome { Found, NoDirectory, Failed };
  // Failed: `text` says why, for the user.
  using Done = std::function<void(Outcome, const QList<Hit>&, const QString& text)>;

  explicit DirectorySearch(QObject* parent = nullptr);
  ~DirectorySearch() override;

  // The account searches sign in with; a new one closes the link.
  void setAccount(const XmppAccount& account);
  // Closes the link; searches under way end as Failed.
  void stop();
  void search(const gui::SearchContactInfo& query, Done done);
  // The search service found on this link, empty when none (or not yet).
  QString service() const { return service_; }

  // The link closes this long after the last search ended.
  static constexpr int kIdleMs = 120000;
  // A search not answered by then fails.
  static constexpr int kSearchTimeoutMs = 15000;

 private:
  struct Pending {
    int id;
    gui::SearchContactInfo query;
  };
  void linkReady();
  void linkEnded(const QString& reason);
  void discover();
  void run(const Pending& p);
  void finish(int id, Outcome outcome, const QList<Hit>& hits, const QString& text);

  XmppAccount account_;
  std::unique_ptr<XmppLink> link_;
  bool opening_ = false;
  enum class Found { Unknown, Looking, Yes, No };
  Found found_ = Found::Unknown;
  QString service_;
  QList<Pending> waiting_;   // for the link or the service
  QMap<int, Done> running_;  // asked of the service
  int nextId_ = 0;
  QTimer idle_;
};
