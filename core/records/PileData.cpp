/*
 * Defines one live record per pile, with every flag and text initially zero.
 */
#include "records/PileData.h"

_SYS_pile_Data g_SYS_pileData[PILE_COUNT];
