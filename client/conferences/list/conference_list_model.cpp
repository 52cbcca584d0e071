/*
 * Keeps the client's conferences in a private row model and shows them through a sorting,
 * filtering proxy, which forwards most calls to the rows. Agent signals and direct calls change
 * the rows, and a timer rechecks them as time passes. Each conference falls into the future, today
 * or past section; the section last read is recorded by address, and the counts, the hidden flags
 * and the sort order rest on that record rather than on a fresh look at the clock. Changes that
 * can move a row therefore end in invalidate(), so that the proxy sorts again by the new records.
 */
#include "client/conferences/list/conference_list_model.h"

#include <QDebug>
#include <QTimer>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/windows/communication_window_base.h"
#include "client/app/shell/windows/roster_window_base.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/communication/notifications/pop_up_controller.h"
#include "client/conferences/calendar/calendar_widget.h"
#include "client/conferences/conference/conference.h"
#include "client/conferences/join/conference_id_pass_dialog.h"
#include "client/conferences/scheduled/conference_scheduled_controller.h"
#include "client/conferences/time/conference_clock.h"

namespace {

// Set by instance() on first use and cleared by the destructor, so existing() returns null before
// the first and after the second.
ConferenceListModel* g_instance = nullptr;

// These words are at once the value of the section role, the keys of the counts and the entries of
// hiddenSections, so the scene has to use the same spelling.
const QString kFuture = QStringLiteral("future");
const QString kToday = QStringLiteral("today");
const QString kPast = QStringLiteral("past");

QDateTime now() { return ConferenceClock::current()->now(); }

}  // namespace

// ---------------------------------------------------------------- the proxy

ConferenceListModel* ConferenceListModel::instance() {
  if (!g_instance) g_instance = new ConferenceListModel;
  return g_instance;
}

ConferenceListModel* ConferenceListModel::existing() { return g_instance; }

ConferenceListModel::ConferenceListModel() : model_(new PrivateModel(this)) {
  setSourceModel(model_);
  sort(0, Qt::AscendingOrder);
  setDynamicSortFilter(true);
  if (AgentApi* agent = agentApi()) {
    connect(agent, SIGNAL(notifyConferenceUpdated(bool, QString, gui::ConferenceInfo)), this,
            SLOT(onConferenceUpdated(bool, QString, gui::ConferenceInfo)));
    connect(agent, SIGNAL(notifyConferenceRemoved(QString)), this, SLOT(onConferenceRemoved(QString)));
  }
}

ConferenceListModel::~ConferenceListModel() {
  if (g_instance == this) g_instance = nullptr;
}

void ConferenceListModel::update(const QList<gui::ConferenceInfo>& list) { model_->update(list); }
void ConferenceListModel::updateConference(const gui::ConferenceInfo& info) { model_->updateConference(info); }
void ConferenceListModel::clearAll() { model_->clearAll(); }
Conference* ConferenceListModel::getConference(const QString& jid) const { return model_->getConference(jid); }
Conference* ConferenceListModel::getConference(int row) const { return model_->getConference(row); }
int ConferenceListModel::count() const { return model_->rowCount(); }
void ConferenceListModel::addConference(Conference* conf) { model_->addConference(conf); }
void ConferenceListModel::removeConference(Conference* conf) { model_->removeConference(conf); }
void ConferenceListModel::forget(Conference* conf) { model_->forget(conf); }
bool ConferenceListModel::isSectionVisible(QString section) { return model_->isSectionVisible(section); }
void ConferenceListModel::setSectionVisible(QString section, bool visible) {
  model_->setSectionVisible(section, visible);
}
void ConferenceListModel::onLanguageChanged() { model_->onLanguageChanged(); }
void ConferenceListModel::onConferenceUpdated(bool updated, QString jid, gui::ConferenceInfo info) {
  model_->onConferenceUpdated(updated, jid, info);
}
void ConferenceListModel::onConferenceRemoved(QString jid) { model_->onConferenceRemoved(jid); }
void ConferenceListModel::periodicCheck() { model_->periodicCheck(); }

void ConferenceListModel::createInstantConference(QString account, QString user) {
  auto* conf = new Conference;
  conf->addParticipants({user});
  // The agent gets the conference's info with the participant already added, before the list takes
  // the object.
  if (AgentApi* agent = agentApi()) agent->createConference(account, conf->getConferenceInfo());
  addConference(conf);
}

bool ConferenceListModel::setConferencePassword(QString jid, QString password) {
  Conference* conf = getConference(jid);
  if (!conf) return false;
  conf->setPassword(password);
  return true;
}

QObject* ConferenceListModel::showJoinDialog() {
  // The dialog deletes itself once hidden, so the returned pointer is good only while it is open.
  auto* dialog = new ConferenceIdPassDialog;
  dialog->show();
  return dialog;
}

QObject* ConferenceListModel::makeCalendar() { return new CalendarWidget; }
int ConferenceListModel::getPastCount() const { return model_->sectionCount(kPast); }
int ConferenceListModel::getFutureCount() const { return model_->sectionCount(kFuture); }
int ConferenceListModel::getTodayCount() const { return model_->sectionCount(kToday); }

void ConferenceListModel::setSearch(const QString& text) {
  // Typing that leaves the text unchanged costs no new filtering and sends no signal.
  if (text == search_) return;
  search_ = text;
  invalidateFilter();
  emit searchChanged();
}

QString ConferenceListModel::sectionOf(const Conference* conf) {
  // Only dates are compared, not hours. On 10 May a conference from 9 May 23:00 to 10 May 01:00 is
  // neither later than today by its start nor earlier by its stop, so it is "today"; on 11 May it
  // becomes "past".
  const QDate today = now().date();
  if (conf->getTimeStart().date() > today) return kFuture;
  if (conf->getTimeStop().date() < today) return kPast;
  return kToday;
}

QString ConferenceListModel::dateTimeText(const QDateTime& t) {
  // The translation of "en" serves as the code of the interface language, so the format follows
  // the loaded translation and not the system locale.
  if (QObject::tr("en") == QLatin1String("ru")) return t.toString(QString::fromUtf8("dd.MM.yyyy \u2014 hh:mm"));
  QString text = t.toString(QString::fromUtf8("dd/MM/yyyy \u2014 hh:mm AP"));
  // The AP marker may come out in another form or empty, depending on the locale, so a Latin one
  // is added when neither is present: 14:05 reads 02:05 and gets PM.
  if (!text.contains(QLatin1String("AM")) && !text.contains(QLatin1String("PM")))
    text += t.time().hour() < 12 ? QLatin1String("AM") : QLatin1String("PM");
  return text;
}

bool ConferenceListModel::filterAcceptsRow(int row, const QModelIndex& parent) const {
  Conference* conf = static_cast<Conference*>(model_->index(row, 0, parent).internalPointer());
  if (!conf) return false;
  if (search_.isEmpty()) return true;
  // A row passes if its topic contains every word, or if every word begins some part of the
  // creator's name or the creator's address. "bud ann" finds the topic "Annual budget" and also
  // the creator "Ann Budd". A doubled space yields an empty word, which matches everything and so
  // does no harm.
  const QStringList words = search_.toLower().split(QLatin1Char(' '));
  const QString topic = conf->getTopic().toLower();
  bool inTopic = true;
  for (const QString& w : words) inTopic = inTopic && topic.contains(w);
  if (inTopic) return true;
  QStringList pieces = conf->getCreator().toLower().split(QLatin1Char(' '));
  pieces << conf->getCreatorJid();
  for (const QString& w : words) {
    bool begins = false;
    for (const QString& p : qAsConst(pieces)) begins = begins || p.startsWith(w);
    if (!begins) return false;
  }
  return true;
}

bool ConferenceListModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  auto* l = static_cast<Conference*>(left.internalPointer());
  auto* r = static_cast<Conference*>(right.internalPointer());
  if (!l || !r) return false;
  // Future rows come before today's and today's before past ones; within a section the later start
  // comes first, so 5 May stands above 3 May. Recorded sections are compared so that the order
  // cannot shift in the middle of a sort when the date changes.
  const QString ls = model_->recordedSection(l->getJid());
  const QString rs = model_->recordedSection(r->getJid());
  const bool laterFirst = r->getTimeStart() < l->getTimeStart();
  if (ls == rs) return laterFirst;
  if (ls == kFuture) return true;
  if (ls == kPast) return false;
  if (rs == kFuture) return false;
  if (rs == kPast) return true;
  return laterFirst;
}

// ---------------------------------------------------------------- the rows

ConferenceListModel::PrivateModel::PrivateModel(ConferenceListModel* owner)
    : QAbstractItemModel(owner), checkTimer(new QTimer(this)), owner_(owner) {
  // The rows are checked every ten seconds, which is the longest a section change at midnight
  // normally waits to be noticed once the user is signed in.
  connect(checkTimer, &QTimer::timeout, this, [this] { periodicCheck(); });
  checkTimer->start(10000);
  // Only today's section starts out expanded.
  hiddenSections << kFuture << kPast;
}

ConferenceListModel::PrivateModel::~PrivateModel() = default;

QHash<int, QByteArray> ConferenceListModel::PrivateModel::roleNames() const {
  return {{SectionRole, "section"},   {SectionHiddenRole, "sectionHidden"},
          {TopicRole, "topic"},       {CreatorRole, "creator"},
          {DescriptionRole, "description"}, {ParticipantsRole, "participants"},
          {StartRole, "start"},       {FinishRole, "finish"},
          {PlanRole, "plan"},         {OnlineRole, "online"},
          {AllowEnterRole, "allowEnter"}, {IdRole, "id"},
          {IsMineRole, "isMine"},     {ConferenceJidRole, "conferenceJid"}};
}

QModelIndex ConferenceListModel::PrivateModel::index(int row, int column, const QModelIndex&) const {
  if (column != 0 || row < 0 || row >= conferences_.size()) return QModelIndex();
  // The index carries the Conference pointer itself; filterAcceptsRow() and lessThan() read it
  // back through internalPointer().
  return createIndex(row, column, conferences_.at(row));
}

// Reading the section also records it, so a view asking data() for the section role is what fills
// the record and moves the counts.
QString ConferenceListModel::PrivateModel::readSection(Conference* conf) const {
  const QString word = sectionOf(conf);
  recordSection(conf->getJid(), word);
  return word;
}

// Keeps the counts in step with the records: each recorded address is counted once, under its
// current word, and an empty word removes it. With future 2 and today 1, a conference moving from
// future to today leaves future 1 and today 2. An unchanged word returns early, so countChanged is
// sent only for a real change.
void ConferenceListModel::PrivateModel::recordSection(const QString& jid, const QString& word) const {
  auto it = sections_.find(jid);
  if (it != sections_.end()) {
    if (it.value() == word) return;
    sectionCounts[it.value()] -= 1;
    if (word.isEmpty()) {
      sections_.erase(it);
    } else {
      sectionCounts[word] += 1;
      it.value() = word;
    }
    emit owner_->countChanged();
    return;
  }
  if (word.isEmpty()) return;
  sectionCounts[word] += 1;
  sections_.insert(jid, word);
  emit owner_->countChanged();
}

QVariant ConferenceListModel::PrivateModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= conferences_.size()) return QVariant();
  Conference* conf = conferences_.at(index.row());
  switch (role) {
    case SectionRole: return readSection(conf);
    case SectionHiddenRole: {
      // The recorded word is preferred, so the hidden flag agrees with the section the view was
      // last given; it is worked out only when there is no record yet.
      QString word = sections_.value(conf->getJid());
      if (word.isEmpty()) word = readSection(conf);
      return hiddenSections.contains(word);
    }
    case TopicRole: return conf->getTopic();
    case CreatorRole: return conf->getCreator();
    case ParticipantsRole: return conf->getParticipants();
    case StartRole: return dateTimeText(conf->getTimeStart());
    case FinishRole: return dateTimeText(conf->getTimeStop());
    case PlanRole: return conf->getPlan();
    case OnlineRole: return conf->isOnline();
    case AllowEnterRole: return conf->allowEnter();
    case IdRole:
    case ConferenceJidRole: return conf->getJid();
    case IsMineRole: return conf->isMine();
    default: return QVariant();
  }
}

// Closes the conference first if the communication window is showing it. Deletion is deferred to
// the event loop, since callers up the stack or views may still be using the pointer.
void ConferenceListModel::PrivateModel::release(Conference* conf) {
  auto* window = qobject_cast<CommunicationWindowBase*>(
      WindowsController::instance()->window(WindowsController::Communication));
  if (window && window->getConference() == conf) conf->close();
  conf->deleteLater();
}

void ConferenceListModel::PrivateModel::apply(Conference* conf, const gui::ConferenceInfo& info) {
  // The new info goes in first, because the scheduled controller is told only the address.
  conf->setConferenceInfo(info);
  ConferenceScheduledController::instance()->update(conf->getJid());
}

// Brings the rows in line with a full list. A conference whose address is still listed keeps its
// object, so pointers held elsewhere stay good; the others lose their record and are released.
void ConferenceListModel::PrivateModel::update(const QList<gui::ConferenceInfo>& list) {
  beginResetModel();
  QStringList listed;
  for (const gui::ConferenceInfo& info : list) listed << info.jid;
  QList<Conference*> kept;
  for (Conference* conf : qAsConst(conferences_)) {
    if (listed.contains(conf->getJid())) {
      kept << conf;
    } else {
      recordSection(conf->getJid(), QString());
      release(conf);
    }
  }
  // Has to precede the loop below, since getConference() searches conferences_ and must not find a
  // released object. As the search is repeated for each entry, an address given twice updates the
  // row made the first time.
  conferences_ = kept;
  for (const gui::ConferenceInfo& info : list) {
    // An entry without an address ends the pass; those after it are not applied.
    if (info.jid.isEmpty()) break;
    if (Conference* conf = getConference(info.jid))
      apply(conf, info);
    else
      conferences_.append(new Conference(info));
  }
  endResetModel();
}

void ConferenceListModel::PrivateModel::updateConference(const gui::ConferenceInfo& info) {
  Conference* conf = getConference(info.jid);
  if (!conf) return;
  // The changed roles are gathered before apply(), which overwrites the old values they are
  // compared with. If only the stop time moved, the result is finish, allowEnter, section and
  // sectionHidden, because the stop time also decides whether a conference is past.
  QVector<int> roles;
  if (conf->getTimeStart() != info.start) roles << StartRole << AllowEnterRole << SectionRole << SectionHiddenRole;
  if (conf->getTopic() != info.topic) roles << TopicRole;
  if (conf->getCreatorJid() != info.creatorJid || conf->getCreator() != info.creatorName) roles << CreatorRole;
  if (conf->getTimeStop() != info.stop) {
    roles << FinishRole;
    if (!roles.contains(SectionRole)) roles << AllowEnterRole << SectionRole << SectionHiddenRole;
  }
  apply(conf, info);
  if (roles.isEmpty()) return;
  const QModelIndex at = index(conferences_.indexOf(conf), 0);
  emit dataChanged(at, at, roles);
  // Sorting uses recorded sections, which are renewed when a view reads the role, so the proxy is
  // invalidated a turn of the event loop later. With owner_ as the context, the call is dropped if
  // the model is gone by then.
  if (roles.contains(SectionRole)) QTimer::singleShot(0, owner_, [o = owner_] { o->invalidate(); });
}

void ConferenceListModel::PrivateModel::clearAll() {
  beginResetModel();
  for (Conference* conf : qAsConst(conferences_)) release(conf);
  conferences_.clear();
  // Records and counts are emptied together instead of through recordSection(), so one
  // countChanged at the end stands for all rows.
  sections_.clear();
  sectionCounts.clear();
  endResetModel();
  emit owner_->countChanged();
}

Conference* ConferenceListModel::PrivateModel::getConference(const QString& jid) const {
  for (Conference* conf : conferences_)
    if (conf->getJid() == jid) return conf;
  return nullptr;
}

Conference* ConferenceListModel::PrivateModel::getConference(int row) const {
  return row < 0 || row >= conferences_.size() ? nullptr : conferences_.at(row);
}

void ConferenceListModel::PrivateModel::addConference(Conference* conf) {
  if (!conf) return;
  // The same object added again changes nothing; a different object with the same address is taken
  // off the list and replaced.
  Conference* listed = getConference(conf->getJid());
  if (listed == conf) return;
  if (listed) removeConference(listed);
  // The lookup returns the first row with the address, so conf itself may have been listed further
  // down behind the one just removed.
  if (conferences_.contains(conf)) return;
  const int row = conferences_.size();
  beginInsertRows(QModelIndex(), row, row);
  conferences_.append(conf);
  endInsertRows();
  QTimer::singleShot(0, owner_, [o = owner_] { o->invalidate(); });
  ConferenceScheduledController::instance()->update(conf->getJid());
}

// Takes the row out without deleting the object, unlike onConferenceRemoved(), which releases it.
// A scheduled window for the address is told to hide even when nothing turns out to be listed.
void ConferenceListModel::PrivateModel::removeConference(Conference* conf) {
  if (!conf) return;
  const QString jid = conf->getJid();
  ConferenceScheduledController::instance()->hide(jid);
  Conference* target = conf;
  // When this very object is not listed, another one with the same address is removed in its
  // place.
  if (!conferences_.contains(conf)) {
    target = getConference(jid);
    if (!target) return;
    qWarning() << "Attention! Find conference replica!";
  }
  const int row = conferences_.indexOf(target);
  beginRemoveRows(QModelIndex(), row, row);
  conferences_.removeAt(row);
  endRemoveRows();
  if (conferences_.contains(target))
    qWarning() << (target == conf ? "Attention! Conference dublicate!" : "Attention! Conference dublicate (case 2)!");
  recordSection(jid, QString());
}

void ConferenceListModel::PrivateModel::forget(Conference* conf) {
  // The test compares pointers and does not touch the object, and there is no fallback to the
  // address, so a different conference with the same address stays listed.
  if (conferences_.contains(conf)) removeConference(conf);
}

// Joins neighbouring rows into one signal each; rows must be in ascending order. For 2, 3, 4, 7 it
// sends 2 to 4, then 7 alone, the last run being sent after the loop.
void ConferenceListModel::PrivateModel::emitRuns(const QList<int>& rows, const QVector<int>& roles) {
  int first = -1, last = -1;
  for (int row : rows) {
    if (first >= 0 && row == last + 1) {
      last = row;
      continue;
    }
    if (first >= 0) emit dataChanged(index(first, 0), index(last, 0), roles);
    first = last = row;
  }
  if (first >= 0) emit dataChanged(index(first, 0), index(last, 0), roles);
}

void ConferenceListModel::PrivateModel::setSectionVisible(const QString& section, bool visible) {
  const bool hidden = hiddenSections.contains(section);
  // Already in the wanted state, so hiddenSections never gets the same word twice from here.
  if (visible == !hidden) return;
  if (visible)
    hiddenSections.removeAll(section);
  else
    hiddenSections.append(section);
  // Rows without a recorded section do not end a run.
  int first = -1, last = -1;
  // For the sections today, future, none, future, past, a change of "future" starts a run at row
  // 1, passes over row 2, extends to row 3 and is sent as 1 to 3 when row 4 is reached.
  for (int row = 0; row < conferences_.size(); ++row) {
    const QString word = sections_.value(conferences_.at(row)->getJid());
    if (word == section) {
      if (first < 0) first = row;
      last = row;
    } else if (!word.isEmpty() && first >= 0) {
      emit dataChanged(index(first, 0), index(last, 0), {SectionHiddenRole});
      first = -1;
    }
  }
  if (first >= 0) emit dataChanged(index(first, 0), index(last, 0), {SectionHiddenRole});
}

void ConferenceListModel::PrivateModel::onLanguageChanged() {
  // With no rows the last index would be -1 and the range invalid.
  if (conferences_.isEmpty()) return;
  emit dataChanged(index(0, 0), index(conferences_.size() - 1, 0), {DescriptionRole, StartRole, FinishRole});
}

void ConferenceListModel::PrivateModel::onConferenceUpdated(bool updated, const QString& jid,
                                                            const gui::ConferenceInfo& info) {
  Conference* conf = updated ? getConference(jid) : nullptr;
  if (!conf) return;
  apply(conf, info);
  const QModelIndex at = index(conferences_.indexOf(conf), 0);
  // No roles are named, which tells views that anything in the row may have changed;
  // updateConference() compares the fields first and names them.
  emit dataChanged(at, at);
}

void ConferenceListModel::PrivateModel::onConferenceRemoved(const QString& jid) {
  Conference* conf = getConference(jid);
  if (!conf) return;
  const int row = conferences_.indexOf(conf);
  beginRemoveRows(QModelIndex(), row, row);
  conferences_.removeAt(row);
  endRemoveRows();
  recordSection(jid, QString());
  // Released last, when the row and its record are gone, so nothing that runs while the conference
  // closes can find it in the list.
  release(conf);
}

// Catches what changes with time alone: it signals rows whose section or entry state moved, then
// announces conferences that have come online, and finally has the proxy sort again if needed.
void ConferenceListModel::PrivateModel::periodicCheck() {
  auto* roster =
      qobject_cast<RosterWindowBase*>(WindowsController::instance()->window(WindowsController::Roster));
  if (!roster || !roster->isSignIn()) return;
  bool changed = false;
  QList<int> runs;
  for (int row = 0; row < conferences_.size(); ++row) {
    Conference* conf = conferences_.at(row);
    // Has to be taken before readSection(), which overwrites the record. A row without a record is
    // signalled without being read here.
    const QString before = sections_.value(conf->getJid());
    if (before.isEmpty() || before != readSection(conf)) {
      emit dataChanged(index(row, 0), index(row, 0), {SectionRole, SectionHiddenRole});
      changed = true;
    }
    // Rows where the two answers differ are collected in ascending order, as emitRuns() requires.
    if (conf->isOnline() != conf->allowEnter()) runs << row;
  }
  if (!runs.isEmpty()) {
    emitRuns(runs, {AllowEnterRole});
    changed = true;
  }
  // Collected before anything is shown, because the number found decides how each is announced.
  // Marking a conference as reminded at this point keeps the next tick from announcing it again.
  QMap<QString, QString> online;  // address -> topic
  for (Conference* conf : qAsConst(conferences_)) {
    if (conf->wasReminded() || !conf->isOnline()) continue;
    conf->setReminded();
    ConferenceScheduledController::instance()->update(conf->getJid());
    online.insert(conf->getJid(), conf->getTopic());
  }
  for (auto it = online.cbegin(); it != online.cend(); ++it) {
    // One conference coming online opens its own window, but several at once, or any found by the
    // first check, get pop-ups instead. Three in one later tick give three pop-ups; a single one
    // gives a window.
    if (firstCheck || online.size() >= 2) {
      qDebug().noquote() << "GUI: conference online, pop-up:" << it.key();
      const QString text = tr("Conference %1 is online").arg(it.value());
      AgentWindow* chat = WindowsController::instance()->window(WindowsController::Communication);
      if (chat)
        PopUpController::instance()->addInfoWidget(text, chat, SLOT(openChat(const QString&)), tr("System message"),
                                                   it.value(), now().time());
      else
        PopUpController::instance()->addInfoWidget(text, tr("System message"), it.value(), now().time());
    } else {
      qDebug().noquote() << "GUI: conference online, its window:" << it.key();
      ConferenceScheduledController::instance()->show(it.key());
    }
  }
  // Reached only when signed in, so ticks before sign-in do not use up the first check.
  firstCheck = false;
  // One invalidation after the loops covers all changed rows and saves a full sort for each.
  if (changed) owner_->invalidate();
}
