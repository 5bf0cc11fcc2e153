// The window program may not see the tool.
#include "app/cli/cli.h"
