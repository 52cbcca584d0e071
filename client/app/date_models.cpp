/*
 * Builds the picker lists once, when Locale is first used, and hands them out as models wrapped in
 * QVariant. The models are children of the Locale object, so callers must not delete them.
 */
#include "client/app/date_models.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringListModel>

#include "client/app/country_model.h"
#include "client/app/singletons.h"

namespace {

Locale* g_locale = nullptr;

// Both ends are included; a last below first gives an empty list.
QStringList numbers(int first, int last) {
  QStringList list;
  for (int i = first; i <= last; ++i) list << QString::number(i);
  return list;
}

QVariant asVariant(QStringListModel* model) { return QVariant::fromValue<QObject*>(model); }

}  // namespace

Locale* Locale::instance() {
  if (!g_locale) {
    g_locale = new Locale;
    registerSingleton(g_locale);
  }
  return g_locale;
}

// The application object must exist by now to become the parent. Years and countries stay as
// computed here, even past New Year.
Locale::Locale()
    : QObject(QCoreApplication::instance()),
      days_(new QStringListModel(dayList(), this)),
      months_(new QStringListModel(monthList(), this)),
      years_(new QStringListModel(yearList(QDate::currentDate().year()), this)),
      countries_(new QStringListModel(countryNames(), this)) {}

Locale::~Locale() {
  // Lets a later instance() build a new object instead of returning a dangling pointer.
  if (g_locale == this) g_locale = nullptr;
}

QStringList Locale::dayList() { return numbers(1, 31); }

QStringList Locale::monthList() { return numbers(1, 12); }

QStringList Locale::yearList(int currentYear) { return numbers(1950, currentYear - 1); }

QVariant Locale::days() { return asVariant(days_); }
QVariant Locale::months() { return asVariant(months_); }
QVariant Locale::years() { return asVariant(years_); }
QVariant Locale::countries() { return asVariant(countries_); }
