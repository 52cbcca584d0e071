#pragma once
// Keeps the hot-key shortcut objects in line with the "options.hotkeys."
// options: "<action>-enabled" switches a shortcut, "<action>-keys" gives it
// its key sequence. The windows that own the shortcuts register them here.

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QShortcut>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include "client/app/agent/gui_records.h"

class QKeyEvent;
class QWidget;
class QWindow;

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
  // name, its state ("-enabled") and keys ("-keys") come from `options`, and
  // its activated() goes to receiver's shortcutActivated(). The registry
  // does not own it.
  void registerShortcut(const QString& actionKey, QShortcut* shortcut, QObject* receiver,
                        const gui::OptionsHash& options);
  QShortcut* shortcut(const QString& actionKey) const { return table_.value(actionKey); }
  int count() const { return table_.size(); }

  // The sequence of a "-keys" value. The hot-key page separates the keys of
  // a sequence by a blank alone ("Ctrl+K Ctrl+L"), which QKeySequence reads
  // only with a comma.
  static QKeySequence keySequence(const QString& text);
  // "options.hotkeys.roster.rename-contact" -> "rename-contact".
  static QString shortName(const QString& actionKey);

 public slots:
  void onOptionsChanged(const QString& key, const QVariant& value);

 private:
  QHash<QString, QPointer<QShortcut>> table_;
};

// The hot keys of one window of scenes. A scene view is no widget, so Qt's
// own shortcut map never fires these shortcuts: they sit on a hidden widget,
// and a key press in a watched view fires the enabled one whose sequence it
// completes, while "options.hotkeys.enable-all" is on.
class WindowHotKeys : public QObject {
  Q_OBJECT

 public:
  // One shortcut per action key, made from the option cache's values and
  // registered with Shortcuts::current() when there is one.
  WindowHotKeys(const QStringList& actionKeys, QObject* receiver, QObject* parent = nullptr);
  ~WindowHotKeys() override;

  void watch(QWindow* window);
  // True when the press was a hot key's (or the start of one's sequence).
  bool handleKey(QKeyEvent* event);
  QShortcut* shortcut(const QString& actionKey) const { return shortcuts_.value(actionKey); }
  bool allEnabled() const { return all_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void onOptionChanged(const QString& key, const QVariant& value);

 private:
  std::unique_ptr<QWidget> holder_;
  QHash<QString, QShortcut*> shortcuts_;
  QVector<int> pending_;
  bool all_ = false;
};
