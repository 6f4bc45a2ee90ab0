// Codecs of remote start and stop and of reservations.
#include "COcpp201Util.h"

#include "Ocpp201ProfileRecords.h"
#include "Ocpp201RemoteRecords.h"
#include "json/CJsonObject.h"

#include <cstring>
#include <string>

namespace {

// Writes only when the member is present and readable as an int; otherwise out keeps its value.
// The records must therefore hold their defaults before parsing.
void readInt(const ocpp::CJsonObject &json, const char *key, int32_t &out)
{
    int v = 0;
    if (json.get(key, v))
        out = v;
}

template <size_t N>
void readText(const ocpp::CJsonObject &json, const char *key, char (&field)[N])
{
    std::string s;
    if (json.get(key, s))
        COcpp201Util::parseJson_ProcessString(field, s.c_str(), int(N));
}

// Reads an IdTokenType object; bytes gets the received token's length, so
// that a token the field cannot hold whole is seen and refused.
bool readIdToken(const ocpp::CJsonObject &payload, const char *key, _OCPP201_IdTokenType &out, int32_t &bytes)
{
    ocpp::CJsonObject token;
    // Without the token object, both out and bytes stay as they were, so the values set by the
    // caller tell that no token came.
    if (!payload.get(key, token))
        return false;
    COcpp201Util::getIdTokenFromJason(token, out);
    std::string raw;
    // The length is taken from the raw text and not from the stored field, which has a fixed size.
    // A token of 50 bytes gives 50 here even if the field holds fewer.
    if (token.get("idToken", raw))
        bytes = int32_t(raw.size());
    return true;
}

QByteArray statusOnly(bool accepted, const char *refused, const _OCPP201_StatusInfoType &info)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(accepted ? "Accepted" : refused));
    COcpp201Util::encodeStatusInfo(payload, info);
    return QByteArray::fromStdString(payload.toString());
}

} // namespace

// Reads a remote start request together with its optional charging profile. The results of
// readIdToken are not passed on, so a missing token shows only in the fields of r that stay
// unchanged.
void COcpp201Util::parseJson44(const ocpp::CJsonObject &payload, _OCPP201_CMD44_RequestStartTransactionRequest &r)
{
    readInt(payload, "evseId", r.evseId);
    readInt(payload, "remoteStartId", r.remoteStartId);
    readIdToken(payload, "idToken", r.idToken, r.idTokenBytes);
    // The defaults must be set before the profile is read, since the profile readers skip missing
    // members. They are set even when no profile comes, so that r does not keep an older one.
    ocpp201ProfileDefaults(r.chargingProfile);
    ocpp::CJsonObject profile;
    // Records whether a profile was sent at all, which the defaults alone would not show apart
    // from an empty profile object.
    r.hasProfile = payload.get("chargingProfile", profile);
    if (r.hasProfile)
        getChargingProfileFromJason(profile, r.chargingProfile);
    readIdToken(payload, "groupIdToken", r.groupIdToken, r.groupIdTokenBytes);
}

QByteArray COcpp201Util::encodeJson44(const _OCPP201_CMD44_RequestStartTransactionResponse &a)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(a.status == 0 ? "Accepted" : "Rejected"));
    // The transaction id is added whenever the field is filled, whatever the status, and left out
    // when it is empty.
    if (a.transactionId[0])
        payload.add("transactionId", std::string(a.transactionId, ::strnlen(a.transactionId, sizeof a.transactionId)));
    encodeStatusInfo(payload, a.statusInfo);
    return QByteArray::fromStdString(payload.toString());
}

void COcpp201Util::parseJson45(const ocpp::CJsonObject &payload, _OCPP201_CMD45_RequestStopTransactionRequest &r)
{
    readText(payload, "transactionId", r.transactionId);
}

QByteArray COcpp201Util::encodeJson45(const _OCPP201_CMD45_RequestStopTransactionResponse &a)
{
    return statusOnly(a.status == 0, "Rejected", a.statusInfo);
}

// Reads the reservation as sent, without judging it. Missing numbers and texts leave r unchanged,
// and the two byte counts let the caller refuse a token that is too long.
void COcpp201Util::parseJson47(const ocpp::CJsonObject &payload, _OCPP201_CMD47_ReserveNowRequest &r)
{
    readInt(payload, "id", r.id);
    readText(payload, "expiryDateTime", r.expiryDateTime);
    // connectorType is ignored: every gun has one connector
    readInt(payload, "evseId", r.evseId);
    readIdToken(payload, "idToken", r.idToken, r.idTokenBytes);
    readIdToken(payload, "groupIdToken", r.groupIdToken, r.groupIdTokenBytes);
}

QByteArray COcpp201Util::encodeJson47(const _OCPP201_CMD47_ReserveNowResponse &a)
{
    // The starting text also covers the default branch, so a status without its own case is
    // answered as Rejected.
    const char *text = "Rejected";
    switch (a.status) {
    case OCPP201_RESERVE_ACCEPTED:
        text = "Accepted";
        break;
    case OCPP201_RESERVE_FAULTED:
        text = "Faulted";
        break;
    case OCPP201_RESERVE_OCCUPIED:
        text = "Occupied";
        break;
    case OCPP201_RESERVE_UNAVAILABLE:
        text = "Unavailable";
        break;
    default:
        break;
    }
    ocpp::CJsonObject payload;
    payload.add("status", std::string(text));
    encodeStatusInfo(payload, a.statusInfo);
    return QByteArray::fromStdString(payload.toString());
}

// When reservationId is missing, r keeps its earlier value, so the record should start with a
// value that matches no reservation.
void COcpp201Util::parseJson03(const ocpp::CJsonObject &payload, _OCPP201_CMD03_CancelReservationRequest &r)
{
    readInt(payload, "reservationId", r.reservationId);
}

QByteArray COcpp201Util::encodeJson03(const _OCPP201_CMD03_CancelReservationResponse &a)
{
    return statusOnly(a.status == 0, "Rejected", a.statusInfo);
}

QByteArray COcpp201Util::encodeJson46(const _OCPP201_CMD46_ReservationStatusUpdateRequest &r)
{
    ocpp::CJsonObject payload;
    payload.add("reservationId", int(r.reservationId));
    // Only code 1 is written as Removed; every other value is reported as Expired.
    payload.add("reservationUpdateStatus", std::string(r.reservationUpdateStatus == 1 ? "Removed" : "Expired"));
    return QByteArray::fromStdString(payload.toString());
}
