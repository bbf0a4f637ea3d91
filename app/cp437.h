#pragma once
// The code page 437 glyphs live in the support layer, where the POSIX platform draws the
// screen's cells with them; this header keeps the app's name for them.

#include "support/cp437.h"
