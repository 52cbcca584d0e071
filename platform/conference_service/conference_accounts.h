#pragma once
// The conferences' own XMPP accounts on the local server (ID@DOMAIN): an
// account file in the server's internal store and its password in
// conferences/ID.password, both readable by the owner only. The password
// goes into no argument and no log.

#include <QString>

#include <functional>
#include <string>

namespace confd {

class ConferenceAccounts {
 public:
  // serverDir: the server folder (its data/ and conferences/ within);
  // makePassword gives a new random password.
  ConferenceAccounts(std::string serverDir, std::string domain, std::function<QString()> makePassword);

  // Makes the account of conference `id`, or keeps the one it made before;
  // false for an account of that name the service did not make.
  bool Make(const QString& id, std::string* error);
  // True when the server has an account `id` the service did not make.
  bool TakenByOther(const QString& id) const;
  // Removes the account it made with everything the server keeps of it.
  void Remove(const QString& id);
  // The account's password; empty when there is none.
  QString Password(const QString& id) const;

  // The server's file name of a user (every character but letters and
  // digits as %xx).
  static std::string StoreName(const QString& user);

 private:
  std::string PasswordFile(const QString& id) const;
  std::string DataHost() const { return serverDir_ + "/data/" + domain_; }

  std::string serverDir_;
  std::string domain_;
  std::function<QString()> makePassword_;
};

}  // namespace confd
