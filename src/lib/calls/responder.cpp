/*
 * Answers each call once: respond hands the sink off, so a second respond does nothing, and a sink
 * still held at reassignment or destruction answers with an error.
 */
#include "responder.h"

#include "gui_thread.h"

namespace morvane {

namespace {

// prepare runs on the calling thread; the lambda owns the sink, so the sink is destroyed on the
// GUI thread after deliver.
void deliver(std::unique_ptr<AnswerSink> sink, Answer answer) {
  sink->prepare(answer);
  on_gui_thread([sink = std::move(sink), answer = std::move(answer)]() mutable { sink->deliver(std::move(answer)); });
}

}  // namespace

Responder::Responder(std::unique_ptr<AnswerSink> sink) : sink_(std::move(sink)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) deliver(std::move(sink_), Answer::error("the command gave no answer"));
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) deliver(std::move(sink_), Answer::error("the command gave no answer"));
}

void Responder::respond(Answer answer) {
  if (sink_) deliver(std::move(sink_), std::move(answer));
}

}  // namespace morvane
