// Modbus TCP requests: the assembler over any byte stream (the same requests
// for any split of it, bounded buffering, a broken stream stays broken) and
// the request checks over every request it yields (nothing served reaches
// past the register image or the send buffer).
#include "FuzzTarget.h"

#include "modbus/ModbusTcpFrame.h"

namespace {

using namespace modbus;

// Feeds the same bytes to two fresh assemblers, once whole and once cut in two, and compares the
// requests and the verdict that each Run brings back. The requests of the whole run then go
// through unpack and checkRequest, and for those accepted the size of the largest answer they call
// for is worked out and packed.
struct Run {
    QList<QByteArray> frames;
    bool broken = false;
};

Run assemble(const QByteArray &stream, int cut)
{
    Run run;
    RequestAssembler a;
    const RequestAssembler::Result first = a.feed(stream.constData(), cut, run.frames);
    fuzz::require(a.pending() < MAX_FRAME, "at most one incomplete request held");
    const RequestAssembler::Result second = a.feed(stream.constData() + cut, stream.size() - cut, run.frames);
    fuzz::require(a.pending() < MAX_FRAME, "at most one incomplete request held");
    // Read as an implication: if the first feed was not Ok, the second must be Broken. This holds
    // for an empty second piece too, as in the whole run.
    fuzz::require(first == RequestAssembler::Result::Ok || second == RequestAssembler::Result::Broken,
                  "a broken stream stays broken");
    run.broken = second == RequestAssembler::Result::Broken;
    return run;
}

void check(const QByteArray &frame)
{
    fuzz::require(frame.size() > MBAP_PREFIX && frame.size() <= MAX_FRAME, "request within one frame");
    Request r;
    if (!unpack(frame, r))
        return;
    fuzz::require(r.protocolId == 0, "only protocol 0 is framed");
    const Operation op = checkRequest(r.functionCode, r.data);
    if (op.exception != 0) {
        fuzz::require(op.exception >= EX_ILLEGAL_FUNCTION && op.exception <= EX_ILLEGAL_VALUE, "exception code");
        return;
    }
    // The sum may equal ADDRESS_SPACE, which is a request ending on the last address.
    fuzz::require(op.quantity >= 1 && int(op.start) + int(op.quantity) <= ADDRESS_SPACE, "within the image");
    int responseData = 0;
    switch (op.functionCode) {
    case FC_READ_DISCRETE_INPUTS:
        fuzz::require(op.quantity <= MAX_READ_INPUTS, "input quantity");
        // One byte for the count, then eight inputs to a byte, rounded up: 10 inputs take 1 + 17 /
        // 8 = 3 bytes.
        responseData = 1 + (op.quantity + 7) / 8;
        break;
    case FC_READ_HOLDING_REGISTERS:
    case FC_READ_INPUT_REGISTERS:
        fuzz::require(op.quantity <= MAX_READ_REGISTERS, "register quantity");
        responseData = 1 + 2 * op.quantity;
        break;
    case FC_WRITE_SINGLE_REGISTER:
        fuzz::require(op.values.size() == 1, "one value");
        // A write is answered with two 16-bit fields, the address and the value or quantity.
        responseData = 4;
        break;
    case FC_WRITE_MULTIPLE_REGISTERS:
        fuzz::require(op.quantity <= MAX_WRITE_REGISTERS && op.values.size() == op.quantity, "written values");
        responseData = 4;
        break;
    default:
        fuzz::require(false, "only served function codes pass");
    }
    // Only the length matters here, so the data is zeros.
    const QByteArray response =
        pack(r.transactionId, r.protocolId, r.unitId, r.functionCode, QByteArray(responseData, '\0'));
    fuzz::require(response.size() <= 4096, "response fits the send buffer");
}

} // namespace

TCU_FUZZ_TARGET(modbus_frames)
{
    const QByteArray stream(reinterpret_cast<const char *>(data), int(size));
    const Run whole = assemble(stream, stream.size());
    // The first byte also picks the cut, from 0 to the full size: 25 in a 10-byte stream gives 25
    // % 11 = 3.
    const int cut = stream.isEmpty() ? 0 : uint8_t(stream.at(0)) % (stream.size() + 1);
    const Run split = assemble(stream, cut);
    fuzz::require(whole.broken == split.broken, "the same verdict for any split");
    fuzz::require(whole.frames == split.frames, "the same requests for any split");
    // The split run gave equal requests, so checking one list covers both.
    for (const QByteArray &f : whole.frames)
        check(f);
    return 0;
}
