// The signed-in devices of the account page, with other browser contexts
// signed in as the same user, and the monthly usage.
import assert from 'node:assert/strict';

export default ({ page, control, requests, signIn, signedInPage, screenshot, newContext }) => {
  // One more browser context signed in as demo, without resetting the stand-in.
  const another = async (p) => {
    const ctx = await newContext();
    const c = await ctx.newPage();
    await c.goto(`${page}/login`);
    await signIn(c, 'demo', 'demo-pass');
    await c.waitForURL((u) => u.pathname !== '/login');
    return c;
  };
  // A signed-out page: the guest start, or the sign-in form when a request was refused first.
  const signedOut = (c) => c.getByText('Misafir 👋').or(c.locator('input[name=username]')).first().waitFor();
  const done = async (...pages) => {
    for (const c of pages) await c.context().close();
  };
  return [
  [
    'freeze, unfreeze, sign out and delete another device',
    async () => {
      const p = await signedInPage('/profile');
      const q = await another(p);
      const r = await another(p);
      await p.getByRole('tab', { name: 'Cihazlarım' }).click();
      await p.locator('.row').nth(2).waitFor();
      await p.getByText('Kendi oturumun dondurulamaz').waitFor();
      await screenshot(p, 'list');
      const other = p.locator('.row', { hasNotText: 'Kendi oturumun dondurulamaz' }).first();
      const confirm = (label) => p.locator('.dlg').getByRole('button', { name: label, exact: true }).click();

      await other.getByRole('button', { name: 'Dondur' }).click();
      await confirm('Dondur');
      await p.getByText('Cihaz donduruldu').waitFor();
      await p.getByText('dondurulmuş').waitFor();
      const frozen = [q, r];
      let locked = null;
      for (const c of frozen) {
        await c.reload();
        await c.waitForLoadState('networkidle');
        if (new URL(c.url()).pathname === '/locked') locked = c;
      }
      assert.ok(locked, 'the frozen context is locked');
      await other.getByRole('button', { name: 'Çöz' }).click();
      await p.getByText('Cihaz çözüldü').waitFor();

      await other.getByRole('button', { name: 'Çıkart' }).click();
      await confirm('Çıkart');
      await p.getByText('Cihaz çıkarıldı').waitFor();
      const still = frozen.find((c) => c !== locked);
      await p.locator('.row').nth(2).waitFor({ state: 'detached' });

      await p.locator('.row', { hasNotText: 'Kendi oturumun dondurulamaz' }).getByRole('button', { name: 'Sil' }).click();
      await confirm('Sil');
      await p.getByText('Cihaz silindi').waitFor();
      await p.locator('.row').nth(1).waitFor({ state: 'detached' });
      assert.equal(await p.getByRole('button', { name: 'Diğer tüm cihazlardan çık' }).count(), 0);
      await still.reload();
      await signedOut(still);
      await locked.goto(`${page}/storage`);
      await locked.waitForURL(/\/(login|home|locked)/);
      await done(p, q, r);
    },
  ],
  [
    'signing out every other device keeps this one and hides the button',
    async () => {
      const p = await signedInPage('/profile');
      const q = await another(p);
      await p.getByRole('tab', { name: 'Cihazlarım' }).click();
      await p.getByRole('button', { name: 'Diğer tüm cihazlardan çık' }).click();
      await p.getByText('1 cihazın oturumu kapatılacak; bu cihaz açık kalır.').waitFor();
      await p.locator('.dlg').getByRole('button', { name: 'Hepsinden çık' }).click();
      await p.getByText('Diğer cihazlardan çıkıldı').waitFor();
      await p.getByRole('button', { name: 'Diğer tüm cihazlardan çık' }).waitFor({ state: 'detached' });
      assert.equal(await p.locator('.row').count(), 1);
      await q.reload();
      await signedOut(q);
      await done(p, q);
    },
  ],
    [
      'usage: an earlier month asks for it, the current one sends none; a refusal shows its text',
      async () => {
        const p = await signedInPage('/profile?tab=usage');
        await p.getByText('Kotanın %78\'i (1.0 GB) · çöpte 3 dosya, 4.0 KB').waitFor();
        await p.getByText('Blok tekilleştirme kazancı: 50 MB (%33)').waitFor();
        await screenshot(p, 'usage');
        await p.locator('.up .p-select').click();
        const usageAsks = async (n) => {
          for (let i = 0; i < 100; i++) {
            const list = (await requests()).filter((r) => r.path === '/api/usage').map((r) => r.query.month || null);
            if (list.length >= n) return list;
            await new Promise((r) => setTimeout(r, 100));
          }
          assert.fail(`fewer than ${n} usage requests`);
        };
        await p.getByRole('option').nth(1).click();
        await usageAsks(2);
        await p.locator('.up .p-select').click();
        await p.getByRole('option').nth(0).click();
        const asked = await usageAsks(3);
        assert.equal(asked[0], null);
        assert.match(asked[1], /^\d{4}-\d{2}$/);
        assert.equal(asked[2], null);
        await control('/__test/fault', { path: '/api/usage', status: 429, headers: { 'retry-after': '30' }, body: { error: 'Çok fazla istek' } });
        await p.getByRole('button', { name: 'Yenile' }).click();
        await p.locator('.up .err').waitFor();
        await p.close();
      },
    ],
    [
      'the desktop program is listed by the name and kind it signed in with, and the account side shows its dates',
      async () => {
        const p = await signedInPage('/profile', { desktop: true, commands: { sync_config: { deviceId: 3, name: 'Tur PC' } } });
        await p.getByRole('tab', { name: 'Cihazlarım' }).click();
        await p.locator('.row', { hasText: 'Kendi oturumun dondurulamaz' }).getByText('Linux · Tur PC').waitFor();
        const side = await p.locator('dl').first().evaluate((dl) =>
          Object.fromEntries([...dl.querySelectorAll('dt')].map((dt) => [dt.textContent.trim(), dt.nextElementSibling.textContent.trim()])),
        );
        assert.notEqual(side['Katılım'], '—');
        assert.notEqual(side['Son giriş'], '—');
        await screenshot(p, 'desktop-device');
        await p.close();
      },
    ],
  ];
};
