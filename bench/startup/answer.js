// Body of an async function (run in the app's web view and in a Chromium tab):
// sends one message and waits until the streamed answer of ANSWER_CHARS code
// units is stored and drawn. Defined in front of it: ANSWER_CHARS.
const deadline = Date.now() + 300000;
const storedLength = () => {
  const userId = JSON.parse(localStorage.getItem('mrv_profile') || 'null')?.user_id;
  const chatId = localStorage.getItem('mrv_active_chat:' + userId);
  const messages = JSON.parse(localStorage.getItem('mrv_msg_' + userId + ':' + chatId) || '[]');
  return messages.map((m) => m.role + ' ' + m.text.length).join(', ');
};
const until = async (what, test) => {
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what + '; stored: ' + storedLength());
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};
const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
const composer = await until('the composer', () => document.querySelector('.composer textarea'));
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(composer, 'Расскажи подробно');
composer.dispatchEvent(new Event('input', { bubbles: true }));
await until('an enabled send button', () => button('Отправить') && !button('Отправить').disabled);
button('Отправить').click();

const stored = await until('the stored answer', () => storedLength() === 'user 17, assistant ' + ANSWER_CHARS && ANSWER_CHARS);
await until('the drawn answer', () => {
  const bubbles = [...document.querySelectorAll('.chat-messages > .msg-ai')];
  return bubbles.some((b) => b.querySelector(':scope > .msg-meta')?.textContent === 'MORVANE');
});
return stored;
