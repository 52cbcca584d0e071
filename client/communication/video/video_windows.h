#pragma once
// The two native video windows of the communication window: the local one
// (the user's camera) and the remote one (the other side or the conference
// mix), child windows of the view that the agent library renders into.
// Each lies over a placeholder item of the visible page (RectangleWidget,
// found by object name) and follows it; full screen stretches the remote
// window over the whole view, local full screen the local one.
//
// The owner (the communication window) builds this object with its view,
// forwards its video slots and properties here (the scene calls them under
// the same names), connects the view's resize and move to resizeVideo(),
// and answers what only it knows through Hooks.

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QRect>
#include <QWindow>
#include <functional>

class AgentApi;
class MediaDeviceState;
class QKeyEvent;

class VideoWindows : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool fullScreen READ isFullScreen NOTIFY fullScreenChanged)
  Q_PROPERTY(bool compactMode READ compactMode WRITE setCompactMode NOTIFY compactModeChanged)

 public:
  enum ScreenMode { Normal = 0, FullScreen = 1, LocalFullScreen = 2 };
  // Kinds of the active tab, as the communications list numbers them.
  enum TabKind { NoTab = -1, ConferenceTab = 0, CallTab = 1, ChatTab = 2 };

  // The placeholders of the two pages.
  static const QString kRemoteConf, kLocalConf, kRemoteCall, kLocalCall;
  // Windows never get smaller than this over a placeholder.
  static constexpr int kMinWidth = 160;
  static constexpr int kMinHeight = 90;

  struct Hooks {
    std::function<int()> activeTab;             // a TabKind
    std::function<bool()> hasCallTab;           // a tab is a call or the conference
    std::function<bool()> closeAll;             // the owner's closeAllCommunications()
    std::function<bool(QKeyEvent*)> keyPress;   // true when the owner took the key
    std::function<WId()> sharedScreenWindow;    // its native window, made when missing; 0 none
    std::function<void()> dropSharedScreen;     // the shared-screen window drops its surface
  };

  // devices gives the camera's busy state (MediaDeviceState::instance() in
  // the program). The windows are made by createWidgets().
  VideoWindows(QQuickView* view, AgentApi* agent, MediaDeviceState* devices, QObject* parent = nullptr);
  ~VideoWindows() override;

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // The rectangle a window takes over placeholder item, in the view:
  // the placeholder's rectangle mapped to the scene, its corner rounded to
  // whole pixels, its size truncated, at least kMinWidth x kMinHeight.
  static QRect placeRect(const QQuickItem* item);

  // Makes both windows once and hands the agent their ids.
  void createWidgets();
  // Hands the agent the ids: local, remote, shared screen.
  void sendRenders();
  // Deletes both windows and has the shared-screen window drop its surface
  // (the owner's destructor calls it; this object's own deletes only the windows).
  void clearWidgets();
  QWindow* getLocalWidget();
  QWindow* getRemoteWidget();
  QWindow* localWindow() const { return local_; }
  QWindow* remoteWindow() const { return remote_; }

  int screenMode() const { return mode_; }
  bool isFullScreen() const;
  bool compactMode() const { return compact_; }
  void setCompactMode(bool on);

  // The video part of showing a page of kind tab: a call or the conference
  // shows both windows and places them on the next turn, a chat hides them.
  void pageShown(int tab);
  // The video part of the view shown again, for a call or the conference.
  void viewShown();
  // Window titles in the current language.
  void retranslate();

 public slots:
  void resizeVideo();
  void updateWidgetGeometry();
  void setLocalVideoGeometry(QString name);
  void setRemoteVideoGeometry(QString name);
  void setVisibleLocalVideo(bool visible);
  void showLocal();
  void hideLocal();
  void showRemote();
  void hideRemote();
  void setFullScreen();
  void setNormalScreen();
  void setLocalFullScreen();
  void changeScreenMode();
  void changeLocalScreenMode();
  void remoteVideoClicked(int x, int y);
  void alwaysOnTopChanged();

 signals:
  void fullScreenChanged();
  void compactModeChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void videoBusy(bool busy);

 private:
  QQuickItem* place(const QString& name) const;
  bool cameraBusy() const;
  bool viewVisible() const { return view_ && view_->isVisible(); }
  int activeTab() const { return hooks_.activeTab ? hooks_.activeTab() : NoTab; }
  QWindow* makeWindow();
  // Both windows anew (the old ones, if any, deleted).
  void makeWindows();
  static void show(QWindow* window);
  static void hide(QWindow* window);

  QPointer<QQuickView> view_;
  AgentApi* agent_;
  MediaDeviceState* devices_;
  QPointer<QWindow> local_;
  QPointer<QWindow> remote_;
  int mode_ = Normal;
  bool compact_ = false;
  Hooks hooks_;
};
