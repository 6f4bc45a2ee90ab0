/*
 * Looks up a gun's thread on the pile DC_AC_mode selects and hands out its record by value.
 */
#include "ShellGuns.h"

#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"

namespace shell {

Charge_RunStopThread *gunThread(int gun) { return chargeThread(DC_AC_mode, gun); }

Gun_Data_struct gunRecord(int gun)
{
    const Charge_RunStopThread *t = gunThread(gun);
    return t ? t->gunDataCopy() : Gun_Data_struct();
}

} // namespace shell
