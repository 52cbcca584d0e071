#pragma once
// The shared-screen window (window type 17): another party's shared screen
// or window, drawn outside the client into the sharing widget, a native
// child window of the view kept over the scene's "sharingVideoRect"; full
// screen stretches it over the whole view. The scale ("fit", "50", "100")
// lives in the agent's option "vnc.client.scaling".

#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWindow>

#include "client/app/shell/windows/agent_window.h"

class BaseDeclarativeView;

// The native window the agent draws the shared picture into.
class SharingWidget : public QWindow {
 public:
  explicit SharingWidget(QWindow* parent) : QWindow(parent) {}

 protected:
  bool nativeEvent(const QByteArray& type, void* message, long* result) override {
    return QWindow::nativeEvent(type, message, result);
  }
};

class SharingWindow : public AgentWindow {
  Q_OBJECT
  Q_PROPERTY(QString scale READ getScale WRITE setScale NOTIFY scaleChanged)
  Q_PROPERTY(bool fullScreen READ getFullScreen NOTIFY fullScreenChanged)

 public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 610;

  SharingWindow();
  ~SharingWindow() override;

  QWindow* getWidget() override;
  bool isWidgetCreated() override { return view_ != nullptr; }
  BaseDeclarativeView* view() const { return view_; }

  void createView();
  void createWidget();
  void clearWidget();
  void resetWidget();
  SharingWidget* getSharingWidget();
  // Null while no sharing widget exists.
  SharingWidget* sharingWidget() const { return widget_; }
  // The sharing widget's native id; the widget is made first when missing.
  WId winId();

  Q_INVOKABLE void show();
  // Hides the view; a shown sharing is reported hidden to the agent.
  Q_INVOKABLE void hide() override;

  QString getScale();
  void setScale(const QString& scale);
  bool getFullScreen() const { return full_screen_; }

  // The rectangle the widget takes over item name, in the view; false
  // when the item is missing or hidden.
  bool targetRect(const QString& name, QRect* rect) const;

 signals:
  void scaleChanged();
  void fullScreenChanged();

 public slots:
  void setNormalScreen();
  void setFullScreen();
  void changeFullScreen();
  void setSharingVideoGeometry(QString name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void onLanguageChanged();
  void optionChanged(const QString& key, const QVariant& value);

 private:
  bool canChangeMode() const;
  void rejectSharing();

  BaseDeclarativeView* view_ = nullptr;
  QPointer<SharingWidget> widget_;
  QString scale_;
  bool maximized_before_ = false;
  bool full_screen_ = false;
  int width_ = kWidth;
  int height_ = kHeight;
};
