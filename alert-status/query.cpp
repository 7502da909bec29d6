#include "query.h"

#include <chrono>
#include <cstdlib>

#include "platform/notification_center.h"

namespace {

constexpr const char* kErrorMessage = "Unable to read notification status";
constexpr const char* kResourceName = "notification-status";
// A question occupies a worker of the runtime's pool for no longer than this.
constexpr std::chrono::nanoseconds kBound{1'500'000'000};

// One per call of query, owned by the addon until complete frees it. Plain
// data, allocated zeroed, so that enabled starts false.
struct QueryState {
  napi_deferred deferred;
  napi_async_work work;
  bool enabled;
};

// Worker thread: no JavaScript values here. The platform call returns within
// the bound and keeps nothing that could outlive it, so once execute returns
// nothing refers to the state but complete.
void execute(napi_env, void* data) {
  auto* state = static_cast<QueryState*>(data);
  state->enabled = platform::mayShowNotifications(platform::notificationAuthorization(kBound));
}

// JavaScript thread, after execute or when the work was cancelled.
void complete(napi_env env, napi_status status, void* data) {
  auto* state = static_cast<QueryState*>(data);
  const bool answer = status == napi_ok && state->enabled;
  napi_value value = nullptr;
  napi_get_boolean(env, answer, &value);
  napi_resolve_deferred(env, state->deferred, value);
  napi_delete_async_work(env, state->work);
  std::free(state);
}

// A promise that never reaches JavaScript still holds its deferred until it
// is settled; settling it releases that.
void abandon(napi_env env, napi_deferred deferred) {
  napi_value value = nullptr;
  napi_get_boolean(env, false, &value);
  napi_resolve_deferred(env, deferred, value);
}

}  // namespace

napi_value query(napi_env env, napi_callback_info) {
  auto* state = static_cast<QueryState*>(std::calloc(1, sizeof(QueryState)));
  if (state == nullptr) {
    napi_throw_error(env, nullptr, kErrorMessage);
    return nullptr;
  }

  napi_value promise = nullptr;
  if (napi_create_promise(env, &state->deferred, &promise) != napi_ok) {
    std::free(state);
    return nullptr;
  }

  napi_value resourceName = nullptr;
  napi_create_string_utf8(env, kResourceName, NAPI_AUTO_LENGTH, &resourceName);

  if (napi_create_async_work(env, nullptr, resourceName, execute, complete, state, &state->work) !=
      napi_ok) {
    abandon(env, state->deferred);
    std::free(state);
    napi_throw_error(env, nullptr, kErrorMessage);
    return nullptr;
  }

  if (napi_queue_async_work(env, state->work) != napi_ok) {
    napi_delete_async_work(env, state->work);
    abandon(env, state->deferred);
    std::free(state);
    napi_throw_error(env, nullptr, kErrorMessage);
    return nullptr;
  }

  return promise;
}
