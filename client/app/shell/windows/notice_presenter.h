#pragma once
// Where the shell shows its error and information notices. The pop-up
// controller installs itself here at start-up; before that, notices are
// written to the log so that none is lost.

#include <QString>
#include <QTime>

class NoticePresenter {
 public:
  virtual ~NoticePresenter() = default;
  virtual void addErrorWidget(const QString& text, const QString& title, const QString& third,
                              const QTime& time) = 0;
  virtual void addInfoWidget(const QString& text, const QString& title, const QString& third,
                             const QTime& time) = 0;

  static NoticePresenter* current();
  // The log line every notice leaves, shown or not.
  static void log(bool error, const QString& title, const QString& text);
  // Null restores the logging presenter. Not owned.
  static void install(NoticePresenter* presenter);
};
