/*
 * Lists the English names of the countries Qt knows for a language.
 */
#include "client/app/country_model.h"

QStringList countryNames(QLocale::Language language) {
  QStringList names;
  for (QLocale::Country country : QLocale::countriesForLanguage(language))
    names << QLocale::countryToString(country);
  return names;
}
