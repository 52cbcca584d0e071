#include "engine/media/core/hx_context.h"

namespace hx {

namespace {
thread_local tContext* t_selected = nullptr;
}

tContext& Process() {
  static tContext* context = new tContext;  // outlives every static user
  return *context;
}

tContext& Current() { return t_selected ? *t_selected : Process(); }

tContextScope::tContextScope(tContext* context) : m_previous(t_selected) { t_selected = context; }

tContextScope::~tContextScope() { t_selected = m_previous; }

}  // namespace hx
