// The voice screen in desktop mode: rooms from the stand-in, the native voice
// client answered by the fake bridge, its events emitted by the test.
import assert from 'node:assert/strict';
import { VOICE_COMMANDS } from '../../../web/features/voice/voiceAnswers.js';

const NATIVE = VOICE_COMMANDS;
export const options = { desktop: true, commands: NATIVE };

const ROOMS = [
  { roomId: 'genel', maxUsers: 8, users: [{ userId: 2, displayName: 'ayse', badge: 'gold', isMuted: true }, { userId: 3, displayName: 'can', badge: 'staff' }] },
  { roomId: 'kilitli', password: 'gizli', maxUsers: 4, users: [] },
  { roomId: 'dolu', maxUsers: 2, users: [{ userId: 4, displayName: 'Deniz' }, { userId: 5, displayName: 'ece' }] },
];

const calls = (p, cmd) => p.evaluate((c) => window.__FAKE__.callsOf(c).map((x) => x.args), cmd);
const emit = (p, event, payload) => p.evaluate(([e, v]) => window.__FAKE__.emit(e, v), [event, payload]);
const room = (p, id) => p.locator('.room', { has: p.locator('.room-id', { hasText: new RegExp(`^${id}$`) }) });

export default ({ control, requests, freshPage, signedInPage, screenshot }) => [
  [
    'the gates: the web page offers no voice screen; the signed-out desktop page asks to sign in',
    async () => {
      const web = await freshPage('/community/voice', { desktop: false });
      await web.waitForURL(/\/home$/);
      await web.close();
      const out = await freshPage('/community/voice');
      await out.getByText('Sesli sohbet için giriş yap.').waitFor();
      await out.getByRole('link', { name: 'Giriş Yap' }).waitFor();
      await screenshot(out, 'gate-signed-out');
      await out.close();
    },
  ],
  [
    'create "  Takım   Toplantısı " with capacity 4 and a password, join, events, controls, leave, disconnect',
    async () => {
      const p = await signedInPage('/community/voice');
      await p.getByText('Şu an açık oda yok. İlk odayı sen kur.').waitFor();
      await control('/__test/voice/rooms', { rooms: ROOMS });
      await p.getByTitle('Yenile').click();
      await room(p, 'genel').waitFor();
      assert.equal(await room(p, 'dolu').getByRole('button', { name: 'Katıl' }).isDisabled(), true);
      await screenshot(p, 'list');

      await p.getByRole('button', { name: 'Oda kur' }).click();
      const dialog = p.locator('.p-dialog');
      await dialog.getByText('Yeni oda').waitFor();
      const [name, capacity, password] = await dialog.locator('input').all();
      await name.fill('  Takım   Toplantısı ');
      await capacity.fill('4');
      await password.fill('sır');
      await screenshot(p, 'create');
      await dialog.getByRole('button', { name: 'Kur ve katıl' }).click();
      await room(p, 'takım-toplantısı').waitFor();
      // The list may show the new room before the join has gone out.
      await p.waitForFunction(() => window.__FAKE__.callsOf('voice_join').length > 0);
      const post = (await requests()).find((r) => r.method === 'POST' && r.path === '/api/voicechat/web/rooms');
      assert.deepEqual(JSON.parse(post.body), { name: 'Takım   Toplantısı', maxUsers: 4, password: 'sır' });
      assert.deepEqual(await calls(p, 'voice_connect'), [
        { host: '127.0.0.1', port: 7777, apiKey: 'voice-key-1', apiSecret: 'voice-secret-1', userId: '1', displayName: 'demo' },
      ]);
      assert.deepEqual(await calls(p, 'voice_join'), [{ roomId: 'takım-toplantısı', password: 'sır', maxUsers: 4 }]);

      await control('/__test/voice/rooms', {
        rooms: [...ROOMS, { roomId: 'takım-toplantısı', password: 'sır', maxUsers: 4, users: [{ userId: 1, displayName: 'demo' }, { userId: 2, displayName: 'ayse', badge: 'gold' }] }],
      });
      await emit(p, 'voice:state', { connected: true, in_room: true, room_id: 'takım-toplantısı', user_count: 2, max_users: 4 });
      await p.getByTitle('Yenile').click();
      await emit(p, 'voice:rtt', { ms: 23.6 });
      await emit(p, 'voice:level', { mic: 0.05 });
      await emit(p, 'voice:speaking', { user_id: '2', speaking: true });
      const rows = p.locator('.members li');
      await rows.filter({ hasText: 'demo (sen)' }).waitFor();
      await p.getByText('24 ms').waitFor();
      await p.waitForFunction(() => [...document.querySelectorAll('.members li')].every((l) => l.classList.contains('speaking')));
      assert.equal(await p.locator('.side .meter .fill').getAttribute('style'), 'width: 30%;');
      assert.deepEqual((await p.evaluate(() => [...document.querySelectorAll('.side .members .badge')].map((b) => b.textContent))), ['Üye', 'Altın']);
      await p.locator('.rail .job .pi-microphone').waitFor();
      await screenshot(p, 'room');

      await p.getByTitle('Sustur', { exact: true }).click();
      await p.getByTitle('Mikrofonu aç').waitFor();
      await p.getByTitle('Sağırlaştır').click();
      await p.getByTitle('Sesi aç').waitFor();
      await p.getByTitle('Sesi aç').click();
      await p.getByTitle('Mikrofonu aç').waitFor();
      await p.waitForFunction(() => window.__FAKE__.callsOf('voice_set_muted').length === 4);
      assert.deepEqual((await calls(p, 'voice_set_muted')).map((a) => a.muted), [false, true, true, true]);
      assert.deepEqual((await calls(p, 'voice_set_deafened')).map((a) => a.deafened), [false, true, false]);
      const slider = p.locator('.volume .p-slider');
      const box = await slider.boundingBox();
      await p.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
      await p.waitForFunction(() => window.__FAKE__.callsOf('voice_set_volume').length > 0);
      const volumes = await calls(p, 'voice_set_volume');
      assert.equal(volumes[0].userId, '2');
      assert.ok(volumes[0].volume > 1.3 && volumes[0].volume < 1.7, JSON.stringify(volumes));

      await p.getByTitle('Odadan ayrıl').click();
      await p.getByText('Bir odaya katıl ya da yeni oda kur.').waitFor();
      assert.equal((await calls(p, 'voice_leave')).length, 1);
      await p.locator('.rail .job').waitFor({ state: 'detached' });
      await p.getByRole('button', { name: 'Bağlantıyı kes' }).click();
      await p.getByRole('button', { name: 'Bağlantıyı kes' }).waitFor({ state: 'detached' });
      assert.equal((await calls(p, 'voice_disconnect')).length, 1);
      await p.close();
    },
  ],
  [
    'a password room joins on Enter; a native refusal and a token 500 flash their text unchanged; devices',
    async () => {
      const p = await signedInPage('/community/voice');
      await control('/__test/voice/rooms', { rooms: ROOMS });
      await p.getByTitle('Yenile').click();
      await control('/__test/fault', { method: 'GET', path: '/api/voicechat/web/token', status: 500, body: { message: 'Ses hizmeti bakımda' } });
      await room(p, 'genel').getByRole('button', { name: 'Katıl' }).click();
      await p.locator('.flash', { hasText: 'Ses hizmeti bakımda' }).waitFor();
      await screenshot(p, 'token-error');

      await p.evaluate(() =>
        window.__FAKE__.on('voice_join', ({ password }) => {
          if (password !== 'gizli') throw 'Odaya katılınamadı (şifre yanlış olabilir)';
          return null;
        }),
      );
      await room(p, 'kilitli').getByRole('button', { name: 'Katıl' }).click();
      const field = p.locator('.p-dialog input[type=password]');
      await field.fill('yanlış');
      await field.press('Enter');
      await p.locator('.flash', { hasText: 'Odaya katılınamadı (şifre yanlış olabilir)' }).waitFor();
      await screenshot(p, 'password');
      await field.fill('gizli');
      await field.press('Enter');
      await field.waitFor({ state: 'detached' });
      assert.deepEqual((await calls(p, 'voice_join')).map((a) => a.password), ['yanlış', 'gizli']);
      await room(p, 'kilitli').getByRole('button', { name: 'Ayrıl' }).waitFor();

      await p.getByTitle('Ses cihazları').click();
      const dialog = p.locator('.p-dialog');
      await dialog.getByText('Mikrofon seviyesi (bağlıyken görünür).').waitFor();
      await dialog.locator('select[name=input]').selectOption('tone');
      await dialog.locator('select[name=output]').selectOption('nullout');
      assert.deepEqual(await calls(p, 'voice_set_devices'), [{ input: 'tone', output: null }, { input: 'tone', output: 'nullout' }]);
      assert.deepEqual(await dialog.locator('select[name=input] option').allInnerTexts(), ['Varsayılan (default)', 'tone', 'default']);
      await screenshot(p, 'devices');
      await dialog.locator('button', { hasText: 'Kapat' }).click(); // the footer's, not the close icon's label
      await p.close();
    },
  ],
  [
    'minutes of levels at 10 Hz and many visits leave one listener per event and one polling timer',
    async () => {
      const p = await signedInPage('/community/voice');
      await control('/__test/voice/rooms', { rooms: ROOMS });
      await p.getByTitle('Yenile').click();
      await room(p, 'genel').getByRole('button', { name: 'Katıl' }).click();
      await room(p, 'genel').getByRole('button', { name: 'Ayrıl' }).waitFor();
      await p.evaluate(() => {
        for (let i = 0; i < 1800; i++) window.__FAKE__.emit('voice:level', { mic: (i % 20) / 100 });
      });
      const other = p.locator('.rail button.ib[aria-label]:not([aria-label="Sesli Sohbet"])').first();
      for (let i = 0; i < 5; i++) {
        await other.click();
        await room(p, 'genel').waitFor({ state: 'hidden' });
        await p.locator('.rail [aria-label="Sesli Sohbet"]').click();
        await room(p, 'genel').waitFor();
      }
      const counts = await p.evaluate(() => ['state', 'speaking', 'level', 'rtt', 'error'].map((e) => window.__FAKE__.listenerCount(`voice:${e}`)));
      assert.deepEqual(counts, [1, 1, 1, 1, 1]);
      const before = (await requests()).filter((r) => r.path === '/api/voicechat/web/rooms').length;
      await p.waitForTimeout(5600);
      const after = (await requests()).filter((r) => r.path === '/api/voicechat/web/rooms').length;
      assert.equal(after - before, 1, 'one polling timer');
      await p.close();
    },
  ],
];
