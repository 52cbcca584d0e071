#pragma once
// The settings window's view: the scene "setup.qml" with the page list on
// the left and the shown page on the right, and Apply, Save, Cancel and
// Restore default values below. It owns one object of every page class,
// through which Apply and Restore default values run; the page on screen
// is the scene's own object of that class.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWindow>

#include "client/app/shell/scene/base_declarative_view.h"

class OptionsViewInterface;

class SetupMain : public BaseDeclarativeView {
  Q_OBJECT
  Q_PROPERTY(bool advancedVisible READ isAdvancedVisible NOTIFY advancedVisibleChanged)

 public:
  enum SetupType {
    AgentSettings = 0,
    Appearence = 1,
    HotKeys = 2,
    Chat = 3,
    Notifications = 4,
    Statuses = 5,
    Signals = 6,
    Hardware = 7,
    Network = 8,
    Accounts = 9,
    Advanced = 10,
  };
  Q_ENUM(SetupType)

  // A build setting: eight lower-case letters and two digits.
  static constexpr const char* kUnlockSequence = "pinewolf37";

  explicit SetupMain(QWindow* parent = nullptr);
  ~SetupMain() override;

  bool isAdvancedVisible() const { return advancedVisible_; }
  SetupType currentType() const { return current_; }
  OptionsViewInterface* page(SetupType type) const { return pages_.value(type); }
  void createSetupWindows();
  void addWindow(OptionsViewInterface* page, SetupType type);
  void changeAdvancedVisible();
  // The camera preview's native window, made on first use: a child of this
  // view laid over the hardware page's "preview" item.
  QWindow* getPreview();
  bool hasPreview() const { return !preview_.isNull(); }
  // The scene file of each page type.
  static QString sceneOf(SetupType type);

 signals:
  void cancelClicked(const QString& className);
  void applyClicked(const QString& className);
  void reloadPage();
  void advancedVisibleChanged();

 public slots:
  void onApply();
  void onCancel();
  void onSave();
  void display();
  void loadOptionsForType(int type);
  void show(const QString& qmlName);
  void onPageChanged(const QString& qml);
  void setPreviewGeometry();
  void showPreview(const QString& camera);
  void onBaseHidden();
  void onBaseMove();
  void onOptionsChanged(const QString& key, const QVariant& value);
  void onRestoreDefault();
  void onLanguageChanged();

 protected:
  bool event(QEvent* e) override;

 private:
  void createView();
  // The shown page: the scene's item of the current page's class.
  OptionsViewInterface* shownPage(const QString& className) const;
  void keyReleased(int key, Qt::KeyboardModifiers modifiers, const QString& text);

  QHash<int, OptionsViewInterface*> pages_;
  QPointer<QWindow> preview_;
  bool connected_ = false;
  SetupType current_ = AgentSettings;
  QString remaining_ = QLatin1String(kUnlockSequence);
  bool advancedVisible_ = false;
};
