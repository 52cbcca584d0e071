#pragma once
// What the agent keeps per account: the contact list, the chat history per
// peer and the call history, in "<folder>/<account>.json". Written
// atomically and readable by the owner only; both histories are bounded,
// the oldest entries go first. Messages of people outside the contact list
// are kept apart and bounded harder, in messages and in people; they join
// the contact's history when the person is added.

#include <QHash>
#include <QString>

#include "client/app/agent/gui_records.h"
#include "platform/agent/json_file.h"

class AccountStore {
 public:
  static constexpr int kMessagesPerPeer = 500;
  static constexpr int kCalls = 200;
  static constexpr int kStrangers = 20;
  static constexpr int kMessagesPerStranger = 50;

  // Everything the file holds, copied cheaply (the containers are shared
  // until changed), to be written on another thread.
  struct Snapshot {
    QString account;
    gui::RosterStruct contacts;
    QHash<QString, QList<gui::ChatMessageInfo>> chats;
    QHash<QString, QList<gui::ChatMessageInfo>> strangers;
    gui::CallInfoList calls;
    // False while the file is a damaged one of which no copy is kept: it is
    // left as it is.
    bool mayReplace = true;
  };

  // `folder` holds one file per account; `account` is the bare address.
  AccountStore(const QString& folder, const QString& account);

  // The file of an account: the address, lower-cased, with every character
  // outside letters, digits and "@._-" percent-encoded.
  static QString fileFor(const QString& folder, const QString& account);

  // Reads the file. Of a damaged one every readable entry is kept, the
  // rest refused and logged, a copy kept beside it (keepIfDamaged) and the
  // file written again with what was read. False when it was damaged.
  bool load();
  // What load() found wrong, where the damaged file was kept, and the
  // message for the user (empty for a sound file).
  QStringList problems() const { return read_.problems; }
  QString keptAs() const { return read_.keptAs; }
  QString damageMessage() const;
  bool save() const;
  Snapshot snapshot() const;
  // Writes a snapshot to `file`; safe on any thread.
  static bool write(const QString& file, const Snapshot& snapshot);

  QString account() const { return account_; }
  QString fileName() const { return file_; }

  gui::RosterStruct contacts() const { return contacts_; }
  const gui::ContactInfo* contact(const QString& jid) const;
  // Adds or replaces the contact with the same address.
  void putContact(const gui::ContactInfo& contact);
  bool removeContact(const QString& jid);

  // The history with `peer`, a contact or not.
  QList<gui::ChatMessageInfo> messages(const QString& peer) const;
  void addMessage(const QString& peer, const gui::ChatMessageInfo& message);
  // The people outside the contact list whose messages are kept.
  QStringList strangers() const { return strangers_.keys(); }

  gui::CallInfoList calls() const { return calls_; }
  void addCall(const gui::CallInfo& call);
  bool removeCall(const gui::CallInfo& call);

 private:
  QString account_;
  QString file_;
  JsonFileRead read_;
  gui::RosterStruct contacts_;
  QHash<QString, QList<gui::ChatMessageInfo>> chats_;
  QHash<QString, QList<gui::ChatMessageInfo>> strangers_;
  gui::CallInfoList calls_;
};
