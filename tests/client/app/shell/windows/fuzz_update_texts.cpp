// Texts the service sends: offered update versions and material names.
// Version order must be strict, and a material's name may only ever add a
// "." and letters or digits to the path the user chose.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "client/app/shell/windows/about_window.h"
#include "client/app/shell/scene/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  const QString a = text.section('\n', 0, 0);
  const QString b = text.section('\n', 1);
  if (!a.isEmpty() && !b.isEmpty() && a != "is not defined" && b != "is not defined") {
    if (AboutWindow::less(a, b) && AboutWindow::less(b, a)) abort();
    if (AboutWindow::less(a, a)) abort();
  }
  const QString chosen = QStringLiteral("/home/user/target");
  const QString path = Proxy::targetPathForMaterial(chosen, text);
  if (!path.startsWith(chosen)) abort();
  const QString added = path.mid(chosen.size());
  if (!added.isEmpty()) {
    if (added[0] != '.') abort();
    for (int i = 1; i < added.size(); ++i)
      if (!added[i].isLetterOrNumber()) abort();
  }
  return 0;
}
