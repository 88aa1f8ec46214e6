// The chat road in the real host: the page signs in to the fake service on
// 127.0.0.1 through the sign-in card, sends a message from the composer and
// sees the streamed answer drawn and stored in the web view's local storage.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "harness.h"

namespace {

using namespace std::chrono_literals;
using harness::FakeService;

// Drives the page as a user would: fields filled through their input events, buttons clicked.
constexpr const char* kChatScript = R"JS(
  const deadline = Date.now() + 45000;
  const until = async (what, test) => {
    for (;;) {
      const value = test();
      if (value) return value;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what + ': ' + document.querySelector('#root').textContent.slice(0, 400));
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  const type = (field, text) => {
    const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, 'value').set.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const fieldAfter = (label) =>
    [...document.querySelectorAll('form > div')].find((div) => div.textContent === label)?.nextElementSibling;
  const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);

  await until('the sign-in card', () => fieldAfter('Пароль'));
  type(fieldAfter('URL сервера'), SERVICE);
  type(fieldAfter('Email'), 'demo@morvane.test');
  type(fieldAfter('Пароль'), 'demo12345');
  await until('an enabled sign-in button', () => button('Войти') && !button('Войти').disabled);
  button('Войти').click();

  const composer = await until('the chat view', () => document.querySelector('.composer textarea'));
  // The demo account has a chat already; the exchange goes into a new one.
  await until('the chat list', () => button('+ Новый чат'));
  button('+ Новый чат').click();
  await until('an empty chat', () => !document.querySelector('.chat-messages > .msg-user, .chat-messages > .msg-ai'));
  type(composer, 'Привет из настоящего окна');
  await until('an enabled send button', () => button('Отправить') && !button('Отправить').disabled);
  button('Отправить').click();

  const userId = await until('the stored profile', () => JSON.parse(localStorage.getItem('mrv_profile') || 'null')?.user_id);
  const chatId = localStorage.getItem('mrv_active_chat:' + userId);
  const stored = await until('the stored answer', () => {
    const messages = JSON.parse(localStorage.getItem('mrv_msg_' + userId + ':' + chatId) || '[]');
    return messages.length === 2 ? messages : null;
  });
  const shown = await until('the drawn answer', () => {
    const bubbles = [...document.querySelectorAll('.chat-messages > .msg-ai')];
    const last = bubbles.find((b) => b.querySelector('.msg-meta')?.textContent === 'MORVANE');
    return last?.querySelector('.prose-sm')?.textContent;
  });
  return {
    origin: location.origin,
    stored,
    shown,
    sessionOnServer: localStorage.getItem('mrv_base_url') === SERVICE,
    title: document.querySelector('.mrv-chat-rail-item.active')?.getAttribute('title'),
  };
)JS";

TEST(ChatRealHost, SignsInSendsAMessageAndStoresTheStreamedAnswer) {
  harness::TempHome home;
  FakeService service(home, {"--demo", "--port", "0"});
  ASSERT_FALSE(service.url().empty()) << "the fake service printed no address";
  ASSERT_EQ(service.url().rfind("http://127.0.0.1:", 0), 0u) << service.url();

  const std::string script = "const SERVICE = " + nlohmann::json(service.url()).dump() + ";\n" + kChatScript;
  const auto result = harness::run_probe(home, script, 90s);
  ASSERT_TRUE(result.json.has_value()) << result.error << "\n" << result.status.err;
  const auto page = nlohmann::json::parse(*result.json);
  EXPECT_EQ(page["origin"], "morvane://localhost");
  EXPECT_EQ(page["sessionOnServer"], true);
  EXPECT_EQ(page["stored"], nlohmann::json::parse(R"([
    {"role": "user", "text": "Привет из настоящего окна"},
    {"role": "assistant", "text": "Эхо: Привет из настоящего окна"}
  ])"));
  EXPECT_EQ(page["shown"], "Эхо: Привет из настоящего окна");
  EXPECT_EQ(page["title"], "Привет из настоящего окна");
  EXPECT_EQ(result.status.code, 0) << result.status.err;
}

}  // namespace
