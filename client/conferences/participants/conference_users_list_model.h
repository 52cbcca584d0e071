/*
 * Pairs a sorting proxy with the source model it owns. The proxy keeps no participant data: its
 * methods pass down to model_, and the source's mode signals are repeated so that property
 * bindings on the proxy refresh. In the source, the party jid ties together the row list, the
 * contact records and the attribute records. Code that needs unsorted rows or raw attributes goes
 * through source().
 */
#pragma once
// The participants of one conference: who they are, what the conference
// server says of each, and the signed-in user's own modes. Scenes see the
// sort proxy by display name ("participantsModel"); the rows live in its
// PrivateModel, live (fed by the running conference) or list-only (the
// invitees of a planned one).

#include <QAbstractItemModel>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>

#include "client/app/agent/gui_records.h"

#include "client/conferences/participants/add_participants_window.h"

class ConferenceUsersListModel : public QSortFilterProxyModel {
  Q_OBJECT
  Q_PROPERTY(bool ownerMode READ isOwnerMode NOTIFY ownerModeChanged)
  Q_PROPERTY(bool moderatorMode READ isModeratorMode NOTIFY moderatorModeChanged)
  Q_PROPERTY(bool presenterMode READ isPresenterMode NOTIFY presenterModeChanged)
  Q_PROPERTY(bool speakerMode READ isSpeakerMode NOTIFY speakerModeChanged)
  Q_PROPERTY(bool remoteAccessMode READ isRemoteAccessMode NOTIFY remoteAccessModeChanged)
  Q_PROPERTY(bool wantShareMode READ isWantShareMode NOTIFY wantShareModeChanged)
  Q_PROPERTY(bool wantSpeakMode READ isWantSpeakMode NOTIFY wantSpeakModeChanged)
  Q_PROPERTY(bool visibleMode READ isVisibleMode NOTIFY visibleModeChanged)
  Q_PROPERTY(bool hiddenMode READ isHiddenMode NOTIFY hiddenModeChanged)
  Q_PROPERTY(bool writerMode READ isWriterMode NOTIFY writerModeChanged)
  Q_PROPERTY(bool readerMode READ isReaderMode NOTIFY readerModeChanged)
  Q_PROPERTY(bool moderationMenuReady READ isModerationMenuReady NOTIFY moderationMenuReadyChanged)

 public:
  // Numbering starts at Qt::UserRole, 256, and runs on without gaps to IsItMeRole, 275. A role
  // inserted in the middle shifts those after it. A new role also needs a name in roleNames() and
  // an answer in data().
  enum Role {
    NameRole = 256,
    // Distinct from Qt::DisplayRole, which is 0; data() answers both with the contact's name.
    DisplayRole,
    StatusRole,
    // Like RaRole to OwnerRole, this yields the attribute's text, such as "1" or "0", and not a
    // bool.
    BannedRole,
    JidRole,
    // data() answers this with an invalid QVariant.
    InfoRole,
    RaRole,
    PresenterRole,
    ModeratorRole,
    SpeakerRole,
    VisibleRole,
    HiddenRole,
    WriterRole,
    ReaderRole,
    WantSpeakRole,
    WantShareRole,
    OwnerRole,
    // This role and the two after it are worked out at each read and have no entry in the
    // attribute records.
    WebUserRole,
    InListRole,
    IsItMeRole
  };
  class PrivateModel;

  explicit ConferenceUsersListModel(QObject* parent = nullptr);
  // Makes the list-only kind, filled from the given jids.
  ConferenceUsersListModel(const QStringList& users, QObject* parent);

  // Source rows stand in order of arrival and proxy rows in name order, so an index of one must be
  // mapped before it is used with the other.
  PrivateModel* source() const { return model_; }
  // Null while no such window is open.
  AddParticipantsWindow* addParticipantsWindow() const { return add_window_; }

  void createListsData(const QStringList& jids);
  void addParty(const QString& jid, const gui::ContactInfo& contact);
  // Matches on the contact's jid, whereas addParty(), removeParty() and selectJid() take the
  // party's jid.
  void updateContact(const gui::ContactInfo& contact);
  void updateAttributes(const gui::ModerationMap& attributes);
  QStringList getUserList() const;
  void clear();

  bool isOwnerMode() const;
  bool isModeratorMode() const;
  bool isPresenterMode() const;
  bool isSpeakerMode() const;
  bool isRemoteAccessMode() const;
  bool isWantShareMode() const;
  bool isWantSpeakMode() const;
  bool isVisibleMode() const;
  bool isHiddenMode() const;
  bool isWriterMode() const;
  bool isReaderMode() const;
  bool isModerationMenuReady() const;

  Q_INVOKABLE void removeParty(QString partyJid);

 signals:
  void ownerModeChanged(bool owner);
  void moderatorModeChanged(bool moderator);
  void presenterModeChanged(bool presenter);
  void speakerModeChanged(bool speaker);
  void wantShareModeChanged(bool wantShare);
  void wantSpeakModeChanged(bool wantSpeak);
  void remoteAccessModeChanged(bool remoteAccess);
  void visibleModeChanged(bool visible);
  void hiddenModeChanged(bool hidden);
  void writerModeChanged(bool writer);
  void readerModeChanged(bool reader);
  void moderationMenuReadyChanged(bool moderationMenuReady);

 public slots:
  void showAddParticipantsWindow(const QVariant& mode);
  void hideAddParticipantsWindow();
  void selectJid(QString jid);
  void onUsersListChanged(QStringList users);
  QVariant getParticipants();

 private:
  // Meant to run once, from the constructor: a second run would double the connections and so each
  // repeated signal.
  void setUp();
  // A child of the proxy, destroyed along with it.
  PrivateModel* model_;
  // Turns null by itself if the window is destroyed elsewhere, so the null tests stay valid.
  QPointer<AddParticipantsWindow> add_window_;
};

// The source model, a flat table with one row per party. Each row's key is the party's jid in the
// conference, while its contact record has a jid of its own. In a list-only model filled from jids
// the two are equal.
class ConferenceUsersListModel::PrivateModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit PrivateModel(QObject* parent);
  PrivateModel(const QStringList& jids, QObject* parent);

  // The row count is the length of jids_, so that list may change only between the matching begin
  // and end calls.
  int rowCount(const QModelIndex& = QModelIndex()) const override { return jids_.size(); }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void createListsData(const QStringList& jids);
  void addParty(const QString& jid, const gui::ContactInfo& contact);
  void removeParty(const QString& jid);
  void updateContact(const gui::ContactInfo& contact);
  void clear();
  void updateAttributes(const gui::ModerationMap& attributes);
  void selectJid(const QString& jid);
  QStringList getUserList() const;
  // Empty when nothing is selected.
  QString selectedJid() const { return selected_; }
  bool listOnly() const { return list_only_; }
  void clearMyFlags();

  // What moderation reads: the parties in list order, the values the server
  // last reported for each, the own party and a party's contact record.
  QStringList partyJids() const { return jids_; }
  // A reference to the live map: later reports change what it shows, and it must not outlive the
  // model.
  const gui::ModerationMap& attributes() const { return attributes_; }
  // Empty until addParty() meets the signed-in account, and again after clear().
  QString ownJid() const { return own_jid_; }
  // An unknown jid gives a default record.
  gui::ContactInfo contactOf(const QString& jid) const { return contacts_.value(jid); }
  // The attribute's value; a missing one is stored as the empty text.
  QString readAttribute(const QString& jid, const QString& name);
  // A request went out: the menu waits for the server's next update.
  void setModerationMenuReady(bool ready);

  bool isOwnerMode() const { return owner_; }
  bool isModeratorMode() const { return moderator_; }
  bool isPresenterMode() const { return presenter_; }
  bool isSpeakerMode() const { return speaker_; }
  bool isRemoteAccessMode() const { return remote_access_; }
  bool isWantShareMode() const { return want_share_; }
  bool isWantSpeakMode() const { return want_speak_; }
  bool isVisibleMode() const { return visible_; }
  bool isHiddenMode() const { return hidden_; }
  bool isWriterMode() const { return writer_; }
  bool isReaderMode() const { return reader_; }
  bool isModerationMenuReady() const { return menu_ready_; }

 signals:
  void ownerModeChanged(bool owner);
  void moderatorModeChanged(bool moderator);
  void presenterModeChanged(bool presenter);
  void speakerModeChanged(bool speaker);
  void wantShareModeChanged(bool wantShare);
  void wantSpeakModeChanged(bool wantSpeak);
  void remoteAccessModeChanged(bool remoteAccess);
  void visibleModeChanged(bool visible);
  void hiddenModeChanged(bool hidden);
  void writerModeChanged(bool writer);
  void readerModeChanged(bool reader);
  void moderationMenuReadyChanged(bool ready);
  // A live model's selection was made or refreshed by an update.
  void jidSelected(const QString& jid);

 public slots:
  // Adds the jids to the rows already present; it does not replace them.
  void onUsersListChanged(QStringList jids) { createListsData(jids); }

 private:
  // Each stores the own mode and announces it, changed or not.
  void setOwnerMode(bool on) {
    owner_ = on;
    emit ownerModeChanged(on);
  }
  void setModeratorMode(bool on) {
    moderator_ = on;
    emit moderatorModeChanged(on);
  }
  void setPresenterMode(bool on) {
    presenter_ = on;
    emit presenterModeChanged(on);
  }
  void setSpeakerMode(bool on) {
    speaker_ = on;
    emit speakerModeChanged(on);
  }
  void setRemoteAccessMode(bool on) {
    remote_access_ = on;
    emit remoteAccessModeChanged(on);
  }
  void setWantShareMode(bool on) {
    want_share_ = on;
    emit wantShareModeChanged(on);
  }
  void setWantSpeakMode(bool on) {
    want_speak_ = on;
    emit wantSpeakModeChanged(on);
  }
  void setVisibleMode(bool on) {
    visible_ = on;
    emit visibleModeChanged(on);
  }
  void setHiddenMode(bool on) {
    hidden_ = on;
    emit hiddenModeChanged(on);
  }
  void setWriterMode(bool on) {
    writer_ = on;
    emit writerModeChanged(on);
  }
  void setReaderMode(bool on) {
    reader_ = on;
    emit readerModeChanged(on);
  }
  // Stores the own mode named by a server attribute and announces it.
  void setOwnMode(const QString& name, bool on);
  // Gives -1 for an unknown jid, which callers test before they touch the row.
  int rowOf(const QString& jid) const { return jids_.indexOf(jid); }

  // Set by the constructor that takes jids and not changed afterwards; it keeps selectJid() from
  // filling in attributes and emitting.
  bool list_only_ = false;
  // Row keys in order of arrival; the position is the row number. Both methods that append check
  // for the jid first, so no key occurs twice.
  QStringList jids_;
  // Keyed by party jid, with one record for each row.
  QMap<QString, gui::ContactInfo> contacts_;
  // Each row has a record here, possibly empty. readAttribute() and selectJid() create one for a
  // jid that has none.
  gui::ModerationMap attributes_;
  // While this is empty, data() compares row keys with the account to find the own party.
  QString own_jid_;
  // The same defaults as in clearMyFlags(); a change to one needs the same change in the other.
  bool owner_ = false, moderator_ = false, want_share_ = false, want_speak_ = false, presenter_ = true,
       speaker_ = true, remote_access_ = false, visible_ = true, hidden_ = false, writer_ = true, reader_ = true;
  // False from the moment a request goes out until updateAttributes() next runs.
  bool menu_ready_ = true;
  // A party jid. removeParty() empties it when that party leaves, and clear() empties it too.
  QString selected_;
};
