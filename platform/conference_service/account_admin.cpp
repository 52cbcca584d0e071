/*
 * Runs an ad-hoc command as two requests over a shared RoomAdmin connection: the first starts the
 * command and brings back a session, the second submits the filled form under that session.
 * FormSession decides after the first answer whether there is a form to send, and Ended turns the
 * answer that ends the command into a Result and a text. Adding and deleting accounts differ only
 * in the node and fields they hand to run.
 */
#include "platform/conference_service/account_admin.h"

#include <memory>

namespace confd {

namespace {

const QString kCommands = QStringLiteral("http://jabber.org/protocol/commands");
const QString kAdmin = QStringLiteral("http://jabber.org/protocol/admin");
const QString kStanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// The error's condition and text, e.g. "forbidden".
QString errorOf(const Element& iq) {
  // The condition is put before the text whatever their order in the error, e.g. "conflict: User
  // exists". Ended relies on this when it looks at how the string starts.
  const Element* error = iq.child("error");
  if (!error) return QStringLiteral("error");
  QString condition = QStringLiteral("error"), text;
  for (const Element& c : error->children) {
    if (c.ns != kStanzas) continue;
    if (c.name == QLatin1String("text"))
      text = c.text;
    else
      condition = c.name;
  }
  return text.isEmpty() ? condition : condition + QStringLiteral(": ") + text;
}

}  // namespace

void AccountAdmin::addUser(const QString& user, const QString& password, Done done) {
  const QString jid = user + QLatin1Char('@') + domain_;
  run(kAdmin + QStringLiteral("#add-user"),
      {{"accountjid", jid}, {"password", password}, {"password-verify", password}},
      std::move(done));
}

void AccountAdmin::deleteUser(const QString& user, Done done) {
  run(kAdmin + QStringLiteral("#delete-user"), {{"accountjids", user + QLatin1Char('@') + domain_}},
      std::move(done));
}

QString AccountAdmin::FormSession(const Element& answer) {
  if (answer.attribute("type") != QLatin1String("result")) return QString();
  const Element* command = answer.child("command", kCommands);
  // Only "executing" means a form is awaited. For a command that is over at once this gives an
  // empty session, and run hands the same answer to Ended.
  if (!command || command->attribute("status") != QLatin1String("executing")) return QString();
  return command->attribute("sessionid");
}

AccountAdmin::Result AccountAdmin::Ended(const Element* answer, QString* text) {
  text->clear();
  if (!answer) return *text = QStringLiteral("no answer"), Result::Lost;
  if (answer->attribute("type") != QLatin1String("result")) {
    *text = errorOf(*answer);
    return text->startsWith(QLatin1String("conflict")) ? Result::Exists : Result::Refused;
  }
  const Element* command = answer->child("command", kCommands);
  if (!command || command->attribute("status") != QLatin1String("completed"))
    return *text = QStringLiteral("the command did not complete"), Result::Refused;
  // Some servers end a command they could not carry out with a note
  // (e.g. "Account already exists") instead of an error.
  if (const Element* note = command->child("note", kCommands)) {
    if (note->attribute("type") == QLatin1String("error")) {
      *text = note->text;
      // "Account already exists" gives Exists, while "Account does not exist" holds both words and
      // gives Refused.
      const bool exists = text->contains(QLatin1String("exist"), Qt::CaseInsensitive) &&
                          !text->contains(QLatin1String("not"), Qt::CaseInsensitive);
      return exists ? Result::Exists : Result::Refused;
    }
    // A note of another type can still report a failure under the status "completed", so its
    // wording is looked at too.
    if (note->text.contains(QLatin1String("could not"), Qt::CaseInsensitive))
      return *text = note->text, Result::Refused;
  }
  return Result::Done;
}

void AccountAdmin::run(const QString& node, const QList<QPair<QString, QString>>& fields,
                       Done done) {
  auto finished = std::make_shared<Done>(std::move(done));
  // Copied to locals so that the callbacks don't capture this: an answer may come after the
  // AccountAdmin is gone, but the connection must still be there for the second request.
  RoomAdmin* connection = connection_;
  const QString domain = domain_;
  auto ended = [finished](const Element* answer) {
    QString text;
    const Result result = Ended(answer, &text);
    (*finished)(result, text);
  };
  const QString start =
      QStringLiteral("<command xmlns='%1' node='%2' action='execute'/>").arg(kCommands, node);
  connection->request(domain, QStringLiteral("set"), start, [=](const Element* answer) {
    const QString session = answer ? FormSession(*answer) : QString();
    if (session.isEmpty()) return ended(answer);
    QString form = QStringLiteral(
                       "<x xmlns='jabber:x:data' type='submit'>"
                       "<field type='hidden' var='FORM_TYPE'><value>%1</value></field>")
                       .arg(kAdmin);
    for (const auto& f : fields)
      form += QStringLiteral("<field var='%1'><value>%2</value></field>")
                  .arg(f.first, XmlEscaped(f.second));
    form += QStringLiteral("</x>");
    // One arg call fills all four places in a single pass, so a "%1" inside a field's value stays
    // as it is.
    const QString submit =
        QStringLiteral("<command xmlns='%1' node='%2' sessionid='%3'>%4</command>")
            .arg(kCommands, node, XmlEscaped(session), form);
    connection->request(domain, QStringLiteral("set"), submit, ended);
  });
}

}  // namespace confd
