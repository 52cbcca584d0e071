#pragma once
// Settings of the service's web pages, each page on its own: scripts and
// storage on, local content kept off remote addresses, the web inspector
// only when PARLAVO_WEB_DEBUG is 1. Storage lives in a folder only the
// user can enter.

#include <QString>

class QWebPage;

// "~/.parlavo/web", made 0700 (and put back to 0700) on first use; empty
// when it cannot be made so, and then the pages keep no storage.
QString webStorageFolder();
bool webInspectorAllowed();
void applyServicePageSettings(QWebPage* page);
