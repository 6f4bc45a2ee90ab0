// Modbus TCP framing on the server side: requests are cut out of a client's
// byte stream by the MBAP length field, unpacked, checked as the Modbus
// Application Protocol says before anything is read or written, and answers
// are packed. Pure functions over bytes; the server thread does the rest.
#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>
#include <cstdint>

namespace modbus {

constexpr int MBAP_PREFIX = 6; // transaction, protocol and length fields
constexpr int MAX_LENGTH_FIELD = 254; // unit byte and the largest PDU (253 bytes)
constexpr int MAX_FRAME = MBAP_PREFIX + MAX_LENGTH_FIELD;
constexpr int ADDRESS_SPACE = 65536;

constexpr uint8_t FC_READ_DISCRETE_INPUTS = 2;
constexpr uint8_t FC_READ_HOLDING_REGISTERS = 3;
constexpr uint8_t FC_READ_INPUT_REGISTERS = 4;
constexpr uint8_t FC_WRITE_SINGLE_REGISTER = 6;
constexpr uint8_t FC_WRITE_MULTIPLE_REGISTERS = 16;

constexpr uint8_t EX_ILLEGAL_FUNCTION = 1;
constexpr uint8_t EX_ILLEGAL_ADDRESS = 2;
constexpr uint8_t EX_ILLEGAL_VALUE = 3;

constexpr int MAX_READ_INPUTS = 2000;
constexpr int MAX_READ_REGISTERS = 125;
constexpr int MAX_WRITE_REGISTERS = 123;

// Collects one client's bytes and gives whole requests, in order. A header
// whose protocol id is not 0 or whose length field is 0 or above 254 breaks
// the stream: nothing after it can be framed, so the connection is to be
// closed. Holds at most one incomplete request.
class RequestAssembler {
public:
    enum class Result { Ok, Broken };

    // Appends the bytes; each complete request is appended to `frames`.
    Result feed(const char *data, int size, QList<QByteArray> &frames);
    Result feed(const QByteArray &bytes, QList<QByteArray> &frames)
    {
        return feed(bytes.constData(), bytes.size(), frames);
    }
    int pending() const { return m_buf.size(); }
    bool broken() const { return m_broken; }
    void clear();

private:
    QByteArray m_buf;
    bool m_broken = false;
};

struct Request {
    uint16_t transactionId = 0;
    uint16_t protocolId = 0;
    uint8_t unitId = 0;
    uint8_t functionCode = 0;
    QByteArray data; // the bytes after the function code
};

// One whole request: longer than 6 bytes and exactly 6 bytes longer than its
// length field, with a function code. False: it gets no answer.
bool unpack(const QByteArray &frame, Request &request);

// A response frame: the MBAP header with the request's ids and the length of
// what follows it, the function code and the data.
QByteArray pack(uint16_t transactionId, uint16_t protocolId, uint8_t unitId, uint8_t functionCode,
                const QByteArray &data);
// The exception response of a function code (bit 7 set, MBAP length 3).
QByteArray packError(uint16_t transactionId, uint16_t protocolId, uint8_t unitId, uint8_t functionCode,
                     uint8_t exceptionCode);

// What a request asks for, once checked: the start address (the register of
// function 6), the quantity (1 for function 6) and the values written.
struct Operation {
    uint8_t functionCode = 0;
    uint16_t start = 0;
    uint16_t quantity = 0;
    QVector<uint16_t> values;
    uint8_t exception = 0; // 0 when the request may be served
};

// Checks a request's data: data shorter than 4 bytes or an unknown function
// gives 01; a quantity outside 1..2000 inputs, 1..125 registers read or
// 1..123 registers written, or a write whose byte count is not twice the
// quantity or whose values are missing, gives 03; a start plus quantity
// beyond the address space gives 02.
Operation checkRequest(uint8_t functionCode, const QByteArray &data);

inline uint16_t be16(const char *p) { return uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])); }

} // namespace modbus
