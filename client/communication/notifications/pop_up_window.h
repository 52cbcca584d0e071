#pragma once
// One pop-up notice: a small frameless window in the top right corner with
// a subject, an optional contact address, the time, the message and buttons.
// Notices are made and owned by the PopUpController only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>

#include "client/app/shell/scene/base_declarative_view.h"

class PopUpController;
class QStringListModel;

class PopUpWindow : public QObject {
  Q_OBJECT

 public:
  ~PopUpWindow() override;
  virtual void move(int x, int y) = 0;
  virtual int x() = 0;
  virtual int y() = 0;
  virtual int height() = 0;
  virtual int width() = 0;

  bool isError() const { return error_; }
  const QString& subject() const { return subject_; }
  const QString& message() const { return message_; }
  const QString& jid() const { return jid_; }
  QStringListModel* buttonModel() const { return buttons_; }
  BaseDeclarativeView* view() const { return view_; }

 signals:
  void clicked(const QString& jid);
  void remove();

 public slots:
  virtual void popUpButtonClick(const QString&) {}
  virtual void popUpClick() {}
  virtual void popUpClose() {}
  virtual void show() {}
  virtual void hide() {}
  virtual void countChanged() {}
  virtual void onLanguageChanged() {}

 protected:
  PopUpWindow(PopUpController* controller, const QString& jid, bool error);
  // The view and its scene, filled and placed; shown at the end.
  void buildView(const QString& message, const QString& subject, const QTime& time, bool withController,
                 bool availableGeometry);
  void moveView(int x, int y);
  int viewX() const;
  int viewY() const;
  int viewHeight() const;
  int viewWidth() const;
  void setTitleByKind();

  PopUpController* controller_;
  QString jid_, subject_, message_;
  bool error_;
  QStringListModel* buttons_;
  QPointer<BaseDeclarativeView> view_;
};

// The ordinary notice: "Close" and, while its deck holds more than one,
// "Close all (N)"; an information notice closes itself after 7 or 14 s.
class NoButtonPopUpWindow : public PopUpWindow {
  Q_OBJECT

 public:
  NoButtonPopUpWindow(PopUpController* controller, const QString& message, const QString& subject,
                      const QString& jid, const QTime& time, const QObject* receiver, const char* slot,
                      bool error);
  ~NoButtonPopUpWindow() override;

  void move(int x, int y) override { moveView(x, y); }
  int x() override { return viewX(); }
  int y() override { return viewY(); }
  int height() override { return viewHeight(); }
  int width() override { return viewWidth(); }
  QTimer* closeTimer() const { return timer_; }

 public slots:
  void popUpButtonClick(const QString& text) override;
  void popUpClick() override;
  void popUpClose() override;
  void show() override;
  void hide() override;
  void countChanged() override;
  void onLanguageChanged() override;

 private:
  QPointer<QTimer> timer_;
  bool hasReceiver_ = false;
};

// A notice with the caller's buttons, each calling the receiver's slot of
// the same index with the notice's jid.
class WithButtonPopUpWindow : public PopUpWindow {
  Q_OBJECT

 public:
  WithButtonPopUpWindow(PopUpController* controller, const QString& message, const QString& subject,
                        const QString& jid, const QTime& time, const QStringList& buttons,
                        const QObject* receiver, const QStringList& slotList, bool error);

  void move(int x, int y) override { moveView(x, y); }
  int x() override { return viewX(); }
  int y() override { return viewY(); }
  int height() override { return viewHeight(); }
  int width() override { return viewWidth(); }

 public slots:
  void popUpButtonClick(const QString& text) override;
  void popUpClose() override;
  void show() override;
  void hide() override;
  void onLanguageChanged() override;

 private:
  QPointer<QObject> receiver_;
  QStringList slotList_;
};
