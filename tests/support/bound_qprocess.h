#pragma once

// A QProcess that cannot outlive the test process: the kernel kills it
// when the test process ends, however it ends. Start it from the test's own
// thread (the signal follows the end of the thread that started it).

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>

class BoundQProcess : public QProcess {
 public:
  using QProcess::QProcess;

 protected:
  void setupChildProcess() override {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent_) _exit(127);  // the test ended before the line above
  }

 private:
  const pid_t parent_ = getpid();
};
