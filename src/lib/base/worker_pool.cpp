#include "worker_pool.h"

#include <cstdio>

namespace morvane {

namespace {

void run_job(gpointer data, gpointer) {
  std::unique_ptr<WorkerPool::Job> job(static_cast<WorkerPool::Job*>(data));
  if (!job->closed->load()) job->run();
}

}  // namespace

WorkerPool::WorkerPool() { pool_ = g_thread_pool_new(&run_job, nullptr, k_threads, FALSE, nullptr); }

WorkerPool::~WorkerPool() {
  closed_->store(true);
  // Not immediate, so the queued jobs are still taken (and dropped unrun,
  // which frees them); not waiting, so a blocked job cannot hold up the exit.
  if (pool_) g_thread_pool_free(pool_, FALSE, FALSE);
}

void WorkerPool::push(std::unique_ptr<Job> job) {
  job->closed = closed_;
  GError* error = nullptr;
  // On failure the job stays queued for a thread that the pool starts later.
  if (!g_thread_pool_push(pool_, job.release(), &error)) {
    std::fprintf(stderr, "worker pool: %s\n", error ? error->message : "cannot start a thread");
    if (error) g_error_free(error);
  }
}

}  // namespace morvane
