// User information (user name and password) of the URLs in a text, for the
// log masks: one rule for every mask, and the widest reading of a URL, so
// that no part of a password shows whichever reader takes the URL.
#pragma once

#include <QString>

// An authority starts after every run of two or more slashes or backslashes
// ("//", "\\", "///", JSON's "\/\/", after a scheme or not: readers take
// them all as the start of an authority), and after every scheme's ":" with
// the one slash or backslash that may follow it ("ftp:/user:pw@host/"). It
// ends at the next "/", "?" or "#", or at the end of the text; its user
// information runs up to its LAST "@" (a raw "@" in a password belongs to
// the password, as lenient URL readers such as libcurl take it). A scheme
// with no slash after its ":" ("ftp:user:pw@host/") is itself part of the
// user information for a reader that finds no scheme there ("ftp" the user
// name, "user:pw" the password). Each user information, with its "@", is
// replaced by replacement. A scheme is a letter followed by letters, digits,
// "+", "-" or ".", not preceded by one of these.
// A text that is one value (a URL member's text, say) also begins an
// authority of a reader that takes it as a URL without a scheme; its user
// information is taken when it holds a password (a ":" before its "@":
// "1ftp:user@host/"), so that a bare "name@host" stays.
enum class UrlText { Running, OneValue };
QString replaceUrlUserInfo(const QString &text, const QString &replacement, UrlText kind = UrlText::Running);
