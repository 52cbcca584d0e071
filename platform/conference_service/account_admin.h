#pragma once
// Accounts of the server made and deleted with its administration commands
// (ad-hoc commands "add-user" and "delete-user") over a RoomAdmin's
// connection, signed in as an administrator of the server.

#include <QString>

#include <functional>

#include "platform/conference_service/room_admin.h"

namespace confd {

class AccountAdmin {
 public:
  enum class Result {
    Done,
    Exists,   // add-user: the server has an account of that name
    Refused,  // the server said no (not an administrator, no such command, ...)
    Lost,     // no answer: whether it was done is not known
  };
  // text: the server's reason when not Done.
  using Done = std::function<void(Result, const QString& text)>;

  // domain: the server's, where the commands go and the accounts are.
  AccountAdmin(RoomAdmin* connection, QString domain)
      : connection_(connection), domain_(std::move(domain)) {}

  void addUser(const QString& user, const QString& password, Done done);
  void deleteUser(const QString& user, Done done);

  // A command's first answer: the session whose form is to be sent, or
  // empty when the command ended there.
  static QString FormSession(const Element& answer);
  // What a command's last answer (nullptr: none came) says; the server's
  // reason into `text`.
  static Result Ended(const Element* answer, QString* text);

 private:
  // Runs the command `node`, answering its form with `fields`.
  void run(const QString& node, const QList<QPair<QString, QString>>& fields, Done done);

  RoomAdmin* connection_;
  QString domain_;
};

}  // namespace confd
