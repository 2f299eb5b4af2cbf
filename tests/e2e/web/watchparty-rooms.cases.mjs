// The watch party in web mode, membership and rooms: kick and join again,
// reloads with and without a known token, a dropped hub, closing, codes.
import assert from 'node:assert/strict';
import { line, party, until } from './watchpartyParty.mjs';

export default (env) => {
  const { api, control, screenshot } = env;
  return [
    [
      'kick and join again; a reload keeps the membership, a forgotten token asks the name; a dropped hub joins again',
      async () => {
        const { host, guest, code } = await party(env);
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

        const invocations = async () =>
          (await (await fetch(`${api}/__test/hub/invocations`)).json()).filter((c) => c.target === 'JoinRoom').length;
        const beforeReload = await invocations();
        await guest.reload();
        await guest.getByText('Host bir video seçecek…').waitFor();
        assert.equal(await guest.getByText('Odaya Katıl').count(), 0);
        // The room's text shows before the reloaded page has joined the room on the hub.
        await until('the reloaded guest on the hub', async () => (await invocations()) > beforeReload, 10000);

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
      '1,000 pushed chat lines leave 200; closing in the lobby shows "Oda Kapatıldı" to the guest; unknown and closed codes',
      async () => {
        const { host, guest, code } = await party(env);
        // Ten batches of 100 pushed side by side: the last 200 lines are those of the last two.
        for (let batch = 0; batch < 10; batch++)
          await Promise.all(Array.from({ length: 100 }, (_, i) => control('/__test/hub/push', {
            hub: 'watchparty', all: true, target: 'ChatMessage', arguments: [{ id: batch * 100 + i + 1, memberName: 'bot', isHost: false, message: `m${batch * 100 + i + 1}` }],
          })));
        await until('all 1000 lines arrived', async () => (await guest.locator('[data-line]', { hasText: 'bot: m' }).count()) === 200 &&
          (await guest.locator('[data-line]').allInnerTexts()).every((t) => Number(t.slice('bot: m'.length)) > 800), 10000);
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
