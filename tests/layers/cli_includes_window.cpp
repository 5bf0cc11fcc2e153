// The tool may not see the window program.
#include "app/win32/paths.h"
