// Shared pieces of the skin tests: a recording agent, captured log lines,
// picture strips and small icon-set directories on disk.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "client/app/agent/fake_agent_api.h"
#include "tests/client/support/qt_test_support.h"

// The agent object every test talks to (installed before each test).
class SkinTestAgent : public FakeAgentApi {
 public:
  QStringList skinRequests;  // names handed to changeSkin, in order
  void changeSkin(const QString& skinName) override {
    skinRequests << skinName;
    FakeAgentApi::changeSkin(skinName);
  }
};
SkinTestAgent* testAgent();

// Collects Qt log lines while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  QStringList warnings;
  QStringList debugs;
  bool anyContains(const QString& text) const;
};

// A strip of n square frames of side h, frame i filled with stripColor(i).
QByteArray stripBytes(int n, int h);
QColor stripColor(int i);

// A temporary icon-set directory.
class IconSetDir {
 public:
  IconSetDir();
  QString path() const { return dir_.path(); }
  void write(const QString& name, const QByteArray& bytes) const;
  void writeDefinition(const QString& xml) const { write("icondef.xml", xml.toUtf8()); }

 private:
  QTemporaryDir dir_;
};
