/*
 * Matches key presses in watched windows against configurable shortcuts. WindowHotKeys makes the
 * QShortcut objects on a hidden widget and has Shortcuts give them their state, keys and receiver.
 * Later option changes reach the shortcuts through the registry's table, while each WindowHotKeys
 * follows the master switch itself. A press arrives in eventFilter(), and handleKey() adds it to
 * the pending keys, compares them with the enabled shortcuts and emits activated() by hand on a
 * full match.
 */
#include "client/app/shell/actions/hot_keys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

#include "client/app/agent_options.h"

namespace {
Shortcuts* g_current = nullptr;
const QString kHotKeys = QStringLiteral("options.hotkeys");
const QString kEnabled = QStringLiteral("-enabled");
const QString kKeys = QStringLiteral("-keys");
const QString kEnableAll = QStringLiteral("options.hotkeys.enable-all");
}  // namespace

Shortcuts* Shortcuts::current() { return g_current; }
void Shortcuts::setCurrent(Shortcuts* shortcuts) { g_current = shortcuts; }

void Shortcuts::readFromOptions(gui::OptionsHash&) {}

// Without a dot lastIndexOf() gives -1, so the whole key is returned.
QString Shortcuts::shortName(const QString& actionKey) {
  return actionKey.mid(actionKey.lastIndexOf(QLatin1Char('.')) + 1);
}

// Tries the text as it stands first and reads blanks as separators only if that yields nothing or
// an unknown key. "Ctrl+K Ctrl+L" is then split into two keys and read again as "Ctrl+K, Ctrl+L".
QKeySequence Shortcuts::keySequence(const QString& text) {
  const QKeySequence direct(text, QKeySequence::NativeText);
  bool known = !direct.isEmpty();
  for (int i = 0; known && i < direct.count(); ++i)
    known = (direct[i] & ~Qt::KeyboardModifierMask) != Qt::Key_unknown;
  if (known || text.contains(QLatin1Char(','))) return direct;
  const QStringList keys = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // QKeySequence holds at most four keys.
  if (keys.size() < 2 || keys.size() > 4) return direct;
  const QKeySequence blanks(keys.join(QLatin1String(", ")), QKeySequence::NativeText);
  // A count that differs means a part was not read as one key, so the first reading stands.
  return blanks.count() == keys.size() ? blanks : direct;
}

void Shortcuts::registerShortcut(const QString& actionKey, QShortcut* shortcut, QObject* receiver,
                                 const gui::OptionsHash& options) {
  if (!shortcut) return;
  shortcut->setProperty("option", shortName(actionKey));
  // An empty switch reads as off; the master switch is the window's.
  shortcut->setEnabled(options.value(actionKey + kEnabled).toBool());
  const QVariant keys = options.value(actionKey + kKeys);
  // Without a "-keys" option the shortcut keeps the keys it already has.
  if (keys.isValid()) shortcut->setKey(keySequence(keys.toString()));
  // Connected by name: the receiver must have a slot shortcutActivated().
  if (receiver) connect(shortcut, SIGNAL(activated()), receiver, SLOT(shortcutActivated()));
  table_.insert(actionKey, shortcut);
}

// Takes the suffix off to find the table entry: "options.hotkeys.chat.send-msg-enabled" becomes
// "options.hotkeys.chat.send-msg". The master switch "options.hotkeys.enable-all" contains neither
// suffix and passes through without effect.
void Shortcuts::onOptionsChanged(const QString& key, const QVariant& value) {
  if (!key.contains(kHotKeys)) return;
  if (key.contains(kEnabled)) {
    QString action = key;
    action.remove(kEnabled);
    if (QShortcut* s = table_.value(action)) s->setEnabled(value.toBool());
  } else if (key.contains(kKeys)) {
    QString action = key;
    action.remove(kKeys);
    if (QShortcut* s = table_.value(action))
      s->setKey(keySequence(value.toString()));
  }
}

WindowHotKeys::WindowHotKeys(const QStringList& actionKeys, QObject* receiver, QObject* parent)
    : QObject(parent) {
  AgentOptions* cache = AgentOptions::instance();
  const gui::OptionsHash& options = cache->loadedOptions();
  all_ = options.value(kEnableAll).toBool();
  // Connected before the early return, so allEnabled() follows the option even where no shortcuts
  // can be made.
  connect(cache, &AgentOptions::optionChanged, this, &WindowHotKeys::onOptionChanged);
  // QShortcut needs a widget, and widgets a QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  holder_ = std::make_unique<QWidget>();
  Shortcuts* registry = Shortcuts::current();
  for (const QString& key : actionKeys) {
    auto* s = new QShortcut(holder_.get());
    s->setContext(Qt::WidgetShortcut);
    s->setAutoRepeat(false);
    if (registry) {
      registry->registerShortcut(key, s, receiver, options);
    } else {
      // A temporary is enough: the connection runs from the shortcut straight to the receiver and
      // outlives it.
      Shortcuts standalone;
      standalone.registerShortcut(key, s, receiver, options);
    }
    shortcuts_.insert(key, s);
  }
}

// Defined here because the header only declares QWidget, and holder_ needs the full type to delete
// it.
WindowHotKeys::~WindowHotKeys() = default;

void WindowHotKeys::watch(QWindow* window) {
  if (window) window->installEventFilter(this);
}

void WindowHotKeys::onOptionChanged(const QString& key, const QVariant& value) {
  if (key == kEnableAll) all_ = value.toBool();
}

bool WindowHotKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
  return QObject::eventFilter(watched, event);
}

bool WindowHotKeys::handleKey(QKeyEvent* event) {
  if (!all_ || shortcuts_.isEmpty()) return false;
  const int key = event->key();
  // A modifier alone returns before pending_ is touched, so Ctrl may be released and pressed again
  // between Ctrl+K and Ctrl+L.
  if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift ||
      key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr)
    return false;
  // As with Qt's own shortcuts, a focused item that wants the key (a text
  // field's select-all, typed text) keeps it.
  if (QObject* focus = QGuiApplication::focusObject()) {
    QKeyEvent probe(QEvent::ShortcutOverride, key, event->modifiers(), event->nativeScanCode(),
                    event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                    ushort(event->count()));
    // Events start out accepted; without this the probe would look claimed even if nobody handled
    // it.
    probe.ignore();
    QCoreApplication::sendEvent(focus, &probe);
    if (probe.isAccepted()) {
      pending_.clear();
      return false;
    }
  }
  // The keypad flag is dropped so that a keypad digit matches the plain digit.
  const int combination = key | int(event->modifiers() & ~Qt::KeypadModifier);
  // A press that neither completes nor continues the pending keys starts over.
  const int attempts = pending_.isEmpty() ? 1 : 2;
  // With Ctrl+K pending, Ctrl+X is first tried as "Ctrl+K, Ctrl+X"; if that fits nothing, the
  // second round tries Ctrl+X alone.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    pending_.append(combination);
    // Positions not yet typed read as 0, which QKeySequence takes as no key.
    const QKeySequence typed(pending_.value(0), pending_.value(1), pending_.value(2), pending_.value(3));
    QShortcut* exact = nullptr;
    bool partial = false;
    for (QShortcut* s : qAsConst(shortcuts_)) {
      if (!s->isEnabled() || s->key().isEmpty()) continue;
      const QKeySequence::SequenceMatch m = typed.matches(s->key());
      if (m == QKeySequence::ExactMatch && typed.count() == s->key().count()) exact = s;
      else if (m != QKeySequence::NoMatch) partial = true;
    }
    // A full match wins over a longer sequence with the same start: while Ctrl+K is enabled,
    // "Ctrl+K, Ctrl+L" cannot be completed.
    if (exact) {
      pending_.clear();
      emit exact->activated();
      return true;
    }
    if (partial && pending_.size() < 4) return true;
    pending_.clear();
  }
  return false;
}
