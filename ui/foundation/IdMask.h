// The one rule for a user id on a screen and in a file.
//
//   start password (start type 4)   never any of its characters: "****"
//   card number or token, screen    "****" and its last four characters;
//                                   an id of four characters or fewer "****"
//   card number or token, owner's   whole: the charge-record export ties each
//   export file                     charge to its card for the owner
//
// An empty id stays empty. Every screen that shows a card, token or start
// password and every file that writes one goes through here.
#pragma once

#include "records/GunRecords.h"

#include <QString>

#include <cstdint>

namespace idmask {

enum class Reader { Screen, OwnerFile };

// A user id of a charge started by startType (START_*).
QString userId(const QString &id, uint8_t startType, Reader reader = Reader::Screen);
// A card number or token on a screen.
QString token(const QString &id);

} // namespace idmask
