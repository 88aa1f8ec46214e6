#pragma once

#include <memory>

#include "host_call.h"

namespace morvane {

// Where an answer goes: the scheme request or the page callback. Delivers
// and is destroyed on the GUI thread only.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // Called first, on the thread that answers: work on the answer that must
  // not run on the GUI thread.
  virtual void prepare(Answer&) {}
  virtual void deliver(Answer answer) = 0;
};

// Answers one call exactly once, from any thread: the answer is carried to the
// GUI thread before it touches WebKit. A responder dropped unanswered fails
// its call, so no request is left open.
class Responder {
 public:
  explicit Responder(std::unique_ptr<AnswerSink> sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void respond(Answer answer);

 private:
  std::unique_ptr<AnswerSink> sink_;
};

}  // namespace morvane
