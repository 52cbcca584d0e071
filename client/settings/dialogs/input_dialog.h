#pragma once
// A small window asking for one line of text. OK hands the text on as a
// one-element list and hides the window; Cancel only hides it. The window
// deletes itself once hidden. In its own namespace: the call windows have
// an input dialog of their own, out of this folder's reach.

#include <QStringList>
#include <functional>

#include "client/app/shell/scene/base_declarative_view.h"

namespace settings {

class InputDialog : public BaseDeclarativeView {
  Q_OBJECT

 public:
  // scenePath is taken under "qrc:/qml", e.g. "/AddStatusPreset.qml".
  explicit InputDialog(const QString& scenePath);

  // Gives the reason a text is refused, or an empty text when it is taken.
  using Check = std::function<QString(const QString&)>;
  void setCheck(Check check) { check_ = std::move(check); }

  Q_INVOKABLE QString refusal(const QString& text) const;
  Q_INVOKABLE void btOkClicked(const QString& text);
  Q_INVOKABLE void btCancelClicked();

 signals:
  void apply(QStringList list);

 private:
  Check check_;
};

}  // namespace settings
