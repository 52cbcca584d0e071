#pragma once
// What the communication window asks of the conferences, which live in a
// folder above it: the conference object of a jid, the conference list and
// the participants model. The conferences install theirs at start; until
// then no jid is a conference's and there is no participants model.

#include <QObject>
#include <QString>
#include <QStringList>

#include "client/app/agent/gui_records.h"

class P2PCallCommunication;

class RunningConferenceHooks {
 public:
  virtual ~RunningConferenceHooks() = default;

  // The conference of a conference jid: the listed one, else (with make) a
  // new one put on the list. Null when jid is no conference's.
  virtual P2PCallCommunication* conferenceOf(const QString& jid, bool make) = 0;
  // The conference joins the list, raises no start reminder, and its
  // scheduled-conference window goes.
  virtual void takeIn(P2PCallCommunication* conference) = 0;
  // The conference's record as the agent takes it.
  virtual gui::ConferenceInfo info(P2PCallCommunication* conference) = 0;
  // The material list goes to the listed conference of that jid.
  virtual void setMaterialList(const QString& jid, const gui::MaterialList& materials) = 0;

  // The participants model of the running conference, owned by parent.
  virtual QObject* makeParticipants(QObject* parent) = 0;
  virtual void addParty(QObject* participants, const QString& jid, const gui::ContactInfo& info) = 0;
  virtual void removeParty(QObject* participants, const QString& jid) = 0;
  virtual void updateAttributes(QObject* participants, const gui::ModerationMap& attributes) = 0;
  virtual void updateContact(QObject* participants, const gui::ContactInfo& contact) = 0;
  virtual QStringList userList(QObject* participants) = 0;
  virtual void clear(QObject* participants) = 0;

  // Null until the conferences install theirs.
  static RunningConferenceHooks* current();
  // Not owned; null removes them.
  static void install(RunningConferenceHooks* hooks);
};
