#include "client/app/shell/windows/question_presenter.h"

#include <QCheckBox>
#include <QMessageBox>

#include "client/app/agent/agent_api.h"
#include "client/app/agent_loader.h"
#include "client/app/agent_options.h"

namespace {

class MessageBoxQuestion : public QuestionPresenter {
 public:
  int ask(int type, const QString& text, const QString& secondText, const QString& checkText,
          const QString& optionKey) override {
    QMessageBox box(type == 1 ? QMessageBox::Question : QMessageBox::Information,
                    QObject::tr("Parlavo Desk"), text,
                    type == 1 ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    box.setInformativeText(secondText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, type == 1);
    QCheckBox* check = nullptr;
    if (!checkText.isEmpty() && !optionKey.isEmpty()) {
      check = new QCheckBox(checkText, &box);
      check->setChecked(AgentOptions::instance()->getOption(optionKey).toBool());
      QObject::connect(check, &QCheckBox::toggled, [optionKey](bool on) {
        gui::OptionsHash one;
        one.insert(optionKey, on);
        if (AgentApi* agent = agentApi()) agent->setOptions(one);
        AgentOptions::instance()->updateOption(optionKey, on);
      });
      box.setCheckBox(check);
    }
    const int r = box.exec();
    return (r == QMessageBox::Ok) ? Accepted : Cancelled;
  }
  QObject* askLater(int type, const QString& text, std::function<void(int)> answered) override {
    auto* box = new QMessageBox(
        type == 1 ? QMessageBox::Question : QMessageBox::Information, QObject::tr("Parlavo Desk"),
        text, type == 1 ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, type == 1);
    QObject::connect(box, &QMessageBox::finished, box, [box, answered](int) {
      answered(box->clickedButton() == box->button(QMessageBox::Ok) ? Accepted : Cancelled);
    });
    box->open();
    return box;
  }
};

MessageBoxQuestion g_builtin;
QuestionPresenter* g_current = nullptr;

}  // namespace

QObject* QuestionPresenter::askLater(int type, const QString& text,
                                     std::function<void(int)> answered) {
  answered(ask(type, text, QString(), QString(), QString()));
  return nullptr;
}

QuestionPresenter* QuestionPresenter::current() { return g_current ? g_current : &g_builtin; }

void QuestionPresenter::install(QuestionPresenter* presenter) { g_current = presenter; }
