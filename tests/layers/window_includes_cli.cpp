// The window program may not see the tool.
#include "cli/cli.h"
