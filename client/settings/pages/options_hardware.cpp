#include "client/settings/pages/options_hardware.h"

#include <QtQml>

#include "client/app/shell/windows/windows_controller.h"
#include "client/settings/wizard/hardware_wizard_window.h"

namespace {
HardwareWizardWindow* wizard() {
  return qobject_cast<HardwareWizardWindow*>(
      WindowsController::instance()->getWindow(WindowsController::HardwareWizard));
}
}  // namespace

OptionsHardware::OptionsHardware(QQuickItem* parent) : SimpleOptionsPage(parent) {
  qmlRegisterType<OptionsHardware>("OptionsHardware", 1, 0, "OptionsHardware");
}

QVariant OptionsHardware::micModel() const { return wizard() ? wizard()->getMicModel() : QVariant(); }
QVariant OptionsHardware::speakerModel() const { return wizard() ? wizard()->getSpeakerModel() : QVariant(); }
QVariant OptionsHardware::cameraModel() const { return wizard() ? wizard()->getCameraModel() : QVariant(); }

QStringList OptionsHardware::keys() const {
  return {"camera",          "voice.wx.agc", "options.audio.auto_speaker",
          "microphone",      "microphone.value", "speaker",
          "speaker.value",   "options.video.show-name-over-video", "options.audio.show-network-indicator"};
}

QList<QPair<QString, QVariant>> OptionsHardware::defaults() const {
  return {{"voice.wx.agc", true},
          {"options.audio.auto_speaker", true},
          {"microphone.value", 100},
          {"speaker.value", 100},
          {"options.video.show-name-over-video", true},
          {"options.audio.show-network-indicator", true}};
}

void OptionsHardware::optionsChanged(const QString& key, const QVariant& value) {
  const bool device = key == QLatin1String("speaker") || key == QLatin1String("camera") ||
                      key == QLatin1String("microphone");
  record(pending_, key, device ? QVariant(value.toString().toLocal8Bit()) : value);
}

void OptionsHardware::cancel() {
  qDebug("GUI: OptionsHardware CANCEL");
  SimpleOptionsPage::cancel();
}
