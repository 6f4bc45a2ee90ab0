// User information (user name and password) of the URLs in a text, for the
// log masks: one rule for every mask, and the widest reading of a URL, so
// that no part of a password shows whichever reader takes the URL.
#pragma once

#include <QString>

// Every "//" in text, after a scheme or not (URL readers take
// "//user:pw@host/" as an authority too; the slashes may be JSON-escaped as
// "\/"), starts an authority that ends at the next "/", "?" or "#", or at
// the end of the text; its user information runs up to the LAST "@" of the authority (a raw
// "@" in a password belongs to the password, as lenient URL readers such as
// libcurl take it). Each user information, with its "@", is replaced by
// replacement.
QString replaceUrlUserInfo(const QString &text, const QString &replacement);
