#pragma once
// Event handling shared by both scene view bases. `View` has the signals of
// the bases, dragging() state through its core and finishDrag(bool);
// `base` runs the base class's handling of the event.

#include <QEvent>
#include <QKeyEvent>

#include "client/app/shell/scene/proxy.h"

template <class View, class Base>
bool dispatchSceneEvent(View* view, bool dragging, QEvent* event, Base base) {
  switch (event->type()) {
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Control+Q or Command+Q anywhere opens the event log.
      if (key->key() == Qt::Key_Q && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        Proxy::instance()->eventDispatcher();
      return base(event);
    }
    case QEvent::Enter:
      if (!dragging) break;
      view->finishDrag(true);
      return true;
    case QEvent::Leave:
      if (dragging) return true;
      break;
    case QEvent::WindowDeactivate:
    case QEvent::ShortcutOverride:
      if (!dragging) break;
      view->finishDrag(false);
      return true;
    case QEvent::LanguageChange:
      emit view->languageChanged();
      return true;
    case QEvent::WindowStateChange:
      emit view->windowStateChanged();
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      const QEvent::Type type = event->type();
      const bool handled = base(event);
      if (type == QEvent::Show) emit view->isShown();
      else if (type == QEvent::Hide) emit view->isHidden();
      else if (type == QEvent::Move) emit view->isMove();
      else if (type == QEvent::Resize) emit view->isResize();
      else if (type == QEvent::FocusIn) emit view->focusIn();
      else emit view->focusOut();
      return handled;
    }
    default:
      break;
  }
  return base(event);
}
