// The addon's entry points: what the runtime looks up when it loads the file.
#include <node_api.h>

#include "query.h"

extern "C" {

// The Node-API version this addon is written against.
NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) { return 8; }

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value function = nullptr;
  napi_create_function(env, "query", NAPI_AUTO_LENGTH, query, nullptr, &function);
  napi_set_named_property(env, exports, "query", function);
  return exports;
}
}
