#pragma once

// A recording job for tests of its readers and sinks: the session time is
// what the test sets, the first error is kept, and every new remote source
// gets a sink that counts and drops its packets.

#include <stdint.h>

#include "engine/media/record/converter/brtp_source.h"
#include "engine/media/record/converter/stream_sinks.h"

class FakeRecordingJob : public tiRecordingJob {
 public:
  class tDropSink : public tiStreamSink {
   public:
    int Push(uint32_t, RTP_PacketDesc*) override {
      ++packets;
      return 0;
    }
    uint32_t packets = 0;
  };

  uint32_t SessionTime() const override { return clock.ms; }
  int Error() const override { return error; }
  void SetError(int code) override {
    if (!error) error = code;
  }
  tiStreamSink* AddParticipant(tBrtpSource*, tReportLogClient*, RTP_Handle, int*) override { return new tDropSink; }
  void RemoveParticipant(tBrtpSource*, tReportLogClient*, tiStreamSink* sink) override { delete sink; }

  // The session time, as the sinks read it too.
  tJobClock clock;
  int error = 0;
};
