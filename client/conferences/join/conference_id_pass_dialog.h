#pragma once
// The "Enter the conference" dialog: a conference by identifier and
// password, typed or read from a join link, handed to the client's start
// action; it closes once the agent starts that conference and clears its
// fields for a new attempt when the agent refuses.

#include <QString>
#include <QVariant>

#include "client/app/shell/scene/base_declarative_view.h"

class ConferenceIdPassDialog : public BaseDeclarativeView {
  Q_OBJECT
  Q_PROPERTY(QString domain READ domain NOTIFY domainChanged)

 public:
  ConferenceIdPassDialog();

  // The configured "connection.domain", read afresh every time.
  QString domain() const;
  // The join link for the domain and these fields, in the interface's language.
  QString linkFor(const QString& id, const QString& password) const;

 signals:
  void domainChanged();

 public slots:
  void save(QString confId, QString password);
  void saveLink(QString link);

 private slots:
  void onOptionChanged(QString option, QVariant value);
  void conferenceIsStarted(bool ok, QString confJid, QString text);

 private:
  QString conferenceJid(const QString& id) const;
  void showError(const QString& text);

  QString conf_id_;
  QString conf_password_;
};
