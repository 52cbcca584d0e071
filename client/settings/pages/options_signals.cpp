#include "client/settings/pages/options_signals.h"

#include <QDir>
#include <QFileDialog>
#include <QtQml>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"

namespace {

const char kSounds[] = "options.ui.notifications.sounds.";

struct Sound {
  const char* event;
  const char* file;
};

const Sound kEvents[] = {
    {"incoming-message", "sound/chat2.wav"},
    {"new-chat", "sound/chat1.wav"},
    {"chat-message", "sound/chat2.wav"},
    {"system-message", "sound/chat2.wav"},
    {"contact-online", "sound/online.wav"},
    {"contact-offline", "sound/offline.wav"},
    {"outgoing-chat", "sound/send.wav"},
    {"incoming-file-transfer", "sound/ft-incoming.wav"},
    {"completed-file-transfer", "sound/ft-complete.wav"},
    {"incoming-call", "sound/cellph.wav"},
};

QString soundKey(const char* event) { return QLatin1String(kSounds) + QLatin1String(event); }
QString switchKey(const char* event) { return soundKey(event) + QLatin1String("-enable"); }

}  // namespace

OptionsSignals::OptionsSignals(QQuickItem* parent) : SimpleOptionsPage(parent) {
  qmlRegisterType<OptionsSignals>("OptionsSignals", 1, 0, "OptionsSignals");
}

void OptionsSignals::playSound(const QString& option) {
  qDebug().noquote() << "GUI::  PLAY SOUND = " + option;
  agentApi()->playSound(option);
}

void OptionsSignals::editSound(const QString& option) {
  const QString path = QFileDialog::getOpenFileName(nullptr, tr("Open File"), QDir::homePath(),
                                                    tr("Sound (*.wav *.mp3 *.mp4)"));
  if (!path.isEmpty()) optionsChanged(option, path);
}

void OptionsSignals::setDefault(const QString& option) {
  AgentOptions::instance()->setOption(option, getDefaultValue(option));
}

QVariant OptionsSignals::getDefaultValue(const QString& option) {
  for (const Sound& s : kEvents)
    if (option == soundKey(s.event)) return QString::fromLatin1(s.file);
  return QVariant();
}

QStringList OptionsSignals::keys() const {
  QStringList out{soundKey("enable")};
  for (const Sound& s : kEvents) out << soundKey(s.event) << switchKey(s.event);
  return out;
}

// The ten files, then the master switch and every event's switch on.
QList<QPair<QString, QVariant>> OptionsSignals::defaults() const {
  QList<QPair<QString, QVariant>> out;
  for (const Sound& s : kEvents) out.append({soundKey(s.event), QString::fromLatin1(s.file)});
  out.append({soundKey("enable"), true});
  for (const Sound& s : kEvents) out.append({switchKey(s.event), true});
  return out;
}
