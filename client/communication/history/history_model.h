#pragma once
// The transcript of one chat: messages and file transfers in time order,
// the typing participants, and the whole transcript as one HTML text. A
// message goes in place (one row inserted); the newest entries are kept in
// memory, older ones come back from the agent's store when asked for.

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>
#include <utility>
#include <vector>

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
  Q_PROPERTY(QString typingText READ typingText NOTIFY typingChanged)
  Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY olderChanged)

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
    // The row opens a run of one sender, and a new day.
    GroupStartRole,
    DayStartRole,
  };

  // Entries kept in memory while the newest are shown, the step by which
  // scrolling back loads older ones, and the most ever kept.
  static constexpr int kKeptEntries = 500;
  static constexpr int kOlderPage = 200;
  static constexpr int kMaxKeptEntries = 2000;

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
  // One line per typing name: "Name : Is typing...".
  QString typingText() const;
  // Older entries than those kept are in the agent's store.
  bool hasOlder() const { return has_older_; }
  int keptLimit() const { return limit_; }

  // Asks the agent's store for the history once more and keeps a page more
  // of older entries when it answers.
  Q_INVOKABLE void loadOlder();
  // Back at the newest entries: memory shrinks to the kept window again.
  Q_INVOKABLE void keepNewest();

 public slots:
  void acceptFile(gui::tFileSharingId id);
  void cancelFile(gui::tFileSharingId id);

 signals:
  void modelChanged();
  void typingChanged();
  void olderChanged();

 private slots:
  void optionsChanged(const QString& key);
  void chatDirectionChanged();
  void composingTimeout();
  void composingRemoveTimeout();

 private:
  QSharedPointer<HistoryData> findFile(gui::tFileSharingId id) const;
  void sort();
  // The row a new entry goes to, after entries that sort equal.
  int insertPosition(const HistoryData* entry) const;
  bool isDuplicate(const gui::ChatMessageInfo& message) const;
  void insertEntry(const QSharedPointer<HistoryData>& entry);
  // Drops the oldest entries beyond the limit; true when any went.
  bool trim();
  void setHasOlder(bool older);
  bool newestLast() const;
  // One entry's part of the transcript; stamp 0 for a part made anew.
  struct TextPiece {
    quint64 stamp;
    const QString* text;
  };
  // Brings the kept transcript text to head, pieces and tail in place,
  // splicing where the pieces changed; false when it is better rebuilt.
  bool spliceText(const std::vector<TextPiece>& pieces, const QString& tail) const;
  // The typing lines after the entries, and the table's end.
  QString typingTail(int size, const QLocale& locale, QDate lastDate) const;

  QString jid_;
  QList<QSharedPointer<HistoryData>> entries_;
  mutable QHash<QString, QColor> colors_;
  mutable int colorCursor_;
  QStringList typing_;
  QStringList stale_;
  QTimer refresh_;
  QTimer expiry_;
  int limit_ = kKeptEntries;
  bool has_older_ = false;
  bool older_asked_ = false;
  // The transcript text last handed out, made of these head, pieces and tail.
  mutable QString text_;
  mutable QString textHead_;
  mutable QString textTail_;
  mutable std::vector<std::pair<quint64, int>> textPieces_;  // stamp and length
  mutable QLocale textLocale_;
  mutable quint64 localeStamp_ = 0;
  mutable int textSize_ = 0;
  mutable bool textEmoticons_ = false;
  mutable QDate textLastDate_;
  mutable bool textDirty_ = true;  // entries changed since the text was made
};
