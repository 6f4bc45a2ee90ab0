// What the authorisation list screen accepts and shows: an idTag the selected central
// system client can carry, and a one-click password that reaches a start
// whole. OCPP 1.6 takes idTags of 20 characters; the other clients take
// the width of the gun's user identifier. A one-click password becomes a
// start password, which a start cuts (StartPassword.h); with OCPP 1.6 it
// is also sent as an idTag.
#pragma once

#include <QString>

namespace authlist {

constexpr int OCPP16_ID_TAG_CHARS = 20;

// The selected client is OCPP 1.6 (the pile's platform and version).
bool ocpp16Selected();

// Longest idTag, in characters, for the client.
int idTagMaxChars(bool ocpp16);

// A non-empty idTag that the client carries whole.
bool idTagFits(const QString &idTag, bool ocpp16);

// A one-click password that a start hands on whole (an empty one starts nothing
// and is allowed).
bool oneClickPasswordFits(const QString &password, bool ocpp16);

// A stored token as the screen shows it (IdMask.h): "****" and its last four
// characters. The length is not given away, and a long token does not crowd
// its field.
QString shownIdTag(const QString &idTag);

} // namespace authlist
