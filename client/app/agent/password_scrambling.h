#pragma once
// Reversible scrambling of stored passwords, shared by the client and the
// agent library. This is obfuscation, not encryption: it hides a password
// from a casual look at a settings file, and anyone who can read the key
// file beside it can undo it.

#include <QString>

// Each UTF-16 unit of text XOR the next unit of key (cycling), written as
// four lower-case hex digits. An empty key passes the text through.
QString encodePassword(const QString& text, const QString& key);

// Reverses encodePassword. Incomplete trailing groups are ignored; a
// non-hex character counts as 0.
QString decodePassword(const QString& text, const QString& key);

// Keys for the proxy password (64 characters) and the SIP password (62
// characters), printable ASCII, made for this install from the system
// random source on first use and kept in the file "password-keys" (mode
// 0600) of `folder`, beside the settings file; an empty folder is the
// default settings folder, ~/.parlavo. A file that holds no valid pair is
// replaced. Keys are never logged.
QString proxyPasswordKey(const QString& folder = QString());
QString sipPasswordKey(const QString& folder = QString());
// The key file of `folder` (empty: the default settings folder).
QString passwordKeyFile(const QString& folder = QString());
