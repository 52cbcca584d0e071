#pragma once
// The conferences' own XMPP accounts on the server (ID@DOMAIN), made and
// removed with the server's administration commands; each password in
// conferences/ID.password, readable by the owner only. The password goes
// into no argument and no log. An account the service holds no password
// for (a user's, the service's own) is never taken over or removed.

#include <QString>

#include <functional>
#include <set>
#include <string>

#include "platform/conference_service/account_admin.h"

namespace confd {

class ConferenceAccounts {
 public:
  enum class Outcome {
    Made,    // new on the server now
    Kept,    // the one the service made before
    Taken,   // an account of that name the service did not make
    Failed,  // not made; `error` says why
  };
  using Made = std::function<void(Outcome, const std::string& error)>;

  // serverDir: the server folder (conferences/ within); makePassword gives
  // a new random password.
  ConferenceAccounts(std::string serverDir, AccountAdmin* admin,
                     std::function<QString()> makePassword);

  // Makes the account of conference `id`, or keeps the one it made before
  // (Failed while one for `id` is under way).
  void Make(const QString& id, Made done);
  bool Making(const QString& id) const { return making_.count(id) > 0; }
  // Deletes the account it made (only that); done(ok, error) when known.
  void Remove(const QString& id, std::function<void(bool, const std::string&)> done = {});
  // The account's password; empty when there is none.
  QString Password(const QString& id) const;
  // A conference ID, and so an account and file name of its own.
  static bool UsableId(const QString& id);

 private:
  std::string PasswordFile(const QString& id) const;

  std::string serverDir_;
  AccountAdmin* admin_;
  std::function<QString()> makePassword_;
  std::set<QString> making_;  // add-user under way
};

}  // namespace confd
