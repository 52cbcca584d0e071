#pragma once
// The agent's option values and stored logins, kept in the settings file
// "~/.parlavo/parlavorc" (JSON). Every change is written atomically, so a
// crash leaves either the old or the new file, never a torn one.

#include <QString>

#include "client/app/agent/gui_records.h"
#include "platform/agent/json_file.h"

class OptionStore {
 public:
  // `file` defaults to the user's "~/.parlavo/parlavorc".
  explicit OptionStore(const QString& file = defaultFile());

  static QString defaultFile();
  // Values the agent answers for keys nobody has set.
  static gui::OptionsHash defaults();

  // Reads the file. Of a damaged one (no JSON, cut short, a key twice, a
  // value of the wrong type) every readable key is kept, the rest refused
  // and logged, a copy is kept beside it (keepIfDamaged) and the file
  // written again with what was read. False when the file was damaged.
  // Without `repair` the file is only read: nothing is copied or written.
  bool load(bool repair = true);
  // Writes the file; false when it could not be written, or when it is a
  // damaged file of which no copy could be kept (it is left as it is).
  bool save() const;

  // What load() found wrong (empty for a sound file) and where the damaged
  // file was kept (empty when no copy could be made).
  QStringList problems() const { return read_.problems; }
  QString keptAs() const { return read_.keptAs; }
  // The message for the user about a damaged file; empty for a sound one.
  QString damageMessage() const;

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
  mutable JsonFileRead read_;
  gui::OptionsHash values_;
  gui::LoginList logins_;
};
