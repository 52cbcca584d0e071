#include "platform/conference_service/account_admin.h"

#include <memory>

namespace confd {

namespace {

const QString kCommands = QStringLiteral("http://jabber.org/protocol/commands");
const QString kAdmin = QStringLiteral("http://jabber.org/protocol/admin");
const QString kStanzas = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// The error's condition and text, e.g. "forbidden".
QString errorOf(const Element& iq) {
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

void AccountAdmin::run(const QString& node, const QList<QPair<QString, QString>>& fields,
                       Done done) {
  auto finished = std::make_shared<Done>(std::move(done));
  RoomAdmin* connection = connection_;
  const QString domain = domain_;
  // The command's end: an error, a note of type error, or done.
  auto ended = [finished](const Element* answer) {
    if (!answer) return (*finished)(Result::Lost, QStringLiteral("no answer"));
    if (answer->attribute("type") != QLatin1String("result")) {
      const QString why = errorOf(*answer);
      return (*finished)(
          why.startsWith(QLatin1String("conflict")) ? Result::Exists : Result::Refused, why);
    }
    const Element* command = answer->child("command", kCommands);
    if (!command || command->attribute("status") != QLatin1String("completed"))
      return (*finished)(Result::Refused, QStringLiteral("the command did not complete"));
    // Some servers end a command they could not carry out with a note
    // (e.g. "Account already exists") instead of an error.
    if (const Element* note = command->child("note", kCommands)) {
      const QString& text = note->text;
      if (note->attribute("type") == QLatin1String("error")) {
        const bool exists = text.contains(QLatin1String("exist"), Qt::CaseInsensitive) &&
                            !text.contains(QLatin1String("not"), Qt::CaseInsensitive);
        return (*finished)(exists ? Result::Exists : Result::Refused, text);
      }
      if (text.contains(QLatin1String("could not"), Qt::CaseInsensitive))
        return (*finished)(Result::Refused, text);
    }
    (*finished)(Result::Done, QString());
  };
  const QString start =
      QStringLiteral("<command xmlns='%1' node='%2' action='execute'/>").arg(kCommands, node);
  connection->request(domain, QStringLiteral("set"), start, [=](const Element* answer) {
    if (!answer || answer->attribute("type") != QLatin1String("result")) return ended(answer);
    const Element* command = answer->child("command", kCommands);
    if (!command || command->attribute("status") != QLatin1String("executing"))
      return ended(answer);
    QString form = QStringLiteral(
                       "<x xmlns='jabber:x:data' type='submit'>"
                       "<field type='hidden' var='FORM_TYPE'><value>%1</value></field>")
                       .arg(kAdmin);
    for (const auto& f : fields)
      form += QStringLiteral("<field var='%1'><value>%2</value></field>")
                  .arg(f.first, XmlEscaped(f.second));
    form += QStringLiteral("</x>");
    const QString submit =
        QStringLiteral("<command xmlns='%1' node='%2' sessionid='%3'>%4</command>")
            .arg(kCommands, node, XmlEscaped(command->attribute("sessionid")), form);
    connection->request(domain, QStringLiteral("set"), submit, ended);
  });
}

}  // namespace confd
