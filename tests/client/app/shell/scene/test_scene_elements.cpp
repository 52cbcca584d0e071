// The shared scene elements load without warnings in both view bases and
// behave as the scenes expect.

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>

#include "client/app/shell/scene/base_declarative_view.h"
#include "client/app/shell/scene/old_base_declarative_view.h"
#include "tests/client/app/shell/shell_test_support.h"

namespace {

// One scene with every element, built from the compiled-in element folder.
const char kGallery[] = R"(
import QtQuick 2.15
import "qrc:/qml/elements"
Item {
    width: 400; height: 300
    property string picked: ""
    Window { objectName: "frame"; anchors.fill: parent; title: "Gallery"
        ToolBarButtons { objectName: "bar"; menuVisible: true; rootVisible: true } }
    Button { objectName: "button"; text: "Press" }
    ToggleButton { objectName: "toggle"; textOn: "On"; textOff: "Off" }
    CheckBox { objectName: "check"; text: "Check" }
    RadioButton { objectName: "radio"; text: "Radio" }
    LineEdit { objectName: "edit"; text: "abc" }
    SearchInput { objectName: "search" }
    ComboBoxButton { objectName: "combo"; model: ["one", "two"] }
    Slider { objectName: "slider"; value: 50 }
    ExpandableItem { objectName: "expand"; name: "More"; heightValue: 40 }
    Flickable { id: area; width: 100; height: 50; contentHeight: 500
        ScrollBar { objectName: "scroll"; scrollArea: area; height: 50 } }
    ContextMenu { objectName: "menu"
        cmModel: [{ name: "First", action_id: "firstID", visible: true },
                  { name: "Hidden", action_id: "hiddenID", visible: false }]
        onItemSelected: parent.picked = action_id }
    AgentText { text: "a" } HeadingText { text: "h" } TitleText { text: "t" }
    SmallText { text: "s" } LinkText { text: "l" } Line {} WaitIndicator {} Logo {}
}
)";

// Finds an element by its objectName at any depth below the root. A miss is reported with the name
// and returned as null.
QQuickItem* child(QQuickItem* root, const char* name) {
  QQuickItem* item = root->findChild<QQuickItem*>(name);
  EXPECT_NE(item, nullptr) << name;
  return item;
}

// Invoking a signal by name emits it. No mouse event is sent, so the element's place in the window
// does not matter.
void click(QQuickItem* item) {
  // Every clickable element has a MouseArea child; emit its clicked through the element API.
  QMetaObject::invokeMethod(item, "clicked");
}

// Shared by both view bases, so it uses only the root item. It has to return void because
// ASSERT_NE leaves the function with a plain return.
void checkGallery(QQuickItem* root) {
  ASSERT_NE(root, nullptr);
  QQuickItem* toggle = child(root, "toggle");
  EXPECT_EQ(toggle->property("state").toString(), "off");
  QQuickItem* check = child(root, "check");
  EXPECT_FALSE(check->property("checked").toBool());
  QQuickItem* combo = child(root, "combo");
  EXPECT_EQ(combo->property("count").toInt(), 2);
  QQuickItem* expand = child(root, "expand");
  const qreal closed = expand->height();
  expand->setProperty("selected", true);
  EXPECT_GT(expand->property("heightValue").toInt() + closed, closed);
  QQuickItem* menu = child(root, "menu");
  // Parameters of a QML function without types are QVariant to C++, so the numbers must be wrapped
  // or the call would not find its match.
  QMetaObject::invokeMethod(menu, "popup", Q_ARG(QVariant, 10), Q_ARG(QVariant, 10));
  EXPECT_TRUE(menu->isVisible());
  // Emits the menu's signal as if the first entry had been chosen. The gallery's handler copies
  // action_id into "picked", which gives "firstID". The argument types must match those the signal
  // declares.
  QMetaObject::invokeMethod(menu, "itemSelected", Q_ARG(QVariant, "First"),
                            Q_ARG(QVariant, "firstID"), Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(int, 0));
  EXPECT_EQ(root->property("picked").toString(), "firstID");
  // The gallery text never names this item, so it comes with the elements. It must be hidden here
  // because the waiting state is set only after this check.
  QQuickItem* overlay = child(root, "waitOverlay");
  EXPECT_FALSE(overlay->isVisible());
  click(child(root, "button"));
}

// The two views share these calls but not a resize enum: QQuickView and QQuickWidget each define
// their own, hence the second template parameter.
template <class View, class Mode>
void runGallery(Mode sizeToView) {
  View view;
  view.setResizeMode(sizeToView);
  // The scene travels inside the URL, so its line breaks, quotes and braces are percent-encoded.
  view.setSource(QUrl("data:text/plain," + QUrl::toPercentEncoding(kGallery)));
  // The message is built only when the check fails, so first() is never called on an empty list.
  ASSERT_TRUE(view.errors().isEmpty()) << view.errors().first().toString().toStdString();
  view.show();
  checkGallery(view.rootObject());
  // Set on the view alone: the overlay has to follow through the scene's bindings.
  view.setWaiting(true);
  EXPECT_TRUE(child(view.rootObject(), "waitOverlay")->isVisible());
}

using SceneElementsTest = ShellTest;

TEST_F(SceneElementsTest, LoadInTheQuickViewAndFollowTheWaitingState) {
  runGallery<BaseDeclarativeView>(QQuickView::SizeRootObjectToView);
}

TEST_F(SceneElementsTest, LoadInTheWidgetView) {
  runGallery<OldBaseDeclarativeView>(QQuickWidget::SizeRootObjectToView);
}

// The tool bar shows on this platform, its buttons emit their signals and
// still act on the view.
TEST_F(SceneElementsTest, ToolBarButtonsEmitTheirSignalsAndActOnTheView) {
  BaseDeclarativeView view;
  view.setSource(QUrl("data:text/plain," + QUrl::toPercentEncoding(kGallery)));
  ASSERT_TRUE(view.errors().isEmpty());
  view.show();
  // The gallery sets menuVisible and rootVisible on the bar.
  QQuickItem* bar = child(view.rootObject(), "bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  QSignalSpy hide(bar, SIGNAL(hideClicked()));
  QSignalSpy expand(bar, SIGNAL(expandClicked()));
  QSignalSpy close(bar, SIGNAL(closeClicked()));
  QSignalSpy closing(&view, SIGNAL(closing(QQuickCloseEvent*)));
  struct Step {
    const char* button;
    // Pointers, because a QSignalSpy is a QObject and cannot be copied into the table.
    QSignalSpy* spy;
  } steps[] = {{"toolBarHide", &hide}, {"toolBarExpand", &expand}, {"toolBarClose", &close}};
  // Close comes last because it acts on the view the other two buttons still need.
  for (const Step& s : steps) {
    QQuickItem* button = child(bar, s.button);
    ASSERT_NE(button, nullptr);
    // Emits the button's own signal. The bar must turn it into its public one and also act on the
    // view.
    QMetaObject::invokeMethod(button, "activated");
    EXPECT_EQ(s.spy->count(), 1) << s.button;
  }
  // Counted after all three buttons, so neither hide nor expand may have closed the view.
  EXPECT_EQ(closing.count(), 1);
  // Checked at the end, so warnings raised by pressing the buttons count as well as those from
  // loading.
  EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join("\n").toStdString();
}

}  // namespace
