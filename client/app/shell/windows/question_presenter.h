#pragma once
// Modal questions of the shell (quit, restart). The message window of the
// notifications side installs itself here; until then a plain message box
// with the same texts, check box and option is used.

#include <QString>
#include <functional>

class QObject;

class QuestionPresenter {
 public:
  enum Answer { Accepted = 0, Cancelled = 1 };
  virtual ~QuestionPresenter() = default;
  // type 1 is a question. The check box shows the boolean option optionKey
  // and stores a change at once through the agent. Runs modally.
  virtual int ask(int type, const QString& text, const QString& secondText,
                  const QString& checkText, const QString& optionKey) = 0;
  // Shows the question and returns at once, without an event loop of its
  // own; answered gets the answer later. Gives the question window (it goes
  // when hidden), or null when the presenter answered before returning.
  virtual QObject* askLater(int type, const QString& text,
                            std::function<void(int answer)> answered);

  static QuestionPresenter* current();
  // Null restores the built-in presenter. Not owned.
  static void install(QuestionPresenter* presenter);
};
