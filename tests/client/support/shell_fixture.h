#pragma once
// Stand-ins for the shell's notice and question presenters, and the end of
// a case that opened windows through the windows controller.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <initializer_list>

#include "client/app/shell/windows/notice_presenter.h"
#include "client/app/shell/windows/question_presenter.h"

struct RecordedNotice {
  bool error;
  QString text, title;
};

class RecordingNotices : public NoticePresenter {
 public:
  QList<RecordedNotice> notices;
  QStringList texts;  // the notices' texts alone
  void addErrorWidget(const QString& text, const QString& title, const QString&, const QTime&) override {
    notices.append({true, text, title});
    texts << text;
  }
  void addInfoWidget(const QString& text, const QString& title, const QString&, const QTime&) override {
    notices.append({false, text, title});
    texts << text;
  }
};

// Answers every question with `answer` and keeps the texts asked.
class ScriptedQuestion : public QuestionPresenter {
 public:
  int answer = Accepted;
  QStringList asked;
  int ask(int, const QString& text, const QString&, const QString&, const QString&) override {
    asked << text;
    return answer;
  }
};

// Deletes the windows of these types, then the windows controller.
void closeWindows(std::initializer_list<int> types);
// Real loop turns, each followed by the deletions the scenes scheduled.
void settleDeletions();
