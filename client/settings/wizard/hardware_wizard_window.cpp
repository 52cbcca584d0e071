/*
 * Relays between the agent and the wizard's view. Agent signals fill the three list models or set
 * the view's levels and volumes, while page requests for tests and previews go back to the agent
 * as calls. The models belong to this object, so everyone who asks for a list gets the same
 * instance. startWizard() and closeWizard() share closed_, which keeps the end of one run from
 * being reported twice.
 */
#include "client/settings/wizard/hardware_wizard_window.h"

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"
#include "client/app/shell/actions/action.h"
#include "client/app/shell/actions/agent_actions.h"
#include "client/settings/wizard/byte_array_list_model.h"
#include "client/settings/wizard/hardware_wizard.h"

// view_ is declared before the models and so is initialised first: the model pointers are not yet
// set while the view's constructor runs.
HardwareWizardWindow::HardwareWizardWindow()
    : view_(new HardwareWizard(this)),
      mics_(new ByteArrayListModel(this)),
      speakers_(new ByteArrayListModel(this)),
      cameras_(new ByteArrayListModel(this)) {
  AgentApi* agent = agentApi();
  // All connections are made before the lists are requested below, so that even an answer sent
  // during the request call finds its slot.
  connect(agent, &AgentApi::startWizard, this, &HardwareWizardWindow::startWizard);
  connect(agent, &AgentApi::notifyMicrophoneVolume, this, &HardwareWizardWindow::setMicrophoneVolume);
  connect(agent, &AgentApi::notifySpeakerVolume, this, &HardwareWizardWindow::setSpeakerVolume);
  connect(agent, &AgentApi::notifyMicrophoneLevel, this, &HardwareWizardWindow::setMicrophoneLevel);
  connect(agent, &AgentApi::notifySpeakerLevel, this, &HardwareWizardWindow::setSpeakerLevel);
  connect(agent, &AgentApi::notifySpeakerList, this, &HardwareWizardWindow::setSpeakerList);
  connect(agent, &AgentApi::notifyMicrophoneList, this, &HardwareWizardWindow::setMicrophoneList);
  connect(agent, &AgentApi::notifyCameraList, this, &HardwareWizardWindow::setCameraList);
  // Asked once; the lists change only when the agent sends one.
  agent->requestSpeakerList();
  agent->requestMicrophoneList();
  agent->requestCameraList();
}

// Deletion is left to the event loop, so a view handler that is still running can finish. The
// models are children of this object and go with it.
HardwareWizardWindow::~HardwareWizardWindow() { view_->deleteLater(); }

QWindow* HardwareWizardWindow::getWidget() { return view_; }

void HardwareWizardWindow::setMicrophoneVolume(int volume) { view_->setMicVolume(volume); }
void HardwareWizardWindow::setSpeakerVolume(int volume) { view_->setSpeakerVolume(volume); }
void HardwareWizardWindow::setMicrophoneLevel(int level) { view_->setMicLevel(level); }
void HardwareWizardWindow::setSpeakerLevel(int level) { view_->setSpeakerLevel(level); }

// The pointer is wrapped as a plain QObject*, a type that QML can use as a model directly.
QVariant HardwareWizardWindow::getMicModel() const { return QVariant::fromValue<QObject*>(mics_); }
QVariant HardwareWizardWindow::getSpeakerModel() const { return QVariant::fromValue<QObject*>(speakers_); }
QVariant HardwareWizardWindow::getCameraModel() const { return QVariant::fromValue<QObject*>(cameras_); }

void HardwareWizardWindow::setSpeakerList(const QList<QByteArray>& names) { speakers_->setList(names); }
void HardwareWizardWindow::setMicrophoneList(const QList<QByteArray>& names) { mics_->setList(names); }
void HardwareWizardWindow::setCameraList(const QList<QByteArray>& names) { cameras_->setList(names); }

void HardwareWizardWindow::showVideo(void* nativeView, const QByteArray& camera) {
  agentApi()->showVideoPreview(nativeView, camera);
}

// The window id is ignored, since the agent's call names no window.
void HardwareWizardWindow::releaseVideo(WId) { agentApi()->releaseVideoPreview(); }

// In these four calls the first flag starts or stops, and the second tells the dynamic test (true)
// from the microphone test (false).
void HardwareWizardWindow::startDynamicTest() { agentApi()->testDevice(true, true); }
void HardwareWizardWindow::stopDynamicTest() { agentApi()->testDevice(false, true); }
void HardwareWizardWindow::startMicrophoneTest() { agentApi()->testDevice(true, false); }
void HardwareWizardWindow::stopMicrophoneTest() { agentApi()->testDevice(false, false); }

void HardwareWizardWindow::startWizard() {
  // Cleared before the view is shown, so isVisible() already answers true during showView().
  closed_ = false;
  view_->showView();
}

void HardwareWizardWindow::closeWizard() {
  // closed_ starts true, so closing a wizard that never started, or closing twice, reports
  // nothing. The preview is released on every call all the same.
  if (!closed_) agentApi()->wizardFinished();
  closed_ = true;
  agentApi()->releaseVideoPreview();
  bool number = false;
  // An unset or non-numeric option leaves number false, so only a real 1 triggers the closing
  // action.
  const int run = AgentOptions::instance()->getOption(QStringLiteral("run.wizard")).toInt(&number);
  if (number && run == 1)
    if (Action* closed = AgentActions::instance()->getAction(QStringLiteral("hardwareWizardClosedID")))
      closed->trigger();
}
