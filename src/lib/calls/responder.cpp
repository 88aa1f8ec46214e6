#include "responder.h"

namespace morvane {

namespace {

struct Delivery {
  std::unique_ptr<AnswerSink> sink;
  Answer answer;
};

gboolean deliver_on_gui_thread(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  delivery->sink->deliver(std::move(delivery->answer));
  delivery->sink.reset();
  return G_SOURCE_REMOVE;
}

void free_delivery(gpointer data) { std::unique_ptr<Delivery> owned(static_cast<Delivery*>(data)); }

void deliver(std::unique_ptr<AnswerSink> sink, Answer answer) {
  sink->prepare(answer);
  GMainContext* gui = g_main_context_default();
  if (g_main_context_is_owner(gui)) {
    sink->deliver(std::move(answer));
    return;
  }
  auto delivery = std::make_unique<Delivery>(Delivery{std::move(sink), std::move(answer)});
  g_main_context_invoke_full(gui, G_PRIORITY_DEFAULT, &deliver_on_gui_thread, delivery.release(), &free_delivery);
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
