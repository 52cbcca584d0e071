/*
 * Looks for a loud enough microphone by trying the input devices in turn on a worker thread. Start
 * clears the old choice and launches ThreadProc, which selects a device, probes it, files its
 * level in m_rows and at the end lets Choose pick a row. Levels come from MeasureLevel, which runs
 * the owner's capture while TakeLevel, called from the capture hook, gathers the peak in atomics.
 * The worker changes the owner's mode, device, volume and switches and puts them back, so the
 * owner must be idle meanwhile. Applying the choice is a separate call, ApplyResult.
 */
#include "engine/media/audio/thread/mic_auto_detect.h"

#include <string.h>

#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/call_scope.h"
#include "engine/media/audio/hooks/audio_hook_point.h"

namespace {

constexpr int kSwitchKind = 2;
// Levels are magnitudes of 16-bit samples, at most 32768, so 20000 is about 61 percent of full
// scale.
constexpr uint32_t kLoudEnough = 20000;
constexpr uint32_t kMarkedLevel = 300;
// A level: the blocks that count after the ones a starting device may fill
// with silence, and how long to wait for them.
constexpr uint32_t kSettleBlocks = 5;
constexpr uint32_t kLevelBlocks = 30;
constexpr int kLevelWaitMs = 3000;

}  // namespace

tMicAutoDetect::tMicAutoDetect(tAudioThread* owner, tLog* log)
    : m_owner(owner), m_log(log), m_stop(Event_Create(1, 0)), m_done(Event_Create(1, 1)) {}

tMicAutoDetect::~tMicAutoDetect() {
  Stop();
  Event_Destroy(m_stop);
  Event_Destroy(m_done);
}

bool tMicAutoDetect::Start(tiMicAutoDetectSink* sink) {
  if (m_owner->IsThreadRunning()) {
    m_log->SetError(-9);
    return false;
  }
  m_log->SetError(0);
  // Ends a run still in progress. It leaves the stop event set, which is why that event is reset
  // below before the new thread starts; otherwise the worker would quit at its first check.
  Stop();
  uint32_t caps = 0;
  m_owner->GetDeviceCapabilities(&caps);
  if (!(caps & 0x1)) {
    m_log->SetError(-3);
    return false;
  }
  m_sink = sink;
  Event_Reset(m_done);
  m_totalSteps = m_step = m_subSteps = m_subStep = 0;
  m_selected = -1;
  Event_Reset(m_stop);
  CloseThread();
  if (!StartThread()) {
    // Nothing runs: the done event comes back at once.
    Event_Set(m_done);
    m_log->SetError(-29);
    return false;
  }
  return true;
}

void tMicAutoDetect::Stop() {
  Event_Set(m_stop);
  WaitThread();
}

bool tMicAutoDetect::IsRunning() { return Event_Wait(m_done, 0) != 1; }

const char* tMicAutoDetect::GetSelectedDeviceName() {
  if (m_selected < 0 || size_t(m_selected) >= m_names.size()) return nullptr;
  return m_names[size_t(m_selected)].name;
}

int tMicAutoDetect::GetChannelStates(int32_t (*entries)[2], int capacity, int first) {
  if (m_selected < 0 || size_t(m_selected) >= m_rows.size() || !m_line1) return 0;
  const tRow& row = m_rows[size_t(m_selected)];
  if (!entries) return int(row.channelCount);
  // A control's number is also its slot, so capacity bounds that number, not how many pairs are
  // written: first 2 and capacity 4 with five controls fill slots 2 and 3.
  for (uint32_t i = first < 0 ? 0 : uint32_t(first); i < row.channelCount && i < 32; ++i) {
    if (int(i) >= capacity) break;  // never past the caller's buffer
    entries[i][0] = int32_t(i);
    entries[i][1] = int32_t((row.channelStates >> i) & 1u);
  }
  return capacity;
}

bool tMicAutoDetect::ApplyResult() {
  const char* name = GetSelectedDeviceName();
  if (!name) return false;
  const tRow& row = m_rows[size_t(m_selected)];
  tCoreAudioDeviceWrapper* devices = m_owner->GetDeviceSet();
  if (devices && devices->GetInputDevice()) devices->GetInputDevice()->SetName(name);
  m_owner->SetRecordingLine(GetSelectedLine());
  if (m_line1 && devices) {
    const int n = devices->GetAdvControlCount(kSwitchKind);
    for (int i = 0; i < n && i < 32; ++i)
      devices->SetAdvControlValue(kSwitchKind, i, int((row.channelStates >> i) & 1u));
  }
  return true;
}

uint16_t tMicAutoDetect::Progress() const {
  if (m_step != 0 && m_step == m_totalSteps) return 100;
  // Whole-number shares: 3 devices make 6 steps of 16 percent, so 5 finished steps give 80, and
  // the test above turns the last into 100. Inside such a step 8 switch sets count 2 each, while
  // 64 sets count 0 each until the last brings the full 16.
  const uint16_t perStep = m_totalSteps ? uint16_t(m_totalPercent / m_totalSteps) : 0;
  uint16_t sub;
  if (m_subStep != 0 && m_subStep == m_subSteps)
    sub = perStep;
  else
    sub = uint16_t((m_subSteps ? perStep / m_subSteps : 0) * m_subStep);
  return uint16_t(m_step * perStep + sub);
}

void tMicAutoDetect::Report() {
  if (m_sink) m_sink->OnProgress(Progress());
}

void tMicAutoDetect::NextStep() {
  ++m_step;
  m_subSteps = m_subStep = 0;
  Report();
}

void tMicAutoDetect::TakeLevel(_HX_tAudioDataHookParams* p) {
  tMicAutoDetect* self = static_cast<tMicAutoDetect*>(p->userData);
  const uint32_t block = self->m_blocks.fetch_add(1);
  if (block < kSettleBlocks || p->format != 0 || !p->samples) return;
  const int16_t* s = static_cast<const int16_t*>(p->samples);
  uint32_t peak = 0;
  for (uint32_t i = 0; i < p->count; ++i) {
    // Widened to 32 bits before the sign turns, so -32768 gives 32768 instead of overflowing.
    const uint32_t v = uint32_t(s[i] < 0 ? -int32_t(s[i]) : int32_t(s[i]));
    if (v > peak) peak = v;
  }
  // Raises the peak without a lock: a failed exchange reloads was, and the loop ends when the
  // exchange succeeds or the stored peak is already as high.
  uint32_t was = self->m_peak.load();
  while (peak > was && !self->m_peak.compare_exchange_weak(was, peak)) {
  }
}

// Runs the audio thread's capture alone on the selected device and takes
// the loudest sample of its device blocks; 0 when it gives none.
uint32_t tMicAutoDetect::MeasureLevel() {
  tAudioHookPoint* hook = m_owner->GetHookPoint(1);
  if (!hook) return 0;
  m_peak = 0;
  m_blocks = 0;
  hook->Register(&tMicAutoDetect::TakeLevel, this, 0);
  if (m_owner->StartEx(false, true) == 0) {
    // Waits in steps of 10 ms for 5 + 30 = 35 blocks, for about 3 seconds at most. Waiting on the
    // stop event instead of sleeping lets Stop cut the recording short.
    for (int waited = 0; waited < kLevelWaitMs && m_blocks.load() < kSettleBlocks + kLevelBlocks && !Stopping();
         waited += 10)
      Event_Wait(m_stop, 10);
    m_owner->StopEx(false, true);
  }
  hook->Unregister(&tMicAutoDetect::TakeLevel, this);
  return m_blocks.load() > kSettleBlocks ? m_peak.load() : 0;
}

// Tries combinations of the input switches at full input volume and stores the loudest in the
// device's row. Switches and volume are put back even when the loop is stopped midway.
void tMicAutoDetect::ProbeLine1(size_t index) {
  tCoreAudioDeviceWrapper* devices = m_owner->GetDeviceSet();
  const int n = devices ? devices->GetAdvControlCount(kSwitchKind) : 0;
  const int controls = n < 0 ? 0 : (n > 16 ? 16 : n);
  uint32_t saved = 0;
  for (int i = 0; i < controls; ++i) {
    int v = 0;
    devices->GetAdvControlValue(kSwitchKind, i, &v);
    if (v) saved |= 1u << i;
  }
  const uint16_t gain = m_owner->GetMicGain();
  tHalAudioDevice* input = m_owner->Capture().GetDevice();
  if (input) input->SetVolume(65535);
  m_subSteps = uint16_t(1u << controls);
  for (int i = 0; i < controls; ++i) devices->SetAdvControlValue(kSwitchKind, i, 0);
  // Every set of switches, all off among them (the last one, k = 2^n
  // wrapped to 0), keeping the loudest.
  uint32_t bestLevel = 0, bestStates = 0;
  for (uint32_t k = 1; k <= m_subSteps && !Stopping(); ++k) {
    // With two switches m_subSteps is 4 and k runs 1, 2, 3, 4, giving the sets 1, 2, 3, 0. With no
    // switches it is 1 and the device is measured once. On equal levels the earlier set stays.
    const uint32_t states = k & (m_subSteps - 1);
    for (int i = 0; i < controls; ++i) devices->SetAdvControlValue(kSwitchKind, i, int((states >> i) & 1u));
    const uint32_t level = MeasureLevel();
    if (level > bestLevel) {
      bestLevel = level;
      bestStates = states;
    }
    ++m_subStep;
    Report();
  }
  tRow& row = m_rows[index];
  row.channelCount = uint32_t(controls);
  row.channelStates = bestStates;
  row.line1Level = bestLevel;
  if (input) input->SetVolume(gain);
  for (int i = 0; i < controls; ++i) devices->SetAdvControlValue(kSwitchKind, i, int((saved >> i) & 1u));
}

void tMicAutoDetect::ProbeLine2(size_t index) {
  const uint16_t gain = m_owner->GetMicGain();
  tHalAudioDevice* input = m_owner->Capture().GetDevice();
  if (input) input->SetVolume(65535);
  m_rows[index].line2Level = MeasureLevel();
  if (input) input->SetVolume(gain);
  m_rows[index].line2Probed = 1;
}

unsigned int tMicAutoDetect::ThreadProc() {
  tAudioCallScope scope(m_log, 2, "tMicAutoDetect::ThreadProc()");
  Thread_SetName("HX:A:MAD");
  const int count = m_owner->EnumInputDeviceNames(0, nullptr, 0);
  if (count <= 0) {
    m_log->SetError(-3);
    Event_Set(m_done);
    return 0;
  }
  // Two steps a device whichever line it has, so both ways through the loop have to pass NextStep
  // twice.
  m_totalSteps = uint16_t(2 * count);
  Report();
  // The holder's own choice; none keeps following the default device.
  char current[256] = "";
  // Copied because the loop below selects other devices. The zeroed buffer keeps its last byte as
  // terminator for a long name.
  if (const char* name = m_owner->Capture().GetName()) strncpy(current, name, sizeof(current) - 1);
  m_names.assign(size_t(count), tName());
  for (tName& n : m_names) n.name[0] = 0;
  m_rows.assign(size_t(count), tRow());
  memset(m_rows.data(), 0, m_rows.size() * sizeof(tRow));
  // The cast holds because tName is nothing but a char[256]; another field in it would break the
  // row layout.
  m_owner->EnumInputDeviceNames(count, reinterpret_cast<char(*)[256]>(m_names.data()), 0);
  const int mode = m_owner->GetMode();
  m_owner->SetMode(6);
  for (int d = 0; d < count && !Stopping(); ++d) {
    m_owner->SetCaptureDeviceName(m_names[size_t(d)].name);
    const int line = m_owner->GetRecordingLine();
    // The device set has no recording lines to choose: line 0 probes line 1.
    if (line == 0) ProbeLine1(size_t(d));
    if (!Stopping()) {
      NextStep();
      if (line != 0) ProbeLine2(size_t(d));
    }
    if (line != 0) m_owner->SetRecordingLine(line);
    if (Stopping()) break;
    NextStep();
  }
  m_owner->SetMode(mode);
  if (!Stopping()) {
    Choose();
    ReportChoice();
  }
  m_owner->SetCaptureDeviceName(current[0] ? current : nullptr);
  if (m_sink) m_sink->OnComplete();
  // Set last, so that whoever waits for it finds the rows, the choice and the owner's settings
  // final. Inside OnComplete, IsRunning still says true.
  Event_Set(m_done);
  return 0;
}

void tMicAutoDetect::Choose() {
  if (m_rows.empty()) return;
  // The default device wins when it is loud enough; its own row stands for
  // it (each device keeps its own measurement).
  size_t preferred = 0;
  if (const char* name = m_owner->GetDefaultCaptureDeviceName()) {
    for (size_t i = 0; i < m_names.size(); ++i)
      if (strcmp(m_names[i].name, name) == 0) {
        preferred = i;
        break;
      }
  }
  const tRow& first = m_rows[preferred];
  const uint32_t a = first.line1Level, b = first.line2Level;
  // The default device has only to pass the threshold, not to be the loudest: at 21000 it wins
  // over another device at 30000.
  if (a > kLoudEnough || b > kLoudEnough || (first.line1Marker && a > kMarkedLevel && !first.line2Probed)) {
    m_selected = int32_t(preferred);
    m_line1 = b < a;
    return;
  }
  uint32_t best = 0;
  int32_t bestRow = -1;
  bool bestLine1 = true;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].line1Level > best) {
      best = m_rows[i].line1Level;
      bestRow = int32_t(i);
      bestLine1 = true;
    }
    if (m_rows[i].line2Level > best) {
      best = m_rows[i].line2Level;
      bestRow = int32_t(i);
      bestLine1 = false;
    }
  }
  if (bestRow < 0) return;
  const tRow& row = m_rows[size_t(bestRow)];
  const bool keep =
      best >= kLoudEnough || (bestLine1 && best > kMarkedLevel && row.line1Marker && !row.line2Probed);
  // Without a choice m_line1 keeps its former value and GetSelectedLine still answers 1 or 2, so
  // ask for the device name first.
  m_selected = keep ? bestRow : -1;
  if (keep) m_line1 = bestLine1;
}

void tMicAutoDetect::ReportChoice() {
  for (size_t i = 0; i < m_rows.size(); ++i)
    m_log->Print(2, "tMicAutoDetect: \"%s\" level %u (line 1), %u (line 2)", m_names[i].name,
                 unsigned(m_rows[i].line1Level), unsigned(m_rows[i].line2Level));
  if (const char* name = GetSelectedDeviceName())
    m_log->Print(2, "tMicAutoDetect: chose \"%s\", line %d", name, GetSelectedLine());
  else
    m_log->Print(2, "tMicAutoDetect: no microphone was loud enough to choose");
}
