/*
 * Makes and deletes an account for each conference ID, taking a stored password as the proof that
 * the service made the account. Make writes the password file before it asks the server and takes
 * a new file back if the account is not made; Remove acts only where a password is held. making_
 * holds the IDs whose answer is pending, so a second Make for one of them fails at once.
 */
#include "platform/conference_service/conference_accounts.h"
#include "platform/conference_service/conference_records.h"

#include <unistd.h>

#include <QRegularExpression>

#include <fstream>

namespace confd {

ConferenceAccounts::ConferenceAccounts(std::string serverDir, AccountAdmin* admin,
                                       std::function<QString()> makePassword)
    : serverDir_(std::move(serverDir)), admin_(admin), makePassword_(std::move(makePassword)) {}

bool ConferenceAccounts::UsableId(const QString& id) {
  // The ID becomes part of a file path, so a slash or a leading dot must not pass: "team-1" is
  // usable, "../x" and "Team" are not.
  static const QRegularExpression re("^[0-9a-z][0-9a-z._-]{0,63}$");
  return re.match(id).hasMatch();
}

std::string ConferenceAccounts::PasswordFile(const QString& id) const {
  return serverDir_ + "/conferences/" + id.toStdString() + ".password";
}

QString ConferenceAccounts::Password(const QString& id) const {
  if (!UsableId(id)) return QString();
  // A file that is missing or can't be read leaves the line empty, which callers take as no
  // account of ours.
  std::ifstream f(PasswordFile(id));
  std::string line;
  std::getline(f, line);
  return QString::fromStdString(line).trimmed();
}

void ConferenceAccounts::Make(const QString& id, Made done) {
  const std::string name = id.toStdString();
  if (!UsableId(id)) return done(Outcome::Failed, "no account for a conference ID like " + name);
  if (making_.count(id)) return done(Outcome::Failed, "the account of " + name + " is being made");
  QString password = Password(id);
  const bool had = !password.isEmpty();
  if (!had) {
    password = makePassword_();
    static const QRegularExpression plain("^[0-9A-Za-z]{16,128}$");
    if (!plain.match(password).hasMatch())
      return done(Outcome::Failed, "no usable password for the account of " + name);
    // Kept before the server has it: an account made whose answer is lost
    // is still known as ours.
    if (!WriteOwnerOnly(PasswordFile(id), (password + "\n").toUtf8()))
      return done(Outcome::Failed, "the password of " + name + " could not be written");
  }
  const std::string file = PasswordFile(id);
  // Inserted before the request so that the callback's erase comes after it however soon the
  // answer arrives. The callback uses this, so the object must outlive the request.
  making_.insert(id);
  admin_->addUser(
      id, password,
      [this, id, had, name, file, done](AccountAdmin::Result result, const QString& text) {
        making_.erase(id);
        switch (result) {
          case AccountAdmin::Result::Done:
            // With a password from before, the server had lost or never made the account; it now
            // has it under the old password, which counts as Kept.
            return done(had ? Outcome::Kept : Outcome::Made, std::string());
          case AccountAdmin::Result::Exists:
            // A conflict is expected for an account made earlier. Without an earlier password the
            // name is someone else's, and the new file must go or Remove would later delete that
            // account.
            if (had) return done(Outcome::Kept, std::string());
            ::unlink(file.c_str());
            return done(Outcome::Taken,
                        "the account " + name + " is not a conference's; it is left alone");
          case AccountAdmin::Result::Refused:
          case AccountAdmin::Result::Lost:
            // Unanswered, it may have been made: the name is then taken at the
            // next try, never a user's account taken for ours.
            if (!had) ::unlink(file.c_str());
            return done(Outcome::Failed,
                        "the account of " + name + " was not made: " + text.toStdString());
        }
      });
}

void ConferenceAccounts::Remove(const QString& id,
                                std::function<void(bool, const std::string&)> done) {
  if (!done) done = [](bool, const std::string&) {};
  // Nothing of ours to delete counts as success, and the server is not asked.
  if (!UsableId(id) || Password(id).isEmpty()) return done(true, std::string());
  const std::string name = id.toStdString();
  const std::string file = PasswordFile(id);
  admin_->deleteUser(id, [=](AccountAdmin::Result result, const QString& text) {
    // The password file stays on failure, so a later Remove can still try again.
    if (result != AccountAdmin::Result::Done)
      return done(false, "the account of " + name + " was not removed: " + text.toStdString());
    ::unlink(file.c_str());
    done(true, std::string());
  });
}

}  // namespace confd
