#include "client/settings/dialogs/input_dialog.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QScreen>

namespace settings {

InputDialog::InputDialog(const QString& scenePath) {
  setFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
  rootContext()->setContextProperty("widget", this);
  setSource(QUrl(QStringLiteral("qrc:/qml") + scenePath));
  setMinimumSize(200, 220);
  QRect area(0, 0, 200, 220);
  if (QScreen* screen = QGuiApplication::primaryScreen()) area.moveCenter(screen->availableGeometry().center());
  setGeometry(area);
  setResizeMode(QQuickView::SizeRootObjectToView);
  connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
    if (!visible) deleteLater();
  });
}

QString InputDialog::refusal(const QString& text) const {
  if (text.isEmpty()) return tr("Enter a name");
  return check_ ? check_(text) : QString();
}

// A refused text keeps the window open; the scene shows why.
void InputDialog::btOkClicked(const QString& text) {
  if (!refusal(text).isEmpty()) return;
  emit apply(QStringList{text});
  hide();
}

void InputDialog::btCancelClicked() { hide(); }

}  // namespace settings
