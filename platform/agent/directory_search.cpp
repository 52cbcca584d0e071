/*
 * Searches the user directory of an account's XMPP server over a link of its own, opened on demand
 * and closed after an idle time. A search waits in waiting_ until the link is ready and discover()
 * has found a search service; run() then fetches the service's form, fills it from the query,
 * submits it and merges the rows. A search stays in running_ from its start until finish() takes
 * it out and calls its callback, so it is answered at most once. Answer handlers first compare
 * their link with link_ and ignore replies from a replaced one.
 */
#include "platform/agent/directory_search.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString kSearch = QStringLiteral("jabber:iq:search");
const QString kData = QStringLiteral("jabber:x:data");
const QString kDiscoInfo = QStringLiteral("http://jabber.org/protocol/disco#info");
const QString kDiscoItems = QStringLiteral("http://jabber.org/protocol/disco#items");
const QString kStanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// The field names each part of a query goes to, in order of preference.
const QStringList kAccountVars{"jid", "user", "username", "login", "userid", "uid"};
const QStringList kEmailVars{"email", "mail", "e-mail"};
const QStringList kNameVars{"fn", "name", "fullname", "full_name"};
const QStringList kFirstVars{"first", "given", "firstname", "given_name"};
const QStringList kLastVars{"last", "family", "lastname", "family_name", "surname"};
const QStringList kNickVars{"nick", "nickname"};
const QStringList kCityVars{"city", "locality"};
const QStringList kCountryVars{"country", "ctry"};
const QStringList kPhoneVars{"phone", "tel", "telephone"};

// Types that take free text. An empty type counts, because the fields of a plain query without a
// data form have none. For other types, such as hidden or list-single, submission() sends back the
// form's own values.
bool fillable(const DirectorySearch::Field& f) {
  return f.type.isEmpty() || f.type == QLatin1String("text-single") ||
         f.type == QLatin1String("text-multi") || f.type == QLatin1String("jid-single");
}

// The form's fillable field named by one of `vars` (without regard to
// case) and not taken yet; empty when none.
QString fieldFor(const DirectorySearch::Form& form, const QStringList& vars,
                 const QMap<QString, QString>& taken) {
  // The names form the outer loop, so preference beats the form's order: a form with "name" before
  // "fn" gives "fn" for kNameVars. The form's own spelling is returned, since the submission must
  // repeat it.
  for (const QString& v : vars)
    for (const DirectorySearch::Field& f : form.fields)
      if (fillable(f) && f.var.compare(v, Qt::CaseInsensitive) == 0 && !taken.contains(f.var))
        return f.var;
  return QString();
}

// A blank value is passed over so that a less preferred name can serve: with "fn" blank and "name"
// set to "Ann", kNameVars gives "Ann".
QString firstOf(const QMap<QString, QString>& fields, const QStringList& vars) {
  for (const QString& v : vars)
    for (auto it = fields.begin(); it != fields.end(); ++it)
      if (it.key().compare(v, Qt::CaseInsensitive) == 0 && !it.value().trimmed().isEmpty())
        return it.value().trimmed();
  return QString();
}

// The words of an error answer for the user.
QString errorText(const XmlNode& answer) {
  // Only a text in the stanza error namespace is used, cut to 200 characters because its length is
  // up to the server. Without one, a general sentence stands in.
  if (const XmlNode* e = answer.child("error"))
    if (const XmlNode* t = e->child("text", kStanzas))
      if (!t->text.trimmed().isEmpty()) return t->text.trimmed().left(200);
  return DirectorySearch::tr("The server's directory refused the search.");
}

// Drops the resource, so "a@b/c" becomes "a@b" and rows that differ only there count as one
// contact.
QString bareOf(const QString& jid) { return jid.section(QLatin1Char('/'), 0, 0).trimmed(); }

}  // namespace

// A data form wins over plain fields beside it and counts as read even without a usable field;
// fillings() then comes back empty and the search fails there. Without a data form, the query's
// own children name the fields. If there are none either, the result is false and *out stays
// untouched.
bool DirectorySearch::readForm(const XmlNode& query, Form* out) {
  Form form;
  for (const XmlNode& x : query.children) {
    if (x.name != QLatin1String("x") || x.ns != kData) continue;
    form.dataForm = true;
    for (const XmlNode& f : x.children) {
      // A field without a var has no name to send back, as with fixed text.
      if (f.name != QLatin1String("field") || f.attr("var").isEmpty()) continue;
      Field field{f.attr("var"), f.attr("type"), {}};
      if (field.type.isEmpty()) field.type = QStringLiteral("text-single");
      for (const XmlNode& v : f.children)
        if (v.name == QLatin1String("value")) field.values << v.text;
      form.fields << field;
    }
    *out = form;
    return true;
  }
  for (const XmlNode& c : query.children)
    if (c.name != QLatin1String("instructions") && c.name != QLatin1String("key") &&
        c.ns == kSearch)
      form.fields << Field{c.name, QString(), {}};
  if (form.fields.isEmpty()) return false;
  *out = form;
  return true;
}

// Gives the sets of values to submit, each as a request of its own. A part the form has no field
// for is left out, though the account and the full name try other fields first. An empty list
// means that nothing could be placed.
QList<QMap<QString, QString>> DirectorySearch::fillings(const Form& form,
                                                        const gui::SearchContactInfo& query) {
  QMap<QString, QString> base;
  // False means only that there was text and no free field for it; blank text gives true, so it
  // triggers no fallback. Passing base as the taken fields keeps a later part from overwriting an
  // earlier one.
  auto put = [&](const QStringList& vars, const QString& text) {
    const QString value = text.trimmed();
    if (value.isEmpty()) return true;
    const QString var = fieldFor(form, vars, base);
    if (var.isEmpty()) return false;
    base.insert(var, value);
    return true;
  };
  put(kEmailVars, query.email);
  put(kNickVars, query.nickName);
  put(kCityVars, query.city);
  put(kCountryVars, query.country);
  put(kPhoneVars, query.phone);
  // The nickname was placed earlier and keeps its field, so the account falls back to a nick field
  // only if one is still free.
  if (!put(kAccountVars, query.account)) put(kNickVars, query.account);
  // Inner runs of spaces shrink to one, so the split below yields no empty words.
  const QString name = query.fullName.simplified();
  QList<QMap<QString, QString>> out;
  // The test itself places the name: when the form has a full-name field, put() fills it and this
  // block is skipped.
  if (!name.isEmpty() && !put(kNameVars, name)) {
    const QString first = fieldFor(form, kFirstVars, base);
    const QString last = fieldFor(form, kLastVars, base);
    const QStringList words = name.split(QLatin1Char(' '));
    if (!first.isEmpty() && !last.isEmpty()) {
      if (words.size() > 1) {
        // "Ann Mary Lee" becomes first "Ann" and last "Mary Lee".
        base.insert(first, words.first());
        base.insert(last, words.mid(1).join(QLatin1Char(' ')));
      } else {
        // One word: a first or a last name.
        QMap<QString, QString> asLast = base;
        // The copy was taken before the first name is filled in, so each set holds the word once:
        // "Lee" gives one set with first "Lee" and one with last "Lee", both with the other parts
        // of the query.
        asLast.insert(last, name);
        base.insert(first, name);
        out << base << asLast;
        return out;
      }
    } else if (!first.isEmpty() || !last.isEmpty()) {
      // With only one of the two fields in the form, it gets the whole name.
      base.insert(first.isEmpty() ? last : first, name);
    } else {
      put(kNickVars, name);
    }
  }
  if (!base.isEmpty()) out << base;
  return out;
}

// Answers in the shape the form came in: a data form of type submit, or plain elements named after
// the fields. In a data form the query's values replace presets, hidden and other non-text fields
// go back as received, and text fields left unfilled are omitted.
QString DirectorySearch::submission(const Form& form, const QMap<QString, QString>& values) {
  QString body = QString("<query xmlns=\"%1\">").arg(kSearch);
  if (form.dataForm) {
    body += QString("<x xmlns=\"%1\" type=\"submit\">").arg(kData);
    for (const Field& f : form.fields) {
      QStringList sent;
      if (values.contains(f.var))
        sent << values.value(f.var);
      else if (f.type == QLatin1String("hidden") || !fillable(f))
        sent = f.values;
      if (sent.isEmpty()) continue;
      body += QString("<field var=\"%1\">").arg(xmlEscaped(f.var));
      for (const QString& v : sent) body += QString("<value>%1</value>").arg(xmlEscaped(v));
      body += "</field>";
    }
    body += "</x>";
  } else {
    // In a plain query the field's name becomes a tag, which cannot be escaped like a value. Names
    // that do not start with an ASCII letter, contain other characters than these or exceed 64
    // characters are left out.
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z][A-Za-z0-9_.-]{0,63}$"));
    // Name and value go into one arg() call, so a "%1" inside the value is not expanded in turn.
    for (auto it = values.begin(); it != values.end(); ++it)
      if (kName.match(it.key()).hasMatch())
        body += QString("<%1>%2</%1>").arg(it.key(), xmlEscaped(it.value()));
  }
  return body + "</query>";
}

// Takes rows from a data form or, without one, from plain item elements. Rows without an address
// are dropped, as the address is what identifies a contact, and reading ends at kMaxHits rows.
QList<DirectorySearch::Hit> DirectorySearch::readHits(const XmlNode& query) {
  QList<Hit> hits;
  for (const XmlNode& x : query.children) {
    if (x.name != QLatin1String("x") || x.ns != kData) continue;
    // The address is the row's "jid" field, else its first field the
    // reported columns type as an address.
    QString jidVar = QStringLiteral("jid");
    if (const XmlNode* reported = x.child("reported")) {
      bool named = false;
      QString typed;
      for (const XmlNode& f : reported->children) {
        if (f.attr("var") == QLatin1String("jid")) named = true;
        if (typed.isEmpty() && f.attr("type") == QLatin1String("jid-single")) typed = f.attr("var");
      }
      // With the columns "name" and "address", the latter typed jid-single, the address is read
      // from "address". A column named "jid" wins over any typed one.
      if (!named && !typed.isEmpty()) jidVar = typed;
    }
    for (const XmlNode& item : x.children) {
      if (item.name != QLatin1String("item")) continue;
      if (hits.size() >= kMaxHits) return hits;
      Hit hit;
      for (const XmlNode& f : item.children) {
        if (f.name != QLatin1String("field")) continue;
        const XmlNode* v = f.child("value");
        // One value is kept per field, and a field without a value is stored as empty text.
        hit.fields.insert(f.attr("var"), v ? v->text : QString());
      }
      hit.jid = bareOf(hit.fields.value(jidVar));
      if (!hit.jid.isEmpty()) hits << hit;
    }
    return hits;
  }
  for (const XmlNode& item : query.children) {
    if (item.name != QLatin1String("item")) continue;
    if (hits.size() >= kMaxHits) break;
    Hit hit;
    hit.jid = bareOf(item.attr("jid"));
    // In a plain row the element's name is the field's name, so contactOf() can read both kinds of
    // row through the same name lists.
    for (const XmlNode& f : item.children) hit.fields.insert(f.name, f.text);
    if (!hit.jid.isEmpty()) hits << hit;
  }
  return hits;
}

gui::SearchContactInfo DirectorySearch::contactOf(const Hit& hit) {
  gui::SearchContactInfo c;
  c.contactType = 0;
  c.account = hit.jid;
  c.fullName = firstOf(hit.fields, kNameVars);
  // Without a full name, first and last are joined; the trim removes the stray space when one is
  // missing, so a lone "Lee" stays "Lee".
  if (c.fullName.isEmpty())
    c.fullName = QStringList{firstOf(hit.fields, kFirstVars), firstOf(hit.fields, kLastVars)}
                     .join(' ')
                     .trimmed();
  c.nickName = firstOf(hit.fields, kNickVars);
  c.email = firstOf(hit.fields, kEmailVars);
  c.city = firstOf(hit.fields, kCityVars);
  c.country = firstOf(hit.fields, kCountryVars);
  c.phone = firstOf(hit.fields, kPhoneVars);
  return c;
}

DirectorySearch::DirectorySearch(QObject* parent) : QObject(parent) {
  idle_.setSingleShot(true);
  idle_.setInterval(kIdleMs);
  // finish() starts this timer when the last search ends and search() stops it. The test keeps a
  // link that still has work from being closed.
  connect(&idle_, &QTimer::timeout, this, [this] {
    if (waiting_.isEmpty() && running_.isEmpty()) stop();
  });
}

DirectorySearch::~DirectorySearch() {
  // The callbacks are dropped without being called, unlike in stop().
  waiting_.clear();
  running_.clear();
}

void DirectorySearch::setAccount(const XmppAccount& account) {
  // An unchanged account keeps the link and its searches. Any further account field that matters
  // to the connection must join this comparison, or a change to it alone would be ignored.
  if (account.user == account_.user && account.domain == account_.domain &&
      account.password == account_.password && account.port == account_.port &&
      account.caFile == account_.caFile)
    return;
  stop();
  account_ = account;
}

void DirectorySearch::stop() {
  idle_.stop();
  if (link_) {
    // Let go first: the answers the closing link gives up find no search.
    XmppLink* link = link_.release();
    // Disconnected before closing, so the link's end does not reach linkEnded(). It is deleted
    // later because stop() can be reached from a callback that one of the link's own answers has
    // triggered.
    link->disconnect(this);
    link->close();
    link->deleteLater();
  }
  opening_ = false;
  found_ = Found::Unknown;
  service_.clear();
  // The ids are collected first, because finish() changes both lists and a callback may start a
  // new search, which must not be stopped with the old ones. A waiting id appears twice here, as
  // it is in running_ too; its second finish() does nothing.
  QList<int> ids = running_.keys();
  for (const Pending& p : waiting_) ids << p.id;
  for (int id : ids) finish(id, Outcome::Failed, {}, tr("The search was stopped."));
}

void DirectorySearch::search(const gui::SearchContactInfo& query, Done done) {
  const int id = ++nextId_;
  idle_.stop();
  if (account_.user.isEmpty() || account_.domain.isEmpty()) {
    // Answered from the event loop, so the callback does not run before search() has returned.
    QTimer::singleShot(0, this, [done] { done(Outcome::NoDirectory, {}, QString()); });
    return;
  }
  running_.insert(id, std::move(done));
  // The time covers opening the link and discovery as well. The timer is not cancelled when an
  // answer comes: finish() then no longer finds the id and returns.
  QTimer::singleShot(kSearchTimeoutMs, this, [this, id] {
    finish(id, Outcome::Failed, {}, tr("The server's directory did not answer."));
  });
  const Pending p{id, query};
  if (link_ && link_->isReady() && found_ == Found::Yes) return run(p);
  waiting_ << p;
  if (link_ && link_->isReady()) {
    // A server found without one is asked again: its directory may have
    // come since.
    discover();
    return;
  }
  // A search that comes while the link is opening only joins waiting_, and linkReady() leads to
  // the discovery that serves them all.
  if (opening_) return;
  opening_ = true;
  if (link_) {
    XmppLink* old = link_.release();
    old->disconnect(this);
    old->deleteLater();
  }
  link_ = std::make_unique<XmppLink>();
  XmppLink* link = link_.get();
  connect(link, &XmppLink::ready, this, &DirectorySearch::linkReady);
  connect(link, &XmppLink::ended, this, &DirectorySearch::linkEnded);
  // Requests to this resource are none of its business.
  connect(link, &XmppLink::iqRequest, this,
          [link](const XmlNode& iq) { link->sendError(iq, "cancel", "service-unavailable"); });
  XmppAccount a = account_;
  // A random resource keeps this link from colliding with the account's other sessions: the number
  // 31 gives "directory-0000001f".
  a.resource =
      QString("directory-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
  link_->open(a);
}

void DirectorySearch::linkReady() {
  opening_ = false;
  discover();
}

void DirectorySearch::linkEnded(const QString& reason) {
  // Before a service was found the server has none as far as we can tell.
  const Outcome outcome = found_ == Found::Yes ? Outcome::Failed : Outcome::NoDirectory;
  // State is reset before any callback runs, so a search started from one opens a new link. The
  // ended link stays in link_, as this runs from its own signal, until the next search or stop()
  // lets it go.
  opening_ = false;
  found_ = Found::Unknown;
  service_.clear();
  waiting_.clear();
  for (int id : running_.keys())
    finish(id, outcome, {}, tr("The server's directory could not be reached: %1").arg(reason));
}

// The domain itself or the first listed item whose disco#info names the
// search feature.
void DirectorySearch::discover() {
  if (found_ == Found::Looking) return;
  found_ = Found::Looking;
  const QString domain = link_->domain();
  // found_ is set first because run() tests it. The waiting list is copied and emptied before the
  // loop, as run() may answer at once and the callback may add a search.
  auto conclude = [this](const QString& service) {
    found_ = service.isEmpty() ? Found::No : Found::Yes;
    service_ = service;
    const QList<Pending> now = waiting_;
    waiting_.clear();
    for (const Pending& p : now) run(p);
  };
  // A missing answer, an error and a result without the feature all count as no.
  auto names = [](const XmlNode& answer) {
    if (answer.isNull() || answer.attr("type") != QLatin1String("result")) return false;
    const XmlNode* q = answer.child("query", kDiscoInfo);
    if (!q) return false;
    for (const XmlNode& f : q->children)
      if (f.name == QLatin1String("feature") && f.attr("var") == kSearch) return true;
    return false;
  };
  XmppLink* link = link_.get();
  link->sendIq("get", domain, QString("<query xmlns=\"%1\"/>").arg(kDiscoInfo),
               [this, link, domain, names, conclude](const XmlNode& info) {
                 if (link != link_.get()) return;
                 if (names(info)) return conclude(domain);
                 link->sendIq(
                     "get", domain, QString("<query xmlns=\"%1\"/>").arg(kDiscoItems),
                     [this, link, names, conclude](const XmlNode& items) {
                       if (link != link_.get()) return;
                       QStringList jids;
                       // Items with a node are skipped, as they are not addressed by their JID
                       // alone, and at most 32 are asked to bound the number of requests.
                       if (const XmlNode* q = items.child("query", kDiscoItems))
                         for (const XmlNode& i : q->children)
                           if (i.name == QLatin1String("item") && i.attr("node").isEmpty() &&
                               !i.attr("jid").isEmpty() && jids.size() < 32)
                             jids << i.attr("jid");
                       if (jids.isEmpty()) return conclude(QString());
                       // Shared by all the handlers, since the answers come in any order. The
                       // choice waits for the last one and follows the list: if items 0 and 2 both
                       // offer search and 2 answers first, 0 is still taken.
                       auto answers = std::make_shared<QMap<int, bool>>();
                       for (int n = 0; n < jids.size(); ++n) {
                         link->sendIq(
                             "get", jids[n], QString("<query xmlns=\"%1\"/>").arg(kDiscoInfo),
                             [this, link, n, jids, answers, names, conclude](const XmlNode& a) {
                               if (link != link_.get()) return;
                               answers->insert(n, names(a));
                               if (answers->size() < jids.size()) return;
                               for (int k = 0; k < jids.size(); ++k)
                                 if (answers->value(k)) return conclude(jids[k]);
                               conclude(QString());
                             });
                       }
                     });
               });
}

void DirectorySearch::run(const Pending& p) {
  // The search may have ended while it waited, by its timeout for instance.
  if (!running_.contains(p.id)) return;
  if (found_ != Found::Yes) return finish(p.id, Outcome::NoDirectory, {}, QString());
  XmppLink* link = link_.get();
  const QString service = service_;
  const int id = p.id;
  const gui::SearchContactInfo query = p.query;
  link->sendIq(
      "get", service, QString("<query xmlns=\"%1\"/>").arg(kSearch),
      [this, link, service, id, query](const XmlNode& answer) {
        // Tested again at each answer, because the search can time out or the link be replaced
        // between request and reply.
        if (link != link_.get() || !running_.contains(id)) return;
        if (answer.isNull())
          return finish(id, Outcome::Failed, {}, tr("The server's directory did not answer."));
        if (answer.attr("type") != QLatin1String("result"))
          return finish(id, Outcome::Failed, {}, errorText(answer));
        Form form;
        const XmlNode* q = answer.child("query", kSearch);
        if (!q || !readForm(*q, &form))
          return finish(id, Outcome::Failed, {}, tr("The server's directory sent no search form."));
        const QList<QMap<QString, QString>> sets = fillings(form, query);
        if (sets.isEmpty())
          return finish(id, Outcome::Failed, {},
                        tr("The server's directory cannot search by the fields given."));
        // Shared by the answers to one search's submissions: left counts those still due, and
        // error keeps the first failure.
        struct Gathered {
          int left;
          QList<Hit> hits;
          QString error;
          bool anyOk = false;
        };
        auto g = std::make_shared<Gathered>(Gathered{int(sets.size()), {}, {}});
        for (const auto& values : sets) {
          link->sendIq("set", service, submission(form, values),
                       [this, link, id, g](const XmlNode& r) {
                         if (link != link_.get() || !running_.contains(id)) return;
                         --g->left;
                         if (r.isNull()) {
                           if (g->error.isEmpty())
                             g->error = tr("The server's directory did not answer.");
                         } else if (r.attr("type") != QLatin1String("result")) {
                           if (g->error.isEmpty()) g->error = errorText(r);
                         } else {
                           g->anyOk = true;
                           if (const XmlNode* q = r.child("query", kSearch))
                             g->hits += readHits(*q);
                         }
                         if (g->left > 0) return;
                         // One good answer is enough, and the other's error is then dropped. A
                         // good answer without rows ends as Found with an empty list, not as
                         // Failed.
                         if (!g->anyOk) return finish(id, Outcome::Failed, {}, g->error);
                         // The same person can match both as first and as last name. Addresses are
                         // compared in lower case and the first row wins; the limit applies again
                         // because two answers can together exceed it.
                         QList<Hit> unique;
                         QSet<QString> seen;
                         for (const Hit& h : g->hits)
                           if (!seen.contains(h.jid.toLower()) && unique.size() < kMaxHits) {
                             seen.insert(h.jid.toLower());
                             unique << h;
                           }
                         finish(id, Outcome::Found, unique, QString());
                       });
        }
      });
}

void DirectorySearch::finish(int id, Outcome outcome, const QList<Hit>& hits, const QString& text) {
  // Stepping back after a removal keeps the entry that moves into the gap from being skipped.
  for (int i = 0; i < waiting_.size(); ++i)
    if (waiting_[i].id == id) waiting_.removeAt(i--);
  if (!running_.contains(id)) return;
  // Taken out before the call, so a callback that starts or stops searches does not meet this one
  // again. The idle timer is also started before it, so that a new search from the callback can
  // stop it.
  const Done done = running_.take(id);
  if (running_.isEmpty() && link_) idle_.start();
  if (done) done(outcome, hits, text);
}
