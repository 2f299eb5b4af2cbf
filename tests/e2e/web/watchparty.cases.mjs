// The watch party in web mode: a signed-in host and an anonymous guest in two
// browser contexts over one stand-in state, a generated WAV as the room's file.
import assert from 'node:assert/strict';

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

const player = (p) => p.locator('video[data-player]');
const position = (p) => player(p).evaluate((v) => v.currentTime);
const until = async (what, test, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const got = await test();
    if (got) return got;
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
};
const line = (p, text) => p.locator('[data-member], [data-pending] .line').filter({ hasText: text });

export default ({ api, control, freshPage, signedInPage, screenshot }) => {
  // The host's new room and a guest named `name` let in; answers both pages and the code.
  async function party(name = 'Ece') {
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
    await line(host, name).locator('[data-approve]').click();
    await guest.getByText('Odaya kabul edildiniz!').waitFor();
    await guest.getByText('Host bir video seçecek…').waitFor();
    return { host, guest, code };
  }

  return [
    [
      'host and guest: approval, the file, play and seek followed, drift pulled back, control, speed, chat',
      async () => {
        const { host, guest } = await party();
        await host.click('[data-pick]');
        await host.locator('[data-item]', { hasText: 'liste.txt' }).click();
        await host.getByText('Sadece video/ses dosyaları seçilebilir').waitFor();
        await screenshot(host, 'picker');
        await host.locator('[data-item]', { hasText: 'parti.wav' }).click();
        for (const p of [host, guest]) await p.getByText('🎞 parti.wav').waitFor();
        await player(host).evaluate((v) => new Promise((done) => (v.readyState >= 2 ? done() : v.addEventListener('loadeddata', done, { once: true }))));
        // Past the guard of the player's first sync, as a user's first click would be.
        await host.waitForTimeout(1000);
        assert.match(await player(guest).getAttribute('src'), /\/storage\/preview\/f\d+\?wpToken=/);

        await player(host).evaluate((v) => { v.currentTime = 30; return v.play(); });
        await until('the guest follows within 0.5 s', async () => {
          const [h, g] = await Promise.all([position(host), position(guest)]);
          return h >= 30 && Math.abs(h - g) < 0.5;
        }, 10000).catch(async (e) => {
          console.log(await position(host), await position(guest), await player(guest).evaluate((v) => [v.paused, v.readyState, v.error && v.error.message]));
          throw e;
        });
        await guest.getByText('demo', { exact: false }).first().waitFor();
        assert.equal(await guest.locator('[data-action] strong').textContent(), 'demo');

        await player(guest).evaluate((v) => (v.currentTime = 5));
        await until('the guest is pulled back', async () => Math.abs((await position(host)) - (await position(guest))) < 1, 4500);
        assert.equal(await guest.locator('[data-controls]').count(), 0);

        await line(host, 'Ece').locator('[data-control]').click();
        await guest.getByText('Kontrol yetkisi verildi').waitFor();
        await guest.click('[data-rate="1.5"]');
        await until('the host plays at 1.5x', () => player(host).evaluate((v) => v.playbackRate === 1.5), 5000);

        await host.fill('[data-message]', 'merhaba <b>');
        await host.press('[data-message]', 'Enter');
        await guest.locator('[data-line]', { hasText: 'merhaba <b>' }).waitFor();
        await guest.fill('[data-message]', 'selam');
        await guest.click('[data-send]');
        await host.locator('[data-line]', { hasText: 'Ece: selam' }).waitFor();
        await screenshot(host, 'room-host');
        await screenshot(guest, 'room-guest');
        await host.context().close();
        await guest.context().close();
      },
    ],
    [
      'kick and join again; a reload keeps the membership, a forgotten token asks the name; a dropped hub joins again',
      async () => {
        const { host, guest, code } = await party();
        await line(host, 'Ece').locator('[data-kick]').click();
        await host.getByText('Bu üyeyi çıkar?').waitFor();
        await host.locator('.ov .btn.danger').click();
        await guest.getByText('Erişim Yok').waitFor();
        await guest.getByText('Odadan çıkartıldın. Tekrar talep gönderebilirsin.').waitFor();
        await screenshot(guest, 'kicked');
        await guest.click('[data-again]');
        await guest.getByText('Odaya Katıl').waitFor();
        await guest.fill('[data-guest-name]', 'Ece');
        await guest.click('[data-guest-join]');
        await line(host, 'Ece').locator('[data-approve]').click();
        await guest.getByText('Host bir video seçecek…').waitFor();

        await guest.reload();
        await guest.getByText('Host bir video seçecek…').waitFor();
        assert.equal(await guest.getByText('Odaya Katıl').count(), 0);

        const invocations = async () =>
          (await (await fetch(`${api}/__test/hub/invocations`)).json()).filter((c) => c.target === 'JoinRoom').length;
        const before = await invocations();
        await control('/__test/watchparty/drop', { code, holdMs: 1500 });
        await guest.locator('[data-offline]').waitFor();
        await screenshot(guest, 'offline');
        await guest.locator('[data-offline]').waitFor({ state: 'detached', timeout: 10000 });
        assert.ok((await invocations()) >= before + 2, 'both pages join the room again');

        await control('/__test/watchparty/forget', { code });
        await guest.reload();
        await guest.getByText('Odaya Katıl').waitFor();
        await host.context().close();
        await guest.context().close();
      },
    ],
    [
      'closing in the lobby shows "Oda Kapatıldı" to the guest; unknown and closed codes',
      async () => {
        const { host, guest, code } = await party();
        await host.getByRole('button', { name: 'Geri' }).click();
        await host.locator('[data-room]', { hasText: code }).waitFor();
        await screenshot(host, 'lobby');
        await host.locator('[data-room]', { hasText: code }).locator('[data-close]').click();
        await guest.getByRole('heading', { name: 'Oda Kapatıldı' }).waitFor();
        await guest.getByText('Bu oda artık aktif değil.').waitFor();
        await host.getByText('Henüz oda açmadın.').waitFor();

        await host.fill('[data-code]', ' zzzz99 ');
        await host.click('[data-join]');
        await host.getByText('Oda bulunamadı').waitFor();
        await host.fill('[data-code]', code.toLowerCase());
        await host.press('[data-code]', 'Enter');
        await host.getByText('Bu oda kapatılmış').waitFor();
        await guest.goto(guest.url().replace(code, 'YOKYOK'));
        await guest.getByText('Oda Bulunamadı').waitFor();
        await guest.getByText('Bu kod ile aktif bir oda yok.').waitFor();
        await screenshot(guest, 'not-found');
        await host.context().close();
        await guest.context().close();
      },
    ],
  ];
};
