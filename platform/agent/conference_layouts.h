#pragma once

// The conference layouts of the Layout menu ("agent.layout.name") as the
// engine's view options: grid cells; the loudest party in the speaker's
// place; the speaker kept near 16:9 beside a strip of the others; on click
// the list's order, the clicked party first. The grid option resets the
// layout type, so the type is set after it.

struct ConferenceLayout {
  const char* name;
  const char* grid;      // "view.grid"
  const char* type;      // "renderer.layout_type"
  const char* selector;  // "video.speaker-selector"
};

inline constexpr ConferenceLayout kConferenceLayouts[] = {{"grid", "1", "0", "0"},
                                                          {"speaker", "0", "0", "1"},
                                                          {"auto", "0", "1", "1"},
                                                          {"click", "0", "0", "0"}};
