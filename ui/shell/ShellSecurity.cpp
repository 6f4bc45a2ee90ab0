/*
 * Passes a security event on when the pile DC_AC_mode selects has the Ocpp16 client, else drops
 * it.
 */
#include "ShellSecurity.h"

#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "runtime/SecurityEvents.h"

namespace shell {

void raiseSecurityEvent(int id)
{
    const _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    if (selectedClient(pile) == CentralSystemClient::Ocpp16)
        tcu::raiseSecurityEvent(id);
}

} // namespace shell
