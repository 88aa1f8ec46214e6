/*
 * Runs the context factory on a dedicated thread with an 8 MiB stack and blocks until it finishes,
 * handing back the context or a failure message. The caller's assets, factory and result are
 * passed by address, which stays valid because a started thread is joined before the function
 * returns.
 */
#include "context_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace morvane {

namespace {

constexpr std::size_t k_stack_size = 8 * 1024 * 1024;

struct ThreadBody {
  const EmbeddedAssetTable* assets;
  const ContextFactory* factory;
  ContextThreadResult* result;
};

void* context_creation_thread(void* data) {
  auto* body = static_cast<ThreadBody*>(data);
  // The system keeps at most 15 characters of a thread name.
  pthread_setname_np(pthread_self(), "ctx-creation");
  try {
    // Exceptions are caught so none leaves the thread; the message goes to result.failure and
    // context stays empty.
    body->result->context.emplace((*body->factory)(*body->assets));
  } catch (const std::exception& error) {
    body->result->failure = error.what();
  } catch (...) {
    body->result->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

ContextThreadResult create_context_on_thread(const EmbeddedAssetTable& assets, const ContextFactory& factory) {
  ContextThreadResult result;
  ThreadBody body{&assets, &factory, &result};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, k_stack_size);
  pthread_t thread{};
  if (status == 0) status = pthread_create(&thread, &attributes, &context_creation_thread, &body);
  pthread_attr_destroy(&attributes);
  if (status != 0) {
    // pthread calls return an error number instead of setting errno, so it goes to strerror
    // directly; a failed stack-size setting skips the create.
    result.failure = std::strerror(status);
    return result;
  }
  result.thread_started = true;
  pthread_join(thread, nullptr);
  return result;
}

}  // namespace morvane
