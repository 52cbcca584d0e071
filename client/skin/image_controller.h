// The client's source of icon images by meaning: the three built-in icon
// sets (emoticons, contact list, system) and the pictures of presence
// statuses, pending notifications and advance statuses.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include "client/app/agent/gui_records.h"

class IconCollection;

class ImageController : public QObject {
  Q_OBJECT

 public:
  enum NotificationStatus {
    NotificationNone = 0,
    NotificationMessage = 1,
    NotificationFile = 3,
    NotificationCall = 5,
    NotificationConference = 6,
  };

  static ImageController* instance();
  ~ImageController() override;

  QStringList getEmoticonsList() const;
  QStringList getRosterList() const;
  QStringList getSystemList() const;
  QString getEmoticonsUrl(const QString& text) const;
  QString getRosterUrl(const QString& name) const;
  QString getSystemUrl(const QString& name) const;
  QString statusToString(gui::AccountStatus status) const;
  QString notificationToString(ImageController::NotificationStatus status) const;
  QString advanceStatusToString(gui::AdvanceStatus status) const;
  QIcon statusToIcon(gui::AccountStatus status) const;
  QIcon notificationToIcon(ImageController::NotificationStatus status) const;

  // ":/qml/..." resource paths become "qrc:/qml/..." URLs; others are kept.
  static QString toQmlUrl(const QString& path);

 private:
  ImageController();
  QString skinStatusUrl(const char* key, const char* rosterFallback) const;
  QIcon rosterIcon(const QString& name) const;

  IconCollection* emoticonsIconset;
  IconCollection* rosterIconset;
  IconCollection* systemIconset;
  static ImageController* instance_;
};
