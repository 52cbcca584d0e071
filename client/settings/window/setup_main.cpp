/*
 * Runs the settings window: loads the scene, carries out its buttons and keeps a native camera
 * window over the hardware page. A page class can have two objects, one in pages_ and one in the
 * scene, which meet in the AgentOptions cache: an edit on screen lands in its pending set, and
 * onApply() sends that set after the owned page has done its extra work. Cancel works on the
 * scene's object, which holds the edits. current_ picks the page for both, so show() has to follow
 * each change of page.
 */
#include "client/settings/window/setup_main.h"

#include <QKeyEvent>
#include <QQmlContext>
#include <QQuickItem>

#include "client/app/agent_options.h"
#include "client/app/shell/actions/status_presets.h"
#include "client/app/shell/devices/media_device_state.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/settings/pages/options_advanced.h"
#include "client/settings/pages/options_agent_settings.h"
#include "client/settings/pages/options_appearence.h"
#include "client/settings/pages/options_chat.h"
#include "client/settings/pages/options_hardware.h"
#include "client/settings/pages/options_hot_keys.h"
#include "client/settings/pages/options_network.h"
#include "client/settings/pages/options_notifications.h"
#include "client/settings/pages/options_signals.h"
#include "client/settings/pages/options_statuses.h"
#include "client/settings/window/preview_place.h"
#include "client/settings/wizard/hardware_wizard_window.h"
#include "client/skin/skin.h"

namespace {

// Indexed by SetupType, so the order must match the enum: entry 7 is the scene of Hardware.
// sceneOf() and show() go up to Advanced and need an entry for each value.
const char* const kScenes[] = {
    "SetupAgentSettings.qml", "SetupAppearence.qml", "SetupHotKeys.qml", "SetupChat.qml",
    "SetupNotifications.qml", "SetupStatuses.qml",   "SetupSignals.qml", "SetupHardware.qml",
    "SetupNetwork.qml",       "SetupAccounts.qml",   "SetupAdvanced.qml",
};

// Option values never written to the log.
bool secret(const QString& key) {
  return key == QLatin1String("connection.proxy.encodePassword") ||
         key == QLatin1String("connection.sip.encodePassword");
}

}  // namespace

SetupMain::SetupMain(QWindow* parent) : BaseDeclarativeView(parent) { createSetupWindows(); }

SetupMain::~SetupMain() {
  // createSetupWindows() makes the pages without a parent, so they have to be released here.
  for (OptionsViewInterface* page : pages_) page->deleteLater();
  pages_.clear();
}

QString SetupMain::sceneOf(SetupType type) {
  return type >= 0 && type <= Advanced ? QString::fromLatin1(kScenes[type]) : QString();
}

// Accounts has a scene but no object here, so pages_.value() gives null for it and the slots that
// look up a page must test for that.
void SetupMain::createSetupWindows() {
  addWindow(new OptionsAgentSettings, AgentSettings);
  addWindow(new OptionsAppearence, Appearence);
  addWindow(new OptionsHotKeys, HotKeys);
  addWindow(new OptionsChat, Chat);
  addWindow(new OptionsNotifications, Notifications);
  addWindow(new OptionsStatuses, Statuses);
  addWindow(new OptionsSignals, Signals);
  addWindow(new OptionsHardware, Hardware);
  addWindow(new OptionsNetwork, Network);
  addWindow(new OptionsAdvanced, Advanced);
}

void SetupMain::addWindow(OptionsViewInterface* page, SetupType type) {
  // A type holds one page: a second call replaces the former one, which the event loop deletes
  // later.
  if (OptionsViewInterface* old = pages_.value(type)) old->deleteLater();
  pages_.insert(type, page);
}

void SetupMain::changeAdvancedVisible() {
  advancedVisible_ = !advancedVisible_;
  emit advancedVisibleChanged();
}

void SetupMain::display() {
  current_ = AgentSettings;
  createView();
  showActivate();
}

void SetupMain::createView() {
  onLanguageChanged();
  // Connected once: the view is made again on every opening.
  if (!connected_) {
    connected_ = true;
    connect(this, &BaseDeclarativeView::isHidden, this, &SetupMain::onBaseHidden);
    connect(this, &BaseDeclarativeView::isMove, this, &SetupMain::onBaseMove);
    connect(this, &BaseDeclarativeView::isResize, this, &SetupMain::onBaseMove);
    connect(this, &BaseDeclarativeView::languageChanged, this, &SetupMain::onLanguageChanged);
    // The page lays itself out late: the preview follows its place.
    connect(this, &QQuickWindow::frameSwapped, this, [this] {
      // setPreviewGeometry() makes the preview window when the scene has a place for it, so
      // without this test a mere repaint could create one.
      if (preview_) setPreviewGeometry();
    });
  }
  // These names have to be set before setSource(), since the scene's bindings look them up while
  // it loads.
  rootContext()->setContextProperty("widget", this);
  rootContext()->setContextProperty("setupMain", this);
  rootContext()->setContextProperty("statusControl", StatusControl::instance());
  rootContext()->setContextProperty("mediaDeviceState", MediaDeviceState::instance());
  setSource(QUrl(QStringLiteral("qrc:/qml/setup.qml")));
  setResizeMode(QQuickView::SizeRootObjectToView);
  setMinimumSize(850, 600);
}

void SetupMain::onLanguageChanged() { setTitle(tr("Settings - Parlavo Desk")); }

void SetupMain::show(const QString& qmlName) {
  // Looks for the file name inside a longer path: one that ends in SetupChat.qml gives type 3.
  // Without a match current_ stays as it was.
  for (int type = 0; type <= Advanced; ++type) {
    if (qmlName.contains(QLatin1String(kScenes[type]))) {
      current_ = SetupType(type);
      return;
    }
  }
}

void SetupMain::onPageChanged(const QString& qml) {
  // Leaving the hardware page releases the camera and drops the preview window, just as hiding the
  // whole window does.
  if (!qml.contains(QLatin1String("SetupHardware.qml"))) {
    onBaseHidden();
    return;
  }
  setPreviewGeometry();
  // A busy camera: the page shows its own text instead.
  if (!MediaDeviceState::instance()->isVideoBusy()) getPreview()->show();
}

QWindow* SetupMain::getPreview() {
  // preview_ is a QPointer and turns null when the window is deleted, so the next call makes a new
  // one.
  if (!preview_) {
    preview_ = new QWindow(this);
    preview_->setMinimumSize(QSize(150, 150));
    preview_->setMaximumSize(QSize(150, 150));
  }
  return preview_;
}

void SetupMain::setPreviewGeometry() {
  QQuickItem* place = findPreviewPlace(rootObject());
  if (!place) return;
  const QRect wanted = previewRect(place);
  // This runs after frames as well as on moves, so an unchanged rectangle is not set again.
  if (getPreview()->geometry() != wanted) getPreview()->setGeometry(wanted);
}

void SetupMain::showPreview(const QString& camera) {
  auto* wizard = qobject_cast<HardwareWizardWindow*>(
      WindowsController::instance()->getWindow(WindowsController::HardwareWizard));
  QWindow* window = getPreview();
  // winId() creates the native window if there is none yet; the wizard window gets its handle to
  // draw into. With no wizard window no video is started.
  if (wizard) wizard->showVideo(reinterpret_cast<void*>(window->winId()), camera.toLocal8Bit());
  window->setParent(this);
}

void SetupMain::onBaseHidden() {
  // The video is released before the window whose handle it was given is closed.
  if (auto* wizard = qobject_cast<HardwareWizardWindow*>(
          WindowsController::instance()->getWindow(WindowsController::HardwareWizard)))
    wizard->releaseVideo(0);
  if (preview_) {
    preview_->close();
    preview_->deleteLater();
    // Cleared at once, because deleteLater() leaves the window alive for a while and getPreview()
    // must not hand it out again.
    preview_ = nullptr;
  }
}

void SetupMain::onBaseMove() { setPreviewGeometry(); }

void SetupMain::onApply() {
  OptionsViewInterface* p = pages_.value(current_);
  if (!p) return;
  // The page's own step comes first, so that changes it records in the cache are part of the set
  // copied below. That set spans all pages, so edits made on a page visited earlier go out too.
  p->apply(QLatin1String(p->metaObject()->className()));
  AgentOptions* cache = AgentOptions::instance();
  gui::OptionsHash pending = cache->changedOptions();
  cache->setOptions(pending);
  cache->applyChanged(pending);
}

OptionsViewInterface* SetupMain::shownPage(const QString& className) const {
  QQuickItem* root = rootObject();
  if (!root) return nullptr;
  // Items a loader made may be the scene's children as items only.
  QList<QQuickItem*> todo{root};
  while (!todo.isEmpty()) {
    QQuickItem* item = todo.takeFirst();
    for (QQuickItem* child : item->childItems()) {
      auto* page = qobject_cast<OptionsViewInterface*>(child);
      // The search goes level by level and compares objectName, so the scene has to name its page
      // item after the class.
      if (page && page->objectName() == className) return page;
      todo << child;
    }
  }
  return nullptr;
}

void SetupMain::onCancel() {
  OptionsViewInterface* p = pages_.value(current_);
  if (!p) return;
  // The edits sit in the scene's object, not in the one from pages_. The cache's set is cleared as
  // well, or a later Apply would send the cancelled values.
  if (OptionsViewInterface* shown = shownPage(QLatin1String(p->metaObject()->className()))) {
    shown->cancel();
    shown->getOptions().clear();
    AgentOptions::instance()->changedOptions().clear();
  }
  hide();
}

void SetupMain::onSave() {
  onApply();
  // Entries left in the set would go out again with the next Apply.
  AgentOptions::instance()->changedOptions().clear();
  hide();
}

void SetupMain::onRestoreDefault() {
  // Covers all owned pages, not just the current one. The scene is told to reload after the last
  // of them, when the defaults are in place.
  for (OptionsViewInterface* p : pages_) p->restoreDefault();
  emit reloadPage();
}

void SetupMain::loadOptionsForType(int type) {
  OptionsViewInterface* p = pages_.value(type);
  if (!p) return;
  AgentOptions* cache = AgentOptions::instance();
  // The names go straight into the cache's own table with empty values, replacing what was there,
  // so loadOptions() has to follow.
  p->getOptionsName(cache->loadedOptions());
  cache->loadOptions();
}

void SetupMain::onOptionsChanged(const QString& key, const QVariant& value) {
  if (secret(key))
    qDebug().noquote() << "GUI:: SetupMain option= " + key;
  else
    qDebug().noquote() << "GUI:: SetupMain option= " + key + "; new_value= " + value.toString();
  AgentOptions::instance()->onOptionsChanged(key, value);
}

void SetupMain::keyReleased(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  if (key == Qt::Key_Y && (modifiers & (Qt::ControlModifier | Qt::MetaModifier))) changeAdvancedVisible();
  // Each matching key release shortens what is left to type: after three right characters seven of
  // the ten remain. A wrong one restores all ten, and a key without text, such as Shift, changes
  // nothing. Completing the sequence flips the flag, so typing it again flips it back.
  if (remaining_.startsWith(text)) {
    remaining_.remove(0, text.size());
    if (remaining_.isEmpty()) {
      Skin::instance()->setExtendedViewFlag(!Skin::instance()->getExtendedViewFlag());
      remaining_ = QLatin1String(kUnlockSequence);
    }
  } else {
    remaining_ = QLatin1String(kUnlockSequence);
  }
}

bool SetupMain::event(QEvent* e) {
  // Closing the window counts as Cancel. Both kinds of event still reach the base class below.
  if (e->type() == QEvent::Close) onCancel();
  if (e->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(e);
    keyReleased(k->key(), k->modifiers(), k->text());
  }
  return BaseDeclarativeView::event(e);
}
