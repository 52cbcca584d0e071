/*
 * Serves a fixed sequence of named actions as a flat list model. The constructor looks each key up
 * once and stores the results in key order, so entry n of keys() and entry n of actions_ belong
 * together, and the readers rely on that pairing. Text and visibility are fetched from the action
 * when a row is read, and an action's change signal becomes dataChanged for its row. The enabled
 * state is one flag shared by all rows.
 */
#include "client/conferences/moderation/moderation_menu_model.h"

#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"

const QStringList& ModerationMenuModel::keys() {
  static const QStringList list{"moderatorID",
                                "presenterModeratorID",
                                "separatorSpeakerWithVisibleModeratorID",
                                "visibleModeratorID",
                                "speakerModeratorID",
                                "speakerWithVisibleModeratorID",
                                "speakerWithVisibleForAllModeratorID",
                                "separatorKickModeratorID",
                                "holdModeratorID",
                                "kickModeratorID",
                                "banModeratorID",
                                "separatorUserSettingsModeratorID",
                                "userSettingsModeratorID"};
  return list;
}

ModerationMenuModel::ModerationMenuModel(QObject* parent) : QAbstractListModel(parent) {
  for (const QString& key : keys()) {
    Action* action = AgentActions::instance()->getAction(key);
    // A null action is stored too: skipping it would shift later rows away from their keys. With a
    // null at row 3, "speakerModeratorID" still sits at row 4.
    actions_ << action;
    if (!action) continue;
    const int row = actions_.size() - 1;
    // The captured row stays right because actions_ grows nowhere but in this constructor.
    connect(action, &QAction::changed, this,
            [this, row] { emit dataChanged(index(row), index(row)); });
  }
}

int ModerationMenuModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : actions_.size();
}

QVariant ModerationMenuModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= actions_.size()) return QVariant();
  const Action* action = actions_.at(index.row());
  const QString& key = keys().at(index.row());
  switch (role) {
    case KeyRole:
      return key;
    case Qt::DisplayRole:
    case TextRole:
      return action ? action->text() : QString();
    case SeparatorRole:
      // The key's prefix alone makes a separator, here and in shownKeys().
      return key.startsWith(QLatin1String("separator"));
    case VisibleRole:
      return action && action->isVisible();
    case EnabledRole:
      return enabled_;
    default:
      return QVariant();
  }
}

QHash<int, QByteArray> ModerationMenuModel::roleNames() const {
  return {{KeyRole, "key"},
          {TextRole, "text"},
          {SeparatorRole, "separator"},
          {VisibleRole, "shown"},
          {EnabledRole, "enabled"}};
}

void ModerationMenuModel::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Without the test an empty list would ask for index(-1).
  if (!actions_.isEmpty()) emit dataChanged(index(0), index(actions_.size() - 1), {EnabledRole});
  emit enabledChanged(enabled);
}

QStringList ModerationMenuModel::shownKeys() const {
  QStringList shown;
  for (int row = 0; row < actions_.size(); ++row)
    if (actions_.at(row) && actions_.at(row)->isVisible() &&
        !keys().at(row).startsWith(QLatin1String("separator")))
      shown << keys().at(row);
  return shown;
}

QString ModerationMenuModel::textOf(const QString& key) const {
  const int row = keys().indexOf(key);
  // An unknown key gives row -1, which must be tested before at() is reached.
  return row < 0 || !actions_.at(row) ? QString() : actions_.at(row)->text();
}
