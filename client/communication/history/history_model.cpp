/*
 * Keeps one chat's entries sorted by time and serves them both as list rows and as one HTML text.
 * Records enter through insertMessage, insertFile or, for a whole stored history,
 * updateMessageList, and the oldest entries beyond limit_ are then cut. Whatever alters the
 * entries sets textDirty_, which tells getHistoryText that its kept text no longer fits. Stamps
 * let it reuse the HTML of unchanged messages and patch only the stretches that differ. Typing
 * names live outside the rows and age out on a timer.
 */
#include "client/communication/history/history_model.h"

#include <QFileDialog>
#include <QLocale>
#include <algorithm>
#include <deque>
#include <vector>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/agent_proxy_options.h"
#include "client/communication/chat/chat_html.h"
#include "client/communication/chat/received_file.h"
#include "client/communication/history/history_controller.h"
#include "client/skin/image_controller.h"

namespace {

const char kFontSize[] = "options.appearance.chat-font-size";
const char kUseEmoticons[] = "options.ui.emoticons.use-emoticons";
const int kMaxName = 25;

// The chat page's default where the option holds no usable size.
const int kDefaultFontSize = 12;

int fontSize() {
  const int size = AgentOptions::instance()->getOption(kFontSize).toInt();
  return size > 0 ? size : kDefaultFontSize;
}

QString messageHtml(const QString& text, bool use) {
  chat_html::Emoticons emoticons;
  if (use) {
    ImageController* images = ImageController::instance();
    emoticons.codes = images->getEmoticonsList();
    emoticons.url = [images](const QString& code) { return images->getEmoticonsUrl(code); };
  }
  return chat_html::render(text, fontSize(), use ? &emoticons : nullptr);
}

QVariant timeRoles(int role, const QDateTime& time) {
  switch (role) {
    case HistoryModel::TimeRole: return time.toString(QStringLiteral("hh:mm:ss"));
    case HistoryModel::DayRole: return time.toString(QStringLiteral("dd/MM/yyyy"));
    case HistoryModel::DateTimeRole: return time;
    default: return QVariant();
  }
}

QString shortName(const QString& name);
QString dayCell(int size);

// Stamps of the transcript's texts, unique for the process (GUI thread).
quint64 nextTextStamp() {
  static quint64 last = 0;
  return ++last;
}
QString colorCell(const char* width, const QColor& color, int size);

class MessageData : public HistoryData {
 public:
  MessageData(const gui::ChatMessageInfo& info, const QColor& color) : info_(info), color_(color) {}
  int type() const override { return 0; }
  QDateTime time() const override { return info_.time; }
  QVariant data(int role) const override {
    switch (role) {
      case Qt::DisplayRole:
      case HistoryModel::JidRole: return info_.from;
      case HistoryModel::NameRole: return info_.senderName;
      case HistoryModel::MessageRole: return html();
      case HistoryModel::MessageTypeRole: return 0;
      case HistoryModel::ColorNameRole: return color_;
      default: return timeRoles(role, info_.time);
    }
  }
  const gui::ChatMessageInfo& info() const { return info_; }
  const QDate& date() const { return date_; }

  // The entry's part of the transcript's HTML; kept while its inputs stay.
  // Each text made gets a stamp of its own, never handed out again.
  const QString& fragment(int size, bool use, bool newGroup, bool dayHeading, const QLocale& locale,
                          quint64 localeStamp) const {
    // This call comes first because it may remake the message HTML and move htmlStamp_, which the
    // next test compares with the stamp the fragment was built from.
    const QString& text = html(size, use);
    if (!fragmentStamp_ || fragmentSize_ != size || fragmentEmoticons_ != use || fragmentGroup_ != newGroup ||
        fragmentDay_ != dayHeading || fragmentLocale_ != localeStamp || htmlStamp_ != fragmentHtml_) {
      QString out;
      if (newGroup) {
        if (dayHeading)
          out += QStringLiteral("\n<tr>\n<td width=100% >\n</td>") + dayCell(size) + QLatin1Char('\n') +
                 locale.toString(date_, QLocale::ShortFormat) + QStringLiteral("\n</td>\n</tr>");
        const QString& name = info_.senderName;
        // The name is cut before it is escaped; the other way round, the cut could fall inside an
        // HTML entity and leave broken text.
        const QString shown = chat_html::escape(shortName(name.isEmpty() ? info_.from : name));
        out += QStringLiteral("\n<tr>") + colorCell("60%", color_, size) + QStringLiteral("<b>[") +
               locale.toString(info_.time.time(), QLocale::ShortFormat) + QStringLiteral("] ") + shown +
               QStringLiteral(":</b></td>");
      }
      out += QStringLiteral("\n<tr><td width=100% >") + text + QStringLiteral("</td></tr>");
      fragment_ = out;
      fragmentStamp_ = nextTextStamp();
      fragmentSize_ = size;
      fragmentEmoticons_ = use;
      fragmentGroup_ = newGroup;
      fragmentDay_ = dayHeading;
      fragmentLocale_ = localeStamp;
      fragmentHtml_ = htmlStamp_;
    }
    return fragment_;
  }
  quint64 fragmentStamp() const { return fragmentStamp_; }

 private:
  // Kept while the font size and the emoticon option stay the same.
  QString html() const {
    return html(fontSize(), AgentOptions::instance()->getOption(kUseEmoticons).toBool());
  }
  const QString& html(int size, bool use) const {
    if (html_.isNull() || size != htmlSize_ || use != htmlEmoticons_) {
      html_ = messageHtml(info_.text, use);
      htmlStamp_ = nextTextStamp();
      htmlSize_ = size;
      htmlEmoticons_ = use;
    }
    return html_;
  }

  gui::ChatMessageInfo info_;
  QColor color_;
  // Set from info_, so it must stay declared after it: members are initialised in declaration
  // order.
  QDate date_ = info_.time.date();
  mutable QString html_;
  mutable quint64 htmlStamp_ = 0;
  mutable QString fragment_;
  mutable quint64 fragmentStamp_ = 0;
  mutable int fragmentSize_ = 0;
  mutable bool fragmentEmoticons_ = false;
  mutable bool fragmentGroup_ = false;
  mutable bool fragmentDay_ = false;
  mutable quint64 fragmentLocale_ = 0;
  mutable quint64 fragmentHtml_ = 0;
  mutable int htmlSize_ = 0;
  mutable bool htmlEmoticons_ = false;
};

class FileData : public HistoryData {
 public:
  FileData(const gui::FileSharingInfo& info, const QColor& color) : info_(info), color_(color) {}
  int type() const override { return 1; }
  QDateTime time() const override { return info_.time; }
  QVariant data(int role) const override {
    switch (role) {
      case Qt::DisplayRole:
      case HistoryModel::JidRole: return info_.extraText1;
      case HistoryModel::NameRole: return info_.extraText2;
      case HistoryModel::MessageRole: return info_.fileName;
      case HistoryModel::MessageTypeRole: return 1;
      case HistoryModel::ColorNameRole: return color_;
      case HistoryModel::FileIdRole: return info_.id;
      case HistoryModel::FileProgressRole: return info_.size;
      case HistoryModel::FileSizeRole: return info_.done;
      case HistoryModel::FileStateRole: return info_.status;
      default: return timeRoles(role, info_.time);
    }
  }
  // Writable so that insertFile and acceptFile can change the record in place; whoever writes
  // through it has to set textDirty_, as the entry itself can't.
  gui::FileSharingInfo& info() { return info_; }

 private:
  gui::FileSharingInfo info_;
  QColor color_;
};

QString shortName(const QString& name) {
  return name.size() > kMaxName ? name.left(kMaxName) + QStringLiteral("...") : name;
}

// dayCell edits this string by searching for its exact font-weight text; if that part changes here
// alone, the replace finds nothing and headings can wrap.
QString fontCell(int size) {
  return QStringLiteral("\n<td width=60% align=\"left\" style=\"font-family:'Arial Unicode MS'; font-size:%1px; "
                        "font-weight:400;\" >")
      .arg(size);
}

// The day heading keeps to one line beside the wide empty cell.
QString dayCell(int size) { return fontCell(size).replace(QStringLiteral("font-weight:400;"), QStringLiteral("font-weight:400; white-space:nowrap;")); }

QString colorCell(const char* width, const QColor& color, int size) {
  return QStringLiteral("\n<td width=%1 align=\"left\" style=\"color:%2; font-family:'Arial Unicode MS'; "
                        "font-size:%3px; font-weight:400;\" >")
      .arg(QLatin1String(width), color.name(), QString::number(size));
}

// Steps through eight colours in a ring. Qt::lightGray, the cursor a model starts with, falls to
// the default and gives darkBlue; darkCyan does the same, so the ninth new name shares the first
// one's colour.
Qt::GlobalColor nextColor(int cursor) {
  switch (cursor) {
    case Qt::darkBlue: return Qt::black;
    case Qt::black: return Qt::darkYellow;
    case Qt::darkYellow: return Qt::darkMagenta;
    case Qt::darkMagenta: return Qt::darkGreen;
    case Qt::darkGreen: return Qt::darkGray;
    case Qt::darkGray: return Qt::darkRed;
    case Qt::darkRed: return Qt::darkCyan;
    default: return Qt::darkBlue;
  }
}

}  // namespace

// With the flag set the newest entry sorts last, without it first. Equal times are less in neither
// direction, as sorting needs. The flag is read at each call, so entries_ has to be sorted again
// when it changes, which chatDirectionChanged does.
bool less(const HistoryData* a, const HistoryData* b) {
  if (AgentProxyOptions::instance()->getChatDirectionFlag()) return a->time() < b->time();
  return b->time() < a->time();
}

bool lessSharedPointer(const QSharedPointer<HistoryData>& a, const QSharedPointer<HistoryData>& b) {
  return less(a.data(), b.data());
}

bool equal(const HistoryData* a, const HistoryData* b) {
  return a->type() == b->type() && a->time() == b->time() &&
         a->data(HistoryModel::JidRole) == b->data(HistoryModel::JidRole) &&
         a->data(HistoryModel::MessageRole) == b->data(HistoryModel::MessageRole);
}

HistoryModel::HistoryModel(const QString& jid, QObject* parent)
    : QAbstractListModel(parent), jid_(jid), colorCursor_(Qt::lightGray) {
  qRegisterMetaType<gui::tFileSharingId>("gui::tFileSharingId");
  colors_.insert(QStringLiteral("System message"), QColor(Qt::red));
  refresh_.setInterval(300);
  expiry_.setInterval(3000);
  connect(&refresh_, &QTimer::timeout, this, &HistoryModel::composingTimeout);
  connect(&expiry_, &QTimer::timeout, this, &HistoryModel::composingRemoveTimeout);
  if (AgentApi* agent = agentApi())
    connect(agent, &AgentApi::optionChanged, this, [this](const QString& key, const QVariant&) { optionsChanged(key); });
  connect(AgentProxyOptions::instance(), &AgentProxyOptions::chatDirectionFlagChanged, this,
          &HistoryModel::chatDirectionChanged);
}

QHash<int, QByteArray> HistoryModel::getHistoryRoles() {
  return {{JidRole, "jid"},
          {NameRole, "name"},
          {MessageRole, "message"},
          {MessageTypeRole, "messageType"},
          {TimeRole, "time"},
          {DayRole, "day"},
          {ColorNameRole, "colorName"},
          {FileIdRole, "fileId"},
          {FileProgressRole, "fileProgress"},
          {FileSizeRole, "fileSize"},
          {FileStateRole, "fileState"},
          {GroupStartRole, "groupStart"},
          {DayStartRole, "dayStart"}};
}

int HistoryModel::rowCount(const QModelIndex&) const { return entries_.size(); }

// Group and day starts are worked out from the row above and not stored, so inserting or removing
// a row can alter its neighbour. The first row opens a group only if it has a name. DayStartRole
// needs a new group too: one sender's rows on either side of midnight give false.
QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  if (!index.isValid() || row < 0 || row >= entries_.size()) return QVariant();
  if (role == GroupStartRole || role == DayStartRole) {
    const HistoryData* e = entries_[row].data();
    const HistoryData* before = row > 0 ? entries_[row - 1].data() : nullptr;
    const QString name = e->data(NameRole).toString();
    const bool group = !before ? !name.isEmpty() : name != before->data(NameRole).toString();
    if (role == GroupStartRole) return group;
    return group && (!before || before->time().date() != e->time().date());
  }
  return entries_[row]->data(role);
}

QColor HistoryModel::getColor(const QString& name) const {
  auto it = colors_.constFind(name);
  if (it != colors_.constEnd()) return it.value();
  const Qt::GlobalColor next = nextColor(colorCursor_);
  colorCursor_ = next;
  colors_.insert(name, QColor(next));
  return QColor(next);
}

// Moves rows without telling the views, so both callers wrap it in a model reset.
void HistoryModel::sort() {
  std::sort(entries_.begin(), entries_.end(), lessSharedPointer);
  textDirty_ = true;
}

bool HistoryModel::newestLast() const {
  return AgentProxyOptions::instance()->getChatDirectionFlag();
}

// Finds the first row that sorts after the entry. With the oldest first and rows at 10:00, 10:05
// and 10:05, a new 10:05 entry gets row 3, which appends it. The binary search needs entries_
// sorted by less.
int HistoryModel::insertPosition(const HistoryData* entry) const {
  const auto at = std::upper_bound(
      entries_.begin(), entries_.end(), entry,
      [](const HistoryData* e, const QSharedPointer<HistoryData>& b) { return less(e, b.data()); });
  return int(at - entries_.begin());
}

bool HistoryModel::isDuplicate(const gui::ChatMessageInfo& message) const {
  // Sorted by time: only the entries of the same second can be equal.
  const MessageData probe(message, QColor());
  // The probe's row divides the list: one walk goes up from row - 1, the other down from row, and
  // each ends at the first entry two or more whole seconds away.
  int row = insertPosition(&probe);
  for (int step : {-1, 1}) {
    for (int i = step < 0 ? row - 1 : row; i >= 0 && i < entries_.size(); i += step) {
      const HistoryData* e = entries_[i].data();
      if (qAbs(e->time().secsTo(message.time)) > 1) break;
      if (e->type() != 0) continue;
      const gui::ChatMessageInfo& old = static_cast<const MessageData*>(e)->info();
      // secsTo drops the fraction, so stamps 0.4 s apart count as the same time while stamps 1.2 s
      // apart do not.
      if (old.from == message.from && old.time.secsTo(message.time) == 0 &&
          old.text == message.text)
        return true;
    }
  }
  return false;
}

// textDirty_ is set before endInsertRows because a listener may read historyText right then. The
// limit is applied last: with 500 entries kept, the new one makes 501 and trim takes the oldest,
// which is the new one itself when it predates the rest.
void HistoryModel::insertEntry(const QSharedPointer<HistoryData>& entry) {
  const int row = insertPosition(entry.data());
  beginInsertRows(QModelIndex(), row, row);
  entries_.insert(row, entry);
  textDirty_ = true;
  endInsertRows();
  // The next row may no longer open a run of its sender.
  if (row + 1 < entries_.size())
    emit dataChanged(index(row + 1), index(row + 1), {GroupStartRole, DayStartRole});
  trim();
}

bool HistoryModel::trim() {
  const int extra = entries_.size() - limit_;
  if (extra <= 0) return false;
  // The oldest entries go: at the top when the newest is last, else at the bottom.
  const int first = newestLast() ? 0 : entries_.size() - extra;
  beginRemoveRows(QModelIndex(), first, first + extra - 1);
  entries_.erase(entries_.begin() + first, entries_.begin() + first + extra);
  textDirty_ = true;
  endRemoveRows();
  // The row now on top has lost the one above it, so its group and day roles may differ. A cut at
  // the bottom takes no remaining row's predecessor away.
  if (newestLast() && !entries_.isEmpty())
    emit dataChanged(index(0), index(0), {GroupStartRole, DayStartRole});
  setHasOlder(true);
  return true;
}

void HistoryModel::setHasOlder(bool older) {
  if (older == has_older_) return;
  has_older_ = older;
  emit olderChanged();
}

// One record can carry a typing state, a text or both. The typing part is settled first, so even a
// message already held ends its sender's typing line before the duplicate test returns.
void HistoryModel::insertMessage(const gui::ChatMessageInfo& message) {
  const QString& name = message.senderName;
  const bool wasTyping = typing_.contains(name);
  if (message.chatStatus == gui::ChatComposing) {
    if (!wasTyping)
      typing_.append(name);
    else
      stale_.removeAll(name);
    refresh_.start();
    expiry_.start();
  } else {
    typing_.removeAll(name);
    stale_.removeAll(name);
  }
  if (wasTyping != typing_.contains(name)) emit typingChanged();
  if (!message.text.isEmpty() && isDuplicate(message)) return;
  const QColor color = getColor(name);
  if (!message.text.isEmpty())
    insertEntry(QSharedPointer<HistoryData>(new MessageData(message, color)));
  emit modelChanged();
}

QSharedPointer<HistoryData> HistoryModel::findFile(gui::tFileSharingId id) const {
  for (const auto& e : entries_)
    if (e->type() == 1 && static_cast<FileData*>(e.data())->info().id == id) return e;
  return {};
}

void HistoryModel::insertFile(const gui::FileSharingInfo& file) {
  // A record whose id is already listed replaces the old one whole, in its row, so a transfer does
  // not show twice.
  if (auto found = findFile(file.id)) {
    static_cast<FileData*>(found.data())->info() = file;
    textDirty_ = true;
    const int row = entries_.indexOf(found);
    emit dataChanged(index(row), index(row));
    emit modelChanged();
    return;
  }
  const QColor color = getColor(file.extraText2);
  insertEntry(QSharedPointer<HistoryData>(new FileData(file, color)));
  emit modelChanged();
}

void HistoryModel::updateMessageList(const QList<gui::ChatMessageInfo>& messages) {
  // The stored history and what arrived while it was fetched: both stay.
  beginResetModel();
  // New messages gather in a copy: entries_ has to stay sorted during the loop, because
  // isDuplicate finds its place there by binary search.
  QList<QSharedPointer<HistoryData>> kept = entries_;
  for (const gui::ChatMessageInfo& m : messages) {
    if (m.text.isEmpty() || isDuplicate(m)) continue;
    kept.append(QSharedPointer<HistoryData>(new MessageData(m, getColor(m.senderName))));
  }
  entries_ = kept;
  textDirty_ = true;
  // Sorting precedes the cut, which takes the oldest from one end and would remove the wrong
  // entries from an unsorted list.
  sort();
  const int extra = entries_.size() - limit_;
  if (extra > 0) {
    const int first = newestLast() ? 0 : entries_.size() - extra;
    entries_.erase(entries_.begin() + first, entries_.begin() + first + extra);
  }
  endResetModel();
  // Cleared before olderChanged can go out, so a listener may ask for the next page at once. Of
  // 620 merged entries under a limit of 500, 120 are dropped and older ones reported; 480 report
  // none, and loadOlder then does nothing.
  older_asked_ = false;
  setHasOlder(extra > 0);
  if (!typing_.isEmpty()) {
    typing_.clear();
    emit typingChanged();
  }
  emit modelChanged();
}

void HistoryModel::loadOlder() {
  // One request at a time: older_asked_ stays set until updateMessageList brings the answer, so
  // repeated scrolling raises the limit by one page only. The limit climbs from 500 in steps of
  // 200 to 1900, and qMin then holds it at 2000, where asking ends.
  if (!has_older_ || older_asked_ || limit_ >= kMaxKeptEntries) return;
  limit_ = qMin(limit_ + kOlderPage, kMaxKeptEntries);
  older_asked_ = true;
  if (AgentApi* agent = agentApi()) agent->requestHistory(HistoryController::key(jid_));
}

void HistoryModel::keepNewest() {
  if (limit_ == kKeptEntries) return;
  limit_ = kKeptEntries;
  trim();
}

void HistoryModel::acceptFile(gui::tFileSharingId id) {
  // Held across the file dialog, which can run its own event loop: an entry trimmed meanwhile
  // stays valid for the writes below.
  auto found = findFile(id);
  const QString offered = found ? static_cast<FileData*>(found.data())->info().fileName : QStringLiteral("temp.file");
  const QString folder = AgentOptions::instance()->getOption(QStringLiteral("options.ui.file.folder")).toString();
  QString target = received_file::targetPath(folder, offered);
  if (AgentOptions::instance()->getOption(QStringLiteral("options.ui.file.allow-choose-folder")).toBool())
    target = QFileDialog::getSaveFileName(nullptr, tr("Save file"), target);
  if (target.isEmpty() || !found) return;
  gui::FileSharingInfo& info = static_cast<FileData*>(found.data())->info();
  info.fileName = target;
  textDirty_ = true;
  // The answer is a copy, so the kept entry takes over the chosen path but not the status set for
  // the agent.
  gui::FileSharingInfo answer = info;
  answer.status = 0;
  if (AgentApi* agent = agentApi()) agent->answerFile(answer.jid, answer);
}

void HistoryModel::cancelFile(gui::tFileSharingId id) {
  auto found = findFile(id);
  if (!found) return;
  gui::FileSharingInfo answer = static_cast<FileData*>(found.data())->info();
  answer.status = 2;
  if (AgentApi* agent = agentApi()) agent->answerFile(answer.jid, answer);
}

// No dirty mark is needed: getHistoryText compares the size with the one it last used, so a prompt
// to read again is enough.
void HistoryModel::optionsChanged(const QString& key) {
  if (key == QLatin1String(kFontSize)) emit modelChanged();
}

// A changed flag reverses less, so the rows are sorted again at once; insertPosition and trim rely
// on the list agreeing with the flag.
void HistoryModel::chatDirectionChanged() {
  beginResetModel();
  sort();
  endResetModel();
  emit modelChanged();
}

void HistoryModel::composingTimeout() {
  // The typing line is its own property: the rows stay as they are.
  if (typing_.isEmpty()) refresh_.stop();
}

// A name goes at the second tick after its last notice: the first puts it in stale_, the next
// removes it unless insertMessage took it out of stale_ in between. Each notice restarts the
// timer, so a lone typist turns stale after 3 s and disappears after 6 s.
void HistoryModel::composingRemoveTimeout() {
  if (typing_.isEmpty()) {
    expiry_.stop();
    return;
  }
  const int before = typing_.size();
  for (const QString& name : stale_) typing_.removeAll(name);
  stale_ = typing_;
  if (typing_.size() != before) emit typingChanged();
}

QString HistoryModel::typingText() const {
  QStringList lines;
  for (const QString& name : typing_)
    lines << shortName(name) + QStringLiteral(" : ") + tr("Is typing") + QStringLiteral("...");
  return lines.join(QLatin1Char('\n'));
}

// Works in three grades of effort. Unchanged entries and settings need at most a new tail;
// otherwise a pass collects one piece per entry and spliceText patches the kept text; if that
// declines, the pieces are joined afresh. The members describing text_ must match it exactly, as
// the next call computes offsets from them.
QString HistoryModel::getHistoryText() const {
  const int size = fontSize();
  const QLocale locale = QLocale::system();
  const bool use = AgentOptions::instance()->getOption(kUseEmoticons).toBool();
  if (!textDirty_ && !text_.isNull() && size == textSize_ && use == textEmoticons_ && locale == textLocale_) {
    // Entries as they were: only the typing lines may differ.
    const QString tail = typingTail(size, locale, textLastDate_);
    if (tail != textTail_) {
      text_.replace(text_.size() - textTail_.size(), textTail_.size(), tail);
      textTail_ = tail;
    }
    return text_;
  }
  const QString head = QStringLiteral("<table border=0><font size=%1>").arg(size);
  // The stamp stands in for the locale, so each entry compares one number. Zero catches the first
  // call, when the system locale may already equal textLocale_.
  if (locale != textLocale_ || !localeStamp_) {
    textLocale_ = locale;
    localeStamp_ = nextTextStamp();
  }
  const QString* lastName = nullptr;
  const QString none;
  QString fileName;
  QDate lastDate;
  // The entries' pieces first, then the text spliced or made anew.
  std::vector<TextPiece> pieces;
  pieces.reserve(size_t(entries_.size()));
  // A deque because push_back leaves its elements where they are; pieces keeps pointers to them,
  // which a growing vector would invalidate.
  std::deque<QString> files;
  int length = head.size();
  for (const auto& e : entries_) {
    if (e->type() == 0) {
      const auto* m = static_cast<const MessageData*>(e.data());
      const QString& name = m->info().senderName;
      const bool newGroup = name != (lastName ? *lastName : none);
      if (newGroup) lastName = &name;
      bool dayHeading = false;
      // lastDate is the day last headed, not the day of the entry before. If one sender writes at
      // 23:59 and 00:01 and another at 00:02, the first run goes on without a heading and the
      // second sender's group gets it.
      if (newGroup && m->date() != lastDate) {
        lastDate = m->date();
        dayHeading = true;
      }
      const QString& piece = m->fragment(size, use, newGroup, dayHeading, locale, localeStamp_);
      pieces.push_back({m->fragmentStamp(), &piece});
      length += piece.size();
      continue;
    }
    QString piece;
    const QVariant colorValue = e->data(ColorNameRole);
    const QColor color = colorValue.canConvert<QColor>() ? colorValue.value<QColor>() : QColor();
    const QString name = e->data(NameRole).toString();
    const bool newGroup = name != (lastName ? *lastName : none);
    fileName = name;  // after the comparison: lastName may point at it
    lastName = &fileName;
    const QString shown = chat_html::escape(shortName(name.isEmpty() ? e->data(JidRole).toString() : name));
    const QString text = chat_html::escape(e->data(MessageRole).toString());
    if (newGroup) {
      const QDate date = e->time().date();
      if (date != lastDate) {
        lastDate = date;
        piece += QStringLiteral("\n<tr>\n<td width=100% >\n</td>") + dayCell(size) + QLatin1Char('\n') +
                 locale.toString(date, QLocale::ShortFormat) + QStringLiteral("\n</td>\n</tr>");
      }
      piece += QStringLiteral("\n<tr>") + colorCell("60%", color, size) + QStringLiteral("<b>[") +
               locale.toString(e->time().time(), QLocale::ShortFormat) + QStringLiteral("] ") + shown +
               QStringLiteral(":</b></td>");
    }
    piece += QStringLiteral("\n<tr><td width=100% >") + text + QStringLiteral("</td></tr>");
    length += piece.size();
    files.push_back(piece);
    pieces.push_back({0, &files.back()});
  }
  const QString tail = typingTail(size, locale, lastDate);
  if (text_.isNull() || head != textHead_ || !spliceText(pieces, tail)) {
    QString html;
    html.reserve(length + tail.size());
    html += head;
    for (const TextPiece& piece : pieces) html += *piece.text;
    html += tail;
    text_ = html;
  }
  // Recorded only now, since spliceText still needs the old head, tail and lengths. The pieces are
  // stored as stamp and length, without pointers, as an entry may be gone by the next call.
  textHead_ = head;
  textTail_ = tail;
  textSize_ = size;
  textEmoticons_ = use;
  textLastDate_ = lastDate;
  textDirty_ = false;
  textPieces_.resize(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) textPieces_[k] = {pieces[k].stamp, pieces[k].text->size()};
  return text_;
}

// lastDate is a copy that moves on with the first name, so several typists share one heading for
// today, and there is none if the entries' last heading was today's.
QString HistoryModel::typingTail(int size, const QLocale& locale, QDate lastDate) const {
  QString tail;
  for (const QString& name : typing_) {
    const QColor color = getColor(name);
    const QDate today = QDate::currentDate();
    if (today != lastDate) {
      lastDate = today;
      tail += QStringLiteral("\n<tr>") + dayCell(size) + QLatin1Char('\n') +
              locale.toString(today, QLocale::ShortFormat) + QStringLiteral("\n</td>\n</tr>");
    }
    tail += QStringLiteral("\n<tr>") + colorCell("90%", color, size) + chat_html::escape(shortName(name)) +
            QStringLiteral(" : ") + tr("Is typing") + QStringLiteral("...</td></tr>");
  }
  tail += QStringLiteral("</font></table>");
  return tail;
}

// Walks new and old pieces side by side and notes each differing stretch as a cut in the old text.
// With old stamps 5, 6, 7 and new ones 6, 7, 8, as when a message arrives at the limit, piece 5 is
// cut, two pieces match and 8 goes in at the end: two splices instead of a rebuild.
bool HistoryModel::spliceText(const std::vector<TextPiece>& pieces, const QString& tail) const {
  // A piece of a message keeps its stamp while its text stays; file pieces
  // are made anew each time (stamp 0) and never count as kept.
  const std::vector<std::pair<quint64, int>>& old = textPieces_;
  auto same = [](const TextPiece& a, const std::pair<quint64, int>& b) { return a.stamp && a.stamp == b.first; };
  // at[k] is where old piece k starts, and the last slot is where the tail starts: a head of 30
  // and pieces of 100 and 50 give 30, 130, 180. If the total misses the length of text_, the
  // offsets can't be used.
  std::vector<int> at(old.size() + 1);
  at[0] = textHead_.size();
  for (size_t k = 0; k < old.size(); ++k) at[k + 1] = at[k] + old[k].second;
  if (at[old.size()] + textTail_.size() != text_.size()) return false;
  struct Splice {
    int at, length;
    QString text;
  };
  constexpr size_t kMostSplices = 8, kLookAhead = 4;
  std::vector<Splice> splices;
  size_t i = 0, j = 0;
  while (i < pieces.size() || j < old.size()) {
    if (i < pieces.size() && j < old.size() && same(pieces[i], old[j])) {
      ++i, ++j;
      continue;
    }
    // Where the next few new pieces stand among the old ones further on.
    size_t ni = pieces.size(), nj = old.size();
    // Settles on the first of up to four new pieces that also stands in the old list. If none
    // does, everything left on both sides goes into one splice. Either way i or j moves on, since
    // an equal pair was handled above.
    for (size_t k = i; k < pieces.size() && k < i + kLookAhead && ni == pieces.size(); ++k)
      for (size_t m = j; m < old.size(); ++m)
        if (same(pieces[k], old[m])) {
          ni = k, nj = m;
          break;
        }
    // A ninth differing stretch gives up. File pieces always count as different, so many transfers
    // scattered among messages lead here.
    if (splices.size() == kMostSplices) return false;
    QString text;
    for (size_t k = i; k < ni; ++k) text += *pieces[k].text;
    splices.push_back({at[j], at[nj] - at[j], text});
    i = ni, j = nj;
  }
  if (tail != textTail_) splices.push_back({at[old.size()], textTail_.size(), tail});
  // Applied from the back, because the offsets count in the old text and each replacement shifts
  // whatever lies behind it.
  for (auto s = splices.rbegin(); s != splices.rend(); ++s) text_.replace(s->at, s->length, s->text);
  return true;
}
