#pragma once

// What the rate search and the rate group see of the target they share a
// rate with: a group of streams or one stream's profile.

#include <stdint.h>

#include "engine/media/core/ars/ars_types.h"

class tiArsTarget {
 public:
  virtual void GetState(uint32_t* tc, tsArsDecision* decision, uint32_t* requested, uint32_t* applied) = 0;
  // lo and hi hold the share on entry; see tArsGroup::Fit.
  virtual bool Fit(uint32_t tc, const tsArsDecision& decision, uint32_t* lo, uint32_t* hi) = 0;
  // rate: the rate to run at in, the rate applied out.
  virtual bool Apply(uint32_t tc, const tsArsDecision& decision, uint32_t* rate) = 0;
  virtual ~tiArsTarget() = default;
};
