// Requests from any signed-in user, as the service reads them, and the
// focus's state file, as the entry and prolonging rules read it, and its
// list of recordings.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <string>

#include "platform/conference_service/conference_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder of its own: the records, members and state files go there, in
  // memory when it can (the records are synced to disk on every change).
  static const QString folder =
      QString("%1/fuzz-confd-%2").arg(QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : "/tmp").arg(::getpid());
  static int n = 0;
  QDir().mkpath(folder);
  {
    confd::ConferenceRecords records((folder + "/records.json").toStdString(), "conference.localhost",
                                     [] { return QString::number(++n); });
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each input twice: once as the creator of what it makes, once as another user.
    records.Handle("demo1@localhost/a", text);
    records.Handle("demo2@localhost", text);
    records.Handle("demo1@localhost",
                   R"({"op":"create","conference":{"id":"424242","start":1,"stop":9e15,"password":"0a1b"}})");
    QFile state(folder + "/424242.focus.json");
    if (state.open(QIODevice::WriteOnly)) state.write(text.data(), qint64(size));
    state.close();
    records.Handle("demo2@localhost", R"({"op":"enter","id":"424242","password":"0a1b"})");
    records.Handle("demo2@localhost", R"({"op":"prolong","id":"424242"})");
    // The same bytes as the focus's list of its recordings.
    std::vector<confd::Message> pushes;
    records.TakeRecordings("424242", QByteArray(reinterpret_cast<const char*>(data), int(size)),
                           &pushes);
  }
  QDir(folder).removeRecursively();
  return 0;
}
