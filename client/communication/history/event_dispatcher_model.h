#pragma once
// The engine events of the event log, sorted into categories by words in
// their names; sixteen switches choose which categories are listed.

#include <QAbstractListModel>
#include <QList>

#include "client/app/agent/gui_records.h"

bool isCallEventOption(const gui::CallEvent& event);

class EventDispatcherModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool loginVisible READ isLoginVisible WRITE setLoginVisible NOTIFY loginVisibleChanged)
  Q_PROPERTY(bool callVisible READ isCallVisible WRITE setCallVisible NOTIFY callVisibleChanged)
  Q_PROPERTY(bool optionVisible READ isOptionVisible WRITE setOptionVisible NOTIFY optionVisibleChanged)
  Q_PROPERTY(bool dataVisible READ isDataVisible WRITE setDataVisible NOTIFY dataVisibleChanged)
  Q_PROPERTY(bool errorVisible READ isErrorVisible WRITE setErrorVisible NOTIFY errorVisibleChanged)
  Q_PROPERTY(bool partyVisible READ isPartyVisible WRITE setPartyVisible NOTIFY partyVisibleChanged)
  Q_PROPERTY(bool mediaVisible READ isMediaVisible WRITE setMediaVisible NOTIFY mediaVisibleChanged)
  Q_PROPERTY(bool vncVisible READ isVncVisible WRITE setVncVisible NOTIFY vncVisibleChanged)
  Q_PROPERTY(bool fileVisible READ isFileVisible WRITE setFileVisible NOTIFY fileVisibleChanged)
  Q_PROPERTY(bool channelACVisible READ isChannelACVisible WRITE setChannelACVisible NOTIFY channelACVisibleChanged)
  Q_PROPERTY(bool cpuLCVisible READ isCpuLCVisible WRITE setCpuLCVisible NOTIFY cpuLCVisibleChanged)
  Q_PROPERTY(bool messageVisible READ isMessageVisible WRITE setMessageVisible NOTIFY messageVisibleChanged)
  Q_PROPERTY(bool transportVisible READ isTransportVisible WRITE setTransportVisible NOTIFY transportVisibleChanged)
  Q_PROPERTY(bool vveVisible READ isVVEVisible WRITE setVVEVisible NOTIFY vveVisibleChanged)
  Q_PROPERTY(bool vveOtherVisible READ isVVEOtherVisible WRITE setVVEOtherVisible NOTIFY vveOtherVisibleChanged)
  Q_PROPERTY(bool otherVisible READ isOtherVisible WRITE setOtherVisible NOTIFY otherVisibleChanged)

 public:
  enum Roles { TimeRole = 256, NameRole, BodyRole };
  static constexpr int kMaxEvents = 1000;

  explicit EventDispatcherModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void addEvent(const gui::CallEvent& event);
  bool isVisible(const gui::CallEvent& event) const;
  int keptCount() const { return events_.size(); }

  bool isLogin(const QString& name) const;
  bool isCall(const QString& name) const;
  bool isOption(const QString& name) const;
  bool isData(const QString& name) const;
  bool isError(const QString& name) const;
  bool isParty(const QString& name) const;
  bool isMedia(const QString& name) const;
  bool isVnc(const QString& name) const;
  bool isFile(const QString& name) const;
  bool isChannelAC(const QString& name) const;
  bool isCpuLC(const QString& name) const;
  bool isMessage(const QString& name) const;
  bool isTransport(const QString& name) const;
  bool isVVE(const QString& name) const;
  bool isVVEOther(const QString& name) const;
  bool isOther(const QString& name) const;

  bool isLoginVisible() const { return login_; }
  void setLoginVisible(bool on);
  bool isCallVisible() const { return call_; }
  void setCallVisible(bool on);
  bool isOptionVisible() const { return option_; }
  void setOptionVisible(bool on);
  bool isDataVisible() const { return data_; }
  void setDataVisible(bool on);
  bool isErrorVisible() const { return error_; }
  void setErrorVisible(bool on);
  bool isPartyVisible() const { return party_; }
  void setPartyVisible(bool on);
  bool isMediaVisible() const { return media_; }
  void setMediaVisible(bool on);
  bool isVncVisible() const { return vnc_; }
  void setVncVisible(bool on);
  bool isFileVisible() const { return file_; }
  void setFileVisible(bool on);
  bool isChannelACVisible() const { return channelAC_; }
  void setChannelACVisible(bool on);
  bool isCpuLCVisible() const { return cpuLC_; }
  void setCpuLCVisible(bool on);
  bool isMessageVisible() const { return message_; }
  void setMessageVisible(bool on);
  bool isTransportVisible() const { return transport_; }
  void setTransportVisible(bool on);
  bool isVVEVisible() const { return vve_; }
  void setVVEVisible(bool on);
  bool isVVEOtherVisible() const { return vveOther_; }
  void setVVEOtherVisible(bool on);
  bool isOtherVisible() const { return other_; }
  void setOtherVisible(bool on);

 signals:
  void loginVisibleChanged();
  void callVisibleChanged();
  void optionVisibleChanged();
  void dataVisibleChanged();
  void errorVisibleChanged();
  void partyVisibleChanged();
  void mediaVisibleChanged();
  void vncVisibleChanged();
  void fileVisibleChanged();
  void channelACVisibleChanged();
  void cpuLCVisibleChanged();
  void messageVisibleChanged();
  void transportVisibleChanged();
  void vveVisibleChanged();
  void vveOtherVisibleChanged();
  void otherVisibleChanged();

 private slots:
  void updateVisibleList();

 private:
  QList<gui::CallEvent> events_;
  QList<gui::CallEvent> visibleEvents;
  bool login_ = true;
  bool call_ = true;
  bool option_ = false;
  bool data_ = true;
  bool error_ = true;
  bool party_ = true;
  bool media_ = true;
  bool vnc_ = true;
  bool file_ = true;
  bool channelAC_ = false;
  bool cpuLC_ = false;
  bool message_ = true;
  bool transport_ = true;
  bool vve_ = true;
  bool vveOther_ = false;
  bool other_ = false;
};
