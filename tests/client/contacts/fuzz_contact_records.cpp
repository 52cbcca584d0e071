// Contact records as the agent hands them over (addresses, names, groups,
// pictures) fed to the contact model and the picture table.
#include <cstddef>
#include <cstdint>

#include "client/contacts/avatar_provider.h"
#include "client/contacts/roster_list_model.h"
#include "tests/client/support/fuzz_application.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ensureFuzzApplication();
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  const QList<QByteArray> parts = bytes.split('\n');
  gui::RosterStruct roster;
  for (int i = 0; i + 3 < parts.size(); i += 4) {
    gui::ContactInfo c;
    c.jid = QString::fromUtf8(parts.at(i));
    c.name = QString::fromUtf8(parts.at(i + 1));
    c.group = QString::fromUtf8(parts.at(i + 2));
    c.avatar = parts.at(i + 3);
    c.status = c.avatar.isEmpty() ? 0 : quint8(c.avatar.at(0)) % 12;
    c.itemState = c.name.size() % 4;
    roster << c;
  }
  RosterListModel model;
  model.setContactList(roster);
  for (const gui::ContactInfo& c : roster) model.updateContact(c);
  for (int row = 0; row < model.rowCount(); ++row)
    for (int role : model.roleNames().keys()) model.data(model.index(row, 0), role);
  AvatarProvider provider;
  provider.requestImage(QString::fromUtf8(bytes.left(64)), nullptr, QSize(16, 16));
  AvatarProvider::insertImage(QStringLiteral("fuzz"), bytes);
  // The picture table lives for the process; keep it from growing run by run.
  for (const gui::ContactInfo& c : roster) AvatarProvider::removeImageForId(c.jid);
  return 0;
}
