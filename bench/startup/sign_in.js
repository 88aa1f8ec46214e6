// Body of an async function (run in the app's web view and in a Chromium tab):
// signs in on the sign-in card as a user does and waits for the chat view.
// SERVICE, EMAIL and PASSWORD are defined in front of it.
const deadline = Date.now() + 60000;
const until = async (what, test) => {
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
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
type(fieldAfter('Email'), EMAIL);
type(fieldAfter('Пароль'), PASSWORD);
await until('an enabled sign-in button', () => button('Войти') && !button('Войти').disabled);
button('Войти').click();
await until('the chat view', () => document.querySelector('.composer textarea'));
return true;
