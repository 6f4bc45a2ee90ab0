/*
 * Turns a client's byte stream into whole requests and builds the answers. RequestAssembler keeps
 * the unfinished tail between receives; each frame it cuts out goes through unpack and then
 * checkRequest, which yields either an operation or an exception code. Replies are made by pack,
 * which packError reuses. Multi-byte fields are big-endian in both directions.
 */
#include "modbus/ModbusTcpFrame.h"

namespace modbus {

namespace {

void putBe16(QByteArray &out, uint16_t v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

} // namespace

RequestAssembler::Result RequestAssembler::feed(const char *data, int size, QList<QByteArray> &frames)
{
    // The broken state lasts until clear(), so later bytes are ignored and not misread as a new
    // header.
    if (m_broken)
        return Result::Broken;
    if (data && size > 0)
        m_buf.append(data, size);
    int pos = 0;
    while (m_buf.size() - pos >= MBAP_PREFIX) {
        const char *h = m_buf.constData() + pos;
        const uint16_t protocol = be16(h + 2);
        const uint16_t length = be16(h + 4);
        // Judged as soon as six bytes are there, before waiting for a body. Requests already cut
        // out in this call stay in frames and can still be answered.
        if (protocol != 0 || length == 0 || length > MAX_LENGTH_FIELD) {
            m_broken = true;
            m_buf.clear();
            return Result::Broken;
        }
        // The length field counts what follows it: a value of 6 makes a request of 12 bytes.
        const int total = MBAP_PREFIX + length;
        if (m_buf.size() - pos < total)
            break;
        frames.append(m_buf.mid(pos, total));
        pos += total;
    }
    // Finished requests are removed in one go; what stays is an incomplete tail or nothing.
    m_buf.remove(0, pos);
    return Result::Ok;
}

void RequestAssembler::clear()
{
    m_buf.clear();
    m_broken = false;
}

bool unpack(const QByteArray &frame, Request &request)
{
    // Header, unit id and function code.
    if (frame.size() < MBAP_PREFIX + 2)
        return false;
    const char *p = frame.constData();
    const uint16_t length = be16(p + 4);
    if (frame.size() != MBAP_PREFIX + int(length))
        return false;
    request.transactionId = be16(p);
    request.protocolId = be16(p + 2);
    request.unitId = uint8_t(p[6]);
    request.functionCode = uint8_t(p[7]);
    request.data = frame.mid(MBAP_PREFIX + 2);
    return true;
}

QByteArray pack(uint16_t transactionId, uint16_t protocolId, uint8_t unitId, uint8_t functionCode,
                const QByteArray &data)
{
    QByteArray out;
    out.reserve(MBAP_PREFIX + 2 + data.size());
    putBe16(out, transactionId);
    putBe16(out, protocolId);
    // The length covers unit id and function code as well: 5 data bytes give 7.
    putBe16(out, uint16_t(data.size() + 2));
    out.append(char(unitId));
    out.append(char(functionCode));
    out.append(data);
    return out;
}

QByteArray packError(uint16_t transactionId, uint16_t protocolId, uint8_t unitId, uint8_t functionCode,
                     uint8_t exceptionCode)
{
    // Function 0x03 is answered as 0x83, with the exception code as the one data byte.
    return pack(transactionId, protocolId, unitId, uint8_t(functionCode | 0x80), QByteArray(1, char(exceptionCode)));
}

Operation checkRequest(uint8_t functionCode, const QByteArray &data)
{
    Operation op;
    op.functionCode = functionCode;
    // Values are cleared so that a refused write carries nothing to store.
    auto refuse = [&op](uint8_t exception) {
        op.exception = exception;
        op.values.clear();
        return op;
    };
    switch (functionCode) {
    case FC_READ_DISCRETE_INPUTS:
    case FC_READ_HOLDING_REGISTERS:
    case FC_READ_INPUT_REGISTERS:
    case FC_WRITE_SINGLE_REGISTER:
    case FC_WRITE_MULTIPLE_REGISTERS:
        break;
    default:
        return refuse(EX_ILLEGAL_FUNCTION);
    }
    if (data.size() < 4)
        return refuse(EX_ILLEGAL_FUNCTION);
    const char *p = data.constData();
    op.start = be16(p);
    const uint16_t second = be16(p + 2);

    int most = 0;
    switch (functionCode) {
    // For this function the second word is the value, not a quantity, so it skips the range
    // checks; one register fits at every 16-bit start.
    case FC_WRITE_SINGLE_REGISTER:
        op.quantity = 1;
        op.values.append(second);
        return op;
    case FC_READ_DISCRETE_INPUTS:
        most = MAX_READ_INPUTS;
        break;
    case FC_READ_HOLDING_REGISTERS:
    case FC_READ_INPUT_REGISTERS:
        most = MAX_READ_REGISTERS;
        break;
    default:
        most = MAX_WRITE_REGISTERS;
        break;
    }
    if (second < 1 || second > most)
        return refuse(EX_ILLEGAL_VALUE);
    op.quantity = second;

    if (functionCode == FC_WRITE_MULTIPLE_REGISTERS) {
        if (data.size() < 5)
            return refuse(EX_ILLEGAL_VALUE);
        const int byteCount = uint8_t(p[4]);
        // Two registers need a byte count of 4 and at least 9 data bytes; surplus bytes are
        // tolerated.
        if (byteCount != 2 * int(op.quantity) || data.size() - 5 < byteCount)
            return refuse(EX_ILLEGAL_VALUE);
        op.values.reserve(op.quantity);
        for (int i = 0; i < op.quantity; ++i)
            op.values.append(be16(p + 5 + 2 * i));
    }
    // Added as int, since 16 bits would wrap: 65535 plus 1 is 65536 and passes, 65535 plus 2 is
    // refused.
    if (int(op.start) + int(op.quantity) > ADDRESS_SPACE)
        return refuse(EX_ILLEGAL_ADDRESS);
    return op;
}

} // namespace modbus
