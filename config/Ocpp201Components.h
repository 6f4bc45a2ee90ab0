// The OCPP 2.0.1 device model of a pile: the variables of
// Ocpp201VariableList.h in a fixed order and a tail of client state, two
// records in ocpp20_Components (0 DC pile, loaded from
// "../setting/ocpp_component201_DC.ini" at start-up; 1 AC pile, built-in
// values only). Code reaches a variable by its place: component, block index
// (EVSE and ConnectedEV blocks, per-EVSE arrays) and member.
//
// Locking: each record has one lock (textLocker). Texts (stringValue, the
// tail's transactionSnBase and chargingRateUnitNotSupport) are replaced and
// copied out under it with the helpers below; numbers and flags are single
// atomic loads and stores. The lock is a leaf: never held across a file
// write, a socket write, a wait or another lock. transactionSnSerialNo is
// advanced only under CUtil::OCPP20_CreateTransactionSNLocker.
#pragma once

#include "Ocpp201Variable.h"
#include "Ocpp201VariableList.h"
#include "records/Constants.h"

#include <QByteArray>
#include <QMutex>
#include <atomic>
#include <vector>

using Ocpp201Var = _OCPP201_CV_Variable_DataType;

constexpr int OCPP201_EVSE_BLOCKS = 13; // 0 the station, 1..12 the EVSEs (guns)
constexpr int OCPP201_PROTOCOLS_BY_EV = 21;
constexpr int OCPP201_FIELD_LENGTHS = 100; // by action number; 1..66 used
constexpr int OCPP201_NTP_SERVERS = 5;

// One struct per component of the list: _OCPP201_AlignedDataCtrlr, ...
#define OCPP201_PART_STRUCT(part)                                                                                      \
    struct _OCPP201_##part {                                                                                           \
        OCPP201_MEMBERS(OCPP201_VARIABLES_##part)                                                                      \
    };
OCPP201_COMPONENT_LIST(OCPP201_PART_STRUCT, OCPP201_PART_STRUCT)
#undef OCPP201_PART_STRUCT

// Every place of a record, counted from the list.
#define OCPP201_COUNT_PART(part) +OCPP201_COUNT(OCPP201_VARIABLES_##part)
#define OCPP201_COUNT_BLOCKS(part) +OCPP201_EVSE_BLOCKS *OCPP201_COUNT(OCPP201_VARIABLES_##part)
constexpr int OCPP201_VARIABLE_COUNT = 0 OCPP201_COMPONENT_LIST(OCPP201_COUNT_PART, OCPP201_COUNT_BLOCKS);
#undef OCPP201_COUNT_PART
#undef OCPP201_COUNT_BLOCKS

struct _OCPP201_CV_Component_DataType {
#define OCPP201_RECORD_PART(part) _OCPP201_##part part;
#define OCPP201_RECORD_BLOCKS(part) _OCPP201_##part part[OCPP201_EVSE_BLOCKS];
    OCPP201_COMPONENT_LIST(OCPP201_RECORD_PART, OCPP201_RECORD_BLOCKS)
#undef OCPP201_RECORD_PART
#undef OCPP201_RECORD_BLOCKS

    // Tail: client state kept in the component file's run-time groups.
    char transactionSnBase[33] = {}; // [TransactionSN] "TransactionSN.Base"
    AtomicValue<uint32_t> transactionSnSerialNo{0}; // "TransactionSN.SerialNo"
    AtomicValue<uint8_t> BaseReportSummary{0}; // [SupportAct] 1: SummaryInventory supported
    char chargingRateUnitNotSupport[2] = {'W', 0}; // "W" or "A"
    AtomicValue<int32_t> BootReason{BOOT_POWER_UP}; // [OtherConfig]: reason of the next BootNotification
    AtomicValue<int32_t> WhiteListVersion{0};
    AtomicValue<int32_t> monitoringBase{0};
    AtomicValue<int32_t> monitoringLevel{0};
    AtomicValue<int32_t> SupportRebootEVSE{0};

    mutable QMutex textLocker; // the record's texts, see above

    _OCPP201_CV_Component_DataType();
    _OCPP201_CV_Component_DataType(const _OCPP201_CV_Component_DataType &) = delete;
    _OCPP201_CV_Component_DataType &operator=(const _OCPP201_CV_Component_DataType &) = delete;

    // Puts every variable and the tail back to the built-in values.
    void setDefaults();

    // Tail texts, copied and replaced under textLocker.
    QByteArray transactionSnBaseText() const;
    void setTransactionSnBase(const QByteArray &base); // first 32 bytes
    QByteArray chargingRateUnitNotSupportText() const;
    void setChargingRateUnitNotSupport(char unit); // 'A' or 'W'
};

// The records are about 1.7 MB: they are made on first use, which only a
// station running OCPP 2.0.1 reaches (its start-up loads the component file
// into them), and then live as long as the process. Indexed and walked like
// the array they stand for.
class Ocpp201ComponentRecords {
public:
    _OCPP201_CV_Component_DataType &operator[](size_t pile) { return records()[pile]; }
    _OCPP201_CV_Component_DataType *begin() { return records(); }
    _OCPP201_CV_Component_DataType *end() { return records() + PILE_COUNT; }
    // The records when they are made, else null; never makes them.
    _OCPP201_CV_Component_DataType *made() const { return m_records.load(std::memory_order_acquire); }

private:
    _OCPP201_CV_Component_DataType *records();
    std::atomic<_OCPP201_CV_Component_DataType *> m_records{nullptr};
};
extern Ocpp201ComponentRecords ocpp20_Components;

// Text helpers for any variable: a variable inside ocpp20_Components is read
// and written under its record's lock; any other (a copy) needs none.
QByteArray ocpp201Text(const Ocpp201Var &variable);
// Replaces stringValue: at most 511 bytes (never half a character), the rest
// of the field cleared.
void ocpp201SetText(Ocpp201Var &variable, const QByteArray &utf8);
// A whole copy of a variable, its texts taken under the lock.
Ocpp201Var ocpp201Copy(const Ocpp201Var &variable);
// The lock of the record holding the variable; null for a variable elsewhere.
QMutex *ocpp201TextLocker(const Ocpp201Var &variable);

// A variable's place in the fixed layout, in record order: the component as
// the tables name it ("EVSE" for the EVSE blocks, "ConnectedEV" for the
// ConnectedEV blocks), the variable name, its instance (list entries carry
// their number) and its block or per-EVSE index (-1 where there is none).
struct Ocpp201VariablePlace {
    Ocpp201Var *variable;
    const char *component;
    const char *name;
    QByteArray instance;
    int block;
};
// All OCPP201_VARIABLE_COUNT places of a record, in order, then those of the
// added variables (Ocpp201VariableTable.h).
std::vector<Ocpp201VariablePlace> ocpp201VariablePlaces(_OCPP201_CV_Component_DataType &record);
// Puts every place of the list back to its built-in value.
void ocpp201SetBuiltInDefaults(_OCPP201_CV_Component_DataType &record);
