/*
 * Shows the hardware wizard's scene and turns its page changes into device tests. The owner window
 * supplies the device models, runs the tests and receives the native child window made here for
 * the camera picture. showView() comes first, as it loads the scene and makes the connections;
 * from then on pageChanged() decides which test runs, and hiding the view stops both and closes
 * the wizard. Options set here go to the agent at once instead of waiting for Apply.
 */
#include "client/settings/wizard/hardware_wizard.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QScreen>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/devices/media_device_state.h"
#include "client/settings/pages/options_hardware.h"
#include "client/settings/window/preview_place.h"
#include "client/settings/wizard/hardware_wizard_window.h"

// The owner must not be null and must outlive this view: its methods are called without a test.
HardwareWizard::HardwareWizard(HardwareWizardWindow* owner) : BaseDeclarativeView(nullptr), owner_(owner) {}

HardwareWizard::~HardwareWizard() {
  hidePreview();
  // The scene goes before the objects its bindings read.
  setSource(QUrl());
  delete options_;
}

void HardwareWizard::setMicLevel(int level) {
  micLevel_ = level;
  emit micLevelChanged();
}

void HardwareWizard::setSpeakerLevel(int level) {
  speakerLevel_ = level;
  emit speakerLevelChanged();
}

void HardwareWizard::setMicVolume(int volume) {
  micVolume_ = volume;
  emit micVolumeChanged();
}

void HardwareWizard::setSpeakerVolume(int volume) {
  speakerVolume_ = volume;
  emit speakerVolumeChanged();
}

void HardwareWizard::onLanguageChanged() { setTitle(tr("Hardware setup wizard - Parlavo Desk")); }

// A fresh scene on every start, beginning on the speakers page.
void HardwareWizard::showView() {
  onLanguageChanged();
  // Made on the first start and kept for later ones; the destructor deletes it after the scene
  // that reads it.
  if (!options_) options_ = new OptionsHardware;
  rootContext()->setContextProperty("widget", this);
  rootContext()->setContextProperty("hardwareWizard", this);
  rootContext()->setContextProperty("optionsHardware", options_);
  rootContext()->setContextProperty("mediaDeviceState", MediaDeviceState::instance());
  setSource(QUrl());
  setSource(QUrl(QStringLiteral("qrc:/qml/HardwareWizard.qml")));
  setMinimumSize(800, 650);
  setResizeMode(QQuickView::SizeRootObjectToView);
  // Centred on the free screen area: with 1920 by 1040 at the origin the top left corner lands at
  // 560, 195. Without a screen it stays at 0, 0.
  QRect area(0, 0, 800, 650);
  if (QScreen* screen = QGuiApplication::primaryScreen()) area.moveCenter(screen->availableGeometry().center());
  setGeometry(area);
  if (!connected_) {
    connected_ = true;
    connect(this, &BaseDeclarativeView::languageChanged, this, &HardwareWizard::onLanguageChanged);
    connect(this, &BaseDeclarativeView::isHidden, this, &HardwareWizard::onBaseHidden);
    connect(this, &BaseDeclarativeView::isMove, this, &HardwareWizard::onBaseMove);
    connect(this, &BaseDeclarativeView::isResize, this, &HardwareWizard::onBaseMove);
  }
  showActivate();
  raise();
}

QVariant HardwareWizard::getMicModel() const { return owner_->getMicModel(); }
QVariant HardwareWizard::getSpeakerModel() const { return owner_->getSpeakerModel(); }
QVariant HardwareWizard::getCameraModel() const { return owner_->getCameraModel(); }

void HardwareWizard::playTestMelody() { agentApi()->playSound(QStringLiteral("options.ui.notifications.sounds.test")); }

// At most one sound test is left running: page 0 has the dynamic test, page 1 the microphone test,
// and other pages have neither. Page 2 keeps the camera, while any other index hides the preview
// and releases the video.
void HardwareWizard::pageChanged(int index) {
  switch (index) {
    case 0:
      owner_->startDynamicTest();
      owner_->stopMicrophoneTest();
      break;
    case 1:
      owner_->stopDynamicTest();
      owner_->startMicrophoneTest();
      break;
    default:
      owner_->stopDynamicTest();
      owner_->stopMicrophoneTest();
      break;
  }
  if (index == 2) {
    setPreviewGeometry();
    if (!MediaDeviceState::instance()->isVideoBusy()) preview()->show();
    return;
  }
  if (preview_) preview_->hide();
  owner_->releaseVideo(0);
}

QWindow* HardwareWizard::preview() {
  if (!preview_) {
    preview_ = new QWindow(this);
    preview_->setMinimumSize(QSize(250, 250));
    preview_->setMaximumSize(QSize(250, 250));
    // Disconnecting first keeps a single connection when the window has to be made again, so
    // onBusy() runs once for each change.
    disconnect(MediaDeviceState::instance(), &MediaDeviceState::videoBusyChanged, this, &HardwareWizard::onBusy);
    connect(MediaDeviceState::instance(), &MediaDeviceState::videoBusyChanged, this, &HardwareWizard::onBusy);
  }
  return preview_;
}

void HardwareWizard::setPreviewGeometry() {
  QQuickItem* place = findPreviewPlace(rootObject());
  if (!place) return;
  const QRect wanted = previewRect(place);
  if (preview()->geometry() != wanted) preview()->setGeometry(wanted);
}

// Does nothing while the view is hidden. Otherwise the window is hidden before its handle goes to
// the owner, and this method does not show it again itself; pageChanged() does so when the camera
// is not busy.
void HardwareWizard::showPreview(const QString& camera) {
  if (!isVisible()) return;
  hidePreview();
  owner_->showVideo(reinterpret_cast<void*>(preview()->winId()), camera.toLocal8Bit());
  preview()->setParent(this);
  setPreviewGeometry();
}

void HardwareWizard::setOption(const QString& option, const QVariant& value) {
  AgentOptions* cache = AgentOptions::instance();
  cache->insertChangedOption(option, value);
  // The copy holds the cache's whole pending set, so edits still waiting there from settings pages
  // are sent along with this option.
  gui::OptionsHash pending = cache->changedOptions();
  cache->setOptions(pending);
  cache->applyChanged(pending);
}

void HardwareWizard::hidePreview() {
  if (preview_) preview_->hide();
}

// The tests are stopped before closeWizard(), whichever page was open, since pageChanged() is not
// called when the view hides.
void HardwareWizard::onBaseHidden() {
  hidePreview();
  // A hidden wizard plays and listens no more.
  owner_->stopDynamicTest();
  owner_->stopMicrophoneTest();
  owner_->closeWizard();
}

void HardwareWizard::onBaseMove() { setPreviewGeometry(); }
