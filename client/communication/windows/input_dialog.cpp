#include "client/communication/windows/input_dialog.h"

#include <QQmlContext>
#include <QQuickItem>

#include "client/app/helpers.h"

namespace {
constexpr Qt::WindowFlags kDialogFlags =
    Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint;
}

InputDialog::InputDialog(const QString& scene) : scene_(scene) {
  connect(this, &BaseDeclarativeView::isHidden, this, &QObject::deleteLater);
  setWindowFlags(kDialogFlags);
  rootContext()->setContextProperty("widget", this);
  setSource(QUrl(getResourceUrl(scene)));
  setMinimumSize(200, 220);
  setGeometry(getCentralRect(200, 220));
  setResizeMode(QQuickView::SizeRootObjectToView);
}

void InputDialog::finish(const QStringList& texts) {
  emit apply(texts);
  hide();
}

void InputDialog::btOkClicked(QString first) { finish({first}); }
void InputDialog::btOkClicked2(QString first, QString second) { finish({first, second}); }
void InputDialog::btOkClicked3(QString first, QString second, QString third) { finish({first, second, third}); }
void InputDialog::btOkClicked4(QString first, QString second, QString third, QString fourth) {
  finish({first, second, third, fourth});
}
void InputDialog::btCancelClicked() { hide(); }

SelectUserDialog::SelectUserDialog() {
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  connect(this, &BaseDeclarativeView::languageChanged, this, &SelectUserDialog::onLanguageChanged);
  connect(this, &BaseDeclarativeView::isHidden, this, &QObject::deleteLater);
  QQmlContext* c = rootContext();
  c->setContextProperty("widget", this);
  c->setContextProperty("userModel", QVariant::fromValue<QObject*>(nullptr));
  c->setContextProperty("titleText", tr("Select the moderator"));
  onLanguageChanged();
  setSource(QUrl(getResourceUrl("/communication/SelectUser.qml")));
  if (QQuickItem* root = rootObject()) {
    connect(root, SIGNAL(userSelected(QString)), this, SLOT(btOkClicked(QString)));
    connect(root, SIGNAL(cancel()), this, SLOT(btCancelClicked()));
  }
  setMinimumSize(360, 210);
  setGeometry(getCentralRect(360, 210));
  setResizeMode(QQuickView::SizeRootObjectToView);
  setResizeFlag(false);
}

void SelectUserDialog::setModel(QObject* model) { rootContext()->setContextProperty("userModel", model); }

void SelectUserDialog::btOkClicked(const QString& jid) {
  emit apply(jid);
  hide();
}

void SelectUserDialog::btCancelClicked() { hide(); }

void SelectUserDialog::onLanguageChanged() {
  setWindowTitle(tr("Select the moderator - Parlavo Desk"));
  rootContext()->setContextProperty("titleText", tr("Select the moderator"));
}
