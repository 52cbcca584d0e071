#pragma once
// Registry of the top-level window objects by type number. Each type's
// window class registers a factory; the registry builds the start-up types
// in order and the others on first request, once each, and never deletes them.

#include <QHash>
#include <QObject>
#include <functional>

class AgentWindow;

class WindowsController : public QObject {
  Q_OBJECT

 public:
  enum Type {
    About = 1,
    ConnectionSetup = 2,
    Login = 3,
    Roster = 4,
    P2P = 5,
    NoWindow6 = 6,
    NoWindow7 = 7,
    SearchContact = 8,
    SearchContactResult = 9,
    AddContactToGroup = 10,
    Communication = 11,
    Setup = 12,
    UserProfile = 13,
    History = 14,
    HardwareWizard = 15,
    EventDispatcher = 16,
    Sharing = 17,
    WhiteBoard = 18,
    WhiteBoardSecond = 19,
  };
  Q_ENUM(Type)

  using Factory = std::function<AgentWindow*()>;

  static WindowsController* instance();
  ~WindowsController() override;

  // The window class of a type installs its factory here before the windows
  // are built. Numbers that make no window (0, 6, 7, above 19) are refused.
  static bool setFactory(int type, Factory factory);
  static bool hasFactory(int type);

  // Types made at start, in order (6 is asked for and makes nothing).
  static QList<int> startUpTypes();

  void buildWindows();
  void createWindow(Type type);
  AgentWindow* window(int type) const { return windows_.value(type, nullptr); }
  void hideWindows();
  // Deletes every window with its scene, newest first, while the objects
  // its scenes read still exist; no window is made after it.
  void deleteWindows();

 public slots:
  AgentWindow* getWindow(WindowsController::Type type);

 private:
  explicit WindowsController(QObject* parent);

  QHash<int, AgentWindow*> windows_;
  QList<int> made_;  // types in the order they were made
  bool closed_ = false;
};
