import { waitFor } from './start.mjs';
export default (win) => [[ 'demo: a voice room made and joined', async () => {
  await win.goto('/community/voice');
  await win.click('button', { text: 'Oda kur' });
  await win.fill('.p-dialog input.inp', 'Demo Odası');
  await win.click('button', { text: 'Kur ve katıl' });
  await waitFor(() => win.js('return [...document.querySelectorAll(".members li")].some((l) => l.textContent.includes("demo"));'), 30000, 'the own row in the room');
  await new Promise((r) => setTimeout(r, 3000));
  const text = await win.js('return document.body.innerText;');
  console.log(text.includes('UDP alım hatası') ? 'UDP ERROR SHOWN' : 'no UDP error');
  console.log(text.slice(0, 1500));
  await win.screenshot('demo-voice-room');
}]];
