#pragma once
// Contact filters of the contact list and the helpers that decide which
// contacts are never shown, how two records compare and how rows order.

#include <QList>
#include <QString>
#include <QStringList>

#include "client/app/agent/gui_records.h"

namespace gui {
// jid, sip, name, group, status and the avatar bytes.
bool operator==(const ContactInfo& a, const ContactInfo& b);
bool operator!=(const ContactInfo& a, const ContactInfo& b);
}  // namespace gui

namespace roster {
// 0, 7, 8 and 9 count as offline-like.
bool isInactiveStatus(int status);
// Conference and service addresses and the signed-in account are never rows.
bool isHidden(const gui::ContactInfo& contact);
bool lessGroup(const gui::ContactInfo& a, const gui::ContactInfo& b);
}  // namespace roster

class RosterFilter {
 public:
  virtual ~RosterFilter() = default;
  virtual bool check(const gui::ContactInfo& contact) const = 0;
  virtual RosterFilter* clone() const = 0;
};

class OnlineFilter : public RosterFilter {
 public:
  bool check(const gui::ContactInfo& contact) const override;
  RosterFilter* clone() const override { return new OnlineFilter; }
};

class GroupFilter : public RosterFilter {
 public:
  explicit GroupFilter(const QString& group) : group_(group) {}
  bool check(const gui::ContactInfo& contact) const override { return contact.group == group_; }
  RosterFilter* clone() const override { return new GroupFilter(group_); }

 private:
  QString group_;
};

// Every word of the text begins some word of the name (or the server part
// of the jid while servers are shown), ignoring case.
class SearchFilter : public RosterFilter {
 public:
  explicit SearchFilter(const QString& text) : text_(text.toLower()) {}
  bool check(const gui::ContactInfo& contact) const override;
  RosterFilter* clone() const override { return new SearchFilter(text_); }

 private:
  QString text_;
};

class ComboFilter : public RosterFilter {
 public:
  ComboFilter() = default;
  ComboFilter(const ComboFilter&) = delete;
  ComboFilter& operator=(const ComboFilter&) = delete;
  ~ComboFilter() override;
  // Takes ownership.
  void addFilter(RosterFilter* filter);
  bool check(const gui::ContactInfo& contact) const override;
  RosterFilter* clone() const override;
  int size() const { return filters_.size(); }
  const RosterFilter* at(int i) const { return filters_.at(i); }

 private:
  QList<RosterFilter*> filters_;
};
