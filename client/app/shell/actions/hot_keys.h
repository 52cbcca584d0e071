#pragma once
// Keeps the hot-key shortcut objects in line with the "options.hotkeys."
// options: "<action>-enabled" switches a shortcut, "<action>-keys" gives it
// its key sequence. The windows that own the shortcuts register them here.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QShortcut>
#include <QString>

#include "client/app/agent/gui_records.h"

class QWidget;

class Shortcuts : public QObject {
  Q_OBJECT

 public:
  explicit Shortcuts(QObject* parent = nullptr) : QObject(parent) {}

  // The registry an option cache made; null before.
  static Shortcuts* current();
  static void setCurrent(Shortcuts* shortcuts);

  // Start-up reading of the options; it changes nothing.
  void readFromOptions(gui::OptionsHash& options);

  // Registers a shortcut of an owning window under its action key (e.g.
  // "options.hotkeys.chat.send-msg"): its "option" property becomes the short
  // name, its state and keys come from `options`, and its activated() goes to
  // receiver's shortcutActivated(). The registry does not own it.
  void registerShortcut(const QString& actionKey, QShortcut* shortcut, QObject* receiver,
                        const gui::OptionsHash& options);
  QShortcut* shortcut(const QString& actionKey) const { return table_.value(actionKey); }
  int count() const { return table_.size(); }

  // "options.hotkeys.roster.rename-contact" -> "rename-contact".
  static QString shortName(const QString& actionKey);

 public slots:
  void onOptionsChanged(const QString& key, const QVariant& value);

 private:
  QHash<QString, QPointer<QShortcut>> table_;
};
