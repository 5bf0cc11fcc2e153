// The core may not see a front end.
#include "frontend/naming.h"
