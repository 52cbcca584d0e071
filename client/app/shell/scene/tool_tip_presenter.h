#pragma once
// Where scene views show their tool tips. The shared tool-tip view of the
// notifications side installs itself here; until then the widget tool tip
// is used.

#include <QString>

class ToolTipPresenter {
 public:
  virtual ~ToolTipPresenter() = default;
  // Global position, size and text.
  virtual void show(int x, int y, int width, int height, const QString& text) = 0;
  virtual void hide() = 0;

  static ToolTipPresenter* current();
  // Null restores the built-in presenter. Not owned.
  static void install(ToolTipPresenter* presenter);
};
