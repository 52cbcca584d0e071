#pragma once
// The agent's option values and stored logins, kept in the settings file
// "~/.parlavo/parlavorc" (JSON). Every change is written atomically, so a
// crash leaves either the old or the new file, never a torn one.

#include <QString>

#include "client/app/agent/gui_records.h"

class OptionStore {
 public:
  // `file` defaults to the user's "~/.parlavo/parlavorc".
  explicit OptionStore(const QString& file = defaultFile());

  static QString defaultFile();
  // Values the agent answers for keys nobody has set.
  static gui::OptionsHash defaults();

  // Reads the file; an unreadable file is kept aside as "<file>.bad" and
  // the defaults apply. Answers false when the file was unusable.
  bool load();
  // Writes the file; false when it could not be written.
  bool save() const;

  bool contains(const QString& key) const;
  QVariant value(const QString& key) const;
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);
  // Every key, stored or default.
  QStringList keys() const;

  gui::LoginList logins() const { return logins_; }
  void setLogins(const gui::LoginList& logins) { logins_ = logins; }

  QString fileName() const { return file_; }

 private:
  QString file_;
  gui::OptionsHash values_;
  gui::LoginList logins_;
};
