/*
 * Registers the compiled-in pictures, substitutes two font families and turns resource paths into
 * URLs.
 */
#include "client/skin/skin_resources.h"

#include <QFont>

#include "client/app/helpers.h"

// Q_INIT_RESOURCE must not expand inside a namespace, so this function stays global.
static void initImagesResource() { Q_INIT_RESOURCE(parlavo_images); }

void initSkinResources() { initImagesResource(); }

void installSkinFontSubstitutes() {
  QFont::insertSubstitution(QStringLiteral("Calibri"), QStringLiteral("Carlito"));
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

QUrl skinResourceUrl(const QString& path) { return QUrl(getResourceUrl(path), QUrl::TolerantMode); }
