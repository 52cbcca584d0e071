// Picture bytes from outside through the bounded decoder.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

#include "client/contacts/picture_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  const QImage image = picture::decode(QByteArray(reinterpret_cast<const char*>(data), int(size)));
  if (!image.isNull() && (image.width() > picture::kShownSide || image.height() > picture::kShownSide)) __builtin_trap();
  return 0;
}
