// Thread body, request handling and creation of the Modbus TCP server.
#include "modbus/CModbusTCPPlatFormThread.h"

#include "modbus/ModbusTcpFrame.h"
#include "modbus/ModbusTcpTiming.h"
#include "modbus/ModbusTcp_Socket.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QDebug>
#include <cstring>

namespace {

// Registers of the image that the refresh keeps (mbDataSave), in address order.
constexpr uint16_t kMappedAddresses[CModbusTCPPlatFormThread::MAP_SIZE] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,     8200,  8250,  8251, 8252, 8253, 8254,
    8255, 8256, 8257, 8258, 8271, 8272, 8273, 8274, 8275, 8276,  8277,  8278,  8279, 8280, 8281, 8288,
    8289, 8290, 8291, 8292, 8293, 8294, 8295, 8296, 8297, 8298,  8299,  8300,  8301, 8320, 8321, 8322,
    8323, 8324, 8325, 8326, 8327, 8328, 8329, 8330, 8331, 24600, 24601, 24602, 24603};

// Step of a test clock for the start barrier (the old polling).

void putBe16(QByteArray &out, uint16_t v)
{
    // High byte first, the Modbus wire order: 8200 (0x2008) goes out as 0x20, then 0x08.
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

} // namespace

CModbusTCPPlatFormThread::CModbusTCPPlatFormThread(int pile, const QString &name) : CThread(name), m_pile(pile)
{
    // DataProcess copies only the mapped registers, so a register outside the table keeps this
    // zero and reads as 0.
    std::memset(mbImage, 0, sizeof mbImage);
    std::memset(m_recvBuf, 0, sizeof m_recvBuf);
    std::memset(mbDataSave, 0, sizeof mbDataSave);
    // Entry i pairs the i-th address with mbDataSave[i]. The address list must stay ascending and
    // MAP_SIZE long, because mappedValue searches it by halving.
    for (int i = 0; i < MAP_SIZE; ++i)
        modbusMappingArray[i] = MapEntry{kMappedAddresses[i], &mbDataSave[i]};
    ModbusTcp_Socket::Init_ModbusTcp_Socket_Send_Locket(pile);
}

CModbusTCPPlatFormThread::~CModbusTCPPlatFormThread() = default;

// Binary search over the address table. For 24600 it probes indexes 30 (8281), 45 (8320), 53
// (8328) and 57, where it matches. The pointer leads into mbDataSave, so writing through it
// changes what the next refresh copies into the image.
uint16_t *CModbusTCPPlatFormThread::mappedValue(uint16_t address)
{
    int lo = 0;
    int hi = MAP_SIZE - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const uint16_t a = modbusMappingArray[mid].address;
        if (a == address)
            return modbusMappingArray[mid].value;
        if (a < address)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

void CModbusTCPPlatFormThread::setMapped(uint16_t address, uint16_t value)
{
    if (uint16_t *v = mappedValue(address))
        *v = value;
}

// An address outside the table reads as 0, the same as a mapped register holding 0.
uint16_t CModbusTCPPlatFormThread::mapped(uint16_t address)
{
    const uint16_t *v = mappedValue(address);
    return v ? *v : 0;
}

void CModbusTCPPlatFormThread::DataProcess()
{
    // The values are computed before the copy. The copy overwrites every mapped register of the
    // image, so a value written only to the image would be lost here.
    RegDataMapping();
    for (const MapEntry &e : modbusMappingArray)
        mbImage[e.address] = *e.value;
}

bool CModbusTCPPlatFormThread::pause(quint32 ms)
{
    // The due time is fixed before the loop, so a wake that is not a stop resumes the same pause
    // and does not lengthen it.
    const qint64 due = tcu::monoMs() + qint64(ms);
    while (!stopping()) {
        if (!m_wake.waitUntil(due, ms))
            return !stopping();
    }
    return false;
}

void CModbusTCPPlatFormThread::run()
{
    if (!waitForStartBarrier([this] { return stopping(); }))
        return;
    // Two minutes of refreshes before the server opens.
    const modbus::Timing t = modbus::timing();
    for (int i = 0; i < t.warmUpRounds; ++i) {
        DataProcess();
        if (!pause(t.pauseMs))
            return;
    }
    while (!stopping()) {
        DataProcess();
        if (!pause(modbus::timing().pauseMs))
            break;
        // The port may be in use: tried again after the pause.
        ModbusTcp_Socket::ModbusTcp_Server_Open_Socket(m_pile);
        // Without a listener the loop starts over, so the image is refreshed and the pause kept
        // between two attempts to open the port.
        if (ModbusTcp_Socket::listenerFd(m_pile) < 0)
            continue;
        qInfo().noquote() << "!!!---CModbusTCPPlatFormThread run-  !!!  ";
        if (!serveClients())
            break;
    }
    ModbusTcp_Socket::closeClients(m_pile);
}

// The answer goes to the client in m_slot, which must be set before a request is handled.
void CModbusTCPPlatFormThread::send(const QByteArray &frame)
{
    // Room for the largest answer was there before the request was taken.
    ModbusTcp_Socket::ModbusTcp_Server_Send(m_pile, m_slot, frame.constData(), frame.size());
}

void CModbusTCPPlatFormThread::handleModbusTcpRequest(const QByteArray &frame)
{
    modbus::Request req;
    if (!modbus::unpack(frame, req))
        return;
    modbus::Operation op = modbus::checkRequest(req.functionCode, req.data);
    // The write rules are checked only for a request that passed the general check, so the first
    // exception code found is the one sent.
    if (op.exception == 0)
        op.exception = refusedWrite(op);
    if (op.exception != 0) {
        send(modbus::packError(req.transactionId, req.protocolId, req.unitId, req.functionCode, op.exception));
        return;
    }
    // Refreshed before the handler runs: reads show current values, and a written value is not
    // overwritten before its hook and answer are done.
    DataProcess();
    QByteArray data;
    switch (req.functionCode) {
    case modbus::FC_READ_DISCRETE_INPUTS:
        data = handleReadDiscreteInputsRegisters(op.start, req.data);
        break;
    case modbus::FC_READ_HOLDING_REGISTERS:
        data = handleReadHoldingRegisters(op.start, req.data);
        break;
    case modbus::FC_READ_INPUT_REGISTERS:
        data = handleReadInputRegisters(op.start, req.data);
        break;
    case modbus::FC_WRITE_SINGLE_REGISTER:
        data = handleWriteSingleRegister(op.start, req.data);
        break;
    // Any code without a case above lands here, so checkRequest must have given an exception to
    // every code but 16.
    default:
        data = handleWriteMultipleRegisters(op.start, req.data);
        break;
    }
    send(modbus::pack(req.transactionId, req.protocolId, req.unitId, req.functionCode, data));
}

// Mask of the lowest shift bits: 3 gives 0x07, and 8 or more gives 0xFF.
uint8_t CModbusTCPPlatFormThread::getDiscreteInputsRegisters_mask(unsigned short shift)
{
    return shift > 7 ? 0xFF : uint8_t((1u << shift) - 1u);
}

// Input n is bit n % 8 of the low byte of register n / 8; the high bytes are not used. Start 10
// with quantity 3 reads bits 2 to 4 of register 1 and packs them into bits 0 to 2 of one answer
// byte.
QByteArray CModbusTCPPlatFormThread::handleReadDiscreteInputsRegisters(uint16_t start, const QByteArray &data)
{
    const int quantity = modbus::be16(data.constData() + 2);
    const int bytes = (quantity + 7) / 8;
    QByteArray out;
    out.append(char(bytes));
    for (int i = 0; i < bytes; ++i) {
        uint8_t byte = 0;
        for (int b = 0; b < 8; ++b) {
            const int input = int(start) + 8 * i + b;
            const uint8_t low = uint8_t(mbImage[input / 8] & 0xFF);
            byte |= uint8_t(((low >> (input % 8)) & 1u) << b);
        }
        // Inputs past the quantity read as 0.
        const int left = quantity - 8 * i;
        // With quantity 10 the second byte has 2 inputs left, so the mask is 0x03.
        out.append(char(byte & getDiscreteInputsRegisters_mask(uint16_t(left))));
    }
    return out;
}

QByteArray CModbusTCPPlatFormThread::handleReadHoldingRegisters(uint16_t start, const QByteArray &data)
{
    const int quantity = modbus::be16(data.constData() + 2);
    QByteArray out;
    // The byte count is a single byte, so quantity must not exceed 127.
    out.append(char(2 * quantity));
    for (int i = 0; i < quantity; ++i)
        putBe16(out, mbImage[start + i]);
    return out;
}

QByteArray CModbusTCPPlatFormThread::handleReadInputRegisters(uint16_t start, const QByteArray &data)
{
    return handleReadHoldingRegisters(start, data);
}

QByteArray CModbusTCPPlatFormThread::handleWriteSingleRegister(uint16_t start, const QByteArray &data)
{
    const uint16_t value = modbus::be16(data.constData() + 2);
    mbImage[start] = value;
    // The hooks read their value through mapped(), so it must be in mbDataSave before the hook
    // runs.
    if (uint16_t *saved = mappedValue(start)) {
        *saved = value;
        FuncWhenRegWrite(start);
    }
    // The answer repeats the request's address and value.
    return data.left(4);
}

QByteArray CModbusTCPPlatFormThread::handleWriteMultipleRegisters(uint16_t start, const QByteArray &data)
{
    const int quantity = modbus::be16(data.constData() + 2);
    // The values start at offset 5, after the address, the quantity and the byte count; the second
    // one is at offset 7.
    for (int i = 0; i < quantity; ++i)
        mbImage[start + i] = modbus::be16(data.constData() + 5 + 2 * i);
    // Hooks run in ascending address order once the image holds all values, so in a write of 24600
    // to 24603 the reboot comes after the switch and the limits.
    for (int i = 0; i < quantity; ++i) {
        const uint16_t address = uint16_t(start + i);
        if (uint16_t *saved = mappedValue(address)) {
            *saved = mbImage[address];
            FuncWhenRegWrite(address);
        }
    }
    return data.left(4);
}

void CModbusTCPPlatFormThread::stopAndWait()
{
    // The stop flag is set before the wake, otherwise a pausing thread would find no stop and wait
    // again. The sockets are shut down before wait(), so that a thread serving clients also comes
    // back.
    requestInterruption();
    wake();
    ModbusTcp_Socket::shutdownAll(m_pile);
    wait();
}

void ModbusTcp_Thread_create(int pile)
{
    // The check comes first because pile indexes the thread slots below.
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    createWorkerOnce(ModbusTCP_Thread[pile], [pile] {
        return new CModbusTCPPlatFormThread(
            pile,
            QStringLiteral("......CModbusTCP_Thread[%1]......").arg(QString::fromLatin1(CUtil::get_CCM_CmdName(pile))));
    });
}
