#include "client/communication/calls/calling_window.h"

#include "client/app/agent_options.h"
#include "client/app/helpers.h"
#include "client/contacts/contact_hooks.h"

CallingWindow::CallingWindow(const gui::ContactInfo& callee) : callee_(callee) {
  suffix_ = AgentOptions::instance()->getOption(QStringLiteral("options.conference.jid_suffix")).toString();
  // An empty suffix is in every name: then the address tells.
  conference_ = (!suffix_.isEmpty() && callee_.name.contains(suffix_)) ||
                ContactConferences::current()->holds(callee_.jid) || isJidForConf(callee_.jid);
  createView();
}

void CallingWindow::createView() {
  setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
  setSource(QUrl(getResourceUrl("/communication/Calling.qml")));
  setMinimumSize(360, 130);
  setMaximumSize(540, 150);
  setGeometry(getCentralRect(440, 130));
  setResizeMode(QQuickView::SizeRootObjectToView);
  setResizeFlag(false);
  onLanguageChanged();
  connect(this, &BaseDeclarativeView::languageChanged, this, &CallingWindow::onLanguageChanged);
  connect(this, &BaseDeclarativeView::languageChanged, this, &CallingWindow::contactNameChanged);
}

void CallingWindow::setVisible(bool visible) {
  setWaiting(true);
  BaseDeclarativeView::setVisible(visible);
}

QString CallingWindow::getContactName() const {
  const QString& name = callee_.name;
  if (conference_) {
    ContactConferences* conferences = ContactConferences::current();
    if (name.contains(QLatin1String("agnt")) || conferences->holds(callee_.jid)) {
      if (conferences->holds(callee_.jid)) return conferences->info(callee_.jid).topic;
      return tr("conference");
    }
    if (!suffix_.isEmpty() && name.contains(suffix_)) return name.split(suffix_).first();
    return name.section(QLatin1Char('@'), 0, 0);
  }
  if (name.contains(QLatin1Char('@'))) return name.split(QLatin1Char('@')).first();
  return name;
}

void CallingWindow::onLanguageChanged() {
  if (conference_)
    setWindowTitle(tr("Enter to the conference") + QLatin1Char(' ') + getContactName());
  else
    setWindowTitle(tr("Calling ") + getContactName());
}
