// The chat's data in the real host: late answers of the fake service (held on
// its side, released by the page through its test API) never remove what was
// sent and never land under the next user's keys.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "harness.h"
#include "page_helpers.h"

namespace {

using namespace std::chrono_literals;
using harness::FakeService;

// The page script runs two held refreshes of chat c1. The first is released after a question is
// sent and its answer stored. The second is released after Anna signs out and Boris signs in. The
// script returns the stored and shown messages, the leftover keys and Boris's view. Messages are
// stored under 'mrv_msg_' + user id + ':' + chat id, so user id 7 with chat c1 gives
// 'mrv_msg_7:c1'. The shown() helper keeps only bubbles whose meta label is one of the two sender
// labels.
constexpr const char* kIntegrityScript = R"JS(
  const requestsOf = async (path) => (await (await fetch(SERVICE + '/__test/requests')).json()).filter((r) => r.path === path);
  const storedOf = (userId, chatId) => JSON.parse(localStorage.getItem('mrv_msg_' + userId + ':' + chatId) || '[]');
  const shown = () => [...document.querySelectorAll('.chat-messages .msg-user, .chat-messages .msg-ai')]
      .filter((b) => ['Вы', 'MORVANE'].includes(b.querySelector('.msg-meta')?.textContent))
      .map((b) => b.querySelector('.prose-sm')?.textContent);
  // The list keeps only the messages near its view on the page: every message of the
  // chat, read from its top to its end, then back at the end.
  const allShown = async () => {
    const list = document.querySelector('.chat-messages');
    const seen = [];
    for (let top = 0; ; top += list.clientHeight / 2) {
      list.scrollTop = top;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      for (const text of shown()) if (!seen.includes(text)) seen.push(text);
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) break;
    }
    list.scrollTop = list.scrollHeight;
    return seen;
  };
  const oldCopy = { history: { messages: [
    { id: 'a', role: 'user', content: 'старый вопрос', timestamp: 1 },
    { id: 'b', role: 'assistant', content: 'старый ответ', timestamp: 2 } ] } };

  for (const email of ['anna@example.test', 'boris@example.test']) {
    await control('users', { email, password: 'secret-12345', username: email });
  }
  await control('chats', { user: 'anna@example.test', chat: { id: 'c1', title: 'Общий', messages: oldCopy.history.messages } });
  await signInOnCard('anna@example.test', 'secret-12345');
  const anna = JSON.parse(localStorage.getItem('mrv_profile')).user_id;
  await until('the synced chat', () => shown().length === 2);

  // A refresh of the chat is held by the service while the user sends and the answer is stored.
  const synced = (await requestsOf('/api/chats/c1')).length;
  await control('replies', { method: 'GET', path: '/api/chats/c1', hold: 'old', json: { id: 'c1', ...oldCopy } });
  document.querySelector('.mrv-chat-rail-item').click();
  await until('the held refresh', async () => (await requestsOf('/api/chats/c1')).length === synced + 1);
  await send('новый вопрос');
  await until('the stored answer', () => storedOf(anna, 'c1').length === 4);
  await control('release/old');
  await until('the late refresh', async () => (await requestsOf('/api/chats/c1'))[synced].finished);
  await sleep(100);
  const afterRefresh = { stored: storedOf(anna, 'c1'), shown: await allShown() };

  // Another refresh is held until after Anna signed out and Boris signed in.
  await control('replies', { method: 'GET', path: '/api/chats/c1', hold: 'late',
      json: { id: 'c1', history: { messages: [{ id: 's', role: 'user', content: 'тайна Анны', timestamp: 9 }] } } });
  document.querySelector('.mrv-chat-rail-item').click();
  await until('the second held refresh', async () => (await requestsOf('/api/chats/c1')).length === synced + 2);
  byText('button', 'Выйти').click();
  await signInOnCard('boris@example.test', 'secret-12345');
  await control('release/late');
  await until('the late answer', async () => {
    const late = (await requestsOf('/api/chats/c1'))[synced + 1];
    return late.finished || late.aborted;
  });
  await sleep(100);
  const keys = Object.keys(localStorage);
  return {
    afterRefresh,
    leakedKeys: keys.filter((key) => key.includes('anonymous') || key.includes(String(anna))),
    leakedText: keys.some((key) => (localStorage.getItem(key) || '').includes('тайна')),
    borisShown: shown(),
  };
)JS";

TEST(IntegrityRealHost, LateChatAnswersKeepTheSentMessagesAndStayWithTheirSignIn) {
  harness::TempHome home;
  FakeService service(home);
  // An empty address means the fake service never started, and nothing below could run.
  ASSERT_FALSE(service.url().empty()) << "the fake service printed no address";

  // The script can wait on several held requests, hence the 100 s limit.
  const auto result = harness::run_probe(home, page_helpers::user_script(service.url(), kIntegrityScript), 100s);
  // With no JSON answer, the probe's error and stderr are printed to explain why.
  ASSERT_TRUE(result.json.has_value()) << result.error << "\n" << result.status.err;
  const auto page = nlohmann::json::parse(*result.json);
  // The late refresh carried only the two old messages. The store must still hold the sent
  // question and its answer after them, in order.
  EXPECT_EQ(page["afterRefresh"]["stored"], nlohmann::json::parse(R"([
    {"role": "user", "text": "старый вопрос"},
    {"role": "assistant", "text": "старый ответ"},
    {"role": "user", "text": "новый вопрос"},
    {"role": "assistant", "text": "Эхо: новый вопрос"}
  ])"));
  // The script scrolls through the whole list to collect the shown messages, since the list keeps
  // only the messages near its view.
  EXPECT_EQ(page["afterRefresh"]["shown"],
            nlohmann::json::array({"старый вопрос", "старый ответ", "новый вопрос", "Эхо: новый вопрос"}));
  // Any key containing Anna's id, or the text "anonymous", would mean the late answer or her data
  // outlived her sign-in.
  EXPECT_EQ(page["leakedKeys"], nlohmann::json::array());
  // The secret text from the late answer must be stored under no key at all.
  EXPECT_EQ(page["leakedText"], false);
  // Boris sees no messages from Anna's chat.
  EXPECT_EQ(page["borisShown"], nlohmann::json::array());
  // The probe closed the window itself, so it must exit with code 0.
  EXPECT_EQ(result.status.code, 0) << result.status.err;
}

}  // namespace
