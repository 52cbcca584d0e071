#include "client/settings/pages/options_advanced.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QtQml>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"

namespace {
const char* const kBuiltIn[] = {"default", "old", "new", "file"};
}  // namespace

// The wizard's view lives for the whole run and hears every language
// change; without a wizard the application's own change event serves.
OptionsAdvanced::LayoutModel::LayoutModel(QObject* parent) : QAbstractListModel(parent) {
  AgentWindow* wizard = WindowsController::instance()->getWindow(WindowsController::HardwareWizard);
  if (auto* view = wizard ? qobject_cast<BaseDeclarativeView*>(wizard->getWidget()) : nullptr)
    connect(view, &BaseDeclarativeView::languageChanged, this, [this] { onLanguageChanged(); });
  else
    QCoreApplication::instance()->installEventFilter(this);
  rebuild({});
}

bool OptionsAdvanced::LayoutModel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange) onLanguageChanged();
  return QAbstractListModel::eventFilter(watched, event);
}

int OptionsAdvanced::LayoutModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : entries_.size();
}

QVariant OptionsAdvanced::LayoutModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= entries_.size()) return QVariant();
  const Entry& e = entries_.at(index.row());
  switch (role) {
    case LayoutIdRole:
      return e.id;
    case Qt::DisplayRole:
    case DisplayRole:
    case ModelDataRole:
    case LayoutNameRole:
      return e.display;
    default:
      return QVariant();
  }
}

QHash<int, QByteArray> OptionsAdvanced::LayoutModel::roleNames() const {
  return {{LayoutIdRole, "layoutId"}, {DisplayRole, "display"}, {ModelDataRole, "modelData"}, {LayoutNameRole, "layoutName"}};
}

void OptionsAdvanced::LayoutModel::rebuild(const gui::Layouts& custom) {
  entries_.clear();
  for (const char* id : kBuiltIn) entries_.append({QString::fromLatin1(id), QString::fromLatin1(id), QString()});
  for (const gui::LayoutInfo& l : custom) entries_.append({l.id, l.name, QString()});
  for (Entry& e : entries_) e.display = displayText(e.name);
}

void OptionsAdvanced::LayoutModel::setCustom(const gui::Layouts& layouts) {
  beginResetModel();
  rebuild(layouts);
  endResetModel();
}

void OptionsAdvanced::LayoutModel::onLanguageChanged() {
  beginResetModel();
  for (Entry& e : entries_) e.display = displayText(e.name);
  endResetModel();
}

QString OptionsAdvanced::LayoutModel::idAt(int row) const {
  return row >= 0 && row < entries_.size() ? entries_.at(row).id : QStringLiteral("default");
}

QString OptionsAdvanced::LayoutModel::displayOf(const QString& id) const {
  for (const Entry& e : entries_)
    if (e.id == id) return e.display;
  return QCoreApplication::translate("QObject", "Default server layout");
}

OptionsAdvanced::OptionsAdvanced(QQuickItem* parent) : SimpleOptionsPage(parent), layouts_(new LayoutModel(this)) {
  connect(agentApi(), &AgentApi::notifyCustomLayouts, this, &OptionsAdvanced::updateLayouts);
  agentApi()->requestCustomLayouts();
  qmlRegisterType<OptionsAdvanced>("OptionsAdvanced", 1, 0, "OptionsAdvanced");
}

QString OptionsAdvanced::displayText(const QString& name) {
  static const char* const kTexts[][2] = {
      {"file", QT_TRANSLATE_NOOP("QObject", "Custom layout")},
      {"new", QT_TRANSLATE_NOOP("QObject", "New layout")},
      {"old", QT_TRANSLATE_NOOP("QObject", "Original layout")},
      {"default", QT_TRANSLATE_NOOP("QObject", "Default server layout")},
      {"filmstrip", QT_TRANSLATE_NOOP("QObject", "Filmstrip")},
      {"tribune", QT_TRANSLATE_NOOP("QObject", "Tribune")},
      {"tribune(pip)", QT_TRANSLATE_NOOP("QObject", "Tribunt (Picture-in-picture)")},
      {"filmstrip(pip)", QT_TRANSLATE_NOOP("QObject", "Filmstrip (Picture-in-picture)")},
  };
  for (const auto& row : kTexts)
    if (name == QLatin1String(row[0])) return QCoreApplication::translate("QObject", row[1]);
  return name;
}

void OptionsAdvanced::selectComboboxLayoutIndex(int index) {
  optionsChanged(QStringLiteral("agent.layout.type"), layouts_->idAt(index));
}

QString OptionsAdvanced::getLayoutName(const QString& id) const { return layouts_->displayOf(id); }

QString OptionsAdvanced::getLayoutFileName() {
  QFileDialog dialog(nullptr, QString(), QString(), QString());
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(getOption(QStringLiteral("agent.layout.file")).toString());
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (AgentWindow* settings = WindowsController::instance()->getWindow(WindowsController::Setup))
    if (auto* view = qobject_cast<BaseDeclarativeView*>(settings->getWidget())) view->showActivate();
  return accepted ? dialog.selectedFiles().value(0) : QString();
}

void OptionsAdvanced::updateLayouts(const gui::Layouts& layouts) { layouts_->setCustom(layouts); }

QStringList OptionsAdvanced::keys() const {
  return {"agent.layout.type", "agent.layout.file", "view.rating", "view.stat", "agent.web-options"};
}

// Resolution and codec keep their values.
QList<QPair<QString, QVariant>> OptionsAdvanced::defaults() const {
  return {{"agent.layout.type", QString("default")},
          {"agent.layout.file", QString()},
          {"view.rating", false},
          {"view.stat", false},
          {"agent.web-options", true}};
}
