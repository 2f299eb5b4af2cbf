import assert from 'node:assert/strict';
import { checkFrames, PNG, waitFor } from './start.mjs';

export default (win) => [
  [
    'chat: a pasted picture goes up through the upload bridge as one multipart request and shows, in the chat and full size, in no frame',
    async () => {
      // The friends list is read at sign-in: the friendship comes first.
      await win.control('/__test/friends', { a: 1, b: 2 });
      await win.signIn();
      await win.goto('/home');
      await win.click('button[aria-label="Arkadaşlar"]');
      await waitFor(() => win.js('const r = [...document.querySelectorAll(".fp .row")].find((e) => e.textContent.includes("ayse")); r?.click(); return Boolean(r);'), 20000, 'the friend');
      await win.find('.fp textarea');
      const before = (await win.requests()).length;
      // A 16×16 PNG pasted into the message field, as a user pastes a screenshot.
      await win.js(
        `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         const data = new DataTransfer();
         data.items.add(new File([bytes], 'kare.png', { type: 'image/png' }));
         document.querySelector('.fp textarea').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
         return true;`,
        PNG,
      );
      await win.find('.fp .bubble.mine img.pic');
      const sent = (await win.requests()).slice(before).filter((r) => r.path === '/api/chat/messages/file');
      assert.equal(sent.length, 1);
      assert.match(sent[0].headers['content-type'], /^multipart\/form-data; boundary=/);
      // The element comes before its picture is decoded.
      await waitFor(() => win.js('return document.querySelector(".fp .bubble.mine img.pic").naturalWidth === 16;'), 10000, 'the picture decoded, 16 pixels wide');
      await win.screenshot('chat-picture');
      await checkFrames(win, []);
      await win.click('.fp .bubble.mine img.pic');
      await win.find('.fp .full img');
      await checkFrames(win, []);
      await win.click('.fp .full');
      await waitFor(async () => !(await win.js('return Boolean(document.querySelector(".fp .full"));')), 10000, 'the full picture closed');
      // The panel covers the top bar's button: close it as its own toggle does.
      await win.js('document.querySelector(\'button[aria-label="Arkadaşlar"]\').click(); return true;');
      await waitFor(async () => !(await win.js('return Boolean(document.querySelector(".fp"));')), 10000, 'the panel closed');
    },
  ],
];
export const options = { signedIn: false };
