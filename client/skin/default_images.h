// The pictures of the default skin table: skin key and resource path.
#pragma once

#include "client/app/agent/gui_records.h"

struct DefaultImage {
  const char* key;   // e.g. "url_conf_speaker"
  const char* path;  // e.g. "/images/conference/ico_speaker.png"
};

// All image entries; *count receives their number.
const DefaultImage* defaultImages(int* count);

// Stores every image entry as the QUrl of its resource path.
void fillDefaultImages(gui::OptionsHash& table);
