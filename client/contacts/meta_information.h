#pragma once
// Who is signed in: the own account and profile record ("metaInformation"
// of every scene).

#include <QObject>
#include <QString>

#include "client/app/agent/gui_records.h"

class MetaInformation : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString account READ getAccount WRITE setAccount NOTIFY userInfoChanged)
  Q_PROPERTY(QString fullName READ getFullName NOTIFY userInfoChanged)
  Q_PROPERTY(QString nickName READ getNickName NOTIFY userInfoChanged)

 public:
  static MetaInformation* instance();

  gui::UserInfo getUserInfo() const { return info_; }
  void setUserInfo(const gui::UserInfo& info);
  QString getAccount() const { return account_; }
  // Stores silently; bindings refresh at the next userInfoChanged().
  void setAccount(const QString& account) { account_ = account; }
  QString getFullName() const;
  QString getNickName() const;

  // Field-by-field equality of two records, photo bytes included.
  static bool sameInfo(const gui::UserInfo& a, const gui::UserInfo& b);
  // Given, middle and family name joined by single blanks, empty ones left out.
  static QString joinNames(const gui::UserInfo& info);

 signals:
  void userInfoChanged();

 private:
  MetaInformation() = default;
  gui::UserInfo info_;
  QString account_;
};
