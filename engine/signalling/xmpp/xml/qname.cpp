#include "engine/signalling/xmpp/xml/qname.h"

#include <cstdint>
#include <vector>

namespace xmpp {
namespace {

constexpr int kTableSize = 512;

struct InternTable {
  QName::Data slots[kTableSize];
};

InternTable& Table() {
  static InternTable* table = [] {
    auto* t = new InternTable();
    for (auto& slot : t->slots) slot.in_table = true;
    return t;
  }();
  return *table;
}

uint32_t Hash(const std::string& ns, const char* local, size_t length) {
  uint32_t h = static_cast<uint32_t>(ns.size()) * 101u;
  for (size_t i = 0; i < length; ++i)
    h = h * 19u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(local[i])));
  return h;
}

uint32_t Hash(const std::string& ns, const std::string& local) { return Hash(ns, local.data(), local.size()); }

bool Matches(const QName::Data& d, const std::string& ns, const char* local, size_t length) {
  return d.local_part.size() == length && d.local_part.compare(0, length, local, length) == 0 &&
         d.namespace_name == ns;
}

QName::Data* EmptyRecord() {
  static QName::Data* empty = Add(std::string(), std::string());
  return empty;
}

// Table records are never freed, so their handles are not counted: no
// shared cache line is written when a constant's handle is copied.
void AddRef(QName::Data* d) {
  if (!d->in_table) d->refcount.fetch_add(1, std::memory_order_relaxed);
}

void Release(QName::Data* d) {
  if (!d->in_table && d->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete d;
}

}  // namespace

xbase::CriticalSection* crit() {
  static xbase::CriticalSection* section = new xbase::CriticalSection();
  return section;
}

namespace {

// Probes the intern table for (ns, local): the record that holds it, else the
// first free slot on its probe path, else null when the path is full. Slots
// only ever go from free to published (with their text written before), so
// the probe needs no lock; a registration running at the same moment may
// be missed, and the caller then makes a heap record of the same text.
QName::Data* Probe(const std::string& ns, const char* local, size_t length, bool* found) {
  InternTable& table = Table();
  uint32_t h = Hash(ns, local, length);
  uint32_t step = (h >> 8) | 1u;
  uint32_t slot = h & (kTableSize - 1);
  for (int i = 0; i < kTableSize; ++i) {
    QName::Data& d = table.slots[slot];
    if (!d.published.load(std::memory_order_acquire)) {
      *found = false;
      return &d;
    }
    if (d.hash == h && Matches(d, ns, local, length)) {
      *found = true;
      return &d;
    }
    slot = (slot + step) & (kTableSize - 1);
  }
  return nullptr;
}

QName::Data* Probe(const std::string& ns, const std::string& local, bool* found) {
  return Probe(ns, local.data(), local.size(), found);
}

QName::Data* NewRecord(const std::string& ns, const char* local, size_t length, int refcount) {
  auto* d = new QName::Data();
  d->namespace_name = ns;
  d->local_part.assign(local, length);
  d->refcount.store(refcount, std::memory_order_relaxed);
  return d;
}

}  // namespace

QName::Data* Add(const std::string& ns, const std::string& local) {
  xbase::CritScope lock(crit());
  bool found = false;
  QName::Data* d = Probe(ns, local, &found);
  // Table full: a heap record that is never freed stands in for a slot.
  if (!d) return NewRecord(ns, local.data(), local.size(), 2);
  if (!found) {
    d->namespace_name = ns;
    d->local_part = local;
    d->hash = Hash(ns, local);
    d->published.store(true, std::memory_order_release);
  }
  return d;
}

QName::Data* AllocateOrFind(const std::string& ns, const char* local, size_t length) {
  bool found = false;
  QName::Data* d = Probe(ns, local, length, &found);
  if (found) return d;
  return NewRecord(ns, local, length, 1);
}

QName::Data* AllocateOrFind(const std::string& ns, const std::string& local) {
  return AllocateOrFind(ns, local.data(), local.size());
}

QName::QName() : data_(EmptyRecord()) { AddRef(data_); }

QName::QName(bool add, const std::string& ns, const char* local)
    : QName(add, ns, std::string(local ? local : "")) {}

QName::QName(bool add, const std::string& ns, const std::string& local)
    : data_(add ? Add(ns, local) : AllocateOrFind(ns, local)) {}

QName::QName(const std::string& ns, const std::string& local) : data_(AllocateOrFind(ns, local)) {}

QName::QName(const std::string& ns, const char* local, size_t length)
    : data_(AllocateOrFind(ns, local, length)) {}

QName::QName(const std::string& merged) {
  size_t colon = merged.rfind(':');
  if (colon == std::string::npos) {
    data_ = AllocateOrFind(std::string(), merged);
  } else {
    data_ = AllocateOrFind(merged.substr(0, colon), merged.substr(colon + 1));
  }
}

QName::QName(const QName& other) : data_(other.data_) { AddRef(data_); }

QName& QName::operator=(const QName& other) {
  if (data_ != other.data_) {
    AddRef(other.data_);
    Data* old = data_;
    data_ = other.data_;
    Release(old);
  }
  return *this;
}

QName::~QName() { Release(data_); }

std::string QName::Merged() const {
  if (data_->namespace_name.empty()) return data_->local_part;
  return data_->namespace_name + ":" + data_->local_part;
}

bool QName::operator==(const QName& other) const {
  if (data_ == other.data_) return true;
  return data_->local_part == other.data_->local_part &&
         data_->namespace_name == other.data_->namespace_name;
}

int QName::Compare(const QName& other) const {
  if (data_ == other.data_) return 0;
  int c = data_->local_part.compare(other.data_->local_part);
  if (c != 0) return c;
  return data_->namespace_name.compare(other.data_->namespace_name);
}

}  // namespace xmpp
