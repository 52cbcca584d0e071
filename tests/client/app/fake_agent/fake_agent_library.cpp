// Agent libraries for start-up tests, copied beside a copy of the program
// as "libagent.so". FAKE_AGENT_DIR names a folder that receives gui.log
// (log level debug) and "journal.txt", one line per operation of interest.
// FAKE_AGENT_ANSWERS_AT_ONCE answers option requests before they return.
#include <QFile>
#include <QTextStream>

#include "client/app/agent/fake_agent_api.h"
#include "client/app/agent/gui_metatypes.h"

namespace {

class JournalingAgent : public FakeAgentApi {
 public:
  JournalingAgent() {
    const QString dir = qEnvironmentVariable("FAKE_AGENT_DIR");
    journal_ = dir + "/journal.txt";
    values.insert("log.path", dir);
    values.insert("agent.log.level", "debug");
    // The user turned the quit question off, so commands end the instance
    // without a dialog that nobody could answer here.
    values.insert("options.ui.quit.auto-popup", true);
  }
  void getOptions(gui::OptionsHash& options) override {
    note("getOptions");
    FakeAgentApi::getOptions(options);
  }
  void checkForUpdates() override { note("checkForUpdates"); }
#ifdef FAKE_AGENT_ANSWERS_AT_ONCE
  // Answers inside the request, so the log opens before main goes on.
  void requestOption(const QString& key) override {
    calls << "requestOption:" + key;
    emit optionChanged(key, values.value(key));
  }
#endif
  void quit() override { note("quit"); }

 private:
  void note(const char* what) {
    QFile file(journal_);
    if (file.open(QIODevice::Append | QIODevice::Text)) QTextStream(&file) << what << "\n";
  }
  QString journal_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) QObject* getAgentApi() {
#ifdef FAKE_AGENT_RETURNS_NULL
  return nullptr;
#else
  gui::registerMetaTypes();
  static JournalingAgent* agent = new JournalingAgent;
  return agent;
#endif
}
