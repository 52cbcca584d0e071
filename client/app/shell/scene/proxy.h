#pragma once
// The scenes' facade: application-wide actions (quit, restart, sign-out),
// files, chat texts, sharing requests, conference materials, the clipboard
// and triggering application actions by id. Every view sets it as "proxy".

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "client/app/agent/gui_records.h"

class Proxy : public QObject {
  Q_OBJECT

 public:
  // Starts a detached process; answers whether it started.
  using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
  // Asks for file paths: (caption, folder, filter) -> chosen paths.
  using OpenFiles = std::function<QStringList(const QString&, const QString&, const QString&)>;

  static Proxy* instance();
  ~Proxy() override;

  static bool _isQuit;

  // Replaceable platform steps (tests install fakes; null restores the default).
  void setLauncher(Launcher launcher);
  void setOpenFiles(OpenFiles openFiles);
  // How long quit, restart and sign-out wait for the offline confirmation.
  void setOfflineWaitMs(int ms) { offline_wait_ms_ = ms; }

  // The extension a chosen target path without any dot takes from the
  // material's name: from its first "." on, letters and digits only.
  static QString targetPathForMaterial(const QString& chosenPath, const QString& materialName);
  // The proposed file name of a material link: the part after its last "=".
  static QString materialNameFromLink(const QString& link);

 public slots:
  void notify_call(QString account, QString id);
  void notify_conference(QString account, QString jid);
  void sendFile(QString jidTo, QString fileName);
  void sendFile(QString jidTo);
  void showWindowList(QString jidTo);
  void showScreen(QString jidTo);
  void hideWindow(QString jidTo);
  void showWindow(QString jidTo);
  void stopSharing(QString jidTo);
  void sendMessage(QString jidTo, QString message);
  void sendChatStatus(QString jidTo, gui::ChatStatus status);
  void sendChatStatus(QString jidTo, int status);
  void addUserToConference(QVariant user);
  void inviteToConference(QString user);
  void triggerAction(QString name, QVariant value);
  void connectionSetup();
  // The user's own quit: asks first unless told not to.
  void exit();
  // A quit nobody confirms (a script, a signal, the session's end): no
  // question, a running call ended by the agent's quit; asked again while
  // under way, it ends the event loop at once.
  void exitWithoutAsking();
  void reboot();
  void signOut();
  void eventDispatcher();
  void clipboard(QString text);
  QString getClipboard();
  void getMaterialList(QString confJid);
  void downloadMaterial(QString confJid, QString link);
  void deleteMaterial(QString confJid, QString link);
  void uploadMaterial(QString confJid);
  bool beforeQuit();
  bool isQuit();

 signals:
  // The windows are hidden before quitting, restarting or signing out:
  // windows the controller does not hold go now.
  void windowsHidden();

 private slots:
  void saveFileDialogFinished();
 private:
  // Tells the agent and hides every window.
  void leave();
 private slots:
  void rebootFinish();
  void signOutFinish();

 private:
  explicit Proxy(QObject* parent);
  bool askUnlessAllowed(const QString& optionKey, const QString& text);
  // When signed in and not offline: sets the status offline and runs
  // `finish` on the confirmation or after the wait. False when not needed.
  bool finishWhenOffline(std::function<void()> finish);
  void startSelf(const QString& argument);

  Launcher launcher_;
  OpenFiles open_files_;
  int offline_wait_ms_ = 5000;
};
