// Checks shared by the OCPP log-mask targets: what a handler reads from the
// logged (masked) text of a received message.
#pragma once

#include "FuzzTarget.h"

#include "LogMask.h"
#include "OcppEnvelope.h"
#include "UrlCredentials.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace fuzz {

// The member holds no URL with a user name or password, however read.
inline bool noCredentials(const ocpp::CJsonObject &object, const char *member)
{
    std::string text;
    return !object.get(member, text) || urlHasNoCredentials(QString::fromStdString(text));
}

// The message as a handler reads it from the log line; a message that is
// read is still read once masked.
inline OcppMessage loggedMessage(const QByteArray &text)
{
    const OcppMessage received = OcppEnvelope::parse(text);
    const OcppMessage logged = OcppEnvelope::parse(maskSecretsForLog(text).toUtf8());
    // (the log is text: bytes that are no UTF-8 come out replaced)
    const bool utf8 = QString::fromUtf8(text).toUtf8() == text;
    require(!utf8 || received.kind == OcppMessage::Invalid || logged.kind != OcppMessage::Invalid,
            "a message that is read is still read from the log");
    return logged;
}

// The upload and download locations of firmware and log requests.
inline void requireNoLocationCredentials(const ocpp::CJsonObject &payload)
{
    ocpp::CJsonObject inner;
    if (payload.get("firmware", inner))
        require(noCredentials(inner, "location"), "no user information of a firmware location in the log");
    if (payload.get("log", inner))
        require(noCredentials(inner, "remoteLocation"), "no user information of a log location in the log");
}

} // namespace fuzz
