/*
 * Decides which contacts may become rows, which of them a filter lets through and how they compare
 * and sort. Filters answer one contact at a time through check(), and ComboFilter joins several
 * into one that needs all of them to agree. clone() gives an independent copy that its receiver
 * has to delete.
 */
#include "client/contacts/roster_filters.h"

#include "client/app/agent_options.h"
#include "client/contacts/meta_information.h"

namespace gui {
// itemState, inList and extraText are left out, so two equal records can still differ in them;
// RosterListModel::updateContact() allows for that.
bool operator==(const ContactInfo& a, const ContactInfo& b) {
  return a.jid == b.jid && a.sip == b.sip && a.name == b.name && a.group == b.group &&
         a.status == b.status && a.avatar == b.avatar;
}
bool operator!=(const ContactInfo& a, const ContactInfo& b) { return !(a == b); }
}  // namespace gui

namespace roster {

// Any number not listed counts as active, also one above 9, which OnlineFilter turns down.
bool isInactiveStatus(int status) { return status == 0 || status == 7 || status == 8 || status == 9; }

bool isHidden(const gui::ContactInfo& contact) {
  // The account is read at each call, so it has to be set before a list is filled for the own
  // contact to be left out.
  return contact.jid.contains(QLatin1String("(u.plv)")) ||
         contact.jid.contains(QLatin1String("(conf.plv)")) ||
         contact.jid == MetaInformation::instance()->getAccount();
}

// Name order is by character code, so "Zoe" comes before "adam".
bool lessGroup(const gui::ContactInfo& a, const gui::ContactInfo& b) {
  if (a.group == b.group) return a.name < b.name;
  return a.group < b.group;
}

}  // namespace roster

bool OnlineFilter::check(const gui::ContactInfo& contact) const {
  return contact.status >= 1 && contact.status <= 6;
}

bool SearchFilter::check(const gui::ContactInfo& contact) const {
  QStringList words = contact.name.split(' ');
  // The option is read at every check, so a change takes effect the next time contacts are
  // filtered.
  if (AgentOptions::instance()->getOption(QStringLiteral("options.appearance.show-server-roster")).toBool()) {
    const QStringList parts = contact.jid.split('@');
    if (parts.size() == 2) words << parts.at(1);
  }
  // "an le" finds "Anna Lee". An empty text splits into one empty word, which begins every word,
  // so all contacts pass.
  const QStringList wanted = text_.split(' ');
  for (const QString& w : wanted) {
    bool found = false;
    for (const QString& word : words) {
      if (word.startsWith(w, Qt::CaseInsensitive)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// The filters are owned here, which is why clone() copies each one instead of sharing pointers.
ComboFilter::~ComboFilter() { qDeleteAll(filters_); }

void ComboFilter::addFilter(RosterFilter* filter) {
  if (filter) filters_.append(filter);
}

bool ComboFilter::check(const gui::ContactInfo& contact) const {
  // With no filters added, every contact passes.
  for (const RosterFilter* f : filters_)
    if (!f->check(contact)) return false;
  return true;
}

RosterFilter* ComboFilter::clone() const {
  auto* copy = new ComboFilter;
  for (const RosterFilter* f : filters_) copy->addFilter(f->clone());
  return copy;
}
