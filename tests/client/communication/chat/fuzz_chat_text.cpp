// Chat text and offered file names from the network through the HTML
// renderer and the file-name cleaner.

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "client/communication/chat/chat_html.h"
#include "client/communication/chat/received_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  static const chat_html::Emoticons emoticons{{":)", "<3", ";-)"}, [](const QString&) { return QString("e.png"); }};
  const QString html = chat_html::render(text, 12, &emoticons);
  if (html.contains(QLatin1String("<script"))) abort();
  const QString name = received_file::safeName(text);
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')) ||
      name.toUtf8().size() > 255)
    abort();
  return 0;
}
