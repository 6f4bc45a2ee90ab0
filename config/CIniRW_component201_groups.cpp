// Start-up load of the OCPP 2.0.1 device-model file: the component groups in
// load order, with the steps that do more than read a key (EVSE binding of
// SendDuringIdle, power limits, station identity, the central-system password,
// the local-list flags).
#include "CIniRW.h"

#include "IniText.h"
#include "Ocpp201FileKeys.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "secret/SecretBox.h"

#include <QDebug>
#include <atomic>

namespace {

// Set by the load when it took the pile password from BasicAuthPassword;
// the save runs after the load has released the store's lock.
std::atomic<bool> g_passwordToSave{false};

// Forces the configured count into 0 to MAX_GUNS, so the key table and the EVSE checks built on it
// do not go beyond the guns the program supports.
int gunCount(uint8_t pile) { return qBound(0, int(g_SYS_pileparam[pile].Qun_Cnt), MAX_GUNS); }

QVariant limit(float value) { return QVariant(value); }

// Reads the value keys of one group in load order; after each key, `after`
// may run the step that belongs to it.
template <typename After>
void readGroup(CIniRW &ini, QSettings &settings, uint8_t pile, const char *group, After after)
{
    // A reference to the live record: the variable pointers in the key tables lead into it, so
    // each key read below takes effect at once.
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];
    const std::vector<Ocpp201FileKey> keys = ocpp201FileKeys(c, gunCount(pile));
    settings.beginGroup(QLatin1String(group));
    for (const Ocpp201FileKey &k : keys) {
        if (k.group != QLatin1String(group))
            continue;
        Ocpp201Var &v = *k.variable;
        // The integer 0 stands for no limit. A key marked Min with a MinSet of 5 gets lower 5 and
        // upper 0, so a stored 3 is raised to 5 and a stored 500 is kept.
        QVariant lower = 0;
        QVariant upper = 0;
        if (k.limits == Ocpp201Limits::MinMax || k.limits == Ocpp201Limits::Min)
            lower = limit(v.minSetValue);
        if (k.limits == Ocpp201Limits::MinMax || k.limits == Ocpp201Limits::Max)
            upper = limit(v.maxSetValue);
        // A step may claim a key for itself. The general rule is then skipped, and the step's call
        // operator below has to do the reading.
        if (!after.replacesRead(k))
            ini.IniFileReadKEYPARAM_OCPP201_VariableValue(settings, k.stem + QStringLiteral(".value"), k.type, v, lower,
                                                          upper);
        // Runs inside the open group and after the key's read, so a step sees the new value and
        // uses key names relative to the group.
        after(settings, k);
    }
    for (const Ocpp201MutabilityKey &m : ocpp201MutabilityKeys(c)) {
        if (qstrcmp(m.group, group) != 0)
            continue;
        // The reading rule needs a reference to the enum type, so the record's value is converted
        // into a local and copied back afterwards.
        MutabilityEnumType mutability = MutabilityEnumType(int(m.variable->mutability));
        ini.IniFileReadKEYPARAM_OCPP201_mutanility(settings, QLatin1String(m.key), mutability);
        m.variable->mutability = mutability;
    }
    settings.endGroup();
}

// Base for steps that change only part of the behaviour. readGroup is a template and calls the
// step by its own type, so a derived step simply hides the function it replaces; nothing here is
// virtual.
struct NoStep {
    bool replacesRead(const Ocpp201FileKey &) const { return false; }
    void operator()(QSettings &, const Ocpp201FileKey &) const {}
};

// SecurityCtrlr BasicAuthPassword: stored protected, read back clear, never
// padded, cut or logged; a clear legacy value is protected now. False when
// the stored value cannot be used (it cannot be decrypted).
bool readBasicAuthPassword(QSettings &settings, const QString &key, Ocpp201Var &v)
{
    // The fallback is put into the record before the file is looked at. It is then what stays in
    // use when the stored value cannot be decrypted, and what gets stored when the key is absent.
    if (ocpp201Text(v).isEmpty())
        ocpp201SetText(v, CIniRW::installDefaultBasicAuthPassword().toUtf8());

    const QString stored = ini::text(settings.value(key));
    QString clear;
    if (stored.isEmpty()) {
        // With no stored value, clear takes the record's text, so the sealing below writes that
        // default to the file.
        clear = QString::fromUtf8(ocpp201Text(v));
    } else if (!SecretBox::reveal(stored, &clear)) {
        qWarning() << "component file: stored SecurityCtrlr BasicAuthPassword cannot be decrypted; built-in value kept";
        // Returning false keeps takeCentralSystemPassword from running, so the pile's password is
        // not replaced by the built-in one. The stored text stays as it is in the file.
        return false;
    } else {
        ocpp201SetText(v, clear.toUtf8());
    }

    // Seals a default that was not in the file yet or a value found in clear. A value already
    // protected is not written again.
    if (stored.isEmpty() || !SecretBox::isProtected(stored)) {
        QString sealed;
        if (SecretBox::protect(clear, &sealed))
            settings.setValue(key, sealed);
        else
            qWarning()
                << "component file: SecurityCtrlr BasicAuthPassword not written: the station key is not available";
    }
    // The MinSet and MaxSet checks count UTF-16 units, the last one UTF-8 bytes: ten letters "é"
    // have length 10 but take 20 bytes. A value out of range is only reported, because padding or
    // cutting a password would change it.
    const int length = clear.size();
    const float lower = v.minSetValue;
    const float upper = v.maxSetValue;
    if (length > 0
        && ((lower > 0 && length < qRound(lower)) || (upper > 0 && length > qRound(upper))
            || clear.toUtf8().size() >= OCPP201_VALUE_SIZE))
        qWarning() << "component file: SecurityCtrlr BasicAuthPassword is out of range (MinSet" << lower << "MaxSet"
                   << upper << "); kept as stored";
    clear.fill(QLatin1Char('\0'));
    return true;
}

// With OCPP 2.0.1 selected the device model's password wins over the pile's.
void takeCentralSystemPassword(uint8_t pile, const Ocpp201Var &v)
{
    const _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
    if (pile != 0 || selectedClient(p) != CentralSystemClient::Ocpp201)
        return;
    // Cut to what the pile's field holds besides a closing zero, so the comparison below is
    // between texts of the same possible length. Without the cut a longer password would differ at
    // each start and be saved again.
    QByteArray password = ocpp201Text(v).left(int(sizeof p.password) - 1);
    if (password.isEmpty())
        return;
    QByteArray current = pileText(pile, &_SYS_pile_PARAM::password);
    // Flagged only on a real change, so a start with equal passwords does not rewrite the system
    // parameter file. The write has to wait because the load runs under p_fileLocker, which
    // IniFileWrite takes itself.
    if (current != password) {
        setPileText(pile, &_SYS_pile_PARAM::password, password);
        g_passwordToSave = true;
    }
    password.fill('\0');
    current.fill('\0');
}

} // namespace

// Takes no lock, and must not: the SecurityCtrlr load calls it while its caller holds p_fileLocker
// for writing.
QString CIniRW::installDefaultBasicAuthPassword()
{
    auto settings = ini::open(QStringLiteral(INSTALL_DEFAULTS_FILE));
    return ini::text(settings->value(QStringLiteral("SecurityCtrlr/BasicAuthPassword")));
}

// The steps use the gun count, pile code, power limit, selected client and password of
// g_SYS_pileparam, so the system parameters have to be loaded first. AuthCtrlr has to stay before
// SecurityCtrlr, because it may write the Identity that the SecurityCtrlr group then reads.
void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    IniFileReadAll_OCPP201_ComponentPARAM_AlignedDataCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_AuthCacheCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_AuthCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_ChargingStation(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_ClockCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_ConnectedEV(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_CustomizationCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_DeviceDataCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_DisplayMessageCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_ISO15118Ctrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_LocalAuthListCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_MonitoringCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_OCPPCommCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_ReservationCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_SampledDataCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_SecurityCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_SmartChargingCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_TariffCostCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_TxCtrlr(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_General(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_TransactionSN(settings, pile);
    IniFileReadAll_OCPP201_ComponentPARAM_chargeSupportAct(settings, pile);
}

// Besides reading the group, binds SendDuringIdle to an EVSE through a step that runs right after
// that variable's value key.
void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_AlignedDataCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    Ocpp201Var &idle = ocpp20_Components[pile].AlignedDataCtrlr.SendDuringIdle;
    const int guns = gunCount(pile);
    struct Step : NoStep {
        Ocpp201Var &idle;
        int guns;
        Step(Ocpp201Var &v, int n) : idle(v), guns(n) {}
        void operator()(QSettings &s, const Ocpp201FileKey &k) const
        {
            // The variable's address identifies the key, so the step does not depend on how the
            // key is spelled.
            if (k.variable != &idle)
                return;
            // The EVSE SendDuringIdle is bound to; absent: 0, not written.
            const QString text = ini::text(s.value(QStringLiteral("AlignedDataCtrlr.SendDuringIdle.evse")));
            int evse = 0;
            if (!text.isEmpty()) {
                // With two guns "2" gives 2, while "3", "-1" and text that is no number give 0.
                // The correction is made in the record only.
                evse = text.toInt();
                if (evse < 0 || evse > guns)
                    evse = 0;
            }
            idle.evse = evse;
            qDebug().noquote() << QStringLiteral("!!!--- SendDuringIdle evse = (%1)---!!!").arg(evse);
        }
    };
    readGroup(*this, settings, pile, "AlignedDataCtrlr", Step(idle, guns));
}

// Like the other groups read with NoStep, this one needs nothing beyond the reading rules. The
// pile check stays in front because readGroup indexes ocpp20_Components with no check of its own;
// an unknown pile is ignored without a message.
void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_AuthCacheCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "AuthCacheCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_AuthCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    // readGroup closes its group before it returns, which the Identity write below relies on: it
    // opens the SecurityCtrlr group itself.
    readGroup(*this, settings, pile, "AuthCtrlr", NoStep());

    // The station identity follows the pile code.
    Ocpp201Var &identity = ocpp20_Components[pile].SecurityCtrlr.Identity;
    const QByteArray code = pileText(pile, &_SYS_pile_PARAM::pileCode);
    // A changed code goes to the settings object as well as the record. The SecurityCtrlr group is
    // read later from the same object and would otherwise bring the old identity back.
    if (ocpp201Text(identity) != code) {
        ocpp201SetText(identity, code);
        // Passes a copy made by ocpp201Copy because the writer takes its variable by value and
        // expects one made under the record's lock.
        _IniFileWriteOneVariable_OCPP201_PARAM(settings, QStringLiteral("SecurityCtrlr"), QStringLiteral("Identity"),
                                               ocpp201Copy(identity));
    }
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_ChargingStation(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    struct Step : NoStep {
        uint8_t pile;
        explicit Step(uint8_t p) : pile(p) {}
        void operator()(QSettings &, const Ocpp201FileKey &k) const
        {
            // MaxSet of Power is what SetVariables checks new values against;
            // it comes from the gun and pile limits and is not stored.
            _OCPP201_CV_Component_DataType &c = ocpp20_Components[pile];
            // The limit is set after the value was read, so it does not clamp that value. EVSE 1
            // and up take the gun's Gun_Max_PW, found through gunIndex; entry 0 stands for the
            // station and takes pile_Max_PW.
            if (k.evse > 0 && k.variable == &c.EVSE[k.evse].Power)
                c.EVSE[k.evse].Power.maxSetValue = float(g_SYS_QunPARAM[gunIndex(pile, k.evse)].Gun_Max_PW);
            else if (k.evse == 0) // the station's own key, after every EVSE
                c.EVSE[0].Power.maxSetValue = float(uint16_t(g_SYS_pileparam[pile].pile_Max_PW));
        }
    };
    readGroup(*this, settings, pile, "ChargingStation", Step(pile));
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_ClockCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "ClockCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_ConnectedEV(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "ConnectedEV", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_CustomizationCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "CustomizationCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_DeviceDataCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "DeviceDataCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_DisplayMessageCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "DisplayMessageCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_ISO15118Ctrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "ISO15118Ctrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_LocalAuthListCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    readGroup(*this, settings, pile, "LocalAuthListCtrlr", NoStep());
    _OCPP201_LocalAuthListCtrlr &la = ocpp20_Components[pile].LocalAuthListCtrlr;
    // Has to follow readGroup, which fills Available from the file. The flags are only ever
    // switched on here; when Available is false they keep the value they had.
    if (la.Available.boolValue) {
        la.Entries.enabledFlag = 1;
        la.ItemsPerMessage.enabledFlag = 1;
        la.BytesPerMessage.enabledFlag = 1;
    }
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_MonitoringCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "MonitoringCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_OCPPCommCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "OCPPCommCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_ReservationCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "ReservationCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_SampledDataCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "SampledDataCtrlr", NoStep());
}

// BasicAuthPassword takes its own path here: replacesRead holds back the general rule, and the
// step reads the value and may pass it on to the pile. The group's other keys are read as usual.
void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_SecurityCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile >= PILE_COUNT)
        return;
    struct Step {
        uint8_t pile;
        explicit Step(uint8_t p) : pile(p) {}
        bool replacesRead(const Ocpp201FileKey &k) const
        {
            // The general rule would pad or cut the password and write it back in clear, so it
            // must not touch this key.
            return k.variable == &ocpp20_Components[pile].SecurityCtrlr.BasicAuthPassword;
        }
        void operator()(QSettings &s, const Ocpp201FileKey &k) const
        {
            // The step is called after each key of the group, so the ones it did not claim are
            // passed over.
            if (!replacesRead(k))
                return;
            // The order matters: the password is handed to the pile from the record, which
            // readBasicAuthPassword has just filled.
            if (readBasicAuthPassword(s, k.stem + QStringLiteral(".value"), *k.variable))
                takeCentralSystemPassword(pile, *k.variable);
        }
    };
    readGroup(*this, settings, pile, "SecurityCtrlr", Step(pile));
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_SmartChargingCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "SmartChargingCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_TariffCostCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "TariffCostCtrlr", NoStep());
}

// TxCtrlr is the last of the component groups; the run-time groups that follow it in the load
// order depend on no step made here.
void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_TxCtrlr(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "TxCtrlr", NoStep());
}

void CIniRW::IniFileReadAll_OCPP201_ComponentPARAM_General(QSettings &settings, uint8_t pile)
{
    if (pile < PILE_COUNT)
        readGroup(*this, settings, pile, "General", NoStep());
}

// Finishes what takeCentralSystemPassword began, so it must be called after the load and without
// p_fileLocker held, as IniFileWrite takes that lock for writing.
bool CIniRW::IniFileSave_OCPP201_CentralSystemPassword()
{
    // Reads and clears the flag in one step, so two callers cannot both save. It is cleared before
    // the write, so calling again after a failure returns true without another attempt.
    if (!g_passwordToSave.exchange(false))
        return true;
    QByteArray password = pileText(0, &_SYS_pile_PARAM::password);
    // Passed as a byte array so that storedForm seals the exact bytes instead of going through a
    // QString. IniFileWrite only replaces an existing key, so a file without a password entry
    // makes this fail.
    const bool ok = IniFileWrite(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QStringLiteral("password"),
                                 QVariant(password));
    password.fill('\0');
    if (!ok)
        qWarning() << "INI store: the central-system password of the device model is not saved in" << SYS_PARAM_DC_FILE
                   << "(no password entry, or the file cannot be written)";
    return ok;
}
