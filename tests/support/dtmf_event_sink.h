#pragma once

// A DTMF event sink that records each event's digit and state; given a
// source, it checks that every event comes from that source.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "engine/media/voice/dtmf/dtmf_receiver.h"

class DtmfEventSink : public tiDtmfEventSink {
 public:
  struct Event {
    int digit, state;
    bool operator==(const Event& o) const { return digit == o.digit && state == o.state; }
    friend std::ostream& operator<<(std::ostream& os, const Event& e) {
      return os << "{" << e.digit << ", " << e.state << "}";
    }
  };

  DtmfEventSink() = default;
  explicit DtmfEventSink(RTP_Handle source) : checkSource_(true), source_(source) {}

  void OnDtmf(RTP_Handle source, int digit, int state) override {
    if (checkSource_) {
      EXPECT_EQ(source, source_);
    }
    events.push_back({digit, state});
  }

  std::vector<Event> events;

 private:
  bool checkSource_ = false;
  RTP_Handle source_ = nullptr;
};
