#include "client/app/shell/scene/tool_tip_presenter.h"

#include <QPoint>
#include <QToolTip>

namespace {

class WidgetToolTip : public ToolTipPresenter {
 public:
  void show(int x, int y, int, int, const QString& text) override {
    QToolTip::showText(QPoint(x, y), text);
  }
  void hide() override { QToolTip::hideText(); }
};

WidgetToolTip g_builtin;
ToolTipPresenter* g_current = nullptr;

}  // namespace

ToolTipPresenter* ToolTipPresenter::current() { return g_current ? g_current : &g_builtin; }

void ToolTipPresenter::install(ToolTipPresenter* presenter) { g_current = presenter; }
