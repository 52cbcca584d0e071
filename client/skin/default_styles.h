// The fonts, colours, measures and flags of the default skin table.
#pragma once

#include "client/app/agent/gui_records.h"

void fillDefaultStyles(gui::OptionsHash& table);
int defaultStyleCount();
