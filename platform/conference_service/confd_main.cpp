// parlavo-confd: the conference service of the local server. Signs in as
// conference@DOMAIN through the engine's call manager and answers the
// agents' conference requests, sent to it as custom data.
//
//   parlavo-confd SERVER-FOLDER
//
// reads the folder's port, CA and service password, keeps its records in
// SERVER-FOLDER/conferences/ and ends on SIGTERM or SIGINT. Every
// conference has an account of its own on the server (ID@DOMAIN), made and
// deleted with the server's administration commands (the service's account
// is the server's administrator); while it runs, its focus (parlavo-focus
// beside this program, or PARLAVO_FOCUS) is signed in as that account and
// takes the admitted callers.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "components/call_manager/core/call_manager_api.h"
#include "platform/conference_service/quiet_call_events.h"
#include "platform/conference_service/service_process.h"
#include "platform/conference_service/account_admin.h"
#include "platform/conference_service/conference_accounts.h"
#include "platform/conference_service/conference_records.h"
#include "platform/conference_service/directory_service.h"
#include "platform/conference_service/focus_runner.h"
#include "platform/conference_service/material_server.h"
#include "platform/conference_service/records_clock.h"
#include "platform/conference_service/room_admin.h"
#include "platform/conference_service/service_pages.h"

namespace {

using namespace Tandemo;

constexpr const char* kDataName = "parlavo.conference";
using service_process::ReadLine;

void Log(const std::string& text) { service_process::Log("confd", text); }

// The request's operation for the log: a short lower-case word, else "?".
std::string OpOf(const std::string& request) {
  const QString op = QJsonDocument::fromJson(QByteArray::fromStdString(request)).object().value("op").toString();
  static const QRegularExpression word(QStringLiteral("^[a-z]{1,16}$"));
  return word.match(op).hasMatch() ? op.toStdString() : "?";
}

// What the call manager's threads report, queued for the main loop.
struct Inbox : tQuietCallEvents {
  struct Item {
    std::string from, name, data;
    // Where the answer goes instead of back to `from` (a page's request).
    std::function<void(const std::string&)> reply;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> items;
  std::atomic<bool> signedIn{false}, signedOut{false};

  void OnCustomData(const char* peer, const char* name, const void* data, unsigned long length) override {
    if (!peer || !name || !data) return;
    std::lock_guard<std::mutex> lock(mutex);
    items.push_back({peer, name, std::string(static_cast<const char*>(data), length), {}});
    changed.notify_all();
  }
  void OnLoggedIn() override {
    signedIn = true;
    changed.notify_all();
  }
  void OnLoggedOut(teLoggedOutReason) override {
    signedIn = false;
    signedOut = true;
    changed.notify_all();
  }
};

// A focus signs in within this; an entry is answered once it has.
constexpr int kFocusReadyMs = 10000;
const char kNotStartedText[] = "The conference could not be started on this server";

// The answer `json` turned into a refusal with `text`.
std::string Refused(const std::string& json, const char* text) {
  QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  o["ok"] = false;
  o["text"] = QString::fromUtf8(text);
  o.remove("conference");
  o.remove("address");
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

QString NewToken() {
  quint32 words[8];
  QRandomGenerator::system()->fillRange(words);
  QString s;
  for (quint32 w : words) s += QString::number(w, 16).rightJustified(8, '0');
  return s;
}

// The ID of the conference a "create" request asks for, or empty.
QString CreatedId(const std::string& request) {
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(request)).object();
  if (o.value("op").toString() != "create") return QString();
  const QString id = o.value("conference").toObject().value("id").toString().toLower();
  return confd::ConferenceAccounts::UsableId(id) ? id : QString();
}

}  // namespace

std::function<int64_t()>& confd::RecordsClock() {
  static std::function<int64_t()> clock;
  return clock;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parlavo-confd SERVER-FOLDER\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  ::umask(077);
  const std::string dir = argv[1];
  const std::string domain = "localhost";
  const std::string portText = ReadLine(dir + "/port");
  const std::string password = ReadLine(dir + "/service-password");
  if (portText.empty() || password.empty()) {
    Log("no port or service password in " + dir);
    return 1;
  }
  const std::string data = dir + "/conferences";
  ::mkdir(data.c_str(), 0700);
  ::mkdir((data + "/materials").c_str(), 0700);
  ::mkdir((data + "/logs").c_str(), 0700);
  ::chmod(data.c_str(), 0700);

  confd::ConferenceRecords records(data + "/records.json", QString::fromStdString("conference." + domain), NewToken);
  if (confd::RecordsClock()) records.SetClock(confd::RecordsClock());
  std::string error;
  if (!records.Load(&error)) {
    Log(error);
    return 1;
  }
  if (!error.empty()) Log(error);
  records.SetMaterialRemover([data](const QString& file) {
    if (!file.isEmpty()) QFile::remove(QString::fromStdString(data + "/materials/") + file);
  });

  service_process::CatchStopSignals();

  Inbox inbox;
  tiCallManager* manager = CreateNorvanCallManager(&inbox, 0, (data + "/logs/confd.log").c_str());
  if (!manager) {
    Log("the call manager did not start");
    return 1;
  }
  manager->SetOption("transport.tls.caFile", 0, (dir + "/ca.pem").c_str());
  manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
  // Rooms are made over a connection of their own: the call manager can
  // enter a room but not name its owner and members, and members-only
  // rooms let nobody else in.
  confd::RoomAdmin::Account roomAccount;
  roomAccount.port = quint16(std::atoi(portText.c_str()));
  roomAccount.domain = QString::fromStdString(domain);
  roomAccount.user = QStringLiteral("conference");
  roomAccount.password = QString::fromStdString(password);
  roomAccount.caFile = QString::fromStdString(dir + "/ca.pem");
  confd::RoomAdmin rooms(roomAccount);
  QObject::connect(&rooms, &confd::RoomAdmin::roomMade, [](const QString& room, bool ok, const QString& text) {
    if (!ok) Log("room " + room.toStdString() + " not made: " + text.toStdString());
  });
  records.SetRoomMaker([&rooms](const confd::Record& r) { rooms.makeRoom(r.jid, r.creator, r.participants); });
  rooms.start();

  // The user directory, where the server has a component for it: the
  // accounts of SERVER-FOLDER/directory.txt.
  std::unique_ptr<confd::DirectoryComponent> directory;
  const std::string directoryPort = ReadLine(dir + "/directory-port");
  const std::string directorySecret = ReadLine(dir + "/directory-secret");
  if (!directoryPort.empty() && !directorySecret.empty()) {
    confd::DirectoryComponent::Account d;
    d.port = quint16(std::atoi(directoryPort.c_str()));
    d.name = QString::fromStdString("directory." + domain);
    d.secret = QString::fromStdString(directorySecret);
    d.file = QString::fromStdString(dir + "/directory.txt");
    directory = std::make_unique<confd::DirectoryComponent>(d);
    QObject::connect(directory.get(), &confd::DirectoryComponent::connected, [] { Log("directory connected"); });
    QObject::connect(directory.get(), &confd::DirectoryComponent::failed,
                     [](const QString& why) { Log("directory: " + why.toStdString()); });
    directory->start();
  }

  // The conferences' own accounts, made with the server's administration
  // commands over the rooms' connection; also for those on record from before.
  using Outcome = confd::ConferenceAccounts::Outcome;
  confd::AccountAdmin accountAdmin(&rooms, QString::fromStdString(domain));
  confd::ConferenceAccounts accounts(dir, &accountAdmin, [] { return NewToken().left(32); });
  auto logFailure = [](bool ok, const std::string& why) {
    if (!ok) Log(why);
  };
  auto makeOnRecord = [&accounts, logFailure](const QString& id) {
    accounts.Make(id, [logFailure](Outcome o, const std::string& why) {
      logFailure(o == Outcome::Made || o == Outcome::Kept, why);
    });
  };
  for (auto& e : records.records())
    if (!accounts.Password(e.first).isEmpty()) makeOnRecord(e.first);
  // A conference on record without its account (none made yet, or its
  // making unanswered) is tried again at every sign-in.
  QObject::connect(&rooms, &confd::RoomAdmin::signedIn, [&records, &accounts, makeOnRecord] {
    for (auto& e : records.records())
      if (accounts.Password(e.first).isEmpty() && !accounts.Making(e.first)) makeOnRecord(e.first);
  });
  confd::FocusRunner focuses(confd::FocusRunner::ProgramIn(QCoreApplication::applicationDirPath()),
                             QString::fromStdString(dir));
  // A new conference's account is made before its record: an ID whose
  // account the service did not make is refused as taken.
  std::set<QString> takenIds;
  records.SetIdTaken([&takenIds](const QString& id) { return takenIds.count(id) > 0; });
  std::function<void(const QString&)> forgetBoard;
  records.SetLifecycle([&](const confd::Record& r, bool made) {
    if (made) return;
    if (forgetBoard) forgetBoard(r.id);
    focuses.Stop(r.id);
    accounts.Remove(r.id, logFailure);
  });

  tSignParams params;
  params.signType = est_XMPP;
  std::snprintf(params.user, sizeof params.user, "conference");
  std::snprintf(params.displayName, sizeof params.displayName, "Conferences");
  std::snprintf(params.password, sizeof params.password, "%s", password.c_str());
  std::snprintf(params.domain, sizeof params.domain, "%s", domain.c_str());
  params.port = uint16_t(std::atoi(portText.c_str()));
  std::snprintf(params.client.client, sizeof params.client.client, "parlavo-confd");
  std::snprintf(params.client.version, sizeof params.client.version, "1.0");
  std::snprintf(params.client.os, sizeof params.client.os, "Linux");

  auto send = [&](const confd::Message& m) {
    int r = manager->SendData(m.to.c_str(), kDataName, m.json.data(), m.json.size());
    if (r != 0) Log("sending to " + m.to + " failed (" + std::to_string(r) + ")");
  };

  // Materials over HTTPS on loopback, with the server's certificate.
  confd::MaterialServer materials(&records, QString::fromStdString(data + "/materials"), send);
  QString failure;
  if (!materials.Start(QString::fromStdString(dir + "/server.pem"), QString::fromStdString(dir + "/server.key"),
                       &failure)) {
    Log("materials: " + failure.toStdString());
    return 1;
  }
  records.SetMaterialBase(QString("https://%1:%2/materials").arg(QString::fromStdString(domain)).arg(materials.serverPort()));

  // Requests not handled yet, and the account check of a creation.
  std::deque<Inbox::Item> waiting;

  // The service's pages over HTTPS on loopback, with the server's
  // certificate, on the port of SERVER-FOLDER/pages-port (a free one when
  // there is none, written there).
  ::mkdir((data + "/boards").c_str(), 0700);
  const QString boards = QString::fromStdString(data + "/boards");
  confd::ServicePages pages(&records, QString::fromStdString(domain), boards,
                            [&waiting](const QString& user, const std::string& request,
                                       std::function<void(const std::string&)> done) {
                              waiting.push_back({user.toStdString(), kDataName, request, std::move(done)});
                            });
  const std::string pagesPortFile = dir + "/pages-port";
  const int pagesPort = std::atoi(ReadLine(pagesPortFile).c_str());
  const QString pagesCertificate = QString::fromStdString(dir + "/server.pem");
  const QString pagesKey = QString::fromStdString(dir + "/server.key");
  const quint16 wanted = quint16(pagesPort > 0 && pagesPort < 65536 ? pagesPort : 0);
  bool pagesUp = pages.Start(pagesCertificate, pagesKey, wanted, &failure);
  // A port taken meanwhile: the pages move to a free one, written below.
  if (!pagesUp && wanted != 0) {
    Log("pages: port " + std::to_string(wanted) + ": " + failure.toStdString() + "; another port is taken");
    pagesUp = pages.Start(pagesCertificate, pagesKey, 0, &failure);
  }
  if (!pagesUp) {
    Log("pages: " + failure.toStdString());
    return 1;
  }
  if (pagesPort != pages.serverPort()) {
    std::ofstream out(pagesPortFile, std::ios::trunc);
    out << pages.serverPort() << "\n";
  }
  Log("pages on port " + std::to_string(pages.serverPort()));
  forgetBoard = [&pages](const QString& id) { pages.Forget(id); };

  // Entries admitted and answered once the conference's focus is signed in.
  struct Entry {
    confd::Message answer;
    QString id;
    std::chrono::steady_clock::time_point deadline;
    int starts = 1;
  };
  std::vector<Entry> entries;
  std::map<QString, bool> focusReady;
  std::map<QString, std::chrono::steady_clock::time_point> lastPing;
  auto focusJid = [&](const QString& id) { return records.AddressOf(id) + "/norvan"; };
  QObject::connect(&rooms, &confd::RoomAdmin::pinged, [&](const QString& jid, bool online) {
    for (auto& e : records.records())
      if (online && focusJid(e.first).compare(jid, Qt::CaseInsensitive) == 0 && focuses.Running(e.first))
        focusReady[e.first] = true;
  });
  QObject::connect(&focuses, &confd::FocusRunner::ended, [&](const QString& id) {
    focusReady.erase(id);
    Log("focus of " + id.toStdString() + " ended");
  });
  auto startFocus = [&](const QString& id) {
    QString why;
    if (focuses.Running(id)) return true;
    if (!focuses.Start(id, accounts.Password(id), &why)) {
      Log(why.toStdString());
      return false;
    }
    Log("focus of " + id.toStdString() + " started");
    return true;
  };
  // An admitted entry: answered at once while the focus is there.
  auto admit = [&](const confd::Message& answer, const QString& id) {
    if (focusReady[id] && focuses.Running(id)) return send(answer);
    if (!startFocus(id)) return send({answer.to, Refused(answer.json, kNotStartedText)});
    entries.push_back({answer, id, std::chrono::steady_clock::now() + std::chrono::milliseconds(kFocusReadyMs)});
  };
  auto lookAtEntries = [&](std::chrono::steady_clock::time_point now) {
    for (auto it = entries.begin(); it != entries.end();) {
      const QString id = it->id;
      bool done = true;
      if (focusReady[id] && focuses.Running(id)) {
        send(it->answer);
      } else if (now > it->deadline || !records.records().count(id)) {
        send({it->answer.to, Refused(it->answer.json, kNotStartedText)});
      } else if (!focuses.Running(id) && (it->starts++ >= 2 || !startFocus(id))) {
        send({it->answer.to, Refused(it->answer.json, kNotStartedText)});
      } else {
        done = false;
        if (now - lastPing[id] > std::chrono::milliseconds(300)) {
          lastPing[id] = now;
          rooms.ping(focusJid(id));
        }
      }
      it = done ? entries.erase(it) : std::next(it);
    }
  };
  auto lastEndLook = std::chrono::steady_clock::now();

  std::map<QString, bool> present;  // invitees seen online at the last look
  auto lastLogin = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  auto lastLook = lastLogin;
  auto online = [&](const QString& user) {
    char status[64] = {};
    return manager->GetPeerStatus(user.toUtf8().constData(), status, sizeof status) == 0 && status[0] &&
           std::strcmp(status, "offline") != 0;
  };
  struct {
    bool checking = false, checked = false;
    Outcome outcome = Outcome::Failed;
  } account;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (service_process::StopFlag()) {
      app.quit();
      return;
    }
    auto now = std::chrono::steady_clock::now();
    if (!inbox.signedIn && now - lastLogin > std::chrono::seconds(3)) {
      lastLogin = now;
      present.clear();
      manager->Login(params, "");
    }
    {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      for (auto& item : inbox.items) waiting.push_back(std::move(item));
      inbox.items.clear();
    }
    // In their order; a creation waits for its account.
    while (!waiting.empty() && !account.checking) {
      const Inbox::Item item = waiting.front();
      if (item.name != kDataName) {
        waiting.pop_front();
        continue;
      }
      const QString newId = CreatedId(item.data);
      if (!newId.isEmpty() && !records.records().count(newId) && !account.checked) {
        account.checking = true;
        accounts.Make(newId, [&account](Outcome o, const std::string& why) {
          account.checking = false;
          account.checked = true;
          account.outcome = o;
          if (o == Outcome::Failed) Log(why);
        });
        continue;
      }
      waiting.pop_front();
      const bool checked = account.checked;
      account.checked = false;
      if (checked && account.outcome == Outcome::Taken) takenIds.insert(newId);
      Log(OpOf(item.data) + " from " + confd::ConferenceRecords::BareJid(item.from).toStdString());
      bool first = true;
      for (auto& m : records.Handle(item.from, item.data)) {
        if (first && item.reply) {
          first = false;
          item.reply(m.json);
          continue;
        }
        const QJsonObject o = first ? QJsonDocument::fromJson(QByteArray::fromStdString(m.json)).object() : QJsonObject();
        const bool admitted = first && o.value("op").toString() == "enter" && o.value("ok").toBool();
        first = false;
        if (admitted) {
          Log("entry of " + confd::ConferenceRecords::BareJid(m.to).toStdString() + " to " +
              o.value("id").toString().toStdString());
          admit(m, o.value("id").toString());
          continue;
        }
        send(m);
        // Invited now: the next look sends it again only after a new presence.
        QString to = confd::ConferenceRecords::BareJid(m.to);
        if (m.json.find("\"op\":\"invited\"") != std::string::npos && !present.count(to)) present[to] = online(to);
      }
      takenIds.clear();
      // An account made for a conference then refused on other grounds goes.
      if (checked && account.outcome == Outcome::Made && !records.records().count(newId))
        accounts.Remove(newId, logFailure);
    }
    lookAtEntries(now);
    // At a conference's end its members are told and its focus ends.
    if (now - lastEndLook > std::chrono::milliseconds(500)) {
      lastEndLook = now;
      QStringList ended;
      for (auto& m : records.TakeEnded(&ended)) send(m);
      std::vector<confd::Message> recorded;
      records.LookAtRecordings(&recorded);
      for (auto& m : recorded) send(m);
      for (const QString& id : ended) {
        Log("conference " + id.toStdString() + " ended");
        focuses.Stop(id);
      }
      // Entries still waiting for the focus of one that ended are refused.
      for (auto it = entries.begin(); it != entries.end();) {
        if (!ended.contains(it->id)) {
          ++it;
          continue;
        }
        send({it->answer.to, Refused(it->answer.json, kNotStartedText)});
        it = entries.erase(it);
      }
    }
    // Invitations still unanswered go again when their invitee comes online.
    if (inbox.signedIn && now - lastLook > std::chrono::seconds(1)) {
      lastLook = now;
      for (const QString& user : records.Invitees()) {
        bool on = online(user);
        bool& was = present[user];
        if (on && !was)
          for (auto& m : records.PendingFor(user)) send(m);
        was = on;
      }
    }
  });
  tick.start(50);
  app.exec();
  focuses.StopAll(3000);
  manager->Logout("", teLoggedOutReason(0));
  delete manager;
  return 0;
}
