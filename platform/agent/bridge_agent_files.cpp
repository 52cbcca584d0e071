// File transfers with contacts: a link of their own to the XMPP server
// (file_transfer/), opened while the account is signed in; their records go
// to the client as notifyFile, their endings as pop-ups.
#include "platform/agent/bridge_agent.h"
#include "platform/agent/file_transfer/file_transfers.h"

XmppAccount BridgeAgent::linkAccount() const {
  XmppAccount a;
  a.user = signIn_.user;
  a.domain = signIn_.domain;
  a.password = signIn_.password;
  a.port = signIn_.port ? signIn_.port : 5222;
  a.caFile = store_.value("engine.transport.tls.caFile").toString();
  return a;
}

void BridgeAgent::setUpFiles() {
  files_ = std::make_unique<FileTransfers>();
  connect(
      files_.get(), &FileTransfers::changed, this,
      [this, roadTold = QSet<int>()](const QString& jid, const gui::FileSharingInfo& f) mutable {
        gui::FileSharingInfo info = f;
        // The sender's name: the contact's, or this account's for a file it sends.
        const bool own = !info.extraText1.isEmpty() && info.extraText1 != bareAddress(jid);
        const gui::ContactInfo c = contactFor(own ? account_ : jid);
        const QString who = own ? account_ : jid;
        info.extraText2 = c.name.isEmpty() ? who.section('@', 0, 0) : c.name;
        // The road is told once, with the first bytes.
        if (info.status == FileTransfers::Running && info.done > 0 && !roadTold.contains(info.id)) {
          roadTold.insert(info.id);
          note(QString("file transfer %1 with %2: %3")
                   .arg(info.id)
                   .arg(bareAddress(jid), files_->road(info.id)));
        }
        emit notifyFile(jid, info);
      });
  connect(files_.get(), &FileTransfers::notice, this, [this](const QString& jid, const QString& text) {
    note(QString("file transfer with %1: %2").arg(jid, text));
    emit showPopup(text, "Information");
  });
  // Open while signed in over XMPP, closed with the sign-in.
  connect(this, &AgentApi::notifyStatusChanged, this, [this](const QString&, gui::AccountStatus status) {
    if (status == gui::StatusOffline || link_ != Link::Online) {
      files_->stop();
      return;
    }
    if (files_->isReady() || filesOpen_ || signIn_.type != EngineSignIn::Xmpp) return;
    filesOpen_ = true;
    const XmppAccount a = linkAccount();
    // "off": files go in-band only, never through the server's SOCKS5 proxy.
    FileTransfers::Options o;
    o.socks5 = store_.value("engine.files.socks5").toString() != "off";
    files_->setOptions(o);
    files_->start(a);
  });
  connect(files_.get(), &FileTransfers::readyChanged, this, [this](bool ready) {
    if (ready) note(QString("file link %1 signed in").arg(files_->fullJid()));
    if (!ready) filesOpen_ = false;
  });
}

FileTransfers* BridgeAgent::fileTransfers() const { return files_.get(); }

void BridgeAgent::sendFile(const QString& jid, const QString& filePath) {
  if (!port_) {
    StandInAgent::sendFile(jid, filePath);
    return;
  }
  if (jid.isEmpty() || filePath.isEmpty()) return;
  if (link_ != Link::Online || !files_->isReady()) {
    later([this] { emit showPopup(tr("The file was not sent: you are not signed in."), "Error"); });
    return;
  }
  const int id = files_->offer(jid, filePath);
  note(QString("file %1 offered to %2 (transfer %3)").arg(filePath, bareAddress(jid)).arg(id));
}

void BridgeAgent::answerFile(const QString& jid, const gui::FileSharingInfo& file) {
  if (!port_) {
    StandInAgent::answerFile(jid, file);
    return;
  }
  if (!files_->has(file.id)) return;
  if (file.status == 0)
    files_->accept(file.id, file.fileName);
  else if (file.status == 2)
    files_->cancel(file.id);
  note(QString("file transfer %1 with %2: answered %3").arg(file.id).arg(bareAddress(jid)).arg(file.status));
}
