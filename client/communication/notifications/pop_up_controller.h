/*
 * Offers overloads for making notices, and two counts that scenes can bind to. Callers go through
 * instance(), choose information or error, and leave placing, stacking and deletion to the
 * controller. The overloads differ in what a click does: only close, call one slot of a receiver,
 * or call one slot per button. Returned pointers are borrowed and must not be used once the notice
 * has been closed.
 */
#pragma once
// The two decks of pop-up notices, information and errors: only the newest
// notice of each is visible, the error deck sits right below the visible
// information notice. The only way to make a notice; it also presents the
// shell's notices and the agent's showPopup.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>

class PopUpWindow;
class NoButtonPopUpWindow;
class WithButtonPopUpWindow;

class PopUpController : public QObject {
  Q_OBJECT
  Q_PROPERTY(int errorCount READ getErrorCount NOTIFY errorCountChanged)
  Q_PROPERTY(int warningCount READ getWarningCount NOTIFY warningCountChanged)

 public:
  // Creates the controller on first use, which also installs it as the shell's notice presenter.
  static PopUpController* instance();
  ~PopUpController() override;

  NoButtonPopUpWindow* addInfoWidget(const QString& message, const QString& subject, const QString& jid,
                                     const QTime& time);
  NoButtonPopUpWindow* addErrorWidget(const QString& message, const QString& subject, const QString& jid,
                                      const QTime& time);
  // The slot must be a SLOT() string; a click on the notice calls it with jid.
  NoButtonPopUpWindow* addInfoWidget(const QString& message, const QObject* receiver, const char* slot,
                                     const QString& subject, const QString& jid, const QTime& time);
  NoButtonPopUpWindow* addErrorWidget(const QString& message, const QObject* receiver, const char* slot,
                                      const QString& subject, const QString& jid, const QTime& time);
  // Buttons and slotList are matched by index; while the receiver lives, a button beyond the end
  // of slotList only closes the notice.
  WithButtonPopUpWindow* addInfoWidget(const QString& message, const QStringList& buttons, const QObject* receiver,
                                       const QStringList& slotList, const QString& subject, const QString& jid,
                                       const QTime& time);
  WithButtonPopUpWindow* addErrorWidget(const QString& message, const QStringList& buttons, const QObject* receiver,
                                        const QStringList& slotList, const QString& subject, const QString& jid,
                                        const QTime& time);
  NoButtonPopUpWindow* addWidget(const QString& message, const QString& subject, const QString& jid,
                                 const QTime& time, bool error);
  NoButtonPopUpWindow* addWidget(const QString& message, const QObject* receiver, const char* slot,
                                 const QString& subject, const QString& jid, const QTime& time, bool error);
  WithButtonPopUpWindow* addWidget(const QString& message, const QStringList& buttons, const QObject* receiver,
                                   const QStringList& slotList, const QString& subject, const QString& jid,
                                   const QTime& time, bool error);

  // Hides the notice at once but deletes it later, so a notice may pass itself.
  void removeWidget(PopUpWindow* notice);
  void removeAll(bool error);
  // Shifts the error deck only, downwards for a positive dy; information notices stay at the top.
  void moveAll(int dy);
  int getErrorCount() const { return errors_.size(); }
  int getWarningCount() const { return infos_.size(); }
  // The decks, oldest first (for tests and the scenes).
  const QVector<PopUpWindow*>& errorDeck() const { return errors_; }
  const QVector<PopUpWindow*>& infoDeck() const { return infos_; }

 signals:
  // Can also be sent when the count is unchanged, since a removal sends both signals.
  void errorCountChanged();
  void warningCountChanged();

 public slots:
  void remove();
  void showMessage(const QString& message, const QString& subject);

 private:
  explicit PopUpController(QObject* parent);
  void addToDeck(PopUpWindow* notice);

  // A notice belongs to one deck, chosen by isError() when it is added.
  QVector<PopUpWindow*> errors_;
  QVector<PopUpWindow*> infos_;
};
