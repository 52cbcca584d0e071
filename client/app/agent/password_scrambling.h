#pragma once
// Reversible scrambling of stored passwords, shared by the client and the
// agent library. This hides a password from a casual look at a settings
// file; it is not encryption.

#include <QString>

// Each UTF-16 unit of text XOR the next unit of key (cycling), written as
// four lower-case hex digits. An empty key passes the text through.
QString encodePassword(const QString& text, const QString& key);

// Reverses encodePassword. Incomplete trailing groups are ignored; a
// non-hex character counts as 0.
QString decodePassword(const QString& text, const QString& key);

// Keys for the proxy password (64 characters) and the SIP password
// (62 characters). Both are deployment settings read from the shared
// settings file (section "security", keys "proxyPasswordKey" and
// "sipPasswordKey"); the built-in values apply when none is set.
QString proxyPasswordKey();
QString sipPasswordKey();
