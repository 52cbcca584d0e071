#pragma once
// The transcript of one chat: messages and file transfers in time order,
// the typing participants, and the whole transcript as one HTML text.

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

#include "client/app/agent/gui_records.h"

class HistoryData {
 public:
  virtual ~HistoryData() = default;
  virtual int type() const = 0;  // 0 message, 1 file
  virtual QVariant data(int role) const = 0;
  virtual QDateTime time() const = 0;
};

bool less(const HistoryData* a, const HistoryData* b);
bool lessSharedPointer(const QSharedPointer<HistoryData>& a, const QSharedPointer<HistoryData>& b);
bool equal(const HistoryData* a, const HistoryData* b);

class HistoryModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString historyText READ getHistoryText NOTIFY modelChanged)
  Q_PROPERTY(QString jid READ getJid CONSTANT)

 public:
  enum Roles {
    JidRole = 256,
    NameRole,
    MessageRole,
    MessageTypeRole,
    TimeRole,
    DayRole,
    DateTimeRole,
    ColorNameRole,
    FileIdRole,
    FileProgressRole,
    FileSizeRole,
    FileStateRole,
  };

  explicit HistoryModel(const QString& jid, QObject* parent = nullptr);

  QString getJid() const { return jid_; }
  QString getHistoryText() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override { return getHistoryRoles(); }
  static QHash<int, QByteArray> getHistoryRoles();

  QColor getColor(const QString& name) const;

  void insertMessage(const gui::ChatMessageInfo& message);
  void insertFile(const gui::FileSharingInfo& file);
  void updateMessageList(const QList<gui::ChatMessageInfo>& messages);

  QStringList typingNames() const { return typing_; }

 public slots:
  void acceptFile(gui::tFileSharingId id);
  void cancelFile(gui::tFileSharingId id);

 signals:
  void modelChanged();

 private slots:
  void optionsChanged(const QString& key);
  void chatDirectionChanged();
  void composingTimeout();
  void composingRemoveTimeout();

 private:
  QSharedPointer<HistoryData> findFile(gui::tFileSharingId id) const;
  void sort();

  QString jid_;
  QList<QSharedPointer<HistoryData>> entries_;
  mutable QHash<QString, QColor> colors_;
  mutable int colorCursor_;
  QStringList typing_;
  QStringList stale_;
  QTimer refresh_;
  QTimer expiry_;
};
