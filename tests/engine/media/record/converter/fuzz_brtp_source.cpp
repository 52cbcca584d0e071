// Recording files from outside: the player reads, times and dispatches
// their records into its RTP session, adds and removes peers, and probes.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "engine/media/record/converter/brtp_source.h"

namespace {

class tDropSink : public tiStreamSink {
 public:
  int Push(uint32_t, RTP_PacketDesc* p) override { return p && p->payloadSize > 8100 ? 1 : 0; }
};

class tJob : public tiRecordingJob {
 public:
  uint32_t SessionTime() const override { return time; }
  void SetError(int) override {}
  tiStreamSink* AddParticipant(tBrtpSource*, tReportLogClient*, RTP_Handle, int*) override { return new tDropSink; }
  void RemoveParticipant(tBrtpSource*, tReportLogClient*, tiStreamSink* sink) override { delete sink; }
  uint32_t time = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/fuzz_brtp_source-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (write(fd, data, size) != ssize_t(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  tReportLog hub;
  tReportLogClient root(&hub, nullptr, nullptr);
  tJob job;
  for (uint32_t kind : {uint32_t(kMediaAudio), uint32_t(kMediaVideo)}) {
    tBrtpSource source(&job, &hub, &root);
    if (source.Open(path, kind, size % 3 ? 0 : 20, nullptr, 0, 2000) == 0) {
      source.Probe(10);
      // A minute of steps at most: a recording that spans more is played
      // out at once.
      for (int step = 0; step < 6000 && !source.AtEnd(); ++step) {
        job.time += 10;
        if (source.Play(10) != 0) break;
      }
      source.DrainToEnd();
    }
    source.Close();
  }
  unlink(path);
  return 0;
}
