#pragma once

// A small signal and slot facility: a signal calls every connected slot
// synchronously, in connection order; destroying either side disconnects it.

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace sigs {

class has_slots;

namespace detail {

class signal_base {
 public:
  virtual ~signal_base() = default;
  virtual void slot_gone(has_slots* holder) = 0;
};

}  // namespace detail

// Objects whose methods are connected as slots derive from this.
class has_slots {
 public:
  has_slots() = default;
  has_slots(const has_slots&) : has_slots() {}
  has_slots& operator=(const has_slots&) { return *this; }
  virtual ~has_slots() { disconnect_all(); }

  void signal_connect(detail::signal_base* s) {
    if (std::find(senders_.begin(), senders_.end(), s) == senders_.end()) senders_.push_back(s);
  }
  void signal_disconnect(detail::signal_base* s) {
    senders_.erase(std::remove(senders_.begin(), senders_.end(), s), senders_.end());
  }
  void disconnect_all() {
    std::vector<detail::signal_base*> copy;
    copy.swap(senders_);
    for (auto* s : copy) s->slot_gone(this);
  }

 private:
  std::vector<detail::signal_base*> senders_;
};

template <typename... Args>
class signal : public detail::signal_base {
 public:
  signal() = default;
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;
  ~signal() override { disconnect_all(); }

  template <typename T>
  void connect(T* target, void (T::*method)(Args...)) {
    auto entry = std::make_shared<Entry>();
    entry->holder = target;
    entry->call = [target, method](Args... args) { (target->*method)(args...); };
    slots_.push_back(entry);
    target->signal_connect(this);
  }

  template <typename T>
  void disconnect(T* target) {
    remove_holder(target);
    target->signal_disconnect(this);
  }

  void disconnect_all() {
    auto copy = slots_;
    slots_.clear();
    for (auto& e : copy) {
      e->alive = false;
      if (e->holder) e->holder->signal_disconnect(this);
    }
  }

  // Slots connected or disconnected during an emission take effect for the
  // next one; a slot disconnected meanwhile is not called.
  void emit(Args... args) {
    auto copy = slots_;
    for (auto& e : copy) {
      if (e->alive) e->call(args...);
    }
  }
  void operator()(Args... args) { emit(args...); }

  bool is_empty() const { return slots_.empty(); }
  size_t size() const { return slots_.size(); }

  void slot_gone(has_slots* holder) override { remove_holder(holder); }

 private:
  struct Entry {
    has_slots* holder = nullptr;
    std::function<void(Args...)> call;
    bool alive = true;
  };

  void remove_holder(has_slots* holder) {
    for (auto it = slots_.begin(); it != slots_.end();) {
      if ((*it)->holder == holder) {
        (*it)->alive = false;
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::vector<std::shared_ptr<Entry>> slots_;
};

template <typename... A> using signal_n = signal<A...>;
using signal0 = signal<>;
template <typename A1> using signal1 = signal<A1>;
template <typename A1, typename A2> using signal2 = signal<A1, A2>;
template <typename A1, typename A2, typename A3> using signal3 = signal<A1, A2, A3>;
template <typename A1, typename A2, typename A3, typename A4> using signal4 = signal<A1, A2, A3, A4>;
template <typename A1, typename A2, typename A3, typename A4, typename A5>
using signal5 = signal<A1, A2, A3, A4, A5>;
template <typename A1, typename A2, typename A3, typename A4, typename A5, typename A6>
using signal6 = signal<A1, A2, A3, A4, A5, A6>;

}  // namespace sigs
