// The reading rules that every parser of a received platform message follows:
// the envelope must be a JSON array (else the platform log names the
// station's own message of the exchange and the parser fails), a request's id
// is copied from element 1, the payload is element 3 and must be an object
// whose compact text is longer than 10 characters (else the parser fails
// without a log line). Members are then read one by one: an absent member, or
// one of the wrong JSON type, sets its field to zero; integers are stored in
// the field's width; texts are cut to the field's width less one.
//
//   _VOSK_DATA_0003 r{};
//   VoskPayloadReader p;
//   if (!p.open(text, 3, r.uniqueId, sizeof r.uniqueId)) return false;
//   p.head(r);
//   p.integer("connectorNum", r.connectorNum);
//   p.text("qrCode", r.qrCode);
#pragma once

#include "json/CJsonObject.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class VoskPayloadReader {
public:
    // number: the received message number (getCmdIndex). uniqueId: where a
    // request the station answers keeps the platform's id (null for answers),
    // idSize its width.
    bool open(const char *text, int number, char *uniqueId = nullptr, std::size_t idSize = 0);

    template <std::size_t N>
    void text(const char *name, char (&field)[N]) const
    {
        copyText(name, field, N);
    }
    void copyText(const char *name, char *field, std::size_t size) const;

    template <class T>
    void integer(const char *name, T &field) const
    {
        static_assert(std::is_integral<T>::value, "integer members go into integer fields");
        long long v = 0;
        field = readInteger(name, v) ? static_cast<T>(v) : T(0);
    }

    // "connectorId" by the pile rule (255 for "FF").
    uint8_t connectorId() const;
    // "pileCode" and "connectorId"; gunHead also "connectorNo".
    template <class R>
    void head(R &record) const
    {
        text("pileCode", record.pileCode);
        record.connectorId = connectorId();
    }
    template <class R>
    void gunHead(R &record) const
    {
        head(record);
        integer("connectorNo", record.connectorNo);
    }

    // Elements of an array member; element() gives the object at index
    // (false, and an empty reader, for anything else).
    int arraySize(const char *name) const;
    bool element(const char *name, int index, VoskPayloadReader &out) const;

    const ocpp::CJsonObject &payload() const { return m_payload; }

private:
    bool readInteger(const char *name, long long &value) const;

    ocpp::CJsonObject m_payload;
};
