// SetVariables: which variables may be written, with which attributes and
// value rules, is fixed per component; every accepted value is live at once
// and saved under the key the start-up load reads it from.
#include "COcpp201DeviceModelRequests.h"
#include "COcpp201DeviceModelState.h"

#include "CIniRW.h"
#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Components.h"
#include "Ocpp201FileKeys.h"
#include "Ocpp201Log.h"
#include "Ocpp201VariableTable.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "json/CJsonObject.h"

#include <QString>

using namespace ocpp201dm;

namespace {

// The longest text a value field holds.
constexpr int kMaxText = OCPP201_VALUE_SIZE - 1;

using Rule = Ocpp201Set;

// What a component handler found, in one of three shapes: a variable with its rule, an option
// kind, or a finished status. setVariableDataResult_ProcOne looks at the status first and reads
// the rule only when there is none.
struct Target {
    // Null for an option kind and for a finished status; the setters for the other rules
    // dereference it without a check.
    Ocpp201Var *var = nullptr;
    Rule rule = Rule::Rejected;
    // A CONVERT_ kind, read only under Rule::Option.
    int option = -1;
    int status = VARIABLE_STATUS_NONE; // the item's answer without a setter
};

Target to(Ocpp201Var &v, Rule r)
{
    Target t;
    t.var = &v;
    t.rule = r;
    return t;
}

// Carries the kind instead of the variable, since the option setter finds the variable itself
// through optionVariable.
Target optionOf(int kind)
{
    Target t;
    t.rule = Rule::Option;
    t.option = kind;
    return t;
}

// The rule keeps its default of Rejected, which is not reached once a status is set.
Target statusOf(int s)
{
    Target t;
    t.status = s;
    return t;
}

const Target kRejected = statusOf(VARIABLE_REJECTED);
const Target kUnknownVariable = statusOf(VARIABLE_UNKNOWN_VARIABLE);

// The view of one item that the handlers share. It holds references, so it must not outlive the
// item or be kept between items.
struct Ctx {
    _OCPP201_CV_Component_DataType &c;
    const _OCPP201_SetVariableDataType &item;
    int guns;
    bool is(const char *n) const { return same(item.variableName, n); }
};

// The component's variable of the item's name and instance. A name the
// component has under other instances only, or an EVSE or entry the
// variable lacks, is Rejected.
Target lookup(Ctx &x, const char *component)
{
    const Ocpp201VariableMatch m =
        ocpp201FindVariable(component, x.item.variableName, x.item.variableInstance,
                            [](const Ocpp201VariableDef &d) { return d.set == Rule::Unlisted; });
    // m.named separates the two failures: the component knows the name but not with this instance
    // (Rejected), or does not know it at all (UnknownVariable).
    if (!m.found)
        return m.named ? kRejected : kUnknownVariable;
    // Refused before the place is resolved, so the EVSE id of such a variable does not matter.
    if (m.row.set == Rule::Rejected)
        return kRejected;
    Ocpp201Var *v = ocpp201PlaceOf(m.row, x.c, x.item.evseId, x.item.variableInstance, x.guns);
    if (!v)
        return kRejected;
    // The place found above only proves that the EVSE and entry exist. The option setter works on
    // the pile's single variable of that kind.
    if (m.row.set == Rule::Option)
        return optionOf(m.row.option);
    return to(*v, m.row.set);
}

// The handlers from here on differ only in the component name they search the table with, except
// the one for OCPPCommCtrlr.
Target setVariableDataResult_ProcAlignedDataCtrlr(Ctx &x) { return lookup(x, "AlignedDataCtrlr"); }

Target setVariableDataResult_ProcAuthCacheCtrlr(Ctx &x) { return lookup(x, "AuthCacheCtrlr"); }

Target setVariableDataResult_ProcAuthCtrlr(Ctx &x) { return lookup(x, "AuthCtrlr"); }

Target setVariableDataResult_ProcChargingStation(Ctx &x) { return lookup(x, "ChargingStation"); }

Target setVariableDataResult_ProcClockCtrlr(Ctx &x) { return lookup(x, "ClockCtrlr"); }

Target setVariableDataResult_ProcConnectedEV(Ctx &x) { return lookup(x, "ConnectedEV"); }

Target setVariableDataResult_ProcConnector(Ctx &x) { return lookup(x, "Connector"); }

Target setVariableDataResult_ProcCustomizationCtrlr(Ctx &x) { return lookup(x, "CustomizationCtrlr"); }

Target setVariableDataResult_ProcDeviceDataCtrlr(Ctx &x) { return lookup(x, "DeviceDataCtrlr"); }

Target setVariableDataResult_ProcDisplayMessageCtrlr(Ctx &x) { return lookup(x, "DisplayMessageCtrlr"); }

Target setVariableDataResult_ProcEVSE(Ctx &x) { return lookup(x, "EVSE"); }

Target setVariableDataResult_ProcISO15118Ctrlr(Ctx &x) { return lookup(x, "ISO15118Ctrlr"); }

Target setVariableDataResult_ProcLocalAuthListCtrlr(Ctx &x) { return lookup(x, "LocalAuthListCtrlr"); }

Target setVariableDataResult_ProcMonitoringCtrlr(Ctx &x) { return lookup(x, "MonitoringCtrlr"); }

Target setVariableDataResult_ProcOCPPCommCtrlr(Ctx &x)
{
    // Refused ahead of the table search, so no instance of FieldLength can be written and an
    // unknown one is Rejected too.
    if (x.is("FieldLength"))
        return kRejected;
    return lookup(x, "OCPPCommCtrlr");
}

Target setVariableDataResult_ProcReservationCtrlr(Ctx &x) { return lookup(x, "ReservationCtrlr"); }

Target setVariableDataResult_ProcSampledDataCtrlr(Ctx &x) { return lookup(x, "SampledDataCtrlr"); }

Target setVariableDataResult_ProcSecurityCtrlr(Ctx &x) { return lookup(x, "SecurityCtrlr"); }

Target setVariableDataResult_ProcSmartChargingCtrlr(Ctx &x) { return lookup(x, "SmartChargingCtrlr"); }

Target setVariableDataResult_ProcTariffCostCtrlr(Ctx &x) { return lookup(x, "TariffCostCtrlr"); }

Target setVariableDataResult_ProcTxCtrlr(Ctx &x) { return lookup(x, "TxCtrlr"); }

using Handler = Target (*)(Ctx &);
// Pairs the name sent in the request with the handler that resolves the variable.
struct ComponentHandler {
    const char *name;
    Handler handler;
};

// A component missing here is answered with UnknownComponent even if the variable table has rows
// for it, so a new component needs a handler and a line in this list.
const ComponentHandler kComponents[] = {
    {"AlignedDataCtrlr", setVariableDataResult_ProcAlignedDataCtrlr},
    {"AuthCacheCtrlr", setVariableDataResult_ProcAuthCacheCtrlr},
    {"AuthCtrlr", setVariableDataResult_ProcAuthCtrlr},
    {"ChargingStation", setVariableDataResult_ProcChargingStation},
    {"ClockCtrlr", setVariableDataResult_ProcClockCtrlr},
    {"ConnectedEV", setVariableDataResult_ProcConnectedEV},
    {"Connector", setVariableDataResult_ProcConnector},
    {"CustomizationCtrlr", setVariableDataResult_ProcCustomizationCtrlr},
    {"DeviceDataCtrlr", setVariableDataResult_ProcDeviceDataCtrlr},
    {"DisplayMessageCtrlr", setVariableDataResult_ProcDisplayMessageCtrlr},
    {"EVSE", setVariableDataResult_ProcEVSE},
    {"ISO15118Ctrlr", setVariableDataResult_ProcISO15118Ctrlr},
    {"LocalAuthListCtrlr", setVariableDataResult_ProcLocalAuthListCtrlr},
    {"MonitoringCtrlr", setVariableDataResult_ProcMonitoringCtrlr},
    {"OCPPCommCtrlr", setVariableDataResult_ProcOCPPCommCtrlr},
    {"ReservationCtrlr", setVariableDataResult_ProcReservationCtrlr},
    {"SampledDataCtrlr", setVariableDataResult_ProcSampledDataCtrlr},
    {"SecurityCtrlr", setVariableDataResult_ProcSecurityCtrlr},
    {"SmartChargingCtrlr", setVariableDataResult_ProcSmartChargingCtrlr},
    {"TariffCostCtrlr", setVariableDataResult_ProcTariffCostCtrlr},
    {"TxCtrlr", setVariableDataResult_ProcTxCtrlr},
};

// Limits the stored count to 0..MAX_GUNS. It bounds the EVSE ids that the lookup, recordEvse and
// the option setter work with.
int gunCount(int pile)
{
    const int n = g_SYS_pileparam[pile].Qun_Cnt;
    return n < 0 ? 0 : n > MAX_GUNS ? MAX_GUNS : n;
}

// ---- setters -------------------------------------------------------------------------

void setVariableDataResult_ProcOneOtherData(_OCPP201_SetVariableResultType &r, const _OCPP201_SetVariableDataType &item)
{
    // An attribute type left out of the request stays unset in the result, and encodeJson57 then
    // leaves it out of the answer as well.
    if (item.attributeType != ATTRIBUTE_NONE)
        r.attributeType = item.attributeType;
    // Copies the whole field by the size of the target, so the item's name fields must be at least
    // as large as the result's.
    std::memcpy(r.componentName, item.componentName, sizeof r.componentName);
    std::memcpy(r.variableName, item.variableName, sizeof r.variableName);
    if (item.variableInstance[0])
        std::memcpy(r.variableInstance, item.variableInstance, sizeof r.variableInstance);
    r.evseId = item.evseId;
}

// A missing attribute type counts as Actual, which is the protocol's default.
bool actual(const _OCPP201_SetVariableDataType &item)
{
    return item.attributeType == ATTRIBUTE_ACTUAL || item.attributeType == ATTRIBUTE_NONE;
}

// Saves a changed variable under the key the start-up load reads it from
// (the component file is the DC pile's).
void save(int pile, Ocpp201Var &v, int guns)
{
    // A change on another pile is live but is not written to the file.
    if (pile != 0)
        return;
    // The list is matched by address, so v must be the live variable inside ocpp20_Components; a
    // copy would match no key and end in the message at the bottom.
    const std::vector<Ocpp201FileKey> keys = ocpp201FileKeys(ocpp20_Components[pile], guns);
    for (const Ocpp201FileKey &k : keys) {
        if (k.variable != &v)
            continue;
        // A variable of an EVSE is kept in a group of its own: group G at EVSE 2 becomes "G@2",
        // while the station's stays "G".
        const QString group = k.evse > 0 ? QStringLiteral("%1@%2").arg(k.group).arg(k.evse) : k.group;
        // A failed write is only logged. The setters have already put Accepted in the result and
        // the new value stays live, so the failure shows after a restart.
        if (!CIniRW().IniFileWriteOneVariable_OCPP201_PARAM(QStringLiteral(OCPP_COMPONENT201_DC_FILE), group, k.name,
                                                            ocpp201Copy(v)))
            ocpp201::console(QStringLiteral("!!!---SetVariables: %1 %2 not saved---!!!").arg(group, k.name));
        return;
    }
    ocpp201::console(QStringLiteral("!!!---SetVariables: no file key for the variable, kept until restart---!!!"));
}

// An id outside 0..guns is recorded as 0. With two guns, 3 and -1 both become 0, while 1 and 2 are
// kept.
void recordEvse(Ocpp201Var &v, const _OCPP201_SetVariableDataType &item, int guns)
{
    v.evse = item.evseId < 0 || item.evseId > guns ? 0 : item.evseId;
}

// Serves Actual only. A text that is neither true, false nor empty is Rejected before anything is
// stored, so the variable keeps its old value.
void setVariableDataResult_ProcOneBoolType(Ocpp201Var &v, _OCPP201_SetVariableResultType &r,
                                           const _OCPP201_SetVariableDataType &item, int pile, int guns)
{
    if (!actual(item)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    const char *text = item.attributeValue;
    // An empty text writes false, so a boolean can be cleared without naming a value.
    if (!text[0] || same(text, "false"))
        v.boolValue = 0;
    else if (same(text, "true"))
        v.boolValue = 1;
    else {
        r.attributeStatus = VARIABLE_REJECTED;
        return;
    }
    r.attributeStatus = VARIABLE_ACCEPTED;
    recordEvse(v, item, guns);
    save(pile, v, guns);
}

// Actual of a text or list: the length within MinSet and MaxSet (-1: no
// limit) and within what the value field holds.
void setVariableDataResult_ProcOneSequenceListType(Ocpp201Var &v, _OCPP201_SetVariableResultType &r,
                                                   const _OCPP201_SetVariableDataType &item, int pile, int guns,
                                                   bool secret)
{
    // Limits are refused here; the rules that allow them come through
    // setVariableDataResult_ProcOneMemberListType, which handles MinSet and MaxSet itself.
    if (!actual(item)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    const QByteArray text(item.attributeValue);
    const float maxSet = v.maxSetValue;
    const float minSet = v.minSetValue;
    const int length = text.size();
    // An empty text skips all length checks and clears the value, even where MinSet is above 0.
    // With MinSet 8 and MaxSet 40, 7 characters are Rejected, 8 to 40 pass and 0 pass. kMaxText
    // applies whatever MaxSet says, because the field can't hold more.
    if (length > 0
        && (length > kMaxText || (maxSet >= 0 && float(length) > maxSet) || (minSet >= 0 && float(length) < minSet))) {
        r.attributeStatus = VARIABLE_REJECTED;
        // For a secret the rejected text is replaced by an empty one, so it does not reach the
        // log.
        ocpp201::console(QStringLiteral("!!!---maxLimit=%1,minLimit=%2, attributeStatus=(%3)---!!!")
                             .arg(double(maxSet), 0, 'g')
                             .arg(double(minSet), 0, 'g')
                             .arg(secret ? QString() : QString::fromUtf8(text)));
        return;
    }
    ocpp201SetText(v, text);
    r.attributeStatus = VARIABLE_ACCEPTED;
    recordEvse(v, item, guns);
    save(pile, v, guns);
}

// Splits the work by attribute: Actual goes to the text setter with its length checks, while
// MinSet and MaxSet change the limits which those checks use. Target is refused even with limits
// set.
void setVariableDataResult_ProcOneMemberListType(bool limits, Ocpp201Var &v, _OCPP201_SetVariableResultType &r,
                                                 const _OCPP201_SetVariableDataType &item, int pile, int guns,
                                                 bool secret)
{
    if (actual(item)) {
        setVariableDataResult_ProcOneSequenceListType(v, r, item, pile, guns, secret);
        return;
    }
    if (!limits || (item.attributeType != ATTRIBUTE_MINSET && item.attributeType != ATTRIBUTE_MAXSET)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    bool ok = false;
    // A text that is not a number, an empty one included, counts as 0. A MaxSet of 0 then admits
    // only empty text, whereas a negative limit such as -1 switches the check off.
    float limit = QByteArray(item.attributeValue).toFloat(&ok);
    if (!ok)
        limit = 0;
    (item.attributeType == ATTRIBUTE_MINSET ? v.minSetValue : v.maxSetValue) = limit;
    // The stored text is not measured against the new limit; the limit takes effect on the next
    // write of Actual.
    r.attributeStatus = VARIABLE_ACCEPTED;
    recordEvse(v, item, guns);
    save(pile, v, guns);
}

// Texts follow the same rules as member lists, so a change to those applies here too.
void setVariableDataResult_ProcOneStringType(bool limits, Ocpp201Var &v, _OCPP201_SetVariableResultType &r,
                                             const _OCPP201_SetVariableDataType &item, int pile, int guns, bool secret)
{
    setVariableDataResult_ProcOneMemberListType(limits, v, r, item, pile, guns, secret);
}

// Serves Actual only. Unlike the boolean and text setters it refuses an empty value, so a stored
// time can be replaced but not cleared.
void setVariableDataResult_ProcOneDateTimeType(Ocpp201Var &v, _OCPP201_SetVariableResultType &r,
                                               const _OCPP201_SetVariableDataType &item, int pile, int guns)
{
    if (!actual(item)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    const QByteArray text(item.attributeValue);
    // A date and time down to the second takes 19 characters, so anything of 18 or fewer is
    // refused before the format is checked.
    if (text.size() <= 18
        || !CUtil::checkDateTimeFormat(text.constData(), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))) {
        r.attributeStatus = VARIABLE_REJECTED;
        return;
    }
    // yyyy-MM-ddTHH:mm:ss.zzzZ is 24 characters long; whatever follows is not stored.
    ocpp201SetText(v, text.left(24));
    r.attributeStatus = VARIABLE_ACCEPTED;
    recordEvse(v, item, guns);
    save(pile, v, guns);
}

// Returns the live variable, which save needs for its match by address. Any kind not listed leads
// to ActiveMonitoringBase, just as converOptionListToInt falls back to the kBase texts. A new kind
// has to be added in both places, or its index lands in the wrong variable.
Ocpp201Var &optionVariable(_OCPP201_CV_Component_DataType &c, int kind)
{
    switch (kind) {
    case CONVERT_AUTHCACHE_POLICY:
        return c.AuthCacheCtrlr.Policy;
    case CONVERT_NTP_SOURCE:
        return c.ClockCtrlr.NtpSource;
    case CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE:
        return c.OCPPCommCtrlr.PublicKeyWithSignedMeterValue;
    default:
        return c.MonitoringCtrlr.ActiveMonitoringBase;
    }
}

// converOptionListToInt both checks the text and stores its index, so all that is left here is to
// record the EVSE and save.
void setVariableDataResult_ProcOneOptionListType(int kind, _OCPP201_SetVariableResultType &r,
                                                 const _OCPP201_SetVariableDataType &item, int pile, int guns)
{
    // The EVSE id is tested before the conversion because the conversion already changes the
    // variable. With two guns, an item for EVSE 3 stops here.
    if (!actual(item) || item.evseId > guns) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    if (!COcpp201DeviceModelRequests::converOptionListToInt(pile, item, kind)) {
        r.attributeStatus = VARIABLE_REJECTED;
        return;
    }
    r.attributeStatus = VARIABLE_ACCEPTED;
    // converOptionListToInt takes an empty text as valid without storing an index, so the item is
    // Accepted but there is nothing to save.
    if (!item.attributeValue[0])
        return; // nothing changed
    Ocpp201Var &v = optionVariable(ocpp20_Components[pile], kind);
    recordEvse(v, item, guns);
    save(pile, v, guns);
}

// limits opens Target, MinSet and MaxSet in addition to Actual; without it those three are
// answered as not supported.
void setVariableDataResult_ProcOneDecimalType(bool limits, Ocpp201Var &v, _OCPP201_SetVariableResultType &r,
                                              const _OCPP201_SetVariableDataType &item, int pile, int guns)
{
    // The range test relies on TARGET, MINSET and MAXSET being consecutive attribute values.
    if (!actual(item)
        && !(limits && item.attributeType >= ATTRIBUTE_TARGET && item.attributeType <= ATTRIBUTE_MAXSET)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    const QByteArray text(item.attributeValue);
    bool ok = false;
    const float value = text.toFloat(&ok);
    // The text needs a decimal point as well as a valid number: "16.0" is accepted, "16" and "1e3"
    // are Rejected. The check stands before the switch, so a bad text changes no field.
    if (!text.contains('.') || !ok) {
        r.attributeStatus = VARIABLE_REJECTED;
        return;
    }
    switch (item.attributeType) {
    case ATTRIBUTE_TARGET:
        v.targetValue = value;
        break;
    case ATTRIBUTE_MINSET:
        v.minSetValue = value;
        break;
    case ATTRIBUTE_MAXSET:
        v.maxSetValue = value;
        break;
    // Reached for Actual and for an item without an attribute type; the check at the top has
    // turned away the rest.
    default:
        v.decimalValue = value;
        break;
    }
    r.attributeStatus = VARIABLE_ACCEPTED;
    recordEvse(v, item, guns);
    save(pile, v, guns);
}

// extra is a bit mask of the attributes served besides Actual. A mask of 0 leaves Actual alone,
// and 1u << ATTRIBUTE_MINSET adds MinSet while Target and MaxSet stay refused.
void setVariableDataResult_ProcOneIntegerType(unsigned extra, Ocpp201Var &v, _OCPP201_SetVariableResultType &r,
                                              const _OCPP201_SetVariableDataType &item, int pile, int guns)
{
    // The range is tested before the shift, so the shift count is always one of the known
    // attribute values and not a negative or oversized number.
    const bool allowed = actual(item)
                         || (item.attributeType > ATTRIBUTE_ACTUAL && item.attributeType <= ATTRIBUTE_MAXSET
                             && (extra & (1u << item.attributeType)));
    if (!allowed) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    bool ok = false;
    // Base 10 is fixed, so "16" is accepted and "010" reads as 10, while "0x10", "16.0", an empty
    // text and a number too large for an int all fail and are Rejected.
    const int value = QByteArray(item.attributeValue).toInt(&ok, 10);
    if (!ok) {
        r.attributeStatus = VARIABLE_REJECTED;
        return;
    }
    switch (item.attributeType) {
    case ATTRIBUTE_TARGET:
        // The limits are float fields, unlike the int that holds the actual value; whole numbers
        // stay exact up to 16777216.
        v.targetValue = float(value);
        break;
    case ATTRIBUTE_MINSET:
        v.minSetValue = float(value);
        break;
    case ATTRIBUTE_MAXSET:
        v.maxSetValue = float(value);
        break;
    default:
        v.intValue = value;
        break;
    }
    r.attributeStatus = VARIABLE_ACCEPTED;
    recordEvse(v, item, guns);
    save(pile, v, guns);
}

} // namespace

// Looks the text up in the list for its kind and stores the position as the option's value. True
// with an empty text means nothing was stored, so a caller that saves afterwards has to test for
// that itself.
bool COcpp201DeviceModelRequests::converOptionListToInt(int pile, const _OCPP201_SetVariableDataType &item, int kind)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return false;
    if (!item.attributeValue[0])
        return true;
    // The position in the list is the stored value: "FIFO" is 2. That number also goes to the
    // component file, so reordering a list or inserting into it would change the meaning of saved
    // settings. The null at the end stops the search loop.
    static const char *const kPolicy[] = {"LRU", "LFU", "FIFO", "CUSTOM", nullptr};
    static const char *const kNtp[] = {"DHCP", "manual", nullptr};
    static const char *const kPublicKey[] = {"Never", "OncePerTransaction", "EveryMeterValue", nullptr};
    static const char *const kBase[] = {"All", "FactoryDefault", "HardWiredOnly", nullptr};
    // Must pick the list for the same variable as optionVariable does, including the fallback for
    // any other kind.
    const char *const *texts = kind == CONVERT_AUTHCACHE_POLICY                     ? kPolicy
                               : kind == CONVERT_NTP_SOURCE                         ? kNtp
                               : kind == CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE ? kPublicKey
                                                                                    : kBase;
    for (int i = 0; texts[i]; ++i) {
        // The match is exact and case-sensitive: "manual" is found, "Manual" is not.
        if (std::strcmp(texts[i], item.attributeValue) == 0) {
            optionVariable(ocpp20_Components[pile], kind).intValue = i;
            return true;
        }
    }
    return false;
}

// Judges and applies one item in three steps: echo its names, let the component's handler find the
// target, then run the setter for the target's rule. Each path leaves an attributeStatus in the
// result, which encodeJson57 needs because it stops at the first result without one.
void COcpp201DeviceModelRequests::setVariableDataResult_ProcOne(int pile, _OCPP201_SetVariableResultType &result,
                                                                const _OCPP201_SetVariableDataType &item)
{
    // An index out of range is served as pile 0, since the index goes straight into the component
    // array.
    if (pile < 0 || pile >= PILE_COUNT)
        pile = 0;
    Ctx x{ocpp20_Components[pile], item, gunCount(pile)};
    // Done before any judgement, so a refused item is also answered under its own names.
    setVariableDataResult_ProcOneOtherData(result, item);

    // This answer stands if no name in kComponents matches.
    Target t = statusOf(VARIABLE_UNKNOWN_COMPONENT);
    if (!item.componentName[0]) {
        t = statusOf(VARIABLE_UNKNOWN_COMPONENT);
    } else if (!item.variableName[0]) {
        t = kUnknownVariable;
    } else {
        for (const ComponentHandler &h : kComponents) {
            if (same(item.componentName, h.name)) {
                t = h.handler(x);
                break;
            }
        }
    }
    // The handler has already settled the answer, so no setter runs and nothing is changed or
    // saved.
    if (t.status != VARIABLE_STATUS_NONE) {
        result.attributeStatus = t.status;
        return;
    }
    const int guns = x.guns;
    // From here t.var is set for each rule except Rejected, Unlisted and Option, and those cases
    // don't touch it.
    switch (t.rule) {
    case Rule::Rejected:
    case Rule::Unlisted:
        result.attributeStatus = VARIABLE_REJECTED;
        break;
    case Rule::Bool:
        setVariableDataResult_ProcOneBoolType(*t.var, result, item, pile, guns);
        break;
    case Rule::List:
    case Rule::Text:
        // Goes straight to the text setter, so MinSet and MaxSet are refused for these rules and
        // the existing limits only serve as checks.
        setVariableDataResult_ProcOneSequenceListType(*t.var, result, item, pile, guns, false);
        break;
    case Rule::ListMax:
    case Rule::TextMax:
        // MaxSet only: a MinSet write is not served
        if (item.attributeType == ATTRIBUTE_MINSET)
            result.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        else
            setVariableDataResult_ProcOneStringType(true, *t.var, result, item, pile, guns, false);
        break;
    case Rule::Secret:
        // The last argument keeps a rejected value out of the log. Both limits can be written
        // here, unlike under the two Max rules.
        setVariableDataResult_ProcOneStringType(true, *t.var, result, item, pile, guns, true);
        // Only a new value calls for a reboot; a changed MinSet or MaxSet of the secret stays
        // Accepted.
        if (result.attributeStatus == VARIABLE_ACCEPTED && actual(item))
            result.attributeStatus = VARIABLE_REBOOT_REQUIRED;
        break;
    case Rule::DateTime:
        setVariableDataResult_ProcOneDateTimeType(*t.var, result, item, pile, guns);
        break;
    case Rule::Option:
        setVariableDataResult_ProcOneOptionListType(t.option, result, item, pile, guns);
        break;
    case Rule::Decimal:
        setVariableDataResult_ProcOneDecimalType(false, *t.var, result, item, pile, guns);
        break;
    case Rule::Integer:
        setVariableDataResult_ProcOneIntegerType(0, *t.var, result, item, pile, guns);
        break;
    case Rule::IntegerMinSet:
        // Lets MinSet through besides Actual; Target and MaxSet are still refused.
        setVariableDataResult_ProcOneIntegerType(1u << ATTRIBUTE_MINSET, *t.var, result, item, pile, guns);
        break;
    }
}

// Fills the request's slots by array position, so slot i belongs to element i. Elements past
// OCPP201_SET_VARIABLES_ITEMS are not read, and fields that are absent keep their initial values.
bool COcpp201DeviceModelRequests::parseJson57(const ocpp::CJsonObject &payload,
                                              _OCPP201_CMD57_SetVariablesRequest &request)
{
    ocpp::CJsonObject list;
    if (!payload.get("setVariableData", list) || !list.isArray())
        return false;
    const int n = qMin(list.getArraySize(), OCPP201_SET_VARIABLES_ITEMS);
    for (int i = 0; i < n; ++i) {
        ocpp::CJsonObject e;
        // The slot stays as initialised rather than being closed up, so the later items keep their
        // positions.
        if (!list.get(i, e))
            continue;
        _OCPP201_SetVariableDataType &item = request.setVariableData[i];
        // Shared by all the fields of an element, so it may hold an earlier field's text and is
        // used only after a get that succeeded.
        std::string text;
        if (e.get("attributeType", text))
            item.attributeType = COcpp201Util::attributeFromText(QByteArray::fromStdString(text));
        if (e.get("attributeValue", text))
            COcpp201Util::parseJson_ProcessString(item.attributeValue, text);
        ocpp::CJsonObject component, variable, evse;
        if (e.get("component", component)) {
            if (component.get("name", text))
                COcpp201Util::copyName(item.componentName, QByteArray::fromStdString(text));
            if (component.get("instance", text))
                COcpp201Util::copyName(item.componentInstance, QByteArray::fromStdString(text));
            if (component.get("evse", evse)) {
                int v = -1;
                if (evse.get("id", v))
                    item.evseId = v;
                if (evse.get("connectorId", v))
                    item.connectorId = v;
            }
        }
        if (e.get("variable", variable)) {
            if (variable.get("name", text))
                COcpp201Util::copyName(item.variableName, QByteArray::fromStdString(text));
            if (variable.get("instance", text))
                COcpp201Util::copyName(item.variableInstance, QByteArray::fromStdString(text));
        }
    }
    return true;
}

// Writes the results in request order and stops at the first one without a status, so they must be
// filled without gaps.
QByteArray COcpp201DeviceModelRequests::encodeJson57(const std::vector<_OCPP201_SetVariableResultType> &results)
{
    // Indexed by the VARIABLE_ status value, so the order is fixed. A value outside 0..5 is
    // written as Rejected.
    static const char *const kStatus[] = {
        "Accepted", "Rejected", "UnknownComponent", "UnknownVariable", "NotSupportedAttributeType", "RebootRequired"};
    ocpp::CJsonObject payload;
    payload.addEmptySubArray("setVariableResult");
    for (size_t i = 0; i < results.size() && i < size_t(OCPP201_SET_VARIABLES_ITEMS); ++i) {
        const _OCPP201_SetVariableResultType &r = results[i];
        if (r.attributeStatus == VARIABLE_STATUS_NONE)
            break;
        ocpp::CJsonObject o;
        if (r.attributeType != ATTRIBUTE_NONE)
            o.add("attributeType", std::string(r.attributeType == ATTRIBUTE_TARGET   ? "Target"
                                               : r.attributeType == ATTRIBUTE_MINSET ? "MinSet"
                                               : r.attributeType == ATTRIBUTE_MAXSET ? "MaxSet"
                                                                                     : "Actual"));
        o.add("attributeStatus",
              std::string(r.attributeStatus >= 0 && r.attributeStatus <= 5 ? kStatus[r.attributeStatus] : "Rejected"));
        ocpp::CJsonObject c;
        c.add("name", std::string(r.componentName));
        if (r.componentInstance[0])
            c.add("instance", std::string(r.componentInstance));
        // The evse object appears only for an id from 1 up, and connectorId only inside it.
        if (r.evseId > 0) {
            ocpp::CJsonObject e;
            e.add("id", int(r.evseId));
            if (r.connectorId > 0)
                e.add("connectorId", int(r.connectorId));
            c.add("evse", e);
        }
        o.add("component", c);
        ocpp::CJsonObject v;
        v.add("name", std::string(r.variableName));
        if (r.variableInstance[0])
            v.add("instance", std::string(r.variableInstance));
        o.add("variable", v);
        // The reason code decides whether the info object is written at all; additional text
        // without a code is left out.
        if (r.reasonCode[0]) {
            ocpp::CJsonObject info;
            info.add("reasonCode", std::string(r.reasonCode));
            if (r.additionalInfo[0])
                info.add("additionalInfo", std::string(r.additionalInfo));
            o.add("attributeStatusInfo", info);
        }
        payload["setVariableResult"].add(o);
    }
    return QByteArray::fromStdString(payload.toString());
}

// Applies the items strictly in order, each one live before the next is judged. If the first sets
// a MaxSet of 20, a text of 25 characters for the same variable in the second is Rejected. A
// refused item does not undo the earlier ones.
void COcpp201DeviceModelRequests::answerSetVariables(int pile, const ocpp::CJsonObject &payload)
{
    auto request = std::make_unique<_OCPP201_CMD57_SetVariablesRequest>();
    // Counted from the payload, because the request's array has a fixed size and does not tell how
    // many slots were filled.
    const int count = [&] {
        ocpp::CJsonObject list;
        return payload.get("setVariableData", list) && list.isArray() ? list.getArraySize() : 0;
    }();
    parseJson57(payload, *request);
    // The results stay in the pile's lists after this returns, where encodeSendBuf57 picks them
    // up. They are cleared first so that an earlier request's answers don't mix in.
    std::vector<_OCPP201_SetVariableResultType> &results = pileLists(pile).setVariableResults;
    results.clear();
    for (int i = 0; i < count && i < OCPP201_SET_VARIABLES_ITEMS; ++i) {
        results.emplace_back();
        setVariableDataResult_ProcOne(pile, results.back(), request->setVariableData[i]);
    }
    // the secret leaves no copy behind
    for (_OCPP201_SetVariableDataType &item : request->setVariableData)
        std::memset(item.attributeValue, 0, sizeof item.attributeValue);
}

// The signal is posted only after all items are applied, so the write thread finds the results
// complete.
void COcpp201DeviceModelRequests::handleRecvBuf57(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    answerSetVariables(reader.pileIndex(), m.payload);
    // The status byte of 0 is only a filler: the block is needed for the raw id, and the statuses
    // travel in the pile's result list.
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, 0);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_SetVariables, block.bytes);
}

// Takes the raw id from the signal's block and the results from the pile's list, so both must come
// from the same request for the answer to fit.
void COcpp201DeviceModelRequests::encodeSendBuf57(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_SetVariables);
    const std::vector<_OCPP201_SetVariableResultType> &results = setVariableResults(writer.pileIndex());
    if (results.empty())
        return;
    writer.writeCallResult(OCPP_201_CMD_SetVariables, ocpp::blockRawId(b), encodeJson57(results));
}
