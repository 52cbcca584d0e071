#pragma once
// Names of the countries in which the default locale's language is spoken.

#include <QLocale>
#include <QStringList>

// In the order QLocale::countriesForLanguage gives them.
QStringList countryNames(QLocale::Language language = QLocale().language());
