// What the watch-party browser cases share: a generated WAV and a room with a
// signed-in host and an anonymous guest let in, in two browser contexts over
// one stand-in state.

// `seconds` of a quiet 220 Hz tone, 8 kHz mono 8-bit.
function wav(seconds) {
  const rate = 8000;
  const n = rate * seconds;
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate, 28);
  b.writeUInt16LE(1, 32);
  b.writeUInt16LE(8, 34);
  b.write('data', 36);
  b.writeUInt32LE(n, 40);
  for (let i = 0; i < n; i++) b[44 + i] = 128 + Math.round(20 * Math.sin((2 * Math.PI * 220 * i) / rate));
  return b.toString('base64');
}
const AUDIO = wav(60);

export const player = (p) => p.locator('video[data-player]');
export const position = (p) => player(p).evaluate((v) => v.currentTime);
export const until = async (what, test, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const got = await test();
    if (got) return got;
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
};
export const line = (p, text) => p.locator('[data-member], [data-pending] .line').filter({ hasText: text });

// The host's new room and a guest named `name` let in; answers both pages and the code.
export async function party({ api, control, freshPage, signedInPage, screenshot }, name = 'Ece') {
  const host = await signedInPage('/media/watch-party');
  await control('/__test/storage/file', { username: 'demo', name: 'parti.wav', contentType: 'audio/wav', base64: AUDIO });
  await control('/__test/storage/file', { username: 'demo', name: 'liste.txt', contentType: 'text/plain', base64: 'bGlzdGU=' });
  await host.getByText('Henüz oda açmadın.').waitFor();
  await host.getByRole('button', { name: 'Yeni Oda' }).click();
  await host.fill('[data-name]', '  Cuma Akşamı  ');
  await screenshot(host, 'new-room');
  await host.click('[data-create]');
  await host.waitForURL(/\/media\/watch-party\/[A-Z0-9]+$/);
  const code = host.url().split('/').pop();
  await host.getByText('Henüz video seçilmedi.').waitFor();
  const guest = await freshPage(`/media/watch-party/${code}`, { reset: false });
  await guest.getByText('Bu oda misafir katılımına açık. İsmini gir ve katıl.').waitFor();
  await guest.click('[data-guest-join]');
  await guest.getByText('İsim gerekli').waitFor();
  await guest.fill('[data-guest-name]', name);
  await guest.click('[data-guest-join]');
  await guest.getByText('Onay Bekleniyor').waitFor();
  // The approval is pushed: let the guest's hub join the room first (the host's joined before).
  await until('the guest joined the hub', async () =>
    (await (await fetch(`${api}/__test/hub/invocations`)).json()).filter((c) => c.target === 'JoinRoom').length >= 2, 10000);
  await line(host, name).locator('[data-approve]').click();
  await guest.getByText('Odaya kabul edildiniz!').waitFor();
  await guest.getByText('Host bir video seçecek…').waitFor();
  return { host, guest, code };
}

