#pragma once

#include <node_api.h>

// The JavaScript function "query": starts one question to the notification
// center on the runtime's worker pool and returns a promise of its answer.
napi_value query(napi_env env, napi_callback_info info);
