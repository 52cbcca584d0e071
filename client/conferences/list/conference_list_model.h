#pragma once
// The user's conferences for the conference tab: owned here, in the sections
// "future", "today" and "past", filtered by the search text, re-read every
// 10 s on the conference clock, with the reminder when one goes online.

#include <QAbstractItemModel>
#include <QMap>
#include <QSortFilterProxyModel>
#include <QStringList>

#include "client/app/agent/gui_records.h"

class Conference;
class QTimer;

class ConferenceListModel : public QSortFilterProxyModel {
  Q_OBJECT
  Q_PROPERTY(QString search READ getSearch WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(int pastCount READ getPastCount NOTIFY countChanged)
  Q_PROPERTY(int futureCount READ getFutureCount NOTIFY countChanged)
  Q_PROPERTY(int todayCount READ getTodayCount NOTIFY countChanged)

 public:
  enum Role {
    SectionRole = 256,
    SectionHiddenRole,
    TopicRole,
    CreatorRole,
    DescriptionRole,
    ParticipantsRole,
    StartRole,
    FinishRole,
    PlanRole,
    OnlineRole,
    AllowEnterRole,
    IdRole,
    IsMineRole,
    ConferenceJidRole
  };
  class PrivateModel;

  static ConferenceListModel* instance();
  // The singleton when it was made, else null (never makes it).
  static ConferenceListModel* existing();
  ~ConferenceListModel() override;

  void update(const QList<gui::ConferenceInfo>& list);
  void updateConference(const gui::ConferenceInfo& info);
  void clearAll();
  Conference* getConference(const QString& jid) const;
  Conference* getConference(int row) const;
  int count() const;
  void forget(Conference* conf);

  QString getSearch() const { return search_; }
  void setSearch(const QString& text);
  int getPastCount() const;
  int getFutureCount() const;
  int getTodayCount() const;

  // The check the 10 s timer runs.
  void periodicCheck();
  // "dd/MM/yyyy — hh:mm AP" (AM/PM added when the locale gives none), or
  // "dd.MM.yyyy — hh:mm" under "ru".
  static QString dateTimeText(const QDateTime& t);
  static QString sectionOf(const Conference* conf);

  // What the contact list asks of the conferences beyond the list itself.
  // An instant conference with one participant: sent to the agent, then listed.
  Q_INVOKABLE void createInstantConference(QString account, QString user);
  // Sets the password of the listed conference of that jid; false when not listed.
  Q_INVOKABLE bool setConferencePassword(QString jid, QString password);
  // A new "Enter the conference" dialog, shown; it goes when hidden.
  Q_INVOKABLE QObject* showJoinDialog();
  // A date pop-up for a scene's date fields; the caller owns it.
  Q_INVOKABLE QObject* makeCalendar();

 signals:
  void createConferenceClicked();
  void searchChanged();
  void countChanged();

 public slots:
  void addConference(Conference* conf);
  void removeConference(Conference* conf);
  bool isSectionVisible(QString section);
  void setSectionVisible(QString section, bool visible);

 private slots:
  void onLanguageChanged();
  void onConferenceUpdated(bool updated, QString jid, gui::ConferenceInfo info);
  void onConferenceRemoved(QString jid);

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  ConferenceListModel();
  friend class PrivateModel;

  PrivateModel* model_;
  QString search_;
};

class ConferenceListModel::PrivateModel : public QAbstractItemModel {
 public:
  PrivateModel(ConferenceListModel* owner);
  ~PrivateModel() override;

  int rowCount(const QModelIndex& = QModelIndex()) const override { return conferences_.size(); }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex&) const override { return QModelIndex(); }
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void update(const QList<gui::ConferenceInfo>& list);
  void updateConference(const gui::ConferenceInfo& info);
  void clearAll();
  Conference* getConference(const QString& jid) const;
  Conference* getConference(int row) const;
  void addConference(Conference* conf);
  void removeConference(Conference* conf);
  // Takes out exactly this object, when listed (its destructor calls it).
  void forget(Conference* conf);
  bool isSectionVisible(const QString& section) const { return !hiddenSections.contains(section); }
  void setSectionVisible(const QString& section, bool visible);
  void onLanguageChanged();
  void onConferenceUpdated(bool updated, const QString& jid, const gui::ConferenceInfo& info);
  void onConferenceRemoved(const QString& jid);
  void periodicCheck();

  QString recordedSection(const QString& jid) const { return sections_.value(jid); }
  int sectionCount(const QString& word) const { return sectionCounts.value(word, 0); }
  QList<Conference*> conferences() const { return conferences_; }

 private:
  QString readSection(Conference* conf) const;
  void recordSection(const QString& jid, const QString& word) const;
  void emitRuns(const QList<int>& rows, const QVector<int>& roles);
  // Deleting the conference the communication window runs closes its tab first.
  static void release(Conference* conf);
  // Takes a new record; an open scheduled window reads it again.
  static void apply(Conference* conf, const gui::ConferenceInfo& info);

  mutable QMap<QString, QString> sections_;
  mutable QMap<QString, int> sectionCounts;
  QList<Conference*> conferences_;
  QTimer* checkTimer;
  ConferenceListModel* owner_;
  QStringList hiddenSections;
  bool firstCheck = true;
};
