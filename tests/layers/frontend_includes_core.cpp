// What a front end may see: the shared decisions and the core.
#include "frontend/decrypt_flow.h"
#include "package/pipeline.h"
