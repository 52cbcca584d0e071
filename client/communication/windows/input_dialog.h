#pragma once
// Small dialogs: one that hands back the one to four texts its scene
// collects, and one that picks a person (the moderator) from a list.
// Both delete themselves once hidden.

#include <QStringList>

#include "client/app/shell/scene/base_declarative_view.h"

class InputDialog : public BaseDeclarativeView {
  Q_OBJECT

 public:
  explicit InputDialog(const QString& scene);
  QString scene() const { return scene_; }

 signals:
  void apply(QStringList texts);

 public slots:
  void btOkClicked(QString first);
  void btOkClicked2(QString first, QString second);
  void btOkClicked3(QString first, QString second, QString third);
  void btOkClicked4(QString first, QString second, QString third, QString fourth);
  void btCancelClicked();

 private:
  void finish(const QStringList& texts);
  QString scene_;
};

class SelectUserDialog : public BaseDeclarativeView {
  Q_OBJECT

 public:
  SelectUserDialog();
  void setModel(QObject* model);

 signals:
  void apply(QString jid);

 private slots:
  void btOkClicked(const QString& jid);
  void btCancelClicked();
  void onLanguageChanged();
};
