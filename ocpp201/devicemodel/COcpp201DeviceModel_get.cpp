// GetVariables: each component answers a fixed set of variable names, each
// with its way of turning the stored variable into text and the attributes
// it serves.
#include "COcpp201DeviceModelRequests.h"
#include "COcpp201DeviceModelState.h"

#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201VariableTable.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"
#include "json/CJsonObject.h"

#include <QString>

using namespace ocpp201dm;

namespace {

using Kind = Ocpp201Get;

// What a component handler found for an item: a variable with its formatter,
// or a status for the item itself.
struct Found {
    // Points into the pile's entry of ocpp20_Components and is not owned. It stays null for an
    // option and for a bare status, so follow it only once status and kind have been checked.
    Ocpp201Var *var = nullptr;
    Kind kind = Kind::Bool;
    // Bit n set means that attribute number n is served besides Actual; served() does the test.
    unsigned attrs = 0;
    int option = -1;
    // Any value other than VARIABLE_STATUS_NONE settles the item: the fields above are then
    // ignored.
    int status = VARIABLE_STATUS_NONE;
};

// Without attrs the variable answers for Actual alone, which is what fieldLength relies on.
Found use(Ocpp201Var &v, Kind k, unsigned attrs = 0)
{
    Found f;
    f.var = &v;
    f.kind = k;
    f.attrs = attrs;
    return f;
}

// Carries no variable: the text is worked out later from the pile, the EVSE and this kind number.
Found option(int kind)
{
    Found f;
    f.kind = Kind::Option;
    f.option = kind;
    return f;
}

// Leaves var null and kind at Bool, so the caller has to act on the status before it looks at the
// kind.
Found status(int s)
{
    Found f;
    f.status = s;
    return f;
}

const Found kRejected = status(VARIABLE_REJECTED);
const Found kUnknownVariable = status(VARIABLE_UNKNOWN_VARIABLE);

const char kGeneral[] = "General";

// Keeps the configured gun count within 0 to MAX_GUNS, because EVSE ids are checked against it
// before they pick a gun's variable.
int gunCount(int pile)
{
    const int n = g_SYS_pileparam[pile].Qun_Cnt;
    return n < 0 ? 0 : n > MAX_GUNS ? MAX_GUNS : n;
}

// One item's lookup context. It holds references to the component data and to the request item, so
// it must not outlive the getVariableDataResult_ProcOne call that builds it. The component
// reference is not const because the handlers hand out writable variables, which the current-time
// formatter needs.
struct Ctx {
    _OCPP201_CV_Component_DataType &c;
    const _OCPP201_GetVariableDataType &item;
    int guns;
    const char *name() const { return item.variable.name; }
    const char *instance() const { return item.variable.instance; }
    int evse() const { return item.component.evse.id; }
    bool is(const char *n) const { return same(item.variable.name, n); }
};

// The component's variable of the item's name and instance. A name the
// component has under other instances only, or an EVSE or entry the
// variable lacks, is Rejected.
Found lookup(Ctx &x, const char *component)
{
    const Ocpp201VariableMatch m = ocpp201FindVariable(
        component, x.name(), x.instance(), [](const Ocpp201VariableDef &d) { return d.get == Ocpp201Get::Unlisted; });
    // A name known under another instance is Rejected; a name not known at all is UnknownVariable.
    if (!m.found)
        return m.named ? kRejected : kUnknownVariable;
    if (m.row.get == Ocpp201Get::Rejected)
        return kRejected;
    // The row says which variable is meant, while the EVSE, the instance and the gun count decide
    // which stored copy of it. A null place means that this copy does not exist.
    Ocpp201Var *v = ocpp201PlaceOf(m.row, x.c, x.evse(), x.instance(), x.guns);
    if (!v)
        return kRejected;
    // Tested after the place, so an option variable asked for at an EVSE it lacks is Rejected like
    // the others, although the place itself is not used for it.
    if (m.row.get == Ocpp201Get::Option)
        return option(m.row.option);
    return use(*v, m.row.get, m.row.attributes);
}

// A component of the EVSEs: a name it lacks is Rejected as well when the
// item names none of the pile's EVSEs.
Found lookupAtEvse(Ctx &x, const char *component)
{
    // Only the UnknownVariable outcome is changed. With 2 guns, an unknown name at EVSE 1 stays
    // UnknownVariable, while the same name at EVSE 0 or 3 becomes Rejected; a variable that was
    // found is returned as it is.
    const Found f = lookup(x, component);
    const bool gun = x.evse() >= 1 && x.evse() <= x.guns;
    return f.status == VARIABLE_UNKNOWN_VARIABLE && !gun ? kRejected : f;
}

// The wrappers from here on tie lookup to one component name each, so that kComponents can hold
// plain function pointers. ChargingStation, Connector and EVSE go through lookupAtEvse instead,
// and OCPPCommCtrlr treats one variable apart.
Found getVariableDataResult_ProcAlignedDataCtrlr(Ctx &x) { return lookup(x, "AlignedDataCtrlr"); }

Found getVariableDataResult_ProcAuthCacheCtrlr(Ctx &x) { return lookup(x, "AuthCacheCtrlr"); }

Found getVariableDataResult_ProcAuthCtrlr(Ctx &x) { return lookup(x, "AuthCtrlr"); }

Found getVariableDataResult_ProcChargingStation(Ctx &x) { return lookupAtEvse(x, "ChargingStation"); }

Found getVariableDataResult_ProcClockCtrlr(Ctx &x) { return lookup(x, "ClockCtrlr"); }

Found getVariableDataResult_ProcConnectedEV(Ctx &x) { return lookup(x, "ConnectedEV"); }

Found getVariableDataResult_ProcConnector(Ctx &x) { return lookupAtEvse(x, "Connector"); }

Found getVariableDataResult_ProcCustomizationCtrlr(Ctx &x) { return lookup(x, "CustomizationCtrlr"); }

Found getVariableDataResult_ProcDeviceDataCtrlr(Ctx &x) { return lookup(x, "DeviceDataCtrlr"); }

Found getVariableDataResult_ProcDisplayMessageCtrlr(Ctx &x) { return lookup(x, "DisplayMessageCtrlr"); }

Found getVariableDataResult_ProcEVSE(Ctx &x) { return lookupAtEvse(x, "EVSE"); }

Found getVariableDataResult_ProcISO15118Ctrlr(Ctx &x) { return lookup(x, "ISO15118Ctrlr"); }

Found getVariableDataResult_ProcLocalAuthListCtrlr(Ctx &x) { return lookup(x, "LocalAuthListCtrlr"); }

Found getVariableDataResult_ProcMonitoringCtrlr(Ctx &x) { return lookup(x, "MonitoringCtrlr"); }

// Finds a length by the action in the instance text, not through the variable table. The text
// needs at least one dot, and the part before the first dot names the action: "<SetVariables>.abc"
// splits into "<SetVariables>" and "abc", and the action becomes "SetVariables".
Found fieldLength(Ctx &x)
{
    const QByteArray instance(x.instance());
    const QList<QByteArray> parts = instance.split('.');
    if (instance.isEmpty() || parts.size() < 2)
        return kRejected;
    QByteArray action = parts.at(0);
    action.replace('<', QByteArray()).replace('>', QByteArray());
    // The command number is used directly as the index into FieldLength, so 0, negative numbers
    // and numbers past the array are refused before the access.
    const int number = COcpp201Util::getCmdIndex(action.constData());
    if (number <= 0 || number >= OCPP201_FIELD_LENGTHS)
        return kRejected;
    return use(x.c.OCPPCommCtrlr.FieldLength[number], Kind::Integer);
}

Found getVariableDataResult_ProcOCPPCommCtrlr(Ctx &x)
{
    // Must come before the table lookup, since this variable's instance is an action text that
    // fieldLength takes apart itself.
    if (x.is("FieldLength"))
        return fieldLength(x);
    return lookup(x, "OCPPCommCtrlr");
}

Found getVariableDataResult_ProcReservationCtrlr(Ctx &x) { return lookup(x, "ReservationCtrlr"); }

Found getVariableDataResult_ProcSampledDataCtrlr(Ctx &x) { return lookup(x, "SampledDataCtrlr"); }

Found getVariableDataResult_ProcSecurityCtrlr(Ctx &x) { return lookup(x, "SecurityCtrlr"); }

Found getVariableDataResult_ProcSmartChargingCtrlr(Ctx &x) { return lookup(x, "SmartChargingCtrlr"); }

Found getVariableDataResult_ProcTariffCostCtrlr(Ctx &x) { return lookup(x, "TariffCostCtrlr"); }

Found getVariableDataResult_ProcTxCtrlr(Ctx &x) { return lookup(x, "TxCtrlr"); }

using Handler = Found (*)(Ctx &);
// Pairs a component name with its handler. The name is what the request is matched against; the
// handler passes its own copy of the name to lookup, so the two have to agree.
struct ComponentHandler {
    const char *name;
    Handler handler;
};

// Searched from the top without regard to letter case, and the first match wins. A component
// missing here is answered UnknownComponent, unless the variable is one of General's.
const ComponentHandler kComponents[] = {
    {"AlignedDataCtrlr", getVariableDataResult_ProcAlignedDataCtrlr},
    {"AuthCacheCtrlr", getVariableDataResult_ProcAuthCacheCtrlr},
    {"AuthCtrlr", getVariableDataResult_ProcAuthCtrlr},
    {"ChargingStation", getVariableDataResult_ProcChargingStation},
    {"ClockCtrlr", getVariableDataResult_ProcClockCtrlr},
    {"ConnectedEV", getVariableDataResult_ProcConnectedEV},
    {"Connector", getVariableDataResult_ProcConnector},
    {"CustomizationCtrlr", getVariableDataResult_ProcCustomizationCtrlr},
    {"DeviceDataCtrlr", getVariableDataResult_ProcDeviceDataCtrlr},
    {"DisplayMessageCtrlr", getVariableDataResult_ProcDisplayMessageCtrlr},
    {"EVSE", getVariableDataResult_ProcEVSE},
    {"ISO15118Ctrlr", getVariableDataResult_ProcISO15118Ctrlr},
    {"LocalAuthListCtrlr", getVariableDataResult_ProcLocalAuthListCtrlr},
    {"MonitoringCtrlr", getVariableDataResult_ProcMonitoringCtrlr},
    {"OCPPCommCtrlr", getVariableDataResult_ProcOCPPCommCtrlr},
    {"ReservationCtrlr", getVariableDataResult_ProcReservationCtrlr},
    {"SampledDataCtrlr", getVariableDataResult_ProcSampledDataCtrlr},
    {"SecurityCtrlr", getVariableDataResult_ProcSecurityCtrlr},
    {"SmartChargingCtrlr", getVariableDataResult_ProcSmartChargingCtrlr},
    {"TariffCostCtrlr", getVariableDataResult_ProcTariffCostCtrlr},
    {"TxCtrlr", getVariableDataResult_ProcTxCtrlr},
};

// ---- formatters --------------------------------------------------------------------

void getVariableDataResult_ProcOneOtherData(_OCPP201_GetVariableResultType &r, const _OCPP201_GetVariableDataType &item)
{
    // An item that named no attribute leaves the field untouched, and encodeJson28 omits
    // attributeType for a result without one.
    if (item.attributeType != ATTRIBUTE_NONE)
        r.attributeType = item.attributeType;
    // Copies the whole array by the size of the destination, so the request's name arrays must be
    // at least as long as the result's.
    std::memcpy(r.component.name, item.component.name, sizeof r.component.name);
    r.component.evse.id = item.component.evse.id;
    std::memcpy(r.variable.name, item.variable.name, sizeof r.variable.name);
    if (item.variable.instance[0])
        std::memcpy(r.variable.instance, item.variable.instance, sizeof r.variable.instance);
}

// A request that names no attribute type means Actual, which is the OCPP default.
bool actual(const _OCPP201_GetVariableDataType &item)
{
    return item.attributeType == ATTRIBUTE_ACTUAL || item.attributeType == ATTRIBUTE_NONE;
}

// The range is tested first, so a number outside it never becomes a shift count. Within the range,
// number 2 is tested with mask 4. Actual is not covered here; the formatters test it beforehand
// with actual().
bool served(unsigned attrs, int attribute)
{
    return attribute > ATTRIBUTE_ACTUAL && attribute <= ATTRIBUTE_MAXSET && (attrs & (1u << attribute));
}

// copyText cuts a value that is too long for attributeValue at a whole character and terminates
// it, so a long list arrives shortened, still with status Accepted.
void accept(_OCPP201_GetVariableResultType &r, const QByteArray &value)
{
    r.attributeStatus = VARIABLE_ACCEPTED;
    copyText(r.attributeValue, value);
}

// Rounds to a number without decimals: 80.6 becomes "81".
QByteArray whole(float v) { return QString::number(double(v), 'f', 0).toUtf8(); }

// Expects an attribute that served() has let through, so the default branch stands for MaxSet. The
// limits are written as whole numbers for decimal variables too.
QByteArray limitText(const Ocpp201Var &v, int attribute)
{
    switch (attribute) {
    case ATTRIBUTE_TARGET:
        return whole(v.targetValue);
    case ATTRIBUTE_MINSET:
        return whole(v.minSetValue);
    default:
        return whole(v.maxSetValue);
    }
}

void getVariableDataResult_ProcOneBoolType(const Ocpp201Var &v, _OCPP201_GetVariableResultType &r,
                                           const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        accept(r, v.boolValue ? "true" : "false");
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

// Actual comes from intValue, the limits from the variable's separate float fields. An attribute
// that is not in attrs is refused, even though the variable has a field for it.
void getVariableDataResult_ProcOneIntegerType(const Ocpp201Var &v, unsigned attrs, _OCPP201_GetVariableResultType &r,
                                              const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        accept(r, QByteArray::number(int(v.intValue)));
    else if (served(attrs, item.attributeType))
        accept(r, limitText(v, item.attributeType));
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

// Actual has exactly three decimals, so 1.5 is answered as "1.500", while a limit goes through
// limitText and has none.
void getVariableDataResult_ProcOneDecimalType(const Ocpp201Var &v, unsigned attrs, _OCPP201_GetVariableResultType &r,
                                              const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        accept(r, QByteArray::number(double(v.decimalValue), 'f', 3));
    else if (served(attrs, item.attributeType))
        accept(r, limitText(v, item.attributeType));
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

// Does not look at the attribute type, so the caller must have established that Actual is meant.
void getVariableDataResult_ProcOneMemberListType(const Ocpp201Var &v, _OCPP201_GetVariableResultType &r)
{
    accept(r, ocpp201Text(v));
}

// Target is refused whatever attrs says; for a text, only the MinSet and MaxSet numbers can be
// served beside the value.
void getVariableDataResult_ProcOneStringType(const Ocpp201Var &v, unsigned attrs, _OCPP201_GetVariableResultType &r,
                                             const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        getVariableDataResult_ProcOneMemberListType(v, r);
    else if (item.attributeType != ATTRIBUTE_TARGET && served(attrs, item.attributeType))
        accept(r, limitText(v, item.attributeType));
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

void getVariableDataResult_ProcOneSequenceListType(const Ocpp201Var &v, _OCPP201_GetVariableResultType &r,
                                                   const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        accept(r, ocpp201Text(v));
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

// Takes the variable as writable because, with now set, the answer also refreshes the stored text.
void getVariableDataResult_ProcOneDateTimeType(Ocpp201Var &v, bool now, _OCPP201_GetVariableResultType &r,
                                               const _OCPP201_GetVariableDataType &item)
{
    if (!actual(item)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    // The time is stored first and then read back below, so the answer and the device model hold
    // the same text.
    if (now) {
        char text[40] = {};
        My_Timestamp().Get_MY_localcurrenttime(text, 0);
        ocpp201SetText(v, QByteArray(text));
    }
    accept(r, ocpp201Text(v));
}

void getVariableDataResult_ProcOneOptionListType(int pile, int kind, int guns, _OCPP201_GetVariableResultType &r,
                                                 const _OCPP201_GetVariableDataType &item)
{
    const int evse = item.component.evse.id;
    // An EVSE id above the gun count is refused here, before the conversion sees it: with 2 guns,
    // 3 is refused while 2, 0 and a negative id pass.
    if (!actual(item) || (evse >= 0 && evse > guns)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    char text[40] = {};
    COcpp201Util::converOptionListToString(pile, evse, kind, text);
    accept(r, QByteArray(text));
}

} // namespace

// Judges one item in a fixed order: missing component name, missing variable name, General's
// variables, then the component's own handler. What the handler found is either a final status or
// a variable that the formatter for its kind turns into text.
void COcpp201DeviceModelRequests::getVariableDataResult_ProcOne(int pile, _OCPP201_GetVariableResultType &result,
                                                                const _OCPP201_GetVariableDataType &item)
{
    // An index outside the piles is answered from pile 0, so the array accesses below stay in
    // range.
    if (pile < 0 || pile >= PILE_COUNT)
        pile = 0;
    Ctx x{ocpp20_Components[pile], item, gunCount(pile)};
    // Done before any judging, so that a refused item also carries the names it was asked with.
    getVariableDataResult_ProcOneOtherData(result, item);

    Found f;
    if (!item.component.name[0]) {
        f = status(VARIABLE_UNKNOWN_COMPONENT);
    } else if (!item.variable.name[0]) {
        f = kUnknownVariable;
    } else if (ocpp201FindVariable(kGeneral, item.variable.name, item.variable.instance).found) {
        // General's variables answer whatever the component
        f = lookup(x, kGeneral);
    } else {
        // Stands when no entry of kComponents matches the name.
        f = status(VARIABLE_UNKNOWN_COMPONENT);
        for (const ComponentHandler &h : kComponents) {
            if (same(item.component.name, h.name)) {
                f = h.handler(x);
                break;
            }
        }
    }
    // Must precede the switch: with a status set, var is null and the default kind Bool would
    // dereference it.
    if (f.status != VARIABLE_STATUS_NONE) {
        result.attributeStatus = f.status;
        return;
    }
    switch (f.kind) {
    case Kind::Bool:
        getVariableDataResult_ProcOneBoolType(*f.var, result, item);
        break;
    case Kind::Integer:
        getVariableDataResult_ProcOneIntegerType(*f.var, f.attrs, result, item);
        break;
    case Kind::Decimal:
        getVariableDataResult_ProcOneDecimalType(*f.var, f.attrs, result, item);
        break;
    case Kind::Text:
        getVariableDataResult_ProcOneStringType(*f.var, f.attrs, result, item);
        break;
    // A stored time is already text, so it is answered like a list, without being refreshed.
    case Kind::List:
    case Kind::DateTimeStored:
        getVariableDataResult_ProcOneSequenceListType(*f.var, result, item);
        break;
    case Kind::DateTimeNow:
        getVariableDataResult_ProcOneDateTimeType(*f.var, true, result, item);
        break;
    case Kind::Option:
        getVariableDataResult_ProcOneOptionListType(pile, f.option, x.guns, result, item);
        break;
    // lookup already turns Rejected rows into a status; these cases give any such kind that still
    // arrives the same answer.
    case Kind::Rejected:
    case Kind::Unlisted:
        result.attributeStatus = VARIABLE_REJECTED;
        break;
    }
}

// Fills the request's fixed array entry by entry. A field missing from the JSON keeps the default
// of the record, and getVariableDataResult_ProcOne judges an empty name later, so no item is
// refused here.
bool COcpp201DeviceModelRequests::parseJson28(const ocpp::CJsonObject &payload,
                                              _OCPP201_CMD28_GetVariablesRequest &request)
{
    ocpp::CJsonObject list;
    if (!payload.get("getVariableData", list) || !list.isArray())
        return false;
    // The limit is the size of the request's array; entries beyond it are not read.
    const int n = qMin(list.getArraySize(), OCPP201_GET_VARIABLES_ITEMS);
    for (int i = 0; i < n; ++i) {
        ocpp::CJsonObject e;
        // The index still moves on, so a skipped entry keeps its place with default contents and
        // later items stay aligned with their results.
        if (!list.get(i, e))
            continue;
        _OCPP201_GetVariableDataType &item = request.getVariableData[i];
        std::string text;
        if (e.get("attributeType", text))
            item.attributeType = COcpp201Util::attributeFromText(QByteArray::fromStdString(text));
        ocpp::CJsonObject component, variable, evse;
        if (e.get("component", component)) {
            if (component.get("name", text))
                COcpp201Util::copyName(item.component.name, QByteArray::fromStdString(text));
            if (component.get("instance", text))
                COcpp201Util::copyName(item.component.instance, QByteArray::fromStdString(text));
            if (component.get("evse", evse)) {
                int v = -1;
                if (evse.get("id", v))
                    item.component.evse.id = v;
                if (evse.get("connectorId", v))
                    item.component.evse.connectorId = v;
            }
        }
        if (e.get("variable", variable)) {
            if (variable.get("name", text))
                COcpp201Util::copyName(item.variable.name, QByteArray::fromStdString(text));
            if (variable.get("instance", text))
                COcpp201Util::copyName(item.variable.instance, QByteArray::fromStdString(text));
        }
    }
    return true;
}

namespace {

// Leaves out what was not given: an empty instance, an EVSE id of 0 or below, and a connector id
// of 0 or below. The connector id sits inside evse, so without an EVSE id it is dropped as well.
ocpp::CJsonObject componentJson(const char *name, const char *instance, int evseId, int connectorId)
{
    ocpp::CJsonObject c;
    c.add("name", std::string(name));
    if (instance[0])
        c.add("instance", std::string(instance));
    if (evseId > 0) {
        ocpp::CJsonObject e;
        e.add("id", evseId);
        if (connectorId > 0)
            e.add("connectorId", connectorId);
        c.add("evse", e);
    }
    return c;
}

ocpp::CJsonObject variableJson(const char *name, const char *instance)
{
    ocpp::CJsonObject v;
    v.add("name", std::string(name));
    if (instance[0])
        v.add("instance", std::string(instance));
    return v;
}

// Every other code reads as Actual, so the caller has to leave out ATTRIBUTE_NONE itself.
const char *attributeTypeText(int code)
{
    return code == ATTRIBUTE_TARGET   ? "Target"
           : code == ATTRIBUTE_MINSET ? "MinSet"
           : code == ATTRIBUTE_MAXSET ? "MaxSet"
                                      : "Actual";
}

} // namespace

QByteArray COcpp201DeviceModelRequests::encodeJson28(const std::vector<_OCPP201_GetVariableResultType> &results)
{
    // Indexed by the status code, so the order must match the VARIABLE_ codes 0 to 3. Any code
    // outside that range is written as NotSupportedAttributeType.
    static const char *const kStatus[] = {"Accepted", "Rejected", "UnknownComponent", "UnknownVariable"};
    ocpp::CJsonObject payload;
    // Creates the array up front, so the key is present even when no result follows and the loop
    // has something to append to.
    payload.addEmptySubArray("getVariableResult");
    for (size_t i = 0; i < results.size() && i < size_t(OCPP201_GET_VARIABLES_ITEMS); ++i) {
        const _OCPP201_GetVariableResultType &r = results[i];
        // A result that was never judged ends the list; the ones behind it are not written either.
        if (r.attributeStatus == VARIABLE_STATUS_NONE)
            break;
        ocpp::CJsonObject o;
        o.add("attributeStatus",
              std::string(r.attributeStatus >= 0 && r.attributeStatus <= 3 ? kStatus[r.attributeStatus]
                                                                           : "NotSupportedAttributeType"));
        if (r.attributeType != ATTRIBUTE_NONE)
            o.add("attributeType", std::string(attributeTypeText(r.attributeType)));
        // Written whatever the status is, so a refused item has the key too.
        o.add("attributeValue", std::string(r.attributeValue));
        o.add("component",
              componentJson(r.component.name, r.component.instance, r.component.evse.id, r.component.evse.connectorId));
        o.add("variable", variableJson(r.variable.name, r.variable.instance));
        // additionalInfo goes out only together with a reason code.
        if (r.attributeStatusInfo.reasonCode[0]) {
            ocpp::CJsonObject info;
            info.add("reasonCode", std::string(r.attributeStatusInfo.reasonCode));
            if (r.attributeStatusInfo.additionalInfo[0])
                info.add("additionalInfo", std::string(r.attributeStatusInfo.additionalInfo));
            o.add("attributeStatusInfo", info);
        }
        payload["getVariableResult"].add(o);
    }
    return QByteArray::fromStdString(payload.toString());
}

// Turns the payload into the pile's result list, which encodeSendBuf28 reads later. The list is
// rebuilt for each request, so results of an earlier one cannot leak into this answer.
void COcpp201DeviceModelRequests::answerGetVariables(int pile, const ocpp::CJsonObject &payload)
{
    auto request = std::make_unique<_OCPP201_CMD28_GetVariablesRequest>();
    // Counted separately because parseJson28 reports only whether the list is an array, not how
    // many entries it has.
    const int count = [&] {
        ocpp::CJsonObject list;
        return payload.get("getVariableData", list) && list.isArray() ? list.getArraySize() : 0;
    }();
    parseJson28(payload, *request);
    std::vector<_OCPP201_GetVariableResultType> &results = pileLists(pile).getVariableResultList;
    results.clear();
    for (int i = 0; i < count && i < OCPP201_GET_VARIABLES_ITEMS; ++i) {
        // Appended before judging, so each counted item has its result, in the order of the
        // request.
        results.emplace_back();
        getVariableDataResult_ProcOne(pile, results.back(), request->getVariableData[i]);
    }
}

// The results must be complete before the signal is posted: the signal carries only the request's
// id, and the encoder takes the results themselves from the pile's list.
void COcpp201DeviceModelRequests::handleRecvBuf28(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    answerGetVariables(reader.pileIndex(), m.payload);
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, 0);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_GetVariables, block.bytes);
}

// Joins the two halves of the answer: the id from the slot's argument block and the results that
// answerGetVariables left for this pile.
void COcpp201DeviceModelRequests::encodeSendBuf28(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_GetVariables);
    const std::vector<_OCPP201_GetVariableResultType> &results = getVariableResultList(writer.pileIndex());
    if (results.empty())
        return;
    writer.writeCallResult(OCPP_201_CMD_GetVariables, ocpp::blockRawId(b), encodeJson28(results));
}
