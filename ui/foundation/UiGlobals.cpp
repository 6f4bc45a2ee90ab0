#include "UiGlobals.h"

int DC_AC_mode = 0;
int SYSTEM_UI_LANGUAGE = 0;
