#include "platform/conference_service/conference_accounts.h"
#include "platform/conference_service/conference_records.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>

#include <cstdio>
#include <fstream>

namespace confd {

ConferenceAccounts::ConferenceAccounts(std::string serverDir, std::string domain,
                                       std::function<QString()> makePassword)
    : serverDir_(std::move(serverDir)), domain_(std::move(domain)), makePassword_(std::move(makePassword)) {}

std::string ConferenceAccounts::StoreName(const QString& user) {
  std::string out;
  for (unsigned char c : user.toUtf8().toStdString()) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string ConferenceAccounts::PasswordFile(const QString& id) const {
  return serverDir_ + "/conferences/" + id.toStdString() + ".password";
}

QString ConferenceAccounts::Password(const QString& id) const {
  std::ifstream f(PasswordFile(id));
  std::string line;
  std::getline(f, line);
  return QString::fromStdString(line).trimmed();
}

bool ConferenceAccounts::TakenByOther(const QString& id) const {
  struct stat st {};
  return Password(id).isEmpty() && ::stat((DataHost() + "/accounts/" + StoreName(id) + ".dat").c_str(), &st) == 0;
}

bool ConferenceAccounts::Make(const QString& id, std::string* error) {
  const std::string account = DataHost() + "/accounts/" + StoreName(id) + ".dat";
  QString password = Password(id);
  struct stat st {};
  const bool exists = ::stat(account.c_str(), &st) == 0;
  if (!password.isEmpty() && exists) return true;
  // An account the service did not make (a user's, the service's own) is
  // never taken over by a conference of that name.
  if (password.isEmpty() && exists) {
    *error = "the account " + id.toStdString() + " is not a conference's; it is left alone";
    return false;
  }
  if (password.isEmpty()) password = makePassword_();
  // Only letters and digits: the text goes into the store's file as it is.
  static const QRegularExpression plain("^[0-9A-Za-z]{16,128}$");
  if (!plain.match(password).hasMatch()) {
    *error = "no usable password for the account of " + id.toStdString();
    return false;
  }
  ::mkdir((serverDir_ + "/data").c_str(), 0700);
  ::mkdir(DataHost().c_str(), 0700);
  ::mkdir((DataHost() + "/accounts").c_str(), 0700);
  if (!WriteOwnerOnly(PasswordFile(id), (password + "\n").toUtf8()) ||
      !WriteOwnerOnly(account, ("return {\n\t[\"password\"] = \"" + password + "\";\n};\n").toUtf8())) {
    *error = "the account of " + id.toStdString() + " could not be written";
    return false;
  }
  return true;
}

void ConferenceAccounts::Remove(const QString& id) {
  // Only an account the service made (its password kept beside the records).
  if (Password(id).isEmpty()) return;
  const std::string name = StoreName(id);
  // Every store of the server (accounts, roster, ...) keeps a user as NAME.dat
  // or NAME.list.
  if (DIR* d = ::opendir(DataHost().c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string store = e->d_name;
      if (store == "." || store == "..") continue;
      for (const char* ext : {".dat", ".list"}) ::unlink((DataHost() + "/" + store + "/" + name + ext).c_str());
    }
    ::closedir(d);
  }
  ::unlink(PasswordFile(id).c_str());
}

}  // namespace confd
