#pragma once
// The question and information dialog, with an optional check box that
// mirrors a boolean option. Information windows close themselves 3 s after
// they are first shown.

#include <QString>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/windows/question_presenter.h"

class QTimer;

class MessageWindow : public BaseDeclarativeView {
  Q_OBJECT
  Q_PROPERTY(bool isQuestion READ isQuestion NOTIFY messageTypeChanged)
  Q_PROPERTY(QString message READ message NOTIFY messageTypeChanged)
  Q_PROPERTY(QString checkBoxText READ checkBoxText NOTIFY messageTypeChanged)
  Q_PROPERTY(QString title READ title NOTIFY messageTypeChanged)
  Q_PROPERTY(bool checkBoxChecked READ checkBoxChecked NOTIFY checkBoxChanged)

 public:
  enum MESSAGE_TYPE { Information = 0, Question = 1 };

  MessageWindow(MESSAGE_TYPE type, const QString& title, const QString& message,
                const QString& checkBoxText, const QString& optionKey);
  ~MessageWindow() override;

  QString message() const { return message_; }
  QString checkBoxText() const { return check_box_text_; }
  QString title() const { return title_; }
  bool checkBoxChecked() const;
  int result() const { return result_; }

  int exec();

 signals:
  void checkBoxChanged();
  void messageTypeChanged();
  void accepted();
  void canceled();

 public slots:
  void onAccepted();
  void onCanceled();
  void onToggleCheckBox(bool checked);
  bool isQuestion() const { return type_ == Question; }

 private slots:
  void onShow();
  void optionChanged(const QString& option, const QVariant& value);

 private:
  MESSAGE_TYPE type_;
  QString check_box_text_;
  QString option_key_;
  QString title_;
  QString message_;
  int result_ = -1;
  QTimer* timer_ = nullptr;
};

// Shows the shell's questions in a message window.
class MessageWindowPresenter : public QuestionPresenter {
 public:
  int ask(int type, const QString& text, const QString& secondText, const QString& checkText,
          const QString& optionKey) override;
  QObject* askLater(int type, const QString& text, std::function<void(int)> answered) override;
};

// An information window shown without waiting, deleted once hidden.
MessageWindow* showInformation(const QString& title, const QSize& fixedSize = QSize());
