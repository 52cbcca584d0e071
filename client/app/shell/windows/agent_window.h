#pragma once
// Base of every top-level window object: it owns a scene view, made on demand.

#include <QObject>

class QWindow;

class AgentWindow : public QObject {
  Q_OBJECT

 public:
  explicit AgentWindow(QObject* parent = nullptr) : QObject(parent) {}

  // The window's scene view, created on demand; null for widget-based windows.
  virtual QWindow* getWidget() = 0;
  // True when the view exists. This version creates the view to find out;
  // windows that make their view lazily test their pointer instead.
  virtual bool isWidgetCreated() { return getWidget() != nullptr; }

  // Of the scene view; windows without one hide or close their own.
  virtual void hide();
  virtual void close();
};
