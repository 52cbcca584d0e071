#pragma once
// The bit-rate limit of one conference participant: asks the agent for the
// current limit on opening, shows its answer, and hands a new limit in
// kbit/s to the agent on OK. Deletes itself once hidden or out of focus.

#include "client/communication/windows/input_dialog.h"

class ConferenceUserDialog : public InputDialog {
  Q_OBJECT

 public:
  // The limits of the scene's spin box.
  static constexpr int kMinimum = 0;
  static constexpr int kMaximum = 1000000;

  ConferenceUserDialog(const QString& jid, const QString& name);

  QString jid() const { return jid_; }
  QString name() const { return name_; }

 public slots:
  void updateUserBitrate(const QString& jid, int bitrate);
  void setUserBitrate(const QStringList& values);

 private:
  QString jid_;
  QString name_;
};
