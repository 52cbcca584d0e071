#pragma once
// The sign-in window (window type 3): stored logins with completion, the
// sign-in request and its result, the automatic sign-in once per process,
// and the service's password-recovery and registration pages.

#include <QString>
#include <functional>

#include "client/app/agent/gui_records.h"
#include "client/app/shell/windows/agent_window.h"

class BaseDeclarativeView;
class LoginCompletionModel;
class LoginModel;
class OpenUrlThread;
class QMenu;

class LoginWindow : public AgentWindow {
  Q_OBJECT

 public:
  LoginWindow();
  ~LoginWindow() override;

  QWindow* getWidget() override;

  // The login last sent; the contact list signs its status changes with it.
  QString lastLogin() const { return last_login_; }

  // Answers the application's one-shot first-login flag; tests replace it.
  void setFirstLoginSource(std::function<bool()> source) { first_login_ = std::move(source); }

  // "https://" + domain + service path + page ("restore/" or "registration/").
  static QString servicePageUrl(const QString& page);

  BaseDeclarativeView* view() const { return view_; }
  LoginModel* loginModel() const { return login_model_; }
  LoginCompletionModel* completionModel() const { return completion_; }
  OpenUrlThread* urlOpener() const { return url_thread_; }
  QMenu* menu() const { return menu_; }

 public slots:
  void setLoginResult(gui::LoginResult result);
  void setAuthenticationResult(gui::LoginList list);
  void sendResult(QString login, QString encodePassword, bool savePassword, bool autoLogin);
  void forgotPassword();
  void webRegistration();
  void onBaseShown();
  void onBaseHidden();
  void onLanguageChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void openServicePage(const QString& page);

  OpenUrlThread* url_thread_;
  LoginModel* login_model_;
  LoginCompletionModel* completion_;
  BaseDeclarativeView* view_;
  QMenu* menu_ = nullptr;
  QString last_login_;
  std::function<bool()> first_login_;
};
