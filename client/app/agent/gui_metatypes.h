#pragma once
// Registers every record, enumeration and container of the agent boundary
// under its full name, so they travel in queued signals and QVariants.

namespace gui {

// Safe to call more than once and from both sides of the boundary.
void registerMetaTypes();

}  // namespace gui
