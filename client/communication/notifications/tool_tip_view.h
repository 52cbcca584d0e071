#pragma once
// The one tool-tip window shared by every view: a short hint near the
// pointer for two seconds. Installs itself as the shell's tool-tip presenter.

#include <QTimer>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/tool_tip_presenter.h"

class ToolTipView : public BaseDeclarativeView, public ToolTipPresenter {
  Q_OBJECT

 public:
  static ToolTipView* instance();
  ~ToolTipView() override;

  void show(int x, int y, int width, int height, const QString& text) override;
  void hide() override { BaseDeclarativeView::hide(); }
  QString label() const { return label_; }
  bool hidePending() const { return timer_.isActive(); }

 private slots:
  void onTimeout();

 private:
  ToolTipView();
  QTimer timer_;
  QString label_;
};
