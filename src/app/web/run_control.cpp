#include "app/web/run_control.h"

#include <emscripten.h>

namespace kestrane::web {
namespace {

// clang-format off
// True when the next report should wait for kw_js_stop: a stop, a result past its limit, or
// time the worker has not listened to the page for.
EM_JS(int, kw_js_due, (double size), { return Module.kwBlobs.due(size) ? 1 : 0; });
// Listens to the page; 1 to stop.
EM_ASYNC_JS(int, kw_js_stop, (double size), {
  return (await Module.kwBlobs.stop(size)) ? 1 : 0;
});
// clang-format on

}  // namespace

void ShowProgress(std::int32_t value) {
  EM_ASM({ Module.kwProgress($0); }, value);
}

bool StopAsked(std::int64_t size) {
  return kw_js_due(double(size)) != 0 && kw_js_stop(double(size)) != 0;
}

}  // namespace kestrane::web
