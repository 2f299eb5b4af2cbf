// The watch party in web mode, playback: a signed-in host and an anonymous
// guest follow each other's player; chat both ways, bounded.
import assert from 'node:assert/strict';
import { line, party, player, position, until } from './watchpartyParty.mjs';

export default (env) => {
  const { control, screenshot } = env;
  return [
    [
      'host and guest: approval, the file, play and seek followed, drift pulled back, control, speed, chat',
      async () => {
        const { host, guest } = await party(env);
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
  ];
};
