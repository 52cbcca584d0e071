// Day, month, year and country lists for scene pickers.
#include <gtest/gtest.h>

#include <QDate>
#include <QStringListModel>

#include "client/app/country_model.h"
#include "client/app/date_models.h"
#include "tests/client/support/qt_test_support.h"

namespace {

TEST(DateModels, Lists) {
  EXPECT_EQ(Locale::dayList().size(), 31);
  EXPECT_EQ(Locale::dayList().first(), "1");
  EXPECT_EQ(Locale::dayList().last(), "31");
  EXPECT_EQ(Locale::monthList(), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  const QStringList years = Locale::yearList(2026);
  // The given year is left out: 1950 to 2025 makes 2026 - 1950 = 76 entries. For 1950 itself the
  // range is therefore empty.
  EXPECT_EQ(years.size(), 76);
  EXPECT_EQ(years.first(), "1950");
  EXPECT_EQ(years.last(), "2025");
  EXPECT_TRUE(Locale::yearList(1950).isEmpty());
}

TEST(DateModels, SlotsAnswerModelsOwnedByTheSingleton) {
  // The application must exist first, because the singleton takes it as its parent.
  testApp();
  Locale* locale = Locale::instance();
  EXPECT_EQ(locale->parent(), QCoreApplication::instance());
  EXPECT_EQ(Locale::instance(), locale);
  // Unpacks the QObject pointer from the variant. Anything but a string list model gives null, so
  // the ASSERT below stops the test before a null is dereferenced.
  auto model = [](const QVariant& v) { return qobject_cast<QStringListModel*>(v.value<QObject*>()); };
  ASSERT_TRUE(model(locale->days()));
  EXPECT_EQ(model(locale->days())->stringList().size(), 31);
  EXPECT_EQ(model(locale->months())->rowCount(), 12);
  // The same rule as in yearList() with today's year, so the current year is not offered.
  EXPECT_EQ(model(locale->years())->stringList().size(), QDate::currentDate().year() - 1950);
  EXPECT_EQ(model(locale->countries())->stringList(), countryNames());
  EXPECT_EQ(model(locale->days())->parent(), locale);
}

// Both sides use QLocale's own country names, so the test holds no spelling of its own. Germany
// and Austria show that a language brings in more than one country.
TEST(CountryModel, CountriesOfTheLanguage) {
  const QStringList german = countryNames(QLocale::German);
  EXPECT_TRUE(german.contains(QLocale::countryToString(QLocale::Germany)));
  EXPECT_TRUE(german.contains(QLocale::countryToString(QLocale::Austria)));
  EXPECT_FALSE(german.contains(QLocale::countryToString(QLocale::Japan)));
}

}  // namespace
