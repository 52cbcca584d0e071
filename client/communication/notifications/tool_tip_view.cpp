/*
 * Keeps one reusable window whose scene reads its text from the "label" context property. Each
 * show() replaces the text, places the window and restarts the single-shot timer that hides it
 * again.
 */
#include "client/communication/notifications/tool_tip_view.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlContext>

#include "client/app/helpers.h"
#include "client/app/singletons.h"

namespace {
QPointer<ToolTipView> g_instance;
}

ToolTipView* ToolTipView::instance() {
  if (!g_instance) {
    g_instance = new ToolTipView;
    registerSingleton(g_instance);
  }
  return g_instance;
}

ToolTipView::ToolTipView() {
  timer_.setSingleShot(true);
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  rootContext()->setContextProperty("widget", this);
  // Set before the scene loads, so that its binding to label finds a value.
  rootContext()->setContextProperty("label", QString());
  setSource(QUrl(getResourceUrl("/communication/Tooltip.qml")));
  setResizeMode(QQuickView::SizeRootObjectToView);
  setResizeFlag(false);
  connect(&timer_, &QTimer::timeout, this, &ToolTipView::onTimeout);
  connect(qApp, &QCoreApplication::aboutToQuit, this, &QObject::deleteLater);
  ToolTipPresenter::install(this);
}

ToolTipView::~ToolTipView() {
  // Only its own registration is withdrawn, not that of a later presenter.
  if (ToolTipPresenter::current() == this) ToolTipPresenter::install(nullptr);
}

void ToolTipView::show(int x, int y, int width, int height, const QString& text) {
  label_ = text;
  rootContext()->setContextProperty("label", text);
  BaseDeclarativeView::show();
  setGeometry(x, y, width, height);
  // Restarts a running countdown: a second hint 1.5 s after the first hides 3.5 s after the first.
  timer_.start(2000);
}

void ToolTipView::onTimeout() {
  timer_.stop();
  BaseDeclarativeView::hide();
}
