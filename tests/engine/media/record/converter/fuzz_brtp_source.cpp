// Recording files from outside: the player reads, times and dispatches
// their records into its RTP session, adds and removes peers, and probes.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "engine/base/containers/memory_pool.h"
#include "engine/media/record/converter/brtp_source.h"
#include "engine/media/record/converter/fake_recording_job.h"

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
  tSizeClassAllocator allocator(nullptr, 16100);
  FakeRecordingJob job;
  for (uint32_t kind : {uint32_t(kMediaAudio), uint32_t(kMediaVideo)}) {
    tBrtpSource source(&job, &allocator, &hub, &root);
    if (source.Open(path, kind, size % 3 ? 0 : 20, nullptr, 0, 2000) == 0) {
      source.Probe(10);
      // A minute of steps at most: a recording that spans more is played
      // out at once.
      for (int step = 0; step < 6000 && !source.AtEnd(); ++step) {
        job.clock.ms += 10;
        if (source.Play(10) != 0) break;
      }
      source.DrainToEnd();
    }
    source.Close();
  }
  unlink(path);
  return 0;
}
