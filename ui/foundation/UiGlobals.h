// Process-wide values every UI library reads.
#pragma once

// The pile the whole UI works on; never written, so always the DC pile.
extern int DC_AC_mode;

// Current language index: selects the text of every language key and the
// font suffix. Set by the theme store at load, by the main window and by the
// language screen.
extern int SYSTEM_UI_LANGUAGE;
