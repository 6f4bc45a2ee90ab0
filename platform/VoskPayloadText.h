// Small helpers of the payload encoders: bounded texts of record fields and
// the head members every station message begins with.
#pragma once

#include "CvoskUtil.h"

#include "json/CJsonObject.h"

#include <cstring>
#include <string>

namespace vosk {

inline std::string connectorText(uint8_t connectorId)
{
    char text[4] = {};
    CvoskUtil::getConnectorIdText(connectorId, text);
    return text;
}

inline std::string boundedText(const char *field, std::size_t size) { return std::string(field, strnlen(field, size)); }

template <std::size_t N>
std::string textOf(const char (&field)[N])
{
    return boundedText(field, N);
}

template <class R>
void addHead(const R *r, ocpp::CJsonObject &payload)
{
    payload.add("pileCode", textOf(r->pileCode));
    payload.add("connectorId", connectorText(r->connectorId));
}

} // namespace vosk
