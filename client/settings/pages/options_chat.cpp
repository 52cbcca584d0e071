#include "client/settings/pages/options_chat.h"

#include <QFileDialog>
#include <QtQml>

OptionsChat::OptionsChat(QQuickItem* parent) : SimpleOptionsPage(parent) {
  qmlRegisterType<OptionsChat>("OptionsChat", 1, 0, "OptionsChat");
}

QString OptionsChat::getFolderName() {
  QFileDialog dialog(nullptr, QString(), QString(), QString());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.selectFile(getOption(QStringLiteral("options.ui.file.folder")).toString());
  if (dialog.exec() != QDialog::Accepted) return QString();
  return dialog.selectedFiles().value(0);
}

void OptionsChat::clearHistory(const QVariant& period) {
  qDebug().noquote() << "GUI: Clear history for " + period.toString();
}

QStringList OptionsChat::keys() const {
  QStringList out;
  for (const auto& pair : defaults()) out << pair.first;
  return out;
}

// The chat font size belongs to the appearance page.
QList<QPair<QString, QVariant>> OptionsChat::defaults() const {
  return {{"options.shortcuts.chat.send", true},
          {"options.ui.chat.use-expanding-line-edit", true},
          {"options.html.chat.render", true},
          {"options.ui.automatically-copy-selected-text", false},
          {"options.ui.message.auto-grab-urls-from-clipboard", false},
          {"options.messages.force-incoming-message-type", true},
          {"options.ui.message.show-subjects", true},
          {"options.ui.message.show-character-count", false},
          {"options.ui.emoticons.use-emoticons", true},
          {"options.ui.emoticons.use-animated", true},
          {"options.messages.send-composing-events", true},
          {"options.ui.chat.direction", true},
          {"options.messages.history.save", true},
          {"options.ui.file.allow-choose-folder", true},
          {"options.ui.file.save-to-folder", false},
          {"options.ui.file.folder", QString()}};
}
